#include "store/AppConfig.h"
#include "store/ServerConnection.h"
#include "store/ServerDialect.h"
#include "store/Session.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace store::engine {

namespace {

// Every writer of the office's database holds the lock of one row for the length of its
// transaction, as the embedded engine lets one writer in at a time: what a transaction reads
// before it writes (a reader's loans before one more) still holds when it writes. A row lock ends
// with its transaction whoever takes it, where a session's advisory lock would outlive a
// statement sent from outside; and the web role, which has no rights on the table, takes it only
// through the function, inside its own write.
constexpr const char *kTakeWritersTurn = "select tessera_writers_turn()";
// Rows of a batch sent before their answers are read.
constexpr int kBatchWindow = 256;

constexpr Oid kBytea = 17;

// TESSERA_LOG_SERVER_ERRORS=1: every failed statement's message goes to the log.
bool logFailures()
{
    static const bool log = qEnvironmentVariableIntValue("TESSERA_LOG_SERVER_ERRORS") == 1;
    return log;
}

// A connection kept by a thread between operations, so that every operation does not start a
// server process of its own.
struct KeptConnection {
    server::Connection connection;
    int lockTimeout = -1;
};
thread_local std::map<QString, KeptConnection> kept;

// The spelling of the columns named with capital letters (kept as their comments on the server),
// by table and column number; read once per thread and database, and again after a change of
// the tables or when a result shows a table or column not known yet.
struct Spellings {
    bool loaded = false;
    QHash<Oid, int> lastColumn;
    QHash<quint64, QString> names;
    // Tables of results that are none of the database's own (the server's catalogue): a result
    // of theirs is no reason to read the spellings again.
    QSet<Oid> foreign;
    QSet<Oid> unknown; // seen since the last read, not known then

    static quint64 key(Oid table, int column) { return (quint64(table) << 16) | quint64(column & 0xffff); }
};
thread_local std::map<QString, Spellings> spellings;

Status statusOfState(const char *state)
{
    if (!state)
        return Status::Error;
    const QByteArray code(state);
    if (code == "55P03" || code == "40001" || code == "40P01" || code == "57014" || code == "53300" || code == "57P03")
        return Status::Busy;
    if (code == "53100")
        return Status::Full;
    if (code == "25006")
        return Status::ReadOnly;
    if (code == "XX001" || code == "XX002")
        return Status::Corrupt;
    if (code == "58030")
        return Status::IoError;
    if (code.startsWith("08") || code == "57P01" || code == "57P02")
        return Status::Offline;
    return Status::Error;
}

// The values of one row of parameters as the server takes them: text, a blob as bytes.
struct BoundValues {
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    // typed: numbers say their type (for a statement whose values the server cannot place).
    BoundValues(const Params &params, bool typed)
    {
        const std::size_t n = std::size_t(params.size());
        storage.resize(n);
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        types.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const QVariant &value = params.at(qsizetype(i));
            formats[i] = 0;
            types[i] = 0;
            if (value.isNull()) {
                values[i] = nullptr;
                continue;
            }
            switch (value.typeId()) {
            case QMetaType::QByteArray:
                storage[i] = value.toByteArray();
                formats[i] = 1;
                types[i] = kBytea;
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                storage[i] = QByteArray::number(value.toDouble(), 'g', 17);
                types[i] = typed ? 701 : 0;
                break;
            case QMetaType::Bool:
                storage[i] = value.toBool() ? "1" : "0";
                types[i] = typed ? 20 : 0;
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Short:
            case QMetaType::UShort:
                storage[i] = QByteArray::number(value.toLongLong());
                types[i] = typed ? 20 : 0;
                break;
            case QMetaType::QDateTime:
                storage[i] = value.toDateTime().toString(Qt::ISODate).toUtf8();
                types[i] = typed ? 25 : 0;
                break;
            default:
                storage[i] = value.toString().toUtf8();
                types[i] = typed ? 25 : 0;
                break;
            }
            values[i] = storage[i].constData();
            lengths[i] = int(storage[i].size());
        }
    }
};

// A number of the server's text format as a double. One beyond a double's range is an infinity, as
// the file gives (it would otherwise read as 0); one too small for a double is 0.
double numberValue(const QByteArray &number)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok)
        return value;
    const bool negative = number.startsWith('-');
    const QByteArray magnitude = negative ? number.mid(1) : number;
    const bool large =
        (!magnitude.isEmpty() && magnitude.at(0) >= '1' && magnitude.at(0) <= '9') || magnitude.startsWith("Infinity");
    if (!large)
        return 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

// One value of a text-format result as the store hands it over.
DBHelper::RawValue rawValue(const PGresult *result, int row, int column, QByteArray &bytes)
{
    DBHelper::RawValue value;
    if (PQgetisnull(result, row, column))
        return value;
    const char *text = PQgetvalue(result, row, column);
    const int size = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        value.type = DBHelper::RawValue::Integer;
        value.integer = QByteArray::fromRawData(text, size).toLongLong();
        break;
    case 16: // bool
        value.type = DBHelper::RawValue::Integer;
        value.integer = text[0] == 't' ? 1 : 0;
        break;
    case 700:    // float4
    case 701:    // float8
    case 1700: { // numeric: a whole number is an integer, as a sum of integers is in the file
        const QByteArray number = QByteArray::fromRawData(text, size);
        bool whole = false;
        const qint64 integer = PQftype(result, column) == 1700 ? number.toLongLong(&whole) : 0;
        if (whole) {
            value.type = DBHelper::RawValue::Integer;
            value.integer = integer;
        } else {
            value.type = DBHelper::RawValue::Real;
            value.real = numberValue(number);
        }
        break;
    }
    case kBytea: {
        std::size_t length = 0;
        unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
        bytes = raw ? QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length)) : QByteArray();
        PQfreemem(raw);
        value.type = DBHelper::RawValue::Blob;
        value.data = bytes.constData();
        value.size = int(bytes.size());
        break;
    }
    default:
        value.type = DBHelper::RawValue::Text;
        value.data = text;
        value.size = size;
        break;
    }
    return value;
}

QVariant toVariant(const DBHelper::RawValue &value)
{
    switch (value.type) {
    case DBHelper::RawValue::Null:
        return {};
    case DBHelper::RawValue::Integer:
        return value.integer;
    case DBHelper::RawValue::Real:
        return value.real;
    case DBHelper::RawValue::Blob:
        return QByteArray(value.data, value.size);
    case DBHelper::RawValue::Text:
        break;
    }
    return QString::fromUtf8(value.data, value.size);
}

// Makes the writers' lock where it is missing (a new database, or one made before the lock was a
// row): the table, its one row and the function that locks the row as the table's owner. The web
// role may run the function and nothing more on the table (the default rights of the schema would
// let it read the table).
QByteArray makeWritersLockSql()
{
    const QString role = AppConfig::current().databaseWebUser.trimmed().toLower();
    return QStringLiteral("DO $make$ BEGIN "
                          "IF to_regclass('%1') IS NULL THEN CREATE TABLE %1 (name text PRIMARY KEY); END IF; "
                          "INSERT INTO %1 VALUES ('writers') ON CONFLICT DO NOTHING; "
                          "IF to_regprocedure('%2()') IS NULL THEN "
                          "EXECUTE format('CREATE FUNCTION %2() RETURNS boolean LANGUAGE sql SECURITY DEFINER "
                          "SET search_path = pg_catalog, pg_temp AS %L', "
                          "format('SELECT true FROM %I.%1 WHERE name = ''writers'' FOR UPDATE', current_schema())); "
                          "REVOKE ALL ON FUNCTION %2() FROM PUBLIC; "
                          "END IF; "
                          "IF EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = %3) THEN "
                          "EXECUTE format('REVOKE ALL ON %1 FROM %I', %3); "
                          "EXECUTE format('GRANT EXECUTE ON FUNCTION %2() TO %I', %3); "
                          "END IF; END $make$")
        .arg(QLatin1String(kWritersTable), QLatin1String(kWritersTurn),
             QLatin1Char('\'') + QString(role).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''))
        .toUtf8();
}

// The answer of the writers' lock: Ok when this transaction holds it.
Status writersTurnTaken(PGconn *c, const PGresult *result, bool *missing = nullptr)
{
    if (missing)
        *missing = false;
    if (PQstatus(c) != CONNECTION_OK)
        return Status::Offline;
    if (!result)
        return Status::Error;
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        if (PQntuples(result) == 1 && !PQgetisnull(result, 0, 0) && PQgetvalue(result, 0, 0)[0] == 't')
            return Status::Ok;
        if (missing)
            *missing = true; // no row to lock
        return Status::Error;
    }
    const QByteArray state(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    if (missing)
        *missing = state == "42883" || state == "42P01";
    return statusOfState(state.constData());
}

class ServerSession final : public Session {
public:
    ServerSession(QString url, server::Connection connection, int lockTimeout, bool reused)
        : m_url(std::move(url)), m_connection(std::move(connection)), m_lockTimeout(lockTimeout), m_reused(reused)
    {
    }
    ~ServerSession() override
    {
        PGconn *c = m_connection.get();
        if (PQtransactionStatus(c) != PQTRANS_IDLE)
            server::run(c, "ROLLBACK");
        // Kept for the thread's next operation when it is sound and no other is kept.
        if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
            KeptConnection &slot = kept[m_url];
            if (!slot.connection) {
                slot.connection = std::move(m_connection);
                slot.lockTimeout = m_lockTimeout;
            }
        }
    }

    Status query(const QString &sql, const Params &params, qint64 limit, Rows &out) override
    {
        out.clear();
        if (limit < 0)
            return queryWhole(sql, params, out);
        Rows rows;
        QStringList heading;
        const Status status = each(
            sql, params, [&heading](const QStringList &names) { heading = names; },
            [&](const DBHelper::RawValue *values, int count) {
                if (limit >= 0 && rows.size() >= limit)
                    return false;
                QVariantList row;
                row.reserve(count);
                for (int c = 0; c < count; ++c)
                    row.append(toVariant(values[c]));
                rows.append(std::move(row));
                return true;
            });
        if (status != Status::Ok)
            return status;
        QVariantList names;
        for (const QString &name : heading)
            names.append(name);
        out.append(names);
        out.append(rows);
        return Status::Ok;
    }

    // Every row at once: one answer of the server instead of one per row.
    Status queryWhole(const QString &sql, const Params &params, Rows &out)
    {
        const dialect::ServerStatement statement = dialect::toServer(sql);
        if (params.size() != statement.placeholders)
            return Status::Error;
        knowSpellings();
        const server::Result result = run(statement, params);
        const Status status = statusOf(result.get());
        if (status != Status::Ok)
            return status;
        const int columns = PQnfields(result.get());
        QVariantList names;
        for (int c = 0; c < columns; ++c)
            names.append(resultName(result.get(), c, statement));
        if (!spellings[m_url].loaded) {
            // Another desk changed a table since the spellings were read: read them now (a
            // streamed read names such a column in lower case until its next statement).
            knowSpellings();
            for (int c = 0; c < columns; ++c)
                names[c] = resultName(result.get(), c, statement);
        }
        out.append(names);
        const int count = PQntuples(result.get());
        out.reserve(count + 1);
        QByteArray bytes;
        for (int r = 0; r < count; ++r) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(toVariant(rawValue(result.get(), r, c, bytes)));
            out.append(std::move(row));
        }
        return Status::Ok;
    }

    Status count(const QString &sql, const Params &params, qint64 &rows) override
    {
        rows = 0;
        qint64 seen = 0;
        const Status status = each(sql, params, {}, [&seen](const DBHelper::RawValue *, int) {
            ++seen;
            return true;
        });
        if (status == Status::Ok)
            rows = seen;
        return status;
    }

    Status exec(const QString &sql, const Batch &rows, qint64 &changed) override
    {
        const dialect::ServerStatement statement = dialect::toServer(sql);
        PGconn *c = m_connection.get();
        if (rows.size() <= 1) {
            const Params params = rows.isEmpty() ? Params{} : rows.first();
            if (params.size() != statement.placeholders)
                return Status::Error;
            server::Result result = run(statement, params);
            Status status = statusOf(result.get());
            if (status == Status::Ok)
                changed += QByteArray(PQcmdTuples(result.get())).toLongLong();
            for (const QByteArray &after : statement.afterwards) {
                if (status != Status::Ok)
                    break;
                status = simple(after);
            }
            if (!statement.afterwards.isEmpty())
                spellings[m_url].loaded = false;
            return status;
        }
        for (const Params &params : rows)
            if (params.size() != statement.placeholders)
                return Status::Error;
        // Many new rows of plain values go over as one COPY.
        if (const QByteArray target = copyTarget(sql); !target.isEmpty())
            return copyRows(target, rows, changed);
        // Many rows: the statement is prepared once and the rows are sent in a pipeline, a window
        // at a time, so that their answers need not be waited for one by one.
        ++m_sent;
        server::Result prepared(PQprepare(c, "", statement.text.constData(), 0, nullptr));
        Status status = statusOf(prepared.get());
        if (status != Status::Ok)
            return status;
        if (!PQenterPipelineMode(c))
            return Status::Error;
        for (qsizetype start = 0; start < rows.size() && status == Status::Ok; start += kBatchWindow) {
            const qsizetype end = std::min(rows.size(), start + kBatchWindow);
            for (qsizetype r = start; r < end; ++r) {
                const BoundValues bound(rows.at(r), false);
                if (!PQsendQueryPrepared(c, "", int(bound.values.size()), bound.values.data(), bound.lengths.data(),
                                         bound.formats.data(), 0)) {
                    status = Status::Offline;
                    break;
                }
            }
            PQpipelineSync(c);
            // The answers of the window, then its sync.
            for (;;) {
                server::Result result(PQgetResult(c));
                if (!result) {
                    if (PQstatus(c) != CONNECTION_OK) {
                        status = Status::Offline;
                        break;
                    }
                    continue;
                }
                const ExecStatusType state = PQresultStatus(result.get());
                if (state == PGRES_PIPELINE_SYNC)
                    break;
                if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK)
                    changed += QByteArray(PQcmdTuples(result.get())).toLongLong();
                else if (state != PGRES_PIPELINE_ABORTED && status == Status::Ok)
                    status = statusOf(result.get());
                if (PQstatus(c) != CONNECTION_OK) {
                    status = Status::Offline;
                    break;
                }
            }
        }
        PQexitPipelineMode(c);
        return status;
    }

    Status each(const QString &sql, const Params &params, const std::function<void(const QStringList &)> &names,
                const std::function<bool(const DBHelper::RawValue *values, int count)> &row) override
    {
        const dialect::ServerStatement statement = dialect::toServer(sql);
        if (params.size() != statement.placeholders)
            return Status::Error;
        PGconn *c = m_connection.get();
        knowSpellings();
        Status status = send(statement, params, false);
        if (status != Status::Ok)
            return status;
        // A statement whose values the server cannot place alone is sent again with their types.
        bool retried = false;
        bool wantRows = true;
        bool cancelled = false;
        bool named = false;
        std::vector<DBHelper::RawValue> values;
        std::vector<QByteArray> blobs;
        for (;;) {
            server::Result result(PQgetResult(c));
            if (!result)
                break;
            const ExecStatusType state = PQresultStatus(result.get());
            if (state == PGRES_SINGLE_TUPLE || state == PGRES_TUPLES_OK) {
                const int columns = PQnfields(result.get());
                if (!named) {
                    named = true;
                    if (names) {
                        QStringList heading;
                        for (int col = 0; col < columns; ++col)
                            heading << resultName(result.get(), col, statement);
                        names(heading);
                    }
                }
                values.resize(std::size_t(columns));
                blobs.resize(std::size_t(columns));
                for (int r = 0; wantRows && r < PQntuples(result.get()); ++r) {
                    for (int col = 0; col < columns; ++col)
                        values[std::size_t(col)] = rawValue(result.get(), r, col, blobs[std::size_t(col)]);
                    wantRows = row(values.data(), columns);
                }
                // Rows nobody wants are not read to the end: the server stops sending them (a
                // statement from outside may have millions). Inside a unit that would undo the
                // unit, so there they are read and dropped.
                if (!wantRows && !cancelled && !m_inUnit) {
                    cancelled = true;
                    if (PGcancel *cancel = PQgetCancel(c)) {
                        char why[256];
                        PQcancel(cancel, why, sizeof why);
                        PQfreeCancel(cancel);
                    }
                }
            } else if (state == PGRES_COMMAND_OK) {
                if (!named && names) {
                    named = true;
                    names({});
                }
            } else if (!retried &&
                       QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) == QByteArray("42P18")) {
                retried = true;
                while (server::Result rest{PQgetResult(c)}) {
                }
                status = send(statement, params, true);
                if (status != Status::Ok)
                    return status;
            } else if (cancelled &&
                       QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) == QByteArray("57014")) {
                // The stop asked for above.
            } else if (status == Status::Ok) {
                status = statusOf(result.get());
            }
        }
        if (PQstatus(c) != CONNECTION_OK)
            return Status::Offline;
        return status;
    }

    Status begin() override
    {
        bool missing = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_inUnit = true;
            if (Status status = simple("BEGIN"); status != Status::Ok)
                return status;
            ++m_sent;
            server::Result result(PQexec(m_connection.get(), kTakeWritersTurn));
            const Status locked = writersTurnTaken(m_connection.get(), result.get(), &missing);
            if (locked == Status::Ok)
                return locked;
            rollback();
            if (!missing || attempt > 0)
                return locked;
            // Made here once; two desks making it at the same moment: the second one's fails
            // and it takes the lock the first one made.
            simple(makeWritersLockSql());
        }
        return Status::Error;
    }
    Status commit() override
    {
        m_inUnit = false;
        return simple("COMMIT");
    }
    void rollback() override
    {
        m_inUnit = false;
        if (PQtransactionStatus(m_connection.get()) != PQTRANS_IDLE)
            server::run(m_connection.get(), "ROLLBACK");
    }

    Checked<bool> tableExists(const QString &table) override
    {
        Rows rows;
        const Status status =
            query(QStringLiteral("select count(*) from pg_catalog.pg_tables where schemaname = current_schema() and "
                                 "tablename = ?"),
                  {dialect::serverName(table)}, 1, rows);
        return Checked<bool>{status == Status::Ok && rows.size() > 1 && rows.at(1).value(0).toLongLong() > 0, status};
    }

    Checked<QList<ColumnInfo>> columnInfo(const QString &table) override
    {
        Checked<QList<ColumnInfo>> result;
        Rows rows;
        result.status = query(QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod), "
                                             "col_description(a.attrelid, a.attnum) from pg_catalog.pg_attribute a "
                                             "join pg_catalog.pg_class c on c.oid = a.attrelid where "
                                             "c.relnamespace = (select oid from pg_catalog.pg_namespace where "
                                             "nspname = current_schema()) and c.relname = ? and "
                                             "c.relkind in ('r', 'v', 'p') and a.attnum > 0 and not a.attisdropped "
                                             "order by a.attnum"),
                              {dialect::serverName(table)}, -1, rows);
        for (qsizetype i = 1; result.ok() && i < rows.size(); ++i) {
            const QString type = rows.at(i).value(1).toString();
            ColumnInfo column;
            column.name = rows.at(i).value(0).toString();
            // Spelled with capital letters when it was made so.
            const QString spelling = rows.at(i).value(2).toString();
            if (!spelling.isEmpty() && dialect::serverName(spelling) == column.name)
                column.name = spelling;
            if (type == QLatin1String("bytea"))
                column.affinity = ColumnInfo::Blob;
            else if (type == QLatin1String("text") || type.startsWith(QLatin1String("character")) ||
                     type == QLatin1String("jsonb"))
                column.affinity = ColumnInfo::Text;
            else
                column.affinity = ColumnInfo::Numeric;
            result.value.append(column);
        }
        return result;
    }

    int variableLimit() const override { return 65535; }
    bool onServer() const override { return true; }
    bool retryable() const override { return m_reused && m_sent <= 1 && PQstatus(m_connection.get()) != CONNECTION_OK; }

private:
    Status statusOf(const PGresult *result) const
    {
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            return Status::Offline;
        if (!result)
            return Status::Error;
        const ExecStatusType state = PQresultStatus(result);
        if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK || state == PGRES_SINGLE_TUPLE)
            return Status::Ok;
        // The server's own words, for whoever looks into a failure (never the values).
        if (logFailures())
            qWarning("database server: %s", PQresultErrorMessage(result));
        return statusOfState(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }

    // "table (columns)" in the server's words when the statement adds one row of plain values
    // (INSERT INTO table (columns) VALUES (?, …)); empty for any other.
    static QByteArray copyTarget(const QString &sql)
    {
        static const QRegularExpression plainInsert(
            QStringLiteral("^\\s*insert\\s+into\\s+(.+?)\\s*\\(([^()]*)\\)\\s*values\\s*\\(\\s*\\?(\\s*,\\s*\\?)*\\s*"
                           "\\)\\s*;?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = plainInsert.match(sql);
        if (!match.hasMatch())
            return {};
        const dialect::ServerStatement table = dialect::toServer(QStringLiteral("select * from ") + match.captured(1));
        const dialect::ServerStatement columns = dialect::toServer(QStringLiteral("select ") + match.captured(2));
        if (table.placeholders > 0 || columns.placeholders > 0)
            return {};
        // The names as the server writes them (the select list's own names are none of its words).
        QByteArray names = columns.text.mid(7);
        const qsizetype alias = names.indexOf(" AS ");
        if (alias >= 0)
            return {};
        return table.text.mid(14) + " (" + names + ')';
    }

    // The rows as COPY's text: a tab between values, \N for none, a blob as \\x and its hex.
    Status copyRows(const QByteArray &target, const Batch &rows, qint64 &changed)
    {
        PGconn *c = m_connection.get();
        ++m_sent;
        server::Result started(PQexec(c, ("COPY " + target + " FROM STDIN").constData()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            return statusOf(started.get());
        QByteArray buffer;
        bool sent = true;
        for (const Params &params : rows) {
            const BoundValues bound(params, false);
            for (std::size_t i = 0; i < bound.values.size(); ++i) {
                if (i > 0)
                    buffer += '\t';
                if (!bound.values[i]) {
                    buffer += "\\N";
                } else if (bound.formats[i] == 1) {
                    buffer += "\\\\x" + bound.storage[i].toHex();
                } else {
                    for (const char ch : bound.storage[i]) {
                        switch (ch) {
                        case '\\':
                            buffer += "\\\\";
                            break;
                        case '\t':
                            buffer += "\\t";
                            break;
                        case '\n':
                            buffer += "\\n";
                            break;
                        case '\r':
                            buffer += "\\r";
                            break;
                        default:
                            buffer += ch;
                        }
                    }
                }
            }
            buffer += '\n';
            if (buffer.size() >= (1 << 20)) {
                sent = PQputCopyData(c, buffer.constData(), int(buffer.size())) == 1;
                buffer.clear();
                if (!sent)
                    break;
            }
        }
        if (sent && !buffer.isEmpty())
            sent = PQputCopyData(c, buffer.constData(), int(buffer.size())) == 1;
        if (PQputCopyEnd(c, sent ? nullptr : "the rows could not be sent") != 1)
            return Status::Offline;
        Status status = Status::Ok;
        for (;;) {
            server::Result result(PQgetResult(c));
            if (!result)
                break;
            if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
                changed += QByteArray(PQcmdTuples(result.get())).toLongLong();
            else if (status == Status::Ok)
                status = statusOf(result.get());
        }
        if (!sent && status == Status::Ok)
            status = Status::Offline;
        return status;
    }

    // Reads the spellings of the database's columns unless they are known.
    void knowSpellings()
    {
        Spellings &known = spellings[m_url];
        if (known.loaded)
            return;
        server::Result result(
            PQexec(m_connection.get(),
                   "select a.attrelid, a.attnum, a.attname, col_description(a.attrelid, a.attnum) "
                   "from pg_catalog.pg_attribute a join pg_catalog.pg_class c on c.oid = a.attrelid "
                   "where c.relnamespace = (select oid from pg_catalog.pg_namespace where nspname = current_schema()) "
                   "and c.relkind in ('r', "
                   "'v', 'p') and a.attnum > 0 and not a.attisdropped"));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return;
        const QSet<Oid> unknown = known.unknown;
        QSet<Oid> foreign = known.foreign;
        known = Spellings{};
        known.loaded = true;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            const Oid table = Oid(QByteArray(PQgetvalue(result.get(), r, 0)).toULongLong());
            const int column = QByteArray(PQgetvalue(result.get(), r, 1)).toInt();
            known.lastColumn[table] = std::max(known.lastColumn.value(table), column);
            if (PQgetisnull(result.get(), r, 3))
                continue;
            const QString spelling = QString::fromUtf8(PQgetvalue(result.get(), r, 3));
            if (dialect::serverName(spelling) == QString::fromUtf8(PQgetvalue(result.get(), r, 2)))
                known.names.insert(Spellings::key(table, column), spelling);
        }
        for (const Oid table : unknown)
            if (!known.lastColumn.contains(table))
                foreign.insert(table);
        known.foreign = std::move(foreign);
    }

    // A result column's name as the store's statements spell it.
    QString resultName(const PGresult *result, int column, const dialect::ServerStatement &statement)
    {
        const QString name = QString::fromUtf8(PQfname(result, column));
        const auto spelled = statement.spelled.constFind(name);
        if (spelled != statement.spelled.constEnd())
            return spelled.value();
        const Oid table = PQftable(result, column);
        const int number = PQftablecol(result, column);
        if (table == InvalidOid || number <= 0)
            return name;
        Spellings &known = spellings[m_url];
        const auto found = known.names.constFind(Spellings::key(table, number));
        if (found != known.names.constEnd())
            return dialect::serverName(found.value()) == name ? found.value() : name;
        if (number > known.lastColumn.value(table) && !known.foreign.contains(table)) {
            known.loaded = false; // a table or column made since: read again
            known.unknown.insert(table);
        }
        return name;
    }

    Status simple(const QByteArray &sql)
    {
        ++m_sent;
        server::Result result(PQexec(m_connection.get(), sql.constData()));
        return statusOf(result.get());
    }

    server::Result run(const dialect::ServerStatement &statement, const Params &params)
    {
        ++m_sent;
        BoundValues bound(params, false);
        server::Result result(PQexecParams(m_connection.get(), statement.text.constData(), int(bound.values.size()),
                                           bound.types.data(), bound.values.data(), bound.lengths.data(),
                                           bound.formats.data(), 0));
        if (result && PQresultStatus(result.get()) == PGRES_FATAL_ERROR &&
            QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) == QByteArray("42P18")) {
            const BoundValues typed(params, true);
            result.reset(PQexecParams(m_connection.get(), statement.text.constData(), int(typed.values.size()),
                                      typed.types.data(), typed.values.data(), typed.lengths.data(),
                                      typed.formats.data(), 0));
        }
        return result;
    }

    // Sends a query whose rows come one at a time.
    Status send(const dialect::ServerStatement &statement, const Params &params, bool typed)
    {
        ++m_sent;
        const BoundValues bound(params, typed);
        PGconn *c = m_connection.get();
        if (!PQsendQueryParams(c, statement.text.constData(), int(bound.values.size()), bound.types.data(),
                               bound.values.data(), bound.lengths.data(), bound.formats.data(), 0))
            return PQstatus(c) == CONNECTION_OK ? Status::Error : Status::Offline;
        PQsetSingleRowMode(c);
        return Status::Ok;
    }

    QString m_url;
    server::Connection m_connection;
    int m_lockTimeout;
    bool m_reused;
    int m_sent = 0;        // statements sent on this session
    bool m_inUnit = false; // inside a transaction that begin() opened
};

} // namespace

namespace {

// A connection of the thread to the url: the kept one when it is sound, else a new one.
server::Connection connectionFor(const QString &url, int &lockTimeout, bool &reused, Status &status)
{
    server::Connection connection;
    lockTimeout = -1;
    reused = false;
    if (const auto slot = kept.find(url); slot != kept.end()) {
        if (slot->second.connection && PQstatus(slot->second.connection.get()) == CONNECTION_OK) {
            connection = std::move(slot->second.connection);
            lockTimeout = slot->second.lockTimeout;
            reused = true;
        }
        slot->second.connection.reset();
    }
    if (!connection) {
        std::optional<ServerAddress> address = ServerAddress::parse(url);
        if (!address) {
            status = Status::Error;
            return nullptr;
        }
        const AppConfig config = AppConfig::current();
        address->password = address->user == config.databaseWebUser && !config.databaseWebUser.isEmpty()
                                ? config.databaseWebPassword
                                : config.databasePassword;
        ServerCheck check;
        connection = server::connect(*address, 10, check);
        if (!connection) {
            status = check.failure == ServerFailure::Unreachable ? Status::Offline
                     : check.failure == ServerFailure::NotAccepting || check.failure == ServerFailure::NoFreeConnection
                         ? Status::Busy
                         : Status::Error;
            return nullptr;
        }
    }
    status = Status::Ok;
    return connection;
}

} // namespace

std::unique_ptr<Session> openServerSession(const QString &url, Status &status)
{
    int lockTimeout = -1;
    bool reused = false;
    server::Connection connection = connectionFor(url, lockTimeout, reused, status);
    if (!connection)
        return nullptr;
    // A lock held by another writer is waited for as long as a busy file is.
    const int timeout = DBHelper::busyTimeout();
    if (timeout != lockTimeout) {
        const QByteArray set = "set lock_timeout = " + QByteArray::number(qMax(1, timeout));
        if (!server::run(connection.get(), set.constData())) {
            if (reused && PQstatus(connection.get()) != CONNECTION_OK)
                return openServerSession(url, status); // the kept connection was gone: a new one
            status = PQstatus(connection.get()) == CONNECTION_OK ? Status::Error : Status::Offline;
            return nullptr;
        }
        lockTimeout = timeout;
    }
    status = Status::Ok;
    return std::make_unique<ServerSession>(url, std::move(connection), lockTimeout, reused);
}

std::unique_ptr<Session> openGuardedServerSession(const QString &url, GuardedUse use, int budgetMs, Status &status)
{
    int lockTimeout = -1;
    bool reused = false;
    server::Connection connection = connectionFor(url, lockTimeout, reused, status);
    if (!connection)
        return nullptr;
    // Settings a statement from outside may have changed on this connection go back to their
    // defaults and any lock of its session is let go, and the transaction's own limits hold
    // whatever the statement sets.
    QByteArray start = "RESET ALL; SELECT pg_advisory_unlock_all(); BEGIN";
    if (use == GuardedUse::Read)
        start += " READ ONLY";
    start += "; SET LOCAL statement_timeout = " + QByteArray::number(qMax(1, budgetMs)) +
             "; SET LOCAL lock_timeout = " + QByteArray::number(qMax(1, DBHelper::busyTimeout())) +
             "; SET LOCAL idle_in_transaction_session_timeout = " + QByteArray::number(qMax(1, budgetMs));
    if (use == GuardedUse::Write)
        start += QByteArray("; ") + kTakeWritersTurn;
    server::Result result(PQexec(connection.get(), start.constData()));
    const ExecStatusType state = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (state != PGRES_COMMAND_OK && state != PGRES_TUPLES_OK && reused && PQstatus(connection.get()) != CONNECTION_OK)
        return openGuardedServerSession(url, use, budgetMs, status); // the kept connection was gone
    const Status started = use == GuardedUse::Write ? writersTurnTaken(connection.get(), result.get())
                           : state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK
                               ? Status::Ok
                               : statusOfState(result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr);
    if (started != Status::Ok) {
        status = PQstatus(connection.get()) != CONNECTION_OK ? Status::Offline : started;
        if (PQtransactionStatus(connection.get()) != PQTRANS_IDLE)
            server::run(connection.get(), "ROLLBACK");
        return nullptr;
    }
    status = Status::Ok;
    // The lock timeout was set for this transaction only: the kept value is unknown now.
    return std::make_unique<ServerSession>(url, std::move(connection), -1, false);
}

} // namespace store::engine
