#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace store {

// Result of a query: element 0 holds the result column names (as texts), each further element one row.
// A query without rows gives the name list alone; an error gives an empty list.
using Rows = QList<QVariantList>;
using Params = QVariantList;
using Batch = QList<QVariantList>;

// How a checked operation ended. Busy: another connection held the database past the busy
// timeout. Full: the disk (or the database's page limit) is full. ReadOnly: the file or its folder
// cannot be written. Corrupt: the file is damaged or no database. IoError: the disk failed to read
// or write. Error: anything else (a bad statement, a file that cannot be opened).
// Offline: the database server cannot be reached.
enum class Status { Ok, Busy, Error, Full, ReadOnly, Corrupt, IoError, Offline };

// The answer of a checked read: the value, or the reason there is none. A failure is never an
// empty answer; callers that decide on a read (does it exist, who may enter, which rows match)
// use these and stop on a failure.
template <typename T> struct Checked {
    T value{};
    Status status = Status::Ok;
    bool ok() const { return status == Status::Ok; }
    explicit operator bool() const { return ok(); }
};

// The text shown when a deciding read or a unit of work fails because the database is busy.
QString busyMessage(); // "数据库正忙或无法读取，请稍后重试。"
// The text shown for a failure of that status: busyMessage() for Busy only; a full disk, a file
// that cannot be written, a damaged file and a disk error each say so.
QString failureMessage(Status status);

class Unit;
namespace engine {
class Session;
}

// A column of a table as declared: its name and the kind of value its declared type prefers.
// Numeric columns (integer, real or numeric) hold no text: an empty value belongs there as NULL.
struct ColumnInfo {
    enum Affinity { Text, Numeric, Blob };
    QString name;
    Affinity affinity = Blob;
    bool numeric() const { return affinity == Numeric; }
    bool text() const { return affinity == Text; }
};

// The data store. Every operation opens its own connection to dbfile, issues the key pragma,
// runs exactly one statement (or one statement over a batch), commits writes, closes, and turns
// every error into a neutral result. No state is shared between calls, so an instance may be
// used from any thread.
//
// Values are QVariant: null, qint64, double, QString or QByteArray. Only names taken from the
// field metadata, fixed lists or checked headings may be written into statement text; every
// value is bound.
class DBHelper {
public:
    explicit DBHelper(QString file = defaultFile());

    // The office's database: the address of database/url when one is set, else lib/dagldb.db.
    static QString defaultFile();
    // The database file of a program that keeps its database in a file.
    static QString localFile() { return QStringLiteral("lib/dagldb.db"); }

    QString dbfile;

    Rows select(const QString &sql) const;
    Rows select2(const QString &sql, const Params &params) const;
    // First column of the first row with its stored type; the empty text when there is none.
    QVariant selecttop(const QString &sql) const;
    QVariant selecttop2(const QString &sql, const Params &params) const;
    QVariant selecttotle(const QString &sql) const { return selecttop(sql); }
    QVariant selecttotle2(const QString &sql, const Params &params) const { return selecttop2(sql, params); }
    // Number of result rows (0 on error).
    qint64 selectisexit(const QString &sql) const;
    qint64 selectisexit2(const QString &sql, const Params &params) const;

    // Writes return the engine's count of changed rows (0 on error; nothing is kept).
    qint64 insert(const QString &sql, const Params &params) const { return write(sql, params); }
    qint64 insertmany(const QString &sql, const Batch &batch) const;
    qint64 updatemany(const QString &sql, const Batch &batch) const { return insertmany(sql, batch); }
    qint64 update(const QString &sql) const { return write(sql, {}); }
    qint64 update2(const QString &sql, const Params &params) const { return write(sql, params); }
    qint64 delete_(const QString &sql) const { return write(sql, {}); }
    qint64 delete2(const QString &sql, const Params &params) const { return write(sql, params); }
    // Runs a table definition: −1 on success, 0 on error.
    qint64 creatTable(const QString &sql) const;
    qint64 creatTable2(const QString &sql, const QString &tableName) const;

    // One statement of a transaction: run once per parameter row, or once without parameters
    // when rows is empty.
    struct Step {
        QString sql;
        Batch rows;
    };
    // Runs several statements as one transaction (schema creation, a table with its metadata
    // rows). Either every step takes effect or none does.
    bool transaction(const QList<Step> &steps) const;

    // One value of a streamed row, as the engine holds it (valid during the row callback only).
    struct RawValue {
        enum Type { Null, Integer, Real, Text, Blob } type = Null;
        qint64 integer = 0;
        double real = 0;
        const char *data = nullptr; // UTF-8 text or blob bytes
        int size = 0;
    };
    // A query for large results: the column names first, then each row's values in turn, without
    // collecting them. False on any error (rows already handed over stay handed over).
    bool selectEach(const QString &sql, const Params &params, const std::function<void(const QStringList &)> &names,
                    const std::function<void(const RawValue *values, int count)> &row) const;

    // True when a table of that name (any case) exists.
    bool tableExists(const QString &table) const;
    // Column names of a table in position order (empty when the table does not exist).
    QStringList columnNames(const QString &table) const;

    // Checked reads: like select2/selecttop2/selectisexit2, but a failure says so instead of
    // looking like an empty answer. selecttopChecked gives a null value when there is no row.
    Checked<Rows> selectChecked(const QString &sql, const Params &params = {}) const;
    Checked<QVariant> selecttopChecked(const QString &sql, const Params &params = {}) const;
    Checked<qint64> countChecked(const QString &sql, const Params &params = {}) const;
    Checked<bool> tableExistsChecked(const QString &table) const;
    Checked<QStringList> columnNamesChecked(const QString &table) const;

    // Runs work that matches and then writes as one immediate transaction: work receives the
    // open unit and returns true to commit, false to roll back. Ok when the unit committed or
    // work chose to roll back; Busy or Error when the database failed (nothing is kept then).
    Status unit(const std::function<bool(Unit &)> &work) const;

    // Whether the database is on a server (dbfile is a postgresql:// address), for the few
    // catalog reads that differ between the engines.
    bool onServer() const;

    // Busy timeout of every connection, 10 s unless changed (tests shorten it).
    static void setBusyTimeout(int milliseconds);
    static int busyTimeout();

private:
    qint64 write(const QString &sql, const Params &params) const;
};

// One immediate transaction on one connection, handed to the work of DBHelper::unit. Every call
// checks its result; after the first failure the unit refuses further statements and rolls back.
class Unit {
public:
    Checked<Rows> select(const QString &sql, const Params &params = {});
    Checked<QVariant> selecttop(const QString &sql, const Params &params = {});
    Checked<qint64> count(const QString &sql, const Params &params = {});
    // A write; the engine's count of changed rows.
    Checked<qint64> exec(const QString &sql, const Params &params = {});
    // One statement prepared once and run for every parameter row.
    Checked<qint64> execMany(const QString &sql, const Batch &batch);
    // Rows handed over one by one (see DBHelper::selectEach).
    Status selectEach(const QString &sql, const Params &params,
                      const std::function<void(const DBHelper::RawValue *values, int count)> &row);
    Checked<QStringList> columnNames(const QString &table);
    // Columns of a table in position order with their declared kinds (empty when it does not exist).
    Checked<QList<ColumnInfo>> columnInfo(const QString &table);
    Checked<bool> tableExists(const QString &table);
    // The most values one statement may bind on this connection.
    int variableLimit() const;
    // Whether the unit runs on a database server (see DBHelper::onServer).
    bool onServer() const;

    // The first failure met, Ok while there was none.
    Status status() const { return m_status; }
    bool failed() const { return m_status != Status::Ok; }

private:
    friend class DBHelper;
    explicit Unit(engine::Session *session) : m_session(session) {}
    Status note(Status status);
    engine::Session *m_session;
    Status m_status = Status::Ok;
};

// Quotes a table or column name for statement text: [name], or "name" (with '"' doubled) when
// the name holds ']'.
QString quoteName(const QString &name);

} // namespace store
