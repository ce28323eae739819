/*
 * Copies a whole SQLite file into an empty PostgreSQL database within one server transaction,
 * checking each table by reading it back. copyToServer opens both sides and refuses a target that
 * already holds objects; Copier then reads the schema, fills the tables one after another and
 * builds the indexes last. storedValue and serverValue bring a value from either side to the same
 * canonical bytes, which rowDigest and tableChecksum compare, so a change to one form must be made
 * on both sides. The first failure stops the run and everything is rolled back.
 */
#include "store/CopyToServer.h"

#include "store/Connection.h"
#include "store/ServerConnection.h"
#include "store/ServerDialect.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace store {

namespace {

// Longest name the server keeps whole (it cuts longer ones silently).
constexpr int kMaxNameBytes = 63;
constexpr qint64 kProgressEvery = 2000;

// The kind of a column decides its server type, the canonical form of its values and how they are
// written for COPY, so a new kind needs a case in serverType, storedValue, serverValue and, if its
// bytes need it, appendCopyField.
enum class Kind { Integer, Real, Text, Bytes, Json };

struct Column {
    QString name;
    Kind kind = Kind::Text;
    bool notNull = false;
    int primaryKey = 0; // position in the primary key, 0 when not part of it
};

// The order of columns is the order used for creating, copying and reading back; digests of the
// two sides match only if it stays the same.
struct Table {
    QString name;
    QList<Column> columns;
    bool autoKey = false; // one integer key the engine numbers
};

struct Index {
    QString name;
    bool unique = false;
    QStringList columns;
};

// The server type for a declared type, by the engine's own rules for the kind of value a
// declared type prefers; the kept rows of deletions are JSON documents.
Kind kindOf(const QString &table, const QString &column, const QString &declared)
{
    if (table == QLatin1String("deleted_rows") && column == QLatin1String("row_json"))
        return Kind::Json;
    switch (dialect::columnKind(declared)) {
    case dialect::ColumnKind::Integer:
        return Kind::Integer;
    case dialect::ColumnKind::Real:
        return Kind::Real;
    case dialect::ColumnKind::Bytes:
        return Kind::Bytes;
    case dialect::ColumnKind::Text:
        break;
    }
    return Kind::Text;
}

const char *serverType(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return "bigint";
    case Kind::Real:
        return "double precision";
    case Kind::Text:
        return "text";
    case Kind::Bytes:
        return "bytea";
    case Kind::Json:
        return "jsonb";
    }
    return "text";
}

QByteArray sqliteQuoted(const QString &name)
{
    QByteArray text = name.toUtf8();
    text.replace('"', "\"\"");
    return '"' + text + '"';
}

QString text(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// A value as the server column holds it: its canonical form for the checksum, and nullopt for NULL.
// The canonical forms: integers in decimal, reals in 17 significant digits, texts as UTF-8, bytes
// as they are, JSON documents compact with their keys sorted.
using Value = std::optional<QByteArray>;

// Seventeen significant digits are enough to tell any two doubles apart, so equal text means the
// same number: 0.1 becomes 0.10000000000000001 on both sides.
QByteArray realText(double value)
{
    return QByteArray::number(value, 'g', 17);
}

QByteArray compactJson(const QByteArray &json, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    *ok = error.error == QJsonParseError::NoError;
    return *ok ? document.toJson(QJsonDocument::Compact) : QByteArray();
}

// Reads column c of the current row for a column of that kind; false (with the reason) when the
// server column cannot hold the stored value.
bool storedValue(sqlite3_stmt *stmt, int c, Kind kind, Value &out, QString &why)
{
    // SQLite stores a type with each value, so a column of one declared type may hold others. It
    // is read before any conversion, after which sqlite3_column_type is no longer reliable.
    const int type = sqlite3_column_type(stmt, c);
    if (type == SQLITE_NULL) {
        out.reset();
        return true;
    }
    switch (kind) {
    case Kind::Integer:
        if (type == SQLITE_INTEGER) {
            out = QByteArray::number(sqlite3_column_int64(stmt, c));
            return true;
        }
        if (type == SQLITE_FLOAT) {
            const double value = sqlite3_column_double(stmt, c);
            // A real passes when it is whole and its size is below 9.0e18, which lies within
            // qint64 and keeps the cast defined: 3.0 is sent as 3, while 3.5 is refused.
            if (std::floor(value) == value && std::abs(value) < 9.0e18) {
                out = QByteArray::number(qint64(value));
                return true;
            }
        } else if (type == SQLITE_TEXT) {
            bool ok = false;
            // Text that reads as an integer is sent in plain decimal form, so " 42 " and "042"
            // both become 42.
            const qint64 value = text(stmt, c).trimmed().toLongLong(&ok);
            if (ok) {
                out = QByteArray::number(value);
                return true;
            }
        }
        why = QStringLiteral("不是整数");
        return false;
    case Kind::Real:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            out = realText(sqlite3_column_double(stmt, c));
            return true;
        }
        if (type == SQLITE_TEXT) {
            bool ok = false;
            const double value = text(stmt, c).trimmed().toDouble(&ok);
            // Qt reads nan and inf as numbers, so they have to be turned away separately.
            if (ok && std::isfinite(value)) {
                out = realText(value);
                return true;
            }
        }
        why = QStringLiteral("不是数值");
        return false;
    case Kind::Bytes:
        out = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c));
        return true;
    case Kind::Text:
    case Kind::Json: {
        // A number in a text column reads as the engine writes it.
        const QByteArray bytes(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                               sqlite3_column_bytes(stmt, c));
        // The server's text type takes neither a zero byte nor malformed UTF-8. Bad sequences
        // become replacement characters in QString, so the way back gives different bytes.
        if (bytes.contains('\0') || QString::fromUtf8(bytes).toUtf8() != bytes) {
            why = QStringLiteral("不是文字");
            return false;
        }
        if (kind == Kind::Json) {
            // The server gets the text as stored; the checksum compares the documents, since the
            // server keeps a document in its own order and spacing.
            bool ok = false;
            out = compactJson(bytes, &ok);
            if (!ok) {
                why = QStringLiteral("不是 JSON 文档");
                return false;
            }
            return true;
        }
        out = bytes;
        return true;
    }
    }
    return false;
}

// The value as a field of COPY's text format.
void appendCopyField(QByteArray &line, const Value &value, Kind kind, const QByteArray &stored)
{
    // NULL is an unescaped \N; a text with those two characters has its backslash doubled below
    // and stays a text.
    if (!value) {
        line += "\\N";
        return;
    }
    // value holds the compact form meant for the checksum, so a JSON column sends the stored text
    // instead.
    const QByteArray &bytes = kind == Kind::Json ? stored : *value;
    if (kind == Kind::Bytes) {
        // The literal puts two backslashes and an x on the line. COPY turns the pair into one,
        // leaving the \x that starts bytea's hex form: bytes 01 FF travel as \\x01ff.
        line += "\\\\x";
        line += bytes.toHex();
        return;
    }
    // Tab ends a field and a line break ends a row in this format, and the backslash is its escape
    // sign, so any of them left bare would shift the fields or split the row.
    for (const char ch : bytes) {
        switch (ch) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            line += ch;
        }
    }
}

// One row's digest: every value with its length, NULL apart from the empty value.
QByteArray rowDigest(const std::vector<Value> &values)
{
    // The lengths keep neighbouring values apart: ab, c feeds V2:abV1:c while a, bc feeds
    // V1:aV2:bc. NULL feeds N, the empty value V0: with nothing after it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Value &value : values) {
        if (!value) {
            hash.addData(QByteArrayView("N", 1));
            continue;
        }
        const QByteArray length = QByteArray::number(value->size());
        hash.addData(QByteArrayView("V", 1));
        hash.addData(length);
        hash.addData(QByteArrayView(":", 1));
        hash.addData(*value);
    }
    return hash.result();
}

// The table's checksum: of its rows' digests in sorted order, so that the order the rows come
// back in does not matter.
QByteArray tableChecksum(std::vector<QByteArray> &digests)
{
    // This reorders the caller's list. Equal digests all stay in, so a duplicated or lost copy of
    // a row changes the checksum.
    std::sort(digests.begin(), digests.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &digest : digests)
        hash.addData(digest);
    return hash.result().toHex();
}

// A value as the server gives it back in text form, in the canonical form of its kind.
Value serverValue(PGresult *result, int row, int c, Kind kind)
{
    if (PQgetisnull(result, row, c))
        return std::nullopt;
    const QByteArray raw(PQgetvalue(result, row, c), PQgetlength(result, row, c));
    switch (kind) {
    case Kind::Integer:
    case Kind::Text:
        return raw;
    case Kind::Real:
        // The server may print a real with fewer digits, so it is parsed and printed again in the
        // form storedValue used.
        return realText(raw.toDouble());
    case Kind::Bytes:
        return QByteArray::fromHex(raw.mid(2)); // "\x…"
    case Kind::Json: {
        bool ok = false;
        return compactJson(raw, &ok);
    }
    }
    return raw;
}

// Does the work table by table on two connections it does not own. Source, target and the progress
// function must outlive it. After a method has returned false, the server's transaction may be
// aborted and the caller is expected to roll back rather than go on.
class Copier {
public:
    Copier(sqlite3 *source, PGconn *target, const CopyProgress &progress)
        : m_source(source), m_target(target), m_progress(progress)
    {
    }

    bool readTables(QList<Table> &tables, QList<QPair<QString, Index>> &indexes);
    bool copy(const Table &table, CopiedTable &copied);
    bool createIndex(const QString &table, const Index &index);
    QString error;
    QString current; // the table or index being copied, for a connection lost on the way

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    bool verify(const Table &table, qint64 rows, std::vector<QByteArray> &digests, CopiedTable &copied);

    sqlite3 *m_source;
    PGconn *m_target;
    const CopyProgress &m_progress;
};

// Describes all tables before the first is created, so a name too long for the server is refused
// before any row travels. indexes pairs each index with its table's name and keeps it for later.
bool Copier::readTables(QList<Table> &tables, QList<QPair<QString, Index>> &indexes)
{
    // The underscore is a wildcard for like; unescaped, the filter for SQLite's own tables would
    // also drop one called sqlitex1.
    const engine::Statement list = engine::prepareOne(
        m_source, QStringLiteral("select name from sqlite_master where type = 'table' and name not like "
                                 "'sqlite\\_%' escape '\\' order by name"));
    if (!list)
        return fail(QStringLiteral("无法读取数据库文件的表。"));
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
        Table table;
        table.name = text(list.get(), 0);
        // The limit counts UTF-8 bytes, not characters: a name of 22 Chinese characters at three
        // bytes each takes 66 and is refused, one of 21 just fits.
        if (table.name.toUtf8().size() > kMaxNameBytes)
            return fail(
                QStringLiteral("表名 %1 太长，数据库服务器只保留 %2 字节。").arg(table.name).arg(kMaxNameBytes));
        const engine::Statement info = engine::prepareOne(
            m_source, QStringLiteral("select name, type, \"notnull\", pk from pragma_table_info(?)"));
        if (!info || engine::bindAll(info.get(), {table.name}) != SQLITE_OK)
            return fail(QStringLiteral("无法读取表 %1 的列。").arg(table.name));
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            Column column;
            column.name = text(info.get(), 0);
            column.kind = kindOf(table.name, column.name, text(info.get(), 1));
            column.notNull = sqlite3_column_int(info.get(), 2) != 0;
            column.primaryKey = sqlite3_column_int(info.get(), 3);
            if (column.name.toUtf8().size() > kMaxNameBytes)
                return fail(QStringLiteral("表 %1 的列名 %2 太长，数据库服务器只保留 %3 字节。")
                                .arg(table.name, column.name)
                                .arg(kMaxNameBytes));
            table.columns << column;
        }
        const auto keys = std::count_if(table.columns.cbegin(), table.columns.cend(),
                                        [](const Column &column) { return column.primaryKey > 0; });
        // Only a key made of one integer column is numbered by the server; a key of two columns,
        // or a single text key, takes its values as they come.
        table.autoKey = keys == 1 && std::any_of(table.columns.cbegin(), table.columns.cend(), [](const Column &c) {
                            return c.primaryKey > 0 && c.kind == Kind::Integer;
                        });
        tables << table;

        // Origin pk is left out because the create statement already makes the primary key. Unique
        // constraints, origin u, arrive on the server as unique indexes.
        const engine::Statement indexList = engine::prepareOne(
            m_source, QStringLiteral("select name, \"unique\" from pragma_index_list(?) where origin in ('c', 'u')"));
        if (!indexList || engine::bindAll(indexList.get(), {table.name}) != SQLITE_OK)
            return fail(QStringLiteral("无法读取表 %1 的索引。").arg(table.name));
        while (sqlite3_step(indexList.get()) == SQLITE_ROW) {
            Index index;
            index.name = text(indexList.get(), 0);
            index.unique = sqlite3_column_int(indexList.get(), 1) != 0;
            const engine::Statement columns =
                engine::prepareOne(m_source, QStringLiteral("select name from pragma_index_info(?) order by seqno"));
            if (!columns || engine::bindAll(columns.get(), {index.name}) != SQLITE_OK)
                return fail(QStringLiteral("无法读取索引 %1。").arg(index.name));
            bool plain = true;
            while (sqlite3_step(columns.get()) == SQLITE_ROW) {
                if (sqlite3_column_type(columns.get(), 0) == SQLITE_NULL)
                    plain = false; // an expression: the server's form differs, left to its owner
                else
                    index.columns << text(columns.get(), 0);
            }
            // An index that uses an expression or has too long a name is left out and the copy
            // goes on, while a long table or column name stops it.
            if (plain && !index.columns.isEmpty() && index.name.toUtf8().size() <= kMaxNameBytes)
                indexes << qMakePair(table.name, index);
        }
    }
    return true;
}

// Creates the table, streams its rows through COPY while digesting each, sets the next key number
// and ends with verify, which fills copied. Everything happens inside the transaction the caller
// began.
bool Copier::copy(const Table &table, CopiedTable &copied)
{
    current = QStringLiteral("表 ") + table.name;
    QString why;
    // The table with the server's types; an integer key the engine numbered keeps its numbers and
    // the server numbers on from the largest.
    QByteArray create = "create table " + server::quoted(table.name) + " (";
    QList<QByteArray> keyColumns;
    QByteArray columnList;
    QByteArray selectList;
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns.at(i);
        if (i > 0) {
            create += ", ";
            columnList += ", ";
            selectList += ", ";
        }
        create += server::quoted(column.name) + ' ' + serverType(column.kind);
        // "By default" lets COPY supply the existing numbers; a primary key also implies not null.
        if (table.autoKey && column.primaryKey > 0)
            create += " generated by default as identity primary key";
        else if (column.notNull)
            create += " not null";
        if (!table.autoKey && column.primaryKey > 0)
            keyColumns << server::quoted(column.name);
        // The two lists name the same columns in the same order, one quoted for the server and one
        // for the file.
        columnList += server::quoted(column.name);
        selectList += sqliteQuoted(column.name);
    }
    if (!keyColumns.isEmpty())
        create += ", primary key (" + keyColumns.join(", ") + ')';
    create += ')';
    if (!server::run(m_target, create.constData(), &why))
        return fail(QStringLiteral("无法在数据库服务器上建立表 %1：%2").arg(table.name, why));
    for (const Column &column : table.columns) {
        const QByteArray spelling = dialect::spellingComment(table.name, column.name);
        if (!spelling.isEmpty() && !server::run(m_target, spelling.constData(), &why))
            return fail(QStringLiteral("无法在数据库服务器上建立表 %1：%2").arg(table.name, why));
    }

    const engine::Statement count = engine::prepareOne(m_source, QStringLiteral("select count(*) from ") +
                                                                     QString::fromUtf8(sqliteQuoted(table.name)));
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
        return fail(QStringLiteral("无法读取表 %1。").arg(table.name));
    const qint64 total = sqlite3_column_int64(count.get(), 0);

    // rowid comes first so that a refused value can be reported with its row, which shifts the
    // table's columns to start at 1.
    const engine::Statement rows =
        engine::prepareOne(m_source, QStringLiteral("select rowid, ") + QString::fromUtf8(selectList) +
                                         QStringLiteral(" from ") + QString::fromUtf8(sqliteQuoted(table.name)));
    // A table declared without rowid makes the first select fail to prepare. Here a constant 0
    // takes its place and the column positions stay the same.
    const engine::Statement plainRows =
        rows ? nullptr
             : engine::prepareOne(m_source, QStringLiteral("select 0, ") + QString::fromUtf8(selectList) +
                                                QStringLiteral(" from ") + QString::fromUtf8(sqliteQuoted(table.name)));
    sqlite3_stmt *read = rows ? rows.get() : plainRows.get();
    if (!read)
        return fail(QStringLiteral("无法读取表 %1。").arg(table.name));

    const QByteArray copyStatement = "copy " + server::quoted(table.name) + " (" + columnList + ") from stdin";
    if (!server::run(m_target, copyStatement.constData(), &why))
        return fail(QStringLiteral("无法向数据库服务器复制表 %1：%2").arg(table.name, why));

    std::vector<QByteArray> digests;
    digests.reserve(std::size_t(total));
    std::vector<Value> values(std::size_t(table.columns.size()));
    QByteArray chunk;
    qint64 done = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        QByteArray line;
        for (int c = 0; c < table.columns.size(); ++c) {
            const Column &column = table.columns.at(c);
            if (!storedValue(read, c + 1, column.kind, values[std::size_t(c)], why)) {
                // Ending with a message makes the server abandon the COPY and takes the connection
                // out of copy mode, so that the caller's rollback can be sent.
                PQputCopyEnd(m_target, "refused");
                server::Result(PQgetResult(m_target));
                return fail(QStringLiteral("表 %1 第 %2 行的列 %3 的值%4，数据库服务器的列存不下，没有复制任何内容。")
                                .arg(table.name)
                                .arg(sqlite3_column_int64(read, 0))
                                .arg(column.name, why));
            }
            if (c > 0)
                line += '\t';
            const QByteArray stored = column.kind == Kind::Json && values[std::size_t(c)]
                                          ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(read, c + 1)),
                                                       sqlite3_column_bytes(read, c + 1))
                                          : QByteArray();
            appendCopyField(line, values[std::size_t(c)], column.kind, stored);
        }
        line += '\n';
        chunk += line;
        digests.push_back(rowDigest(values));
        ++done;
        // Rows are gathered and sent once the chunk passes 1048576 bytes, instead of one call for
        // each. A failed send leaves rc at SQLITE_ROW, which makes sent false below.
        if (chunk.size() > (1 << 20)) {
            if (PQputCopyData(m_target, chunk.constData(), int(chunk.size())) != 1)
                break;
            chunk.clear();
        }
        // The last row is left to the report made after the server has accepted the data: with
        // 4000 rows this one fires at 2000 only.
        if (m_progress && done % kProgressEvery == 0 && done < total)
            m_progress(table.name, done, total);
    }
    const bool sent =
        rc == SQLITE_DONE && (chunk.isEmpty() || PQputCopyData(m_target, chunk.constData(), int(chunk.size())) == 1);
    // A null message completes the COPY and any other text cancels it, so a table read halfway is
    // not taken as whole.
    if (PQputCopyEnd(m_target, sent ? nullptr : "stopped") != 1 || !sent) {
        server::Result(PQgetResult(m_target));
        return fail(QStringLiteral("复制表 %1 时中断：%2")
                        .arg(table.name, rc == SQLITE_DONE ? QString::fromUtf8(PQerrorMessage(m_target)).trimmed()
                                                           : QString::fromUtf8(sqlite3_errstr(rc))));
    }
    // Results must be read until null before the next command. Errors the server finds in the
    // rows, such as a duplicate key, surface here rather than while sending.
    for (server::Result result(PQgetResult(m_target)); result; result.reset(PQgetResult(m_target))) {
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            return fail(QStringLiteral("数据库服务器没有接受表 %1 的数据：%2")
                            .arg(table.name, QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed()));
    }
    if (m_progress)
        m_progress(table.name, done, total);

    if (table.autoKey) {
        const Column &key = *std::find_if(table.columns.cbegin(), table.columns.cend(),
                                          [](const Column &column) { return column.primaryKey > 0; });
        // Numbers once given and since deleted are not given again, as in the file.
        qint64 given = 0;
        // sqlite_sequence exists only in a file that has had an AUTOINCREMENT table; elsewhere the
        // statement does not prepare and given stays 0.
        const engine::Statement sequence =
            engine::prepareOne(m_source, QStringLiteral("select seq from sqlite_sequence where name = ?"));
        if (sequence && engine::bindAll(sequence.get(), {table.name}) == SQLITE_OK &&
            sqlite3_step(sequence.get()) == SQLITE_ROW)
            given = sqlite3_column_int64(sequence.get(), 0);
        // With false as the last argument the next row gets exactly the number set. A largest key
        // of 7 and a sequence at 9 give 10; an empty table without a sequence gives 1, since
        // greatest skips the null of max.
        const QByteArray restart = "select setval(pg_get_serial_sequence($1, $2), greatest((select max(" +
                                   server::quoted(key.name) + ") from " + server::quoted(table.name) +
                                   "), $3::bigint, 0) + 1, false)";
        // pg_get_serial_sequence parses its first argument as an identifier but takes the second
        // literally, hence the quoted table and the unquoted column.
        if (!server::run(
                m_target, restart.constData(),
                {server::quoted(table.name), dialect::serverName(key.name).toUtf8(), QByteArray::number(given)}, &why))
            return fail(QStringLiteral("无法设置表 %1 的编号：%2").arg(table.name, why));
    }
    return verify(table, done, digests, copied);
}

// Reads the table back from the server: the same number of rows and the same checksum.
bool Copier::verify(const Table &table, qint64 rows, std::vector<QByteArray> &digests, CopiedTable &copied)
{
    QByteArray columnList;
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        columnList += (i > 0 ? ", " : "") + server::quoted(table.columns.at(i).name);
    const QByteArray read = "select " + columnList + " from " + server::quoted(table.name);
    // Single-row mode has to be chosen after sending and before the first result. Rows then arrive
    // one by one, and only their 32-byte digests are kept rather than the whole table.
    if (PQsendQuery(m_target, read.constData()) != 1 || PQsetSingleRowMode(m_target) != 1)
        return fail(
            QStringLiteral("无法读回表 %1：%2").arg(table.name, QString::fromUtf8(PQerrorMessage(m_target)).trimmed()));
    std::vector<QByteArray> back;
    back.reserve(digests.size());
    std::vector<Value> values(std::size_t(table.columns.size()));
    QString failure;
    // The loop goes on after an error, so that no result is left pending on the connection. Each
    // row arrives as PGRES_SINGLE_TUPLE, and an empty PGRES_TUPLES_OK closes the series.
    for (server::Result result(PQgetResult(m_target)); result; result.reset(PQgetResult(m_target))) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            for (int c = 0; c < table.columns.size(); ++c)
                values[std::size_t(c)] = serverValue(result.get(), 0, c, table.columns.at(c).kind);
            back.push_back(rowDigest(values));
        } else if (status != PGRES_TUPLES_OK) {
            failure = QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed();
        }
    }
    if (!failure.isEmpty())
        return fail(QStringLiteral("无法读回表 %1：%2").arg(table.name, failure));
    const QByteArray sent = tableChecksum(digests);
    const QByteArray received = tableChecksum(back);
    if (qint64(back.size()) != rows)
        return fail(QStringLiteral("表 %1 复制了 %2 行，数据库服务器上却有 %3 行，没有复制任何内容。")
                        .arg(table.name)
                        .arg(rows)
                        .arg(back.size()));
    if (sent != received)
        return fail(QStringLiteral("表 %1 在数据库服务器上的校验和与原表不同，没有复制任何内容。").arg(table.name));
    copied = {table.name, rows, sent};
    return true;
}

bool Copier::createIndex(const QString &table, const Index &index)
{
    current = QStringLiteral("索引 ") + index.name;
    QList<QByteArray> columns;
    for (const QString &column : index.columns)
        columns << server::quoted(column);
    const QByteArray create = QByteArray(index.unique ? "create unique index " : "create index ") +
                              server::quoted(index.name) + " on " + server::quoted(table) + " (" + columns.join(", ") +
                              ')';
    QString why;
    if (!server::run(m_target, create.constData(), &why))
        return fail(QStringLiteral("无法在数据库服务器上建立索引 %1：%2").arg(index.name, why));
    return true;
}

} // namespace

// Each return before the commit leaves nothing on the server: the connection closes with its
// transaction open, or has been rolled back. The transaction on the file only reads and ends with
// its connection.
CopyOutcome copyToServer(const QString &sqliteFile, const ServerAddress &target, const CopyProgress &progress)
{
    CopyOutcome outcome;
    int rc = SQLITE_OK;
    const engine::Connection source = engine::open(sqliteFile, SQLITE_OPEN_READONLY, &rc);
    if (!source) {
        outcome.error =
            QStringLiteral("无法打开数据库文件 %1：%2").arg(sqliteFile, failureMessage(engine::statusOf(rc)));
        return outcome;
    }
    ServerCheck check;
    const server::Connection connection = server::connect(target, 10, check);
    if (!connection) {
        outcome.error = serverFailureMessage(target, check);
        return outcome;
    }
    PGconn *server = connection.get();
    QString why;
    // One snapshot of the file for the whole copy.
    sqlite3_exec(source.get(), "begin", nullptr, nullptr, nullptr);
    if (!server::run(server, "begin", &why)) {
        outcome.error = QStringLiteral("数据库服务器：%1").arg(why);
        return outcome;
    }
    // Counts tables, views, materialized views, sequences, partitioned and foreign tables in the
    // current schema; other schemas are not looked at.
    const server::Result present = server::run(
        server,
        "select count(*) from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
        "where n.nspname = current_schema() and c.relkind in ('r', 'v', 'm', 'S', 'p', 'f')",
        &why);
    if (!present) {
        outcome.error = QStringLiteral("无法读取数据库服务器上的表：%1").arg(why);
        return outcome;
    }
    const qint64 objects = QByteArray(PQgetvalue(present.get(), 0, 0)).toLongLong();
    if (objects > 0) {
        outcome.error = QStringLiteral("数据库 %1 不是空的（已有 %2 个表或其他对象），没有复制任何内容。"
                                       "请指定一个新建的空数据库。")
                            .arg(target.shownName())
                            .arg(objects);
        return outcome;
    }

    Copier copier(source.get(), server, progress);
    QList<Table> tables;
    QList<QPair<QString, Index>> indexes;
    bool ok = copier.readTables(tables, indexes);
    for (const Table &table : std::as_const(tables)) {
        if (!ok)
            break;
        CopiedTable copied;
        ok = copier.copy(table, copied);
        if (ok)
            outcome.tables << copied;
    }
    for (const auto &[table, index] : std::as_const(indexes)) {
        if (!ok)
            break;
        ok = copier.createIndex(table, index);
    }
    // The copy is one transaction of the server: a connection lost before its commit (the server
    // restarted or stopped, the network was cut) left nothing there; the client library's own
    // words for it describe the protocol, not what happened.
    if (!ok) {
        // A rollback that fails on a dead connection means the copy broke off there, and the
        // message names the table or index in current. In other cases copier.error holds the
        // reason.
        if (!server::run(server, "rollback") && PQstatus(server) != CONNECTION_OK)
            outcome.error =
                QStringLiteral("复制%1时与数据库服务器 %2 的连接中断（服务器可能已重新启动或关闭），"
                               "服务器上没有保留任何复制的内容。请在服务器恢复后重新复制。")
                    .arg(copier.current.isEmpty() ? QString() : copier.current + QLatin1Char(' '), target.shownName());
        else
            outcome.error = copier.error;
        outcome.tables.clear();
        return outcome;
    }
    // A connection lost here leaves the outcome unknown, since the server may have committed
    // before its answer was lost. The message therefore asks for a look at the database instead of
    // claiming that nothing was kept.
    if (!server::run(server, "commit", &why)) {
        outcome.tables.clear();
        outcome.error = PQstatus(server) != CONNECTION_OK
                            ? QStringLiteral("提交复制时与数据库服务器 %1 的连接中断，无法确认复制是否已保存："
                                             "请检查数据库 %1 是否为空，为空时重新复制。")
                                  .arg(target.shownName())
                            : QStringLiteral("数据库服务器没有提交复制：%1").arg(why);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace store
