#pragma once

// For the store library's own sources: connections and statements of the database engine as
// every part of the data store opens and runs them. Nothing outside store/ includes this.

#include "store/DBHelper.h"

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace store::engine {

struct ConnectionCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens a connection (flags, for several threads) with DBHelper's busy timeout and issues the key
// pragma first. The engine in use has no encryption and ignores the pragma, so the file stays a
// plain SQLite file. rc, when given, receives the engine's result code.
Connection open(const QString &file, int flags = SQLITE_OPEN_READWRITE, int *rc = nullptr);

// Prepares exactly one statement: anything after it other than blanks and semicolons is refused.
// rc, when given, receives the engine's result code (SQLITE_ERROR for no statement or more than one).
Statement prepareOne(sqlite3 *db, const QString &sql, int *rc = nullptr);

// Binds the values in order, after resetting the statement: null, integers, reals, blobs (a
// QByteArray) and everything else as text. SQLITE_RANGE when their number is not the statement's.
int bindAll(sqlite3_stmt *stmt, const Params &params);

// One column of the current row: NULL, qint64, double, QByteArray or QString.
QVariant columnValue(sqlite3_stmt *stmt, int column);

// Steps through a bound query: the column names, then at most limit rows (every row when limit < 0).
// Returns SQLITE_OK when they were read, else the engine's result code with out empty.
int readRows(sqlite3_stmt *stmt, qint64 limit, Rows &out);

// Steps through a bound query counting its rows. Returns SQLITE_OK, else the engine's result code
// with rows 0.
int countRows(sqlite3_stmt *stmt, qint64 &rows);

// Hands the rows of a bound statement over one by one until row returns false. Returns SQLITE_OK
// when the rows ended or row stopped them, else the engine's result code.
int stepEach(sqlite3_stmt *stmt, const std::function<bool(const DBHelper::RawValue *values, int count)> &row);

// The store's reading of an engine result code.
Status statusOf(int rc);

} // namespace store::engine
