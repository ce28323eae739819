/*
 * Runs SQL against one database, a local file or a server, picked by the target string a DBHelper
 * holds. A DBHelper query or write goes through onSession, which opens a session for that call and
 * lets go of it afterwards, so two calls never share a transaction. Writes go through
 * runTransaction, which commits its steps together or rolls them back; unit does the same around a
 * callback that mixes reads and writes. Unit's methods work on the session of that open
 * transaction and refuse further SQL after the first failure. The Checked variants report a
 * status, while the plain ones fold a failure into an empty, zero or false result.
 */
#include "store/DBHelper.h"

#include "store/AppConfig.h"
#include "store/Session.h"

#include <atomic>

namespace store {

namespace {

// Milliseconds, shared by the whole process; atomic so that one thread may set it while others
// read it.
std::atomic<int> busyTimeoutMs{10000};

using engine::Session;

// Runs work on a new session of the target; a session that cannot be opened is the failure. Work
// that found its kept connection gone before it did anything runs once more on a new one.
template <typename Work> Status onSession(const QString &target, Work &&work)
{
    Status status = Status::Ok;
    std::unique_ptr<Session> session = engine::openSession(target, status);
    if (!session)
        return status;
    status = work(*session);
    if (status == Status::Offline && session->retryable()) {
        // Released first, because the assignment below would otherwise destroy the old session
        // only after the new one had been opened.
        session.reset();
        session = engine::openSession(target, status);
        if (!session)
            return status;
        status = work(*session);
    }
    return status;
}

// Runs the steps in order and stops at the first that fails, returning that step's status rather
// than the outcome of the rollback. The count is zeroed on failure so that no caller sees changes
// that were undone.
Status runTransaction(const QString &target, const QList<DBHelper::Step> &steps, qint64 &changed)
{
    changed = 0;
    return onSession(target, [&](Session &session) {
        Status status = session.begin();
        if (status != Status::Ok)
            return status;
        for (const DBHelper::Step &step : steps) {
            status = session.exec(step.sql, step.rows, changed);
            if (status != Status::Ok) {
                session.rollback();
                changed = 0;
                return status;
            }
        }
        status = session.commit();
        if (status != Status::Ok) {
            session.rollback();
            changed = 0;
        }
        return status;
    });
}

Status query(const QString &target, const QString &sql, const Params &params, qint64 limit, Rows &out)
{
    out.clear();
    return onSession(target, [&](Session &session) { return session.query(sql, params, limit, out); });
}

// Takes the first column of the first data row, which is at index 1, after the leading entry. A
// result of size 1 therefore means no row was found: the status stays Ok and the value stays
// unset.
Checked<QVariant> topOf(Status status, const Rows &rows)
{
    Checked<QVariant> result;
    result.status = status;
    if (result.ok() && rows.size() >= 2 && !rows.at(1).isEmpty())
        result.value = rows.at(1).at(0);
    return result;
}

} // namespace

// For example, item becomes [item], while a]b"c becomes "a]b""c" with its inner quote doubled.
QString quoteName(const QString &name)
{
    // A bracketed name cannot hold ']' at all; such a name is quoted the standard way instead.
    if (name.contains(QLatin1Char(']'))) {
        QString quoted = name;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return QLatin1Char('[') + name + QLatin1Char(']');
}

DBHelper::DBHelper(QString file) : dbfile(std::move(file)) {}

// A databaseUrl that is empty or only blanks selects the local file.
QString DBHelper::defaultFile()
{
    const QString url = AppConfig::current().databaseUrl.trimmed();
    return url.isEmpty() ? localFile() : url;
}

Rows DBHelper::select(const QString &sql) const
{
    return select2(sql, {});
}

Rows DBHelper::select2(const QString &sql, const Params &params) const
{
    return selectChecked(sql, params).value;
}

QVariant DBHelper::selecttop(const QString &sql) const
{
    return selecttop2(sql, {});
}

// A failed query and one without rows both give an empty string here; selecttopChecked keeps them
// apart.
QVariant DBHelper::selecttop2(const QString &sql, const Params &params) const
{
    Rows rows;
    if (query(dbfile, sql, params, 1, rows) != Status::Ok || rows.size() < 2 || rows.at(1).isEmpty())
        return QVariant(QString());
    return rows.at(1).at(0);
}

qint64 DBHelper::selectisexit(const QString &sql) const
{
    return selectisexit2(sql, {});
}

qint64 DBHelper::selectisexit2(const QString &sql, const Params &params) const
{
    return countChecked(sql, params).value;
}

// Zero means either that the transaction failed or that no row was changed.
qint64 DBHelper::write(const QString &sql, const Params &params) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, Batch{params}}}, changed) == Status::Ok ? changed : 0;
}

qint64 DBHelper::insertmany(const QString &sql, const Batch &batch) const
{
    // creatTable passes an empty batch for a statement that takes no values, so an empty one is
    // stopped here before it reaches the transaction.
    if (batch.isEmpty())
        return 0;
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, batch}}, changed) == Status::Ok ? changed : 0;
}

// Returns -1 on success and 0 on failure, so the result is not a row count.
qint64 DBHelper::creatTable(const QString &sql) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, {}}}, changed) == Status::Ok ? -1 : 0;
}

qint64 DBHelper::creatTable2(const QString &sql, const QString &tableName) const
{
    Q_UNUSED(tableName);
    return creatTable(sql);
}

// The wrapper returns true for each row so that reading goes on to the end. Rows already handed to
// the callback are not taken back when the result is false.
bool DBHelper::selectEach(const QString &sql, const Params &params,
                          const std::function<void(const QStringList &)> &names,
                          const std::function<void(const RawValue *values, int count)> &row) const
{
    return onSession(dbfile, [&](Session &session) {
               return session.each(sql, params, names, [&row](const RawValue *values, int count) {
                   row(values, count);
                   return true;
               });
           }) == Status::Ok;
}

bool DBHelper::transaction(const QList<Step> &steps) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, steps, changed) == Status::Ok;
}

// False also covers a failed check; use tableExistsChecked before acting on a table's absence.
bool DBHelper::tableExists(const QString &table) const
{
    const Checked<bool> exists = tableExistsChecked(table);
    return exists.ok() && exists.value;
}

QStringList DBHelper::columnNames(const QString &table) const
{
    return columnNamesChecked(table).value;
}

QString busyMessage()
{
    return QStringLiteral("数据库正忙或无法读取，请稍后重试。");
}

// The switch has no default, so Error and any value not listed end at the general text below it.
// Ok gives an empty string.
QString failureMessage(Status status)
{
    switch (status) {
    case Status::Ok:
        return {};
    case Status::Busy:
        return busyMessage();
    case Status::Full:
        return QStringLiteral("磁盘已满，无法写入数据库，没有做任何修改。请腾出磁盘空间后重试。");
    case Status::ReadOnly:
        return QStringLiteral("数据库文件为只读，无法写入，没有做任何修改。请检查数据库文件及其所在文件夹的写入权限。");
    case Status::Corrupt:
        return QStringLiteral("数据库文件已损坏，无法读写。请关闭程序，用 lib/backup 中的备份恢复数据库。");
    case Status::IoError:
        return QStringLiteral("读写数据库文件时磁盘出错，没有做任何修改。请检查磁盘后重试。");
    case Status::Offline:
        return QStringLiteral("无法连接数据库服务器，没有做任何修改。请检查网络和数据库服务器后重试。");
    case Status::Error:
        break;
    }
    return QStringLiteral("数据库操作失败，没有做任何修改。");
}

void DBHelper::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs.store(milliseconds);
}

int DBHelper::busyTimeout()
{
    return busyTimeoutMs.load();
}

Checked<Rows> DBHelper::selectChecked(const QString &sql, const Params &params) const
{
    Checked<Rows> result;
    // The limit of -1 asks for all rows, where the selecttop methods pass 1.
    result.status = query(dbfile, sql, params, -1, result.value);
    if (!result.ok())
        result.value.clear();
    return result;
}

Checked<QVariant> DBHelper::selecttopChecked(const QString &sql, const Params &params) const
{
    Rows rows;
    const Status status = query(dbfile, sql, params, 1, rows);
    return topOf(status, rows);
}

Checked<qint64> DBHelper::countChecked(const QString &sql, const Params &params) const
{
    Checked<qint64> result;
    result.status = onSession(dbfile, [&](Session &session) { return session.count(sql, params, result.value); });
    if (!result.ok())
        result.value = 0;
    return result;
}

Checked<bool> DBHelper::tableExistsChecked(const QString &table) const
{
    Checked<bool> result;
    // The status is assigned again from onSession because the lambda never runs when no session
    // could be opened, and result would then not show the failure.
    result.status = onSession(dbfile, [&](Session &session) {
        result = session.tableExists(table);
        return result.status;
    });
    if (!result.ok())
        result.value = false;
    return result;
}

Checked<QStringList> DBHelper::columnNamesChecked(const QString &table) const
{
    Checked<QStringList> result;
    result.status = onSession(dbfile, [&](Session &session) {
        result = session.columnNames(table);
        return result.status;
    });
    if (!result.ok())
        result.value.clear();
    return result;
}

// Commits only if work returns true and no Unit call failed. When work returns false without a
// failed call, the changes are rolled back yet the status is still Ok, so Ok alone does not prove
// a commit. As onSession may run work a second time, work should set up its own results afresh.
// The Unit points at the session and must not be kept after work returns.
Status DBHelper::unit(const std::function<bool(Unit &)> &work) const
{
    return onSession(dbfile, [&](Session &session) {
        Status status = session.begin();
        if (status != Status::Ok)
            return status;
        Unit unit(&session);
        const bool commit = work(unit) && !unit.failed();
        if (!commit) {
            session.rollback();
            return unit.status();
        }
        status = session.commit();
        if (status != Status::Ok)
            session.rollback();
        return status;
    });
}

// Keeps the first failure: after Busy, a later status cannot replace it, and unit returns Busy.
// Each call's own status is passed through unchanged.
Status Unit::note(Status status)
{
    if (m_status == Status::Ok)
        m_status = status;
    return status;
}

Checked<Rows> Unit::select(const QString &sql, const Params &params)
{
    Checked<Rows> result;
    // After a failure nothing more is sent to the session; the caller gets the first failure back,
    // so work may check once at the end of several calls.
    if (failed())
        return Checked<Rows>{{}, m_status};
    result.status = note(m_session->query(sql, params, -1, result.value));
    return result;
}

Checked<QVariant> Unit::selecttop(const QString &sql, const Params &params)
{
    if (failed())
        return Checked<QVariant>{{}, m_status};
    Rows rows;
    const Status status = note(m_session->query(sql, params, 1, rows));
    return topOf(status, rows);
}

Checked<qint64> Unit::count(const QString &sql, const Params &params)
{
    if (failed())
        return Checked<qint64>{0, m_status};
    Checked<qint64> result;
    result.status = note(m_session->count(sql, params, result.value));
    return result;
}

// Wraps the values as a batch of one, so a single statement follows the same path as many.
Checked<qint64> Unit::exec(const QString &sql, const Params &params)
{
    return execMany(sql, Batch{params});
}

Checked<qint64> Unit::execMany(const QString &sql, const Batch &batch)
{
    Checked<qint64> result;
    if (failed())
        return Checked<qint64>{0, m_status};
    result.status = note(m_session->exec(sql, batch, result.value));
    if (!result.ok())
        result.value = 0;
    return result;
}

// Passes no callback for the column names, unlike DBHelper::selectEach.
Status Unit::selectEach(const QString &sql, const Params &params,
                        const std::function<void(const DBHelper::RawValue *values, int count)> &row)
{
    if (failed())
        return m_status;
    return note(m_session->each(sql, params, {}, [&row](const DBHelper::RawValue *values, int count) {
        row(values, count);
        return true;
    }));
}

Checked<QStringList> Unit::columnNames(const QString &table)
{
    if (failed())
        return Checked<QStringList>{{}, m_status};
    Checked<QStringList> result = m_session->columnNames(table);
    note(result.status);
    return result;
}

Checked<QList<ColumnInfo>> Unit::columnInfo(const QString &table)
{
    if (failed())
        return Checked<QList<ColumnInfo>>{{}, m_status};
    Checked<QList<ColumnInfo>> result = m_session->columnInfo(table);
    note(result.status);
    return result;
}

int Unit::variableLimit() const
{
    return m_session->variableLimit();
}

bool Unit::onServer() const
{
    return m_session->onServer();
}

// Decided from the target string alone, without opening a session, whereas Unit::onServer asks the
// session in use.
bool DBHelper::onServer() const
{
    return engine::isServerTarget(dbfile);
}

Checked<bool> Unit::tableExists(const QString &table)
{
    if (failed())
        return Checked<bool>{false, m_status};
    Checked<bool> result = m_session->tableExists(table);
    note(result.status);
    return result;
}

} // namespace store
