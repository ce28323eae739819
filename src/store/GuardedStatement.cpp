#include "store/GuardedStatement.h"

#include "store/AppConfig.h"
#include "store/Connection.h"
#include "store/ServerDatabase.h"
#include "store/ServerDialect.h"
#include "store/Session.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <atomic>
#include <chrono>

namespace store {

namespace {

std::atomic<int> timeBudgetMs{10000};

// Largest text or blob a guarded statement may build or bind.
constexpr int kMaxValueBytes = 16 * 1024 * 1024;

using engine::statusOf;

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

// A guarded connection with the statement prepared and bound; rc holds the reason when not.
struct Prepared {
    engine::Connection db;
    engine::Statement stmt;
    int rc = SQLITE_OK;
};

Prepared prepare(const QString &file, Guard &guard, const QString &sql, const Params &params)
{
    Prepared p;
    p.db = engine::open(file, SQLITE_OPEN_READWRITE, &p.rc);
    if (!p.db)
        return p;
    sqlite3 *raw = p.db.get();
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(raw, authorize, &guard);
    sqlite3_progress_handler(raw, 1000, progress, &guard);

    p.stmt = engine::prepareOne(raw, sql, &p.rc);
    if (!p.stmt)
        return p;
    if (guard.scope == StatementScope::Read && !sqlite3_stmt_readonly(p.stmt.get())) {
        p.rc = SQLITE_AUTH;
        return p;
    }
    p.rc = engine::bindAll(p.stmt.get(), params);
    return p;
}

Guard guardFor(StatementScope scope)
{
    return Guard{scope, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeBudgetMs.load())};
}

// On the database server the rights are the server's: the statement runs as the web role, which
// holds only what the scopes together allow (store::grantWebRights), in a read-only transaction
// for reads. What the role cannot tell apart, the statement's first word does: a read is a query,
// a loan an INSERT, a counter an UPDATE.
QString webRoleUrl(const QString &url)
{
    const std::optional<ServerAddress> address = ServerAddress::parse(url);
    if (!address)
        return url;
    const QString host =
        address->host.contains(QLatin1Char(':')) ? QLatin1Char('[') + address->host + QLatin1Char(']') : address->host;
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(AppConfig::current().databaseWebUser, host)
        .arg(address->port)
        .arg(address->database);
}

bool startsWith(const QString &sql, std::initializer_list<const char *> words)
{
    const QString text = sql.trimmed();
    qsizetype end = 0;
    while (end < text.size() && text.at(end).isLetter())
        ++end;
    const QString first = text.left(end);
    for (const char *word : words)
        if (first.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool fitsScope(StatementScope scope, const QString &sql)
{
    switch (scope) {
    case StatementScope::Read:
        return startsWith(sql, {"select", "with", "values"});
    case StatementScope::InsertLoan:
        return startsWith(sql, {"insert"});
    case StatementScope::UpdateCounter:
        return startsWith(sql, {"update"});
    }
    return false;
}

// Whether the statement names a function of the server that a role's rights do not keep within
// the statement: locks of the session (they would outlive the request on the kept connection and
// keep every desk's writers out), text run as a statement of its own (out of this check's sight),
// settings and state of the session, signals to other sessions, large objects and sequences left
// behind, and what needs rights the web role never has. A name counts wherever it stands (quoted,
// after a schema, in any case, even in a literal), as the server's words cannot spell it otherwise;
// an identifier in Unicode escapes, which could, is refused whatever it spells.
bool callsSessionFunction(const QString &sql)
{
    static const QRegularExpression named(
        QStringLiteral("(?<![0-9a-z_$\\x{80}-\\x{10ffff}])("
                       "pg_(try_)?advisory_\\w*|\\w*_to_xml\\w*|ts_stat|ts_rewrite|set_config|setseed|pg_notify|"
                       "pg_cancel_backend|pg_terminate_backend|lo_\\w*|loread|lowrite|nextval|setval|"
                       "pg_logical_\\w*|pg_\\w*replication\\w*|pg_copy_\\w*_slot|binary_upgrade_\\w*|"
                       "brin_\\w*summarize\\w*|gin_clean_pending_list|pg_import_system_collations|pg_nextoid|"
                       "pg_stop_making_pinned_objects|pg_extension_config_dump|pg_read_\\w*|pg_rotate_logfile\\w*|"
                       "dblink\\w*|tessera_\\w*"
                       ")(?![0-9a-z_$\\x{80}-\\x{10ffff}])|u&\""));
    QString text = QString::fromUtf8(dialect::toServer(sql).text);
    for (QChar &c : text) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return named.match(text).hasMatch();
}

// Runs work in a guarded server session and commits it; any failure rolls back.
template <typename Work> Status onServer(const QString &url, StatementScope scope, const QString &sql, Work &&work)
{
    if (!fitsScope(scope, sql) || callsSessionFunction(sql))
        return Status::Error;
    Status status = Status::Ok;
    const std::unique_ptr<engine::Session> session = engine::openGuardedServerSession(
        webRoleUrl(url), scope == StatementScope::Read ? engine::GuardedUse::Read : engine::GuardedUse::Write,
        timeBudgetMs.load(), status);
    if (!session)
        return status;
    status = work(*session);
    if (status != Status::Ok) {
        session->rollback();
        return status;
    }
    status = session->commit();
    if (status != Status::Ok)
        session->rollback();
    return status;
}

} // namespace

GuardedStatement::GuardedStatement(QString file) : m_file(std::move(file)) {}

void GuardedStatement::setTimeBudget(int milliseconds)
{
    timeBudgetMs.store(milliseconds);
}

Checked<Rows> GuardedStatement::select(const QString &sql, const Params &params) const
{
    if (engine::isServerTarget(m_file)) {
        Checked<Rows> result;
        result.status = onServer(m_file, StatementScope::Read, sql, [&](engine::Session &session) {
            return session.query(sql, params, -1, result.value);
        });
        if (!result.ok())
            result.value.clear();
        return result;
    }
    Guard guard = guardFor(StatementScope::Read);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return Checked<Rows>{{}, statusOf(p.rc)};
    Checked<Rows> result;
    result.status = statusOf(engine::readRows(p.stmt.get(), -1, result.value));
    return result;
}

Status GuardedStatement::selectEach(const QString &sql, const Params &params,
                                    const std::function<void(const QStringList &)> &names,
                                    const std::function<bool(const DBHelper::RawValue *values, int count)> &row) const
{
    if (engine::isServerTarget(m_file))
        return onServer(m_file, StatementScope::Read, sql,
                        [&](engine::Session &session) { return session.each(sql, params, names, row); });
    Guard guard = guardFor(StatementScope::Read);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return statusOf(p.rc);
    sqlite3_stmt *stmt = p.stmt.get();
    const int columns = sqlite3_column_count(stmt);
    QStringList heading;
    for (int c = 0; c < columns; ++c)
        heading << QString::fromUtf8(sqlite3_column_name(stmt, c));
    names(heading);
    return statusOf(engine::stepEach(stmt, row));
}

Checked<qint64> GuardedStatement::count(const QString &sql, const Params &params) const
{
    if (engine::isServerTarget(m_file)) {
        Checked<qint64> result;
        result.status = onServer(m_file, StatementScope::Read, sql,
                                 [&](engine::Session &session) { return session.count(sql, params, result.value); });
        if (!result.ok())
            result.value = 0;
        return result;
    }
    Guard guard = guardFor(StatementScope::Read);
    const Prepared p = prepare(m_file, guard, sql, params);
    if (p.rc != SQLITE_OK)
        return Checked<qint64>{0, statusOf(p.rc)};
    Checked<qint64> result;
    result.status = statusOf(engine::countRows(p.stmt.get(), result.value));
    return result;
}

Checked<qint64> GuardedStatement::write(StatementScope scope, const QString &sql, const Params &params) const
{
    if (engine::isServerTarget(m_file)) {
        Checked<qint64> result;
        result.status = onServer(m_file, scope, sql, [&](engine::Session &session) {
            return session.exec(sql, Batch{params}, result.value);
        });
        if (!result.ok())
            result.value = 0;
        return result;
    }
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
