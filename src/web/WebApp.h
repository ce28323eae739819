#pragma once

#include "web/Session.h"

#include "store/AppConfig.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

namespace web {

// Everything the web application takes from its surroundings. Paths are relative to the working
// folder unless absolute; empty ones take the runtime folders (looked up once, at construction).
struct WebOptions {
    QString databaseFile;
    QString pycssDir;   // holds the template store pyask.zip and the two fixed style files
    QString staticDir;  // linked files, logos and user pictures
    QString programDir; // shown by /test
    // Signing key of the session cookies (lib/tessera.ini, web/session_key).
    QByteArray sessionKey;
    // Font family of the captcha picture.
    QString captchaFont;
    // The text of each new captcha; empty: six random letters of the captcha alphabet.
    std::function<QString()> captchaText;
    // Seconds since the epoch, for session ages and login throttling; empty: the system clock.
    std::function<std::int64_t()> clock;
    // One line per noteworthy event (start, stop, failed requests); empty: nothing is logged.
    std::function<void(const QString &)> log;
    // How many sessions are kept, users and anonymous visitors apart.
    SessionLimits sessionLimits;
    // Addresses and ranges answered on the data routes (lib/tessera.ini, web/data_clients; see
    // ClientRanges); others get 403.
    QString dataClients = store::AppConfig().webDataClients;
    // Names besides localhost and the machine's addresses that requests may name in their Host
    // header (lib/tessera.ini, web/host_names; see HostNames); others get 421.
    QString hostNames = store::AppConfig().webHostNames;
    // Largest request body; a larger one is refused with 413.
    std::size_t maxBodyBytes = 1024 * 1024;
    // Worker threads of the HTTP server: the routes run there, the connections wait elsewhere.
    int threads = 64;
    // Deadlines of a connection, in milliseconds: the head of a request from its first byte, the
    // body after the head, the wait for a request (the first one and every further one).
    int headMs = 10000;
    int bodyMs = 30000;
    int idleMs = 15000;
    // Connections held at once, in total and from one client address; beyond them 503.
    int maxConnections = 8192;
    int maxClientConnections = 1024;
    // The largest answer of the statement routes and the user lookup, in rows and bytes; a larger
    // one is answered with the route's failure value.
    qint64 answerRows = 50000;
    qint64 answerBytes = 16 * 1024 * 1024;
    // Threads of the statement routes, and the statements one client address may have running
    // and waiting there; beyond them 503 at once. Pages never wait behind statements.
    int statementThreads = 6;
    int statementsPerClient = 2;
    int statementsWaitingPerClient = 8;
    // Bytes of answers held for clients that have not taken them yet, for the whole process (see
    // HttpLimits::answerMemory); beyond it an answer is refused with 503.
    qint64 answerMemoryBytes = 128 * 1024 * 1024;
};

// The web application: routes, sessions, captcha, templates, on an event-driven HTTP server with
// httplib's request and answer types. Requests run on the server's worker threads; they read the settings, the web
// search fields and the link columns only as published in records::SharedState and open their own database connections.
class WebApp {
public:
    explicit WebApp(WebOptions options);
    ~WebApp();
    WebApp(const WebApp &) = delete;
    WebApp &operator=(const WebApp &) = delete;

    // Binds to host at port; false when the port cannot be opened.
    bool bind(const QString &host, int port);
    // Binds to host at a free port and returns it (−1 on failure).
    int bindAnyPort(const QString &host);
    // Serves until stop(); returns false when serving could not start.
    bool listen();
    void stop();
    bool running() const;

    SessionStore &sessions();
    // Bytes of answers held for their clients right now.
    std::size_t heldAnswerBytes() const;

    // The alphabet of captcha letters: no O, l, o and no digits.
    static const QString &captchaAlphabet();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace web
