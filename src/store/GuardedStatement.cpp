#include "store/GuardedStatement.h"

#include "store/AppConfig.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace store {

namespace {

std::atomic<int> timeBudgetMs{10000};

// Largest text or blob a guarded statement may build or bind.
constexpr int kMaxValueBytes = 16 * 1024 * 1024;

struct ConnectionCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct Guard {
    StatementScope scope;
    std::chrono::steady_clock::time_point deadline;
};

bool same(const char *name, const char *expected)
{
    return name && sqlite3_stricmp(name, expected) == 0;
}

bool passwordColumn(const char *table, const char *column)
{
    return same(table, "users") && (same(column, "密码") || same(column, "初始密码"));
}

int authorize(void *data, int action, const char *a3, const char *a4, const char *, const char *)
{
    const Guard &guard = *static_cast<const Guard *>(data);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        return passwordColumn(a3, a4) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_INSERT:
        return guard.scope == StatementScope::InsertLoan && (same(a3, "jieyue") || same(a3, "AlarmInfo")) ? SQLITE_OK
                                                                                                          : SQLITE_DENY;
    case SQLITE_UPDATE:
        if (guard.scope != StatementScope::UpdateCounter)
            return SQLITE_DENY;
        if (same(a3, "jieyue"))
            return SQLITE_OK;
        return same(a3, "users") && (same(a4, "查阅次数") || same(a4, "登陆次数")) ? SQLITE_OK : SQLITE_DENY;
    default:
        // ATTACH, DETACH, PRAGMA, every CREATE/DROP/ALTER, DELETE, transactions, savepoints,
        // ANALYZE, REINDEX and anything newer.
        return SQLITE_DENY;
    }
}

// Interrupts a statement that runs past its time budget.
int progress(void *data)
{
    const Guard &guard = *static_cast<const Guard *>(data);
    return std::chrono::steady_clock::now() > guard.deadline ? 1 : 0;
}

Status statusOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return Status::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Status::Busy;
    default:
        return Status::Error;
    }
}

// A guarded connection with the statement prepared and bound; rc holds the reason when not.
struct Prepared {
    Connection db;
    Statement stmt;
    int rc = SQLITE_OK;
};

Prepared prepare(const QString &file, Guard &guard, const QString &sql, const Params &params)
{
    Prepared p;
    sqlite3 *raw = nullptr;
    p.rc = sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    p.db.reset(raw);
    if (p.rc != SQLITE_OK)
        return p;
    sqlite3_busy_timeout(raw, DBHelper::busyTimeout());
    QString key = AppConfig::current().databaseKey;
    key.replace(QLatin1Char('\''), QLatin1String("''"));
    sqlite3_exec(raw, (QStringLiteral("PRAGMA key = '") + key + QLatin1Char('\'')).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(raw, authorize, &guard);
    sqlite3_progress_handler(raw, 1000, progress, &guard);

    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    p.rc = sqlite3_prepare_v2(raw, text.constData(), int(text.size()), &stmt, &tail);
    p.stmt.reset(stmt);
    if (p.rc != SQLITE_OK || !stmt) {
        p.rc = p.rc == SQLITE_OK ? SQLITE_ERROR : p.rc;
        return p;
    }
    // One statement: nothing but blanks and semicolons may follow it.
    for (const char *c = tail; c && *c; ++c) {
        if (!std::strchr(" \t\r\n;", *c)) {
            p.rc = SQLITE_ERROR;
            return p;
        }
    }
    if (guard.scope == StatementScope::Read && !sqlite3_stmt_readonly(stmt)) {
        p.rc = SQLITE_AUTH;
        return p;
    }
    if (params.size() != sqlite3_bind_parameter_count(stmt)) {
        p.rc = SQLITE_RANGE;
        return p;
    }
    for (int i = 0; i < params.size() && p.rc == SQLITE_OK; ++i) {
        const QVariant &value = params.at(i);
        switch (value.isNull() ? QMetaType::UnknownType : QMetaType::Type(value.typeId())) {
        case QMetaType::UnknownType:
            p.rc = sqlite3_bind_null(stmt, i + 1);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            p.rc = sqlite3_bind_int64(stmt, i + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            p.rc = sqlite3_bind_double(stmt, i + 1, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            p.rc = sqlite3_bind_blob64(stmt, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            p.rc = sqlite3_bind_text64(stmt, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
            break;
        }
        }
    }
    return p;
}

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    }
}

Guard guardFor(StatementScope scope)
{
    return Guard{scope, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeBudgetMs.load())};
}

} // namespace

GuardedStatement::GuardedStatement(QString file) : m_file(std::move(file)) {}

void GuardedStatement::setTimeBudget(int milliseconds)
{
    timeBudgetMs.store(milliseconds);
}

Checked<Rows> GuardedStatement::select(const QString &sql, const Params &params) const
{
    Guard guard = guardFor(StatementScope::Read);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return Checked<Rows>{{}, statusOf(p.rc)};
    sqlite3_stmt *stmt = p.stmt.get();
    Checked<Rows> result;
    const int columns = sqlite3_column_count(stmt);
    QVariantList names;
    for (int c = 0; c < columns; ++c)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    result.value.append(names);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(columnValue(stmt, c));
        result.value.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return Checked<Rows>{{}, statusOf(rc)};
    return result;
}

Checked<qint64> GuardedStatement::count(const QString &sql, const Params &params) const
{
    Guard guard = guardFor(StatementScope::Read);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return Checked<qint64>{0, statusOf(p.rc)};
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(p.stmt.get())) == SQLITE_ROW)
        ++rows;
    if (rc != SQLITE_DONE)
        return Checked<qint64>{0, statusOf(rc)};
    return Checked<qint64>{rows, Status::Ok};
}

Checked<qint64> GuardedStatement::write(StatementScope scope, const QString &sql, const Params &params) const
{
    Guard guard = guardFor(scope);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return Checked<qint64>{0, statusOf(p.rc)};
    // Autocommit: the one statement is its own transaction.
    int rc;
    while ((rc = sqlite3_step(p.stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return Checked<qint64>{0, statusOf(rc)};
    return Checked<qint64>{sqlite3_changes64(p.db.get()), Status::Ok};
}

} // namespace store
