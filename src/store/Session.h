#pragma once

// For the store library's own sources: one connection to the office's database, whichever engine
// keeps it. DBHelper and Unit run every statement through a session; the embedded file and the
// database server each have their own. Nothing outside store/ includes this (but the store's
// contract test).

#include "store/DBHelper.h"

#include <functional>
#include <memory>

namespace store::engine {

class Session {
public:
    virtual ~Session() = default;

    // A query: the column names, then at most limit rows (every row when limit < 0). out is empty
    // on failure.
    virtual Status query(const QString &sql, const Params &params, qint64 limit, Rows &out) = 0;
    // The number of rows a query gives (0 on failure).
    virtual Status count(const QString &sql, const Params &params, qint64 &rows) = 0;
    // One statement run once per parameter row (once without parameters when rows is empty);
    // changed receives the engine's count of changed rows.
    virtual Status exec(const QString &sql, const Batch &rows, qint64 &changed) = 0;
    // Rows handed over one by one after the column names; row returns false to stop early.
    virtual Status each(const QString &sql, const Params &params, const std::function<void(const QStringList &)> &names,
                        const std::function<bool(const DBHelper::RawValue *values, int count)> &row) = 0;

    // An immediate transaction: once it has begun no other writer gets in until it ends, so what
    // it reads still holds when it writes.
    virtual Status begin() = 0;
    virtual Status commit() = 0;
    virtual void rollback() = 0;

    virtual Checked<bool> tableExists(const QString &table) = 0;
    virtual Checked<QList<ColumnInfo>> columnInfo(const QString &table) = 0;
    // Column names of an existing table in position order; a missing table gives an empty list.
    Checked<QStringList> columnNames(const QString &table);
    // The most values one statement may bind.
    virtual int variableLimit() const = 0;
    virtual bool onServer() const = 0;
    // Whether the work just failed at its first statement on a connection kept from before
    // (the server was restarted meanwhile): nothing was done, and the work may run again on a new
    // connection.
    virtual bool retryable() const { return false; }
};

// A session on the database a DBHelper names: a postgresql:// address goes to the server, anything
// else is the path of the database file. Null with the reason in status when it cannot be opened.
std::unique_ptr<Session> openSession(const QString &target, Status &status);

// Whether a DBHelper target names a database server rather than a file.
bool isServerTarget(const QString &target);

std::unique_ptr<Session> openLocalSession(const QString &file, Status &status);
std::unique_ptr<Session> openServerSession(const QString &url, Status &status);

// On the server, the table whose one row every writer locks for its transaction (the writers'
// lock), and the function through which the web role, without rights on the table, takes it.
inline constexpr const char *kWritersTable = "tessera_locks";
inline constexpr const char *kWritersTurn = "tessera_writers_turn";

// A session on the server for statements whose text comes from outside, already inside its
// transaction: read-only for reads, a writer holding the writers' lock for writes, every
// statement within budgetMs. The caller commits; anything else rolls back.
enum class GuardedUse { Read, Write };
std::unique_ptr<Session> openGuardedServerSession(const QString &url, GuardedUse use, int budgetMs, Status &status);

} // namespace store::engine
