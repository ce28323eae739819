#pragma once

// Shared pieces of the route files: the application state, the per-request context and helpers.

#include "web/CaptchaSeal.h"
#include "web/ClientRanges.h"
#include "web/HostNames.h"
#include "web/HttpServer.h"
#include "web/LoginThrottle.h"
#include "web/Session.h"
#include "web/Templates.h"
#include "web/WebApp.h"

#include "store/DBHelper.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// Ends a request with an error answer of that status (the session stays as it was).
struct Abort {
    int status = 500;
};

// Fields of a form body (url-encoded or multipart text fields).
using Form = std::multimap<std::string, std::string>;

struct App;

// One request on its way through a route.
struct Context {
    App &app;
    const httplib::Request &req;
    httplib::Response &res;
    Session session;
    std::string body;
    Form form;
    // The client as written to the event log: the peer, or the forwarded address when the peer
    // is a proxy on this machine.
    std::string clientAddress;

    bool hasField(const std::string &name) const { return form.count(name) > 0; }
    // A form field; Abort{400} when it is missing.
    std::string field(const std::string &name) const;
    // A form field, or fallback when missing.
    std::string fieldOr(const std::string &name, const std::string &fallback = {}) const;
    // A cookie the request brings ("" when none).
    std::string cookie(const std::string &name) const;

    // Renders a template of the store with the common variables (title, session, flashes) and
    // extra; Abort{500} when the template is missing or invalid.
    void render(const std::string &name, Data extra = Data(), int status = 200);
    void redirect(const std::string &location);
    void text(const std::string &body, const std::string &type = "text/plain; charset=utf-8");
    void json(const nlohmann::json &value);
};

// The vote-recording lock. Submissions are checked and written one after another, each checked
// against everything written before it, inside one immediate transaction; those arriving while a
// transaction runs wait and go into the next one together, so that a whole office voting at once
// pays for a few commits rather than one each.
class VoteRecorder {
public:
    // Checks and writes one submission in the open unit; false only when the store failed.
    using Work = std::function<bool(store::Unit &)>;
    // Told whether the transaction that carried the submission was committed.
    using Finish = std::function<void(bool committed)>;
    // Returns once the submission's transaction has ended and finish has been called.
    void record(const store::DBHelper &db, Work work, Finish finish);

private:
    struct Pending {
        Work work;
        Finish finish;
        bool done = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_writing = false;
    std::vector<Pending *> m_waiting;
};

struct App {
    WebOptions options;
    HttpServer server;
    SessionStore sessions;
    DatabaseLoader templates;
    LoginThrottle throttle;
    VoteRecorder voteRecording;
    ClientRanges dataClients;
    HostNames hostNames;
    CaptchaSeal captchas;
    QString staticRoot; // absolute, canonical; "" when the folder is missing
    QString webRoot;    // absolute folder holding pycss/

    explicit App(WebOptions opts);

    store::DBHelper db() const { return store::DBHelper(options.databaseFile); }
    std::int64_t now() const;
    void log(const QString &line) const;

    using Handler = std::function<void(Context &)>;
    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler, Lane lane = Lane::Pages);

    // The file below the static folder that a stored path names, or "" when it names none (or
    // one outside the folder).
    QString staticFile(const QString &relative) const;
};

// The routes of each part of the service.
void addFrameRoutes(App &app);
void addLendingRoutes(App &app);
void addDataRoutes(App &app);
void addVoteRoutes(App &app);

// Wraps a route: only sessions with a user name get in; others are sent to the login.
App::Handler loginRequired(App::Handler handler);
// The form field (and query parameter of return links) that carries the session's form token.
inline constexpr const char *kTokenField = "form_token";
// Wraps a form's submission: it runs only when the form brings the session's token back; any
// other request changes nothing and is sent back to the form's page with a message.
App::Handler tokenRequired(App::Handler handler);

// Text of a stored value for pages and JSON: NULL → "", numbers as in the database.
QString cellText(const QVariant &value);
// A stored path as the served-file list holds it: NULL → "", backslashes as "/", blanks and
// then "/" trimmed at both ends.
QString normalisedPath(const QVariant &value);
// Appends path to the session's served-file list when it is not there yet.
void addServedFile(Session &session, const QString &path);

// Conversions between the text types of the libraries.
inline std::string utf8(const QString &text)
{
    return text.toStdString();
}
inline QString qtext(const std::string &text)
{
    return QString::fromStdString(text);
}

// A whole number made of digits only (no sign, no blanks).
bool parseCount(const std::string &text, qint64 &out);

} // namespace web
