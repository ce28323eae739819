#include "store/DBHelper.h"

#include "store/Connection.h"

#include <QByteArray>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace store {

namespace {

std::atomic<int> busyTimeoutMs{10000};

using engine::bindAll;
using engine::Connection;
using engine::open;
using engine::prepareOne;
using engine::Statement;
using engine::statusOf;

// An open connection with one prepared, bound query on it.
struct BoundQuery {
    Connection db;
    Statement stmt;
    explicit operator bool() const { return db && stmt; }
};

BoundQuery startQuery(const QString &file, const QString &sql, const Params &params)
{
    BoundQuery query{open(file), nullptr};
    if (!query.db)
        return query;
    query.stmt = prepareOne(query.db.get(), sql);
    if (query.stmt && bindAll(query.stmt.get(), params) != SQLITE_OK)
        query.stmt.reset();
    return query;
}

// Runs a query on an open connection; limit < 0 fetches every row. Returns the engine's result
// code (SQLITE_OK when every row was read); out is empty on failure.
int queryOn(sqlite3 *db, const QString &sql, const Params &params, qint64 limit, Rows &out)
{
    out.clear();
    int rc = SQLITE_OK;
    const Statement stmt = prepareOne(db, sql, &rc);
    if (!stmt)
        return rc;
    rc = bindAll(stmt.get(), params);
    if (rc != SQLITE_OK)
        return rc;
    return engine::readRows(stmt.get(), limit, out);
}

int query(const QString &file, const QString &sql, const Params &params, qint64 limit, Rows &out)
{
    out.clear();
    int rc = SQLITE_OK;
    const Connection db = open(file, SQLITE_OPEN_READWRITE, &rc);
    if (!db)
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    return queryOn(db.get(), sql, params, limit, out);
}

// Runs one statement inside an open transaction, once per parameter row. Returns the engine's
// result code (SQLITE_OK when every row ran).
int runStepRc(sqlite3 *db, const QString &sql, const Batch &rows, qint64 &changed)
{
    int rc = SQLITE_OK;
    Statement stmt = prepareOne(db, sql, &rc);
    if (!stmt)
        return rc;
    const Batch once{Params{}};
    for (const Params &params : rows.isEmpty() ? once : rows) {
        rc = bindAll(stmt.get(), params);
        if (rc != SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            return rc;
        changed += sqlite3_changes64(db);
    }
    return SQLITE_OK;
}

bool runStep(sqlite3 *db, const QString &sql, const Batch &rows, qint64 &changed)
{
    return runStepRc(db, sql, rows, changed) == SQLITE_OK;
}

bool runTransaction(const QString &file, const QList<DBHelper::Step> &steps, qint64 &changed)
{
    Connection db = open(file);
    if (!db)
        return false;
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    changed = 0;
    for (const DBHelper::Step &step : steps) {
        if (!runStep(db.get(), step.sql, step.rows, changed)) {
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            changed = 0;
            return false;
        }
    }
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        changed = 0;
        return false;
    }
    return true;
}

} // namespace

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

Rows DBHelper::select(const QString &sql) const
{
    return select2(sql, {});
}

Rows DBHelper::select2(const QString &sql, const Params &params) const
{
    Rows rows;
    if (query(dbfile, sql, params, -1, rows) != SQLITE_OK)
        return {};
    return rows;
}

QVariant DBHelper::selecttop(const QString &sql) const
{
    return selecttop2(sql, {});
}

QVariant DBHelper::selecttop2(const QString &sql, const Params &params) const
{
    Rows rows;
    if (query(dbfile, sql, params, 1, rows) != SQLITE_OK || rows.size() < 2 || rows.at(1).isEmpty())
        return QVariant(QString());
    return rows.at(1).at(0);
}

qint64 DBHelper::selectisexit(const QString &sql) const
{
    return selectisexit2(sql, {});
}

qint64 DBHelper::selectisexit2(const QString &sql, const Params &params) const
{
    const BoundQuery bound = startQuery(dbfile, sql, params);
    if (!bound)
        return 0;
    qint64 count = 0;
    engine::countRows(bound.stmt.get(), count);
    return count;
}

qint64 DBHelper::write(const QString &sql, const Params &params) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, Batch{params}}}, changed) ? changed : 0;
}

qint64 DBHelper::insertmany(const QString &sql, const Batch &batch) const
{
    if (batch.isEmpty())
        return 0;
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, batch}}, changed) ? changed : 0;
}

qint64 DBHelper::creatTable(const QString &sql) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, {Step{sql, {}}}, changed) ? -1 : 0;
}

qint64 DBHelper::creatTable2(const QString &sql, const QString &tableName) const
{
    Q_UNUSED(tableName);
    return creatTable(sql);
}

bool DBHelper::selectEach(const QString &sql, const Params &params,
                          const std::function<void(const QStringList &)> &names,
                          const std::function<void(const RawValue *values, int count)> &row) const
{
    const BoundQuery bound = startQuery(dbfile, sql, params);
    if (!bound)
        return false;
    sqlite3_stmt *stmt = bound.stmt.get();
    const int columns = sqlite3_column_count(stmt);
    QStringList heading;
    for (int c = 0; c < columns; ++c)
        heading << QString::fromUtf8(sqlite3_column_name(stmt, c));
    names(heading);
    return engine::stepEach(stmt, [&row](const RawValue *values, int count) {
               row(values, count);
               return true;
           }) == SQLITE_OK;
}

bool DBHelper::transaction(const QList<Step> &steps) const
{
    qint64 changed = 0;
    return runTransaction(dbfile, steps, changed);
}

bool DBHelper::tableExists(const QString &table) const
{
    return selectisexit2(QStringLiteral("select * from sqlite_master where type = 'table' and name = ? collate nocase"),
                         {table}) > 0;
}

QStringList DBHelper::columnNames(const QString &table) const
{
    QStringList names;
    if (!tableExists(table))
        return names;
    const Rows rows = select(QStringLiteral("SELECT * FROM ") + quoteName(table) + QStringLiteral(" limit 1"));
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            names.append(name.toString());
    }
    return names;
}

QString busyMessage()
{
    return QStringLiteral("数据库正忙或无法读取，请稍后重试。");
}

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

namespace {

const QString kTableExistsSql =
    QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase");

Checked<qint64> countOn(sqlite3 *db, const QString &sql, const Params &params)
{
    Checked<qint64> result;
    int rc = SQLITE_OK;
    const Statement stmt = prepareOne(db, sql, &rc);
    if (!stmt) {
        result.status = statusOf(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        return result;
    }
    rc = bindAll(stmt.get(), params);
    if (rc == SQLITE_OK)
        rc = engine::countRows(stmt.get(), result.value);
    result.status = statusOf(rc);
    return result;
}

Checked<QVariant> topOf(int rc, const Rows &rows)
{
    Checked<QVariant> result;
    result.status = statusOf(rc);
    if (result.ok() && rows.size() >= 2 && !rows.at(1).isEmpty())
        result.value = rows.at(1).at(0);
    return result;
}

Checked<QStringList> namesOf(int rc, const Rows &rows)
{
    Checked<QStringList> result;
    result.status = statusOf(rc);
    if (result.ok() && !rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            result.value.append(name.toString());
    }
    return result;
}

// Column names of an existing table; a missing table gives an empty list.
Checked<QStringList> columnNamesOn(sqlite3 *db, const QString &table)
{
    Rows rows;
    const int rc = queryOn(db, kTableExistsSql, {table}, -1, rows);
    if (rc != SQLITE_OK)
        return Checked<QStringList>{{}, statusOf(rc)};
    if (rows.size() < 2 || rows.at(1).value(0).toLongLong() == 0)
        return {};
    return namesOf(
        queryOn(db, QStringLiteral("select * from ") + quoteName(table) + QStringLiteral(" limit 0"), {}, -1, rows),
        rows);
}

} // namespace

Checked<Rows> DBHelper::selectChecked(const QString &sql, const Params &params) const
{
    Checked<Rows> result;
    result.status = statusOf(query(dbfile, sql, params, -1, result.value));
    return result;
}

Checked<QVariant> DBHelper::selecttopChecked(const QString &sql, const Params &params) const
{
    Rows rows;
    const int rc = query(dbfile, sql, params, 1, rows);
    return topOf(rc, rows);
}

Checked<qint64> DBHelper::countChecked(const QString &sql, const Params &params) const
{
    int rc = SQLITE_OK;
    const Connection db = open(dbfile, SQLITE_OPEN_READWRITE, &rc);
    if (!db)
        return Checked<qint64>{0, statusOf(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc)};
    return countOn(db.get(), sql, params);
}

Checked<bool> DBHelper::tableExistsChecked(const QString &table) const
{
    const Checked<QVariant> count = selecttopChecked(kTableExistsSql, {table});
    return Checked<bool>{count.ok() && count.value.toLongLong() > 0, count.status};
}

Checked<QStringList> DBHelper::columnNamesChecked(const QString &table) const
{
    int rc = SQLITE_OK;
    const Connection db = open(dbfile, SQLITE_OPEN_READWRITE, &rc);
    if (!db)
        return Checked<QStringList>{{}, statusOf(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc)};
    return columnNamesOn(db.get(), table);
}

Status DBHelper::unit(const std::function<bool(Unit &)> &work) const
{
    int rc = SQLITE_OK;
    const Connection db = open(dbfile, SQLITE_OPEN_READWRITE, &rc);
    if (!db)
        return statusOf(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc);
    rc = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return statusOf(rc);
    Unit unit(db.get());
    const bool commit = work(unit) && !unit.failed();
    if (!commit) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return unit.status();
    }
    rc = sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return statusOf(rc);
    }
    return Status::Ok;
}

Status Unit::note(int rc)
{
    const Status status = statusOf(rc);
    if (m_status == Status::Ok)
        m_status = status;
    return status;
}

Checked<Rows> Unit::select(const QString &sql, const Params &params)
{
    Checked<Rows> result;
    if (failed())
        return Checked<Rows>{{}, m_status};
    result.status = note(queryOn(static_cast<sqlite3 *>(m_db), sql, params, -1, result.value));
    return result;
}

Checked<QVariant> Unit::selecttop(const QString &sql, const Params &params)
{
    if (failed())
        return Checked<QVariant>{{}, m_status};
    Rows rows;
    const int rc = queryOn(static_cast<sqlite3 *>(m_db), sql, params, 1, rows);
    note(rc);
    return topOf(rc, rows);
}

Checked<qint64> Unit::count(const QString &sql, const Params &params)
{
    if (failed())
        return Checked<qint64>{0, m_status};
    const Checked<qint64> result = countOn(static_cast<sqlite3 *>(m_db), sql, params);
    if (!result.ok() && m_status == Status::Ok)
        m_status = result.status;
    return result;
}

Checked<qint64> Unit::exec(const QString &sql, const Params &params)
{
    return execMany(sql, Batch{params});
}

Checked<qint64> Unit::execMany(const QString &sql, const Batch &batch)
{
    Checked<qint64> result;
    if (failed())
        return Checked<qint64>{0, m_status};
    result.status = note(runStepRc(static_cast<sqlite3 *>(m_db), sql, batch, result.value));
    if (!result.ok())
        result.value = 0;
    return result;
}

Status Unit::selectEach(const QString &sql, const Params &params,
                        const std::function<void(const DBHelper::RawValue *values, int count)> &row)
{
    if (failed())
        return m_status;
    sqlite3 *db = static_cast<sqlite3 *>(m_db);
    int rc = SQLITE_OK;
    const Statement stmt = prepareOne(db, sql, &rc);
    if (!stmt)
        return note(rc == SQLITE_OK ? SQLITE_ERROR : rc);
    rc = bindAll(stmt.get(), params);
    if (rc != SQLITE_OK)
        return note(rc);
    return note(engine::stepEach(stmt.get(), [&row](const DBHelper::RawValue *values, int count) {
        row(values, count);
        return true;
    }));
}

Checked<QStringList> Unit::columnNames(const QString &table)
{
    if (failed())
        return Checked<QStringList>{{}, m_status};
    Checked<QStringList> result = columnNamesOn(static_cast<sqlite3 *>(m_db), table);
    if (!result.ok() && m_status == Status::Ok)
        m_status = result.status;
    return result;
}

Checked<QList<ColumnInfo>> Unit::columnInfo(const QString &table)
{
    Checked<QList<ColumnInfo>> result;
    const Checked<Rows> rows =
        select(QStringLiteral("select name, type from pragma_table_info(?) order by cid"), {table});
    result.status = rows.status;
    for (qsizetype i = 1; rows.ok() && i < rows.value.size(); ++i) {
        // The engine's affinity rules, in their order.
        const QString type = rows.value.at(i).value(1).toString().toUpper();
        ColumnInfo column;
        column.name = rows.value.at(i).value(0).toString();
        if (type.contains(QLatin1String("INT")))
            column.affinity = ColumnInfo::Numeric;
        else if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
                 type.contains(QLatin1String("TEXT")))
            column.affinity = ColumnInfo::Text;
        else if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
            column.affinity = ColumnInfo::Blob;
        else
            column.affinity = ColumnInfo::Numeric;
        result.value.append(column);
    }
    return result;
}

int Unit::variableLimit() const
{
    return sqlite3_limit(static_cast<sqlite3 *>(m_db), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

Checked<bool> Unit::tableExists(const QString &table)
{
    const Checked<QVariant> count = selecttop(kTableExistsSql, {table});
    return Checked<bool>{count.ok() && count.value.toLongLong() > 0, count.status};
}

} // namespace store
