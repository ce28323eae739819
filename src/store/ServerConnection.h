#pragma once

// For the store library's own sources: connections and results of the PostgreSQL client
// library. Nothing outside store/ includes this.

#include "store/ServerDatabase.h"

#include <libpq-fe.h>

#include <memory>

namespace store::server {

struct ConnectionCloser {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Connects to the address (password from the address or ~/.pgpass). On failure the connection is
// null and check says why.
Connection connect(const ServerAddress &address, int timeoutSeconds, ServerCheck &check);

// Runs one statement without parameters; the result, or null with the server's message in *error.
Result run(PGconn *connection, const char *sql, QString *error = nullptr);
// Runs one statement with text parameters; as run.
Result run(PGconn *connection, const char *sql, const QList<QByteArray> &params, QString *error = nullptr);

// A table or column name quoted for statement text as the server keeps it: "name" in lower case
// (ASCII letters), inner quotes doubled.
QByteArray quoted(const QString &name);

} // namespace store::server
