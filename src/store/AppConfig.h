#pragma once

#include <QString>

namespace store {

// Settings that do not live in the xinxi row; kept in lib/tessera.ini below the working directory.
// Missing or unreadable keys take their defaults, and the file is completed with them. The file
// holds secrets: it is created readable by its owner only.
struct AppConfig {
    QString databaseKey = QStringLiteral("Rd72946281734");
    QString gatewayAdminName = QStringLiteral("admin");
    // Signing key of web session cookies: 32 random bytes as 64 hexadecimal digits, made on first
    // start (and in place of the key earlier versions shipped with); never shown or logged.
    QString webSessionKey;
    // Addresses and ranges of the clients the web data interface answers (web::ClientRanges):
    // loopback and the private ranges; public addresses are never admitted.
    QString webDataClients = QStringLiteral("127.0.0.0/8,::1,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,fc00::/7");
    // web/host_names: further names the web service answers under (comma-separated, e.g. the
    // server's name in the office's name service); empty by default. localhost, the machine's own
    // name and its addresses are always answered; any other name in a request's Host header is
    // refused (421), so that a page of another site whose name is made to resolve to this machine
    // cannot read the service.
    QString webHostNames;
    QString readerInitialPassword = QStringLiteral("573916");
    QString fingerEnginePath;
    // Which fingerprint engine is used: "library" (the reader's library at fingerEnginePath) or
    // "software" (the software reader with the finger pictures of fingerFolder).
    QString fingerEngine = QStringLiteral("library");
    QString fingerFolder = QStringLiteral("lib/fingers");
    // The daily copies of the database: their folder (empty: the backup folder beside the
    // database, lib/backup/) and how many are kept.
    QString backupFolder;
    QString backupKeep = QStringLiteral("30");
    // paths/static: the folder of the office's own files (photos, linked files, logos), so that
    // several desks and the server use one folder on a shared path; empty keeps static/ below the
    // data folder.
    QString staticFolder;
    // database/url: the office's database on a PostgreSQL server ("postgresql://user@host:port/db");
    // empty keeps the database file lib/dagldb.db.
    QString databaseUrl;
    // database/password: the password of the PostgreSQL server's database when the user's
    // ~/.pgpass does not hold it.
    QString databasePassword;
    // database/web_user and database/web_password: the server role the web service's statement
    // routes log in as; it holds only the rights those routes need (store::grantWebRights).
    QString databaseWebUser = QStringLiteral("tessera_web");
    QString databaseWebPassword;
    // web/serve: whether this program may run the web service ("1") or leaves it to another
    // (a desk of an office whose server runs `tessera --serve`: "0").
    QString webServe = QStringLiteral("1");
    // Limits of the web service (whole numbers above 0; anything else keeps the default).
    int webThreads = 64;                // web/threads: workers that run the routes
    int webHeadSeconds = 10;            // web/head_seconds: a request's head, from its first byte
    int webBodySeconds = 30;            // web/body_seconds: a request's body
    int webIdleSeconds = 15;            // web/idle_seconds: wait for the next request of a connection
    int webMaxConnections = 8192;       // web/max_connections: connections held at once
    int webClientConnections = 1024;    // web/client_connections: connections of one client address
    int webAnswerRows = 50000;          // web/answer_rows: rows of one data-route answer
    int webAnswerMegabytes = 16;        // web/answer_mb: size of one data-route answer
    int webStatementThreads = 6;        // web/statement_threads: threads of the statement routes
    int webClientStatements = 2;        // web/client_statements: statements of one address running at once
    int webAnswerMemoryMegabytes = 128; // web/answer_memory_mb: answers held for clients, whole process

    static QString filePath();
    // A new session signing key from the system's secure random source.
    static QString newSessionKey();
    // Reads the file (writing the defaults of missing keys back) and caches the result.
    static AppConfig load();
    // The cached settings (loaded on first use).
    static AppConfig current();
    // Writes one key of the file (for example "fingerprint/engine") and forgets the cache.
    static bool store(const QString &key, const QString &value);
    // Forgets the cache, so that the next current() reads the file again (tests, setting changes).
    static void reset();
};

} // namespace store
