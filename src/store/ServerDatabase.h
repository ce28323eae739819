#pragma once

#include <QString>

#include <optional>

namespace store {

// A database on a PostgreSQL server, as named by database/url in lib/tessera.ini:
// "postgresql://user@host:port/dbname". The password is not part of the url: it comes from
// database/password (the ini is readable by its owner only) or, when that is empty, from the
// user's ~/.pgpass as libpq reads it.
struct ServerAddress {
    QString url;
    QString user;
    QString host;
    int port = 5432;
    QString database;
    QString password;

    // The address of a url, or nullopt with the reason (Chinese) in *error. Only the
    // postgresql:// and postgres:// forms are taken; a password inside the url is refused, so that
    // it never sits in a setting shown to others or in a command line.
    static std::optional<ServerAddress> parse(const QString &url, QString *error = nullptr);
    // host:port/database, for messages (never the password).
    QString shownName() const;
};

// Why a server database cannot be used, each case in its own words.
enum class ServerFailure {
    None,
    Unreachable,      // no server answers at host:port (down, wrong address or port, firewall)
    LoginRefused,     // the server refused the user: unknown role, wrong or missing password
    NoDatabase,       // the server answers but has no database of that name
    NotAccepting,     // the server is starting up, shutting down or recovering, and takes no connection yet
    NoFreeConnection, // every connection the server (max_connections), the user or the database allows is in use
    Other,            // anything else; the server's own words follow the message
};

struct ServerCheck {
    ServerFailure failure = ServerFailure::None;
    QString detail; // the client library's own text of the failure
    bool ok() const { return failure == ServerFailure::None; }
};

// Opens one connection to the server database and closes it again: whether the desk can work
// there. Changes nothing on the server. Waits at most timeoutSeconds for the server to answer.
ServerCheck checkServer(const ServerAddress &address, int timeoutSeconds = 5);

// The message for a failed check (Chinese), naming the server, the user or the database as the
// case needs.
QString serverFailureMessage(const ServerAddress &address, const ServerCheck &check);

} // namespace store
