#pragma once

#include "store/DBHelper.h"

namespace store {

// What a statement sent from outside the program (the web service's data interface) may do.
// Every scope allows one statement only, never ATTACH, PRAGMA, schema changes, DELETE or
// transaction control, and never reads the password columns of users.
enum class StatementScope {
    Read,          // SELECT only
    InsertLoan,    // INSERT into jieyue or AlarmInfo
    UpdateCounter, // UPDATE of jieyue, or of the counters 查阅次数 and 登陆次数 of users
};

// Runs statements whose text comes from outside under an authorizer that enforces a scope. A
// refused statement fails like a bad one. Each call opens its own connection (key pragma and busy
// timeout as DBHelper), with a time budget and a cap on the size of any one value, so that a
// runaway statement cannot hold a request thread or the memory.
class GuardedStatement {
public:
    explicit GuardedStatement(QString file = DBHelper::defaultFile());

    // Rows of a read (names first, as DBHelper::select2).
    Checked<Rows> select(const QString &sql, const Params &params) const;
    // The rows of a read handed over one by one (names first), without collecting them; row
    // returns false to stop the read there (the answer is then Ok).
    Status selectEach(const QString &sql, const Params &params, const std::function<void(const QStringList &)> &names,
                      const std::function<bool(const DBHelper::RawValue *values, int count)> &row) const;
    // Number of rows a read returns.
    Checked<qint64> count(const QString &sql, const Params &params) const;
    // A write in the scope, committed; the number of rows it changed.
    Checked<qint64> write(StatementScope scope, const QString &sql, const Params &params) const;

    // Longest run of one statement (tests shorten it).
    static void setTimeBudget(int milliseconds);

private:
    QString m_file;
};

} // namespace store
