/*
 * Carries out the Session interface on a SQLite file and chooses the kind of session for a target.
 * A call that runs SQL prepares one statement, binds its parameters, steps it and turns SQLite's
 * result code into a Status. openSession sends PostgreSQL addresses to the server session and
 * treats other text as a file path. Session::columnNames rests on tableExists and query alone, so
 * it works for whichever session it is called on.
 */
#include "store/Connection.h"
#include "store/Session.h"

namespace store::engine {

namespace {

// SQLite matches table names without regard to case, hence nocase. Views are not counted.
const QString kTableExistsSql =
    QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase");

// A connection to the database file.
class LocalSession final : public Session {
public:
    explicit LocalSession(Connection db) : m_db(std::move(db)) {}

    // The limit counts data rows without the heading, and -1 reads them all. If no statement
    // results but rc is still SQLITE_OK, the answer is Ok with no rows; count and each turn that
    // same case into an error.
    Status query(const QString &sql, const Params &params, qint64 limit, Rows &out) override
    {
        out.clear();
        int rc = SQLITE_OK;
        const Statement stmt = prepareOne(m_db.get(), sql, &rc);
        if (!stmt)
            return statusOf(rc);
        rc = bindAll(stmt.get(), params);
        if (rc != SQLITE_OK)
            return statusOf(rc);
        return statusOf(readRows(stmt.get(), limit, out));
    }

    Status count(const QString &sql, const Params &params, qint64 &rows) override
    {
        rows = 0;
        int rc = SQLITE_OK;
        const Statement stmt = prepareOne(m_db.get(), sql, &rc);
        if (!stmt)
            return statusOf(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        rc = bindAll(stmt.get(), params);
        if (rc == SQLITE_OK)
            rc = countRows(stmt.get(), rows);
        return statusOf(rc);
    }

    // Runs one prepared statement for each parameter set of the batch, or once without parameters
    // when the batch is empty. It adds to changed without clearing it, so the caller sets the
    // starting value: three sets changing two rows each add 6. It opens no transaction, so sets
    // run before a failure are undone only if the caller has begun one and rolls back.
    Status exec(const QString &sql, const Batch &rows, qint64 &changed) override
    {
        int rc = SQLITE_OK;
        const Statement stmt = prepareOne(m_db.get(), sql, &rc);
        if (!stmt)
            return statusOf(rc);
        const Batch once{Params{}};
        for (const Params &params : rows.isEmpty() ? once : rows) {
            // SQLite refuses to bind a statement that has been stepped and not reset. Nothing here
            // resets it between sets, so the loop depends on bindAll for that.
            rc = bindAll(stmt.get(), params);
            if (rc != SQLITE_OK)
                return statusOf(rc);
            // Rows the statement returns are thrown away, but it has to be stepped to SQLITE_DONE
            // to finish its work.
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE)
                return statusOf(rc);
            // Counts rows changed directly by the statement; changes made by triggers or foreign
            // key actions are not included.
            changed += sqlite3_changes64(m_db.get());
        }
        return Status::Ok;
    }

    Status each(const QString &sql, const Params &params, const std::function<void(const QStringList &)> &names,
                const std::function<bool(const DBHelper::RawValue *values, int count)> &row) override
    {
        int rc = SQLITE_OK;
        const Statement stmt = prepareOne(m_db.get(), sql, &rc);
        if (!stmt)
            return statusOf(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        rc = bindAll(stmt.get(), params);
        if (rc != SQLITE_OK)
            return statusOf(rc);
        // The heading is handed over before the first step, so the caller gets it even when no row
        // follows. An empty names function is skipped, as calling it would throw.
        if (names) {
            QStringList heading;
            const int columns = sqlite3_column_count(stmt.get());
            for (int c = 0; c < columns; ++c)
                heading << QString::fromUtf8(sqlite3_column_name(stmt.get(), c));
            names(heading);
        }
        return statusOf(stepEach(stmt.get(), row));
    }

    // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not at the
    // first write halfway through the work.
    Status begin() override { return statusOf(sqlite3_exec(m_db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)); }
    Status commit() override { return statusOf(sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr)); }
    // The result is ignored because SQLite may have rolled back by itself after a serious error,
    // and ROLLBACK then fails for want of a transaction.
    void rollback() override { sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr); }

    Checked<bool> tableExists(const QString &table) override
    {
        Rows rows;
        const Status status = query(kTableExistsSql, {table}, 1, rows);
        // Row 0 is the heading and row 1 the count. After a failed query the value is false as
        // well, so only the status tells an absent table from an unanswered question.
        return Checked<bool>{status == Status::Ok && rows.size() > 1 && rows.at(1).value(0).toLongLong() > 0, status};
    }

    Checked<QList<ColumnInfo>> columnInfo(const QString &table) override
    {
        Checked<QList<ColumnInfo>> result;
        Rows rows;
        // Ordering by cid gives the columns in table order. An unknown table yields no rows, hence
        // an empty list with status Ok.
        result.status =
            query(QStringLiteral("select name, type from pragma_table_info(?) order by cid"), {table}, -1, rows);
        for (qsizetype i = 1; result.ok() && i < rows.size(); ++i) {
            // The engine's affinity rules, in their order.
            const QString type = rows.at(i).value(1).toString().toUpper();
            ColumnInfo column;
            column.name = rows.at(i).value(0).toString();
            // The order decides types that match twice: "CHARINT" is Numeric because INT is tested
            // first. "varchar(20)" becomes Text, a column without a type Blob, and "real" falls
            // through to Numeric.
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

    // Passing -1 leaves the limit unchanged and returns its current value.
    int variableLimit() const override { return sqlite3_limit(m_db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1); }
    bool onServer() const override { return false; }

private:
    Connection m_db;
};

} // namespace

std::unique_ptr<Session> openLocalSession(const QString &file, Status &status)
{
    int rc = SQLITE_OK;
    Connection db = open(file, SQLITE_OPEN_READWRITE, &rc);
    if (!db) {
        // A null session must come with a failure status, so an rc still at SQLITE_OK is replaced
        // by SQLITE_CANTOPEN.
        status = statusOf(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc);
        return nullptr;
    }
    status = Status::Ok;
    return std::make_unique<LocalSession>(std::move(db));
}

Checked<QStringList> Session::columnNames(const QString &table)
{
    const Checked<bool> exists = tableExists(table);
    // A table that does not exist gives an empty list with status Ok; only a failed lookup gives a
    // failure.
    if (!exists.ok() || !exists.value)
        return Checked<QStringList>{{}, exists.status};
    Rows rows;
    Checked<QStringList> result;
    // "limit 0" fetches no data, but the result still starts with the row of column names, which
    // is what is wanted.
    result.status =
        query(QStringLiteral("select * from ") + quoteName(table) + QStringLiteral(" limit 0"), {}, -1, rows);
    if (result.ok() && !rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            result.value.append(name.toString());
    }
    return result;
}

bool isServerTarget(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::unique_ptr<Session> openSession(const QString &target, Status &status)
{
    return isServerTarget(target) ? openServerSession(target, status) : openLocalSession(target, status);
}

} // namespace store::engine
