/*
 * Opens SQLite connections and prepares, binds, steps and reads statements for the rest of the
 * store. A query goes through open, prepareOne and bindAll, then one of readRows, countRows or
 * stepEach, which do the stepping themselves and expect a statement not yet stepped. Failures come
 * back as raw SQLite codes, with a null pointer where a handle was asked for; statusOf turns the
 * codes into Status.
 */
#include "store/Connection.h"

#include "store/AppConfig.h"

#include <QByteArray>

namespace store::engine {

Connection open(const QString &file, int flags, int *rc)
{
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(file.toUtf8().constData(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Wrapped before the result is tested, because SQLite usually hands out a handle even when
    // opening fails, and that handle must be closed.
    Connection db(raw);
    if (rc)
        *rc = opened;
    if (opened != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(db.get(), DBHelper::busyTimeout());
    QString key = AppConfig::current().databaseKey;
    // An apostrophe would end the quoted literal early, so it is doubled: a'b becomes a''b.
    key.replace(QLatin1Char('\''), QLatin1String("''"));
    sqlite3_exec(db.get(), (QStringLiteral("PRAGMA key = '") + key + QLatin1Char('\'')).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    return db;
}

Statement prepareOne(sqlite3 *db, const QString &sql, int *rc)
{
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int prepared = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, &tail);
    Statement stmt(raw);
    // Blank text or a lone comment prepares without error but yields no statement, which is
    // reported as SQLITE_ERROR.
    if (rc)
        *rc = prepared == SQLITE_OK && !raw ? SQLITE_ERROR : prepared;
    if (prepared != SQLITE_OK || !raw)
        return nullptr;
    // The tail points into text and starts after the first statement. With select 1; followed by
    // blanks it passes, with select 1; select 2 the second statement's s is refused.
    for (const char *p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') {
            if (rc)
                *rc = SQLITE_ERROR;
            return nullptr;
        }
    }
    return stmt;
}

int bindAll(sqlite3_stmt *stmt, const Params &params)
{
    // A statement already stepped refuses new values until it is reset, and a reset alone keeps
    // the old ones, so both calls are needed.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (params.size() != sqlite3_bind_parameter_count(stmt))
        return SQLITE_RANGE;
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &value = params.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // bytes ends with this case, so SQLITE_TRANSIENT has SQLite take its own copy; the
                // text below needs the same.
                rc =
                    sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_NULL:
        return QVariant();
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
    }
    }
}

int readRows(sqlite3_stmt *stmt, qint64 limit, Rows &out)
{
    out.clear();
    const int columns = sqlite3_column_count(stmt);
    QVariantList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    out.append(names);
    // The first entry holds the names, so size minus one is the number of rows read. A limit of 2
    // stops at three entries, and 0 returns the names without stepping.
    while (limit < 0 || out.size() - 1 < limit) {
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            out.clear();
            return step;
        }
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(columnValue(stmt, c));
        out.append(std::move(row));
    }
    return SQLITE_OK;
}

int countRows(sqlite3_stmt *stmt, qint64 &rows)
{
    rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        ++rows;
    if (rc != SQLITE_DONE) {
        rows = 0;
        return rc;
    }
    return SQLITE_OK;
}

Status statusOf(int rc)
{
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return Status::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Status::Busy;
    case SQLITE_FULL:
        return Status::Full;
    case SQLITE_READONLY:
        return Status::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Status::Corrupt;
    case SQLITE_IOERR:
        return Status::IoError;
    default:
        return Status::Error;
    }
}

int stepEach(sqlite3_stmt *stmt, const std::function<bool(const DBHelper::RawValue *values, int count)> &row)
{
    using RawValue = DBHelper::RawValue;
    const int columns = sqlite3_column_count(stmt);
    // One array serves every row, and a cell's fields that its type does not use keep older
    // values, so row must look at type first. Text and blob pointers belong to SQLite and last
    // until the next step; whatever is to be kept has to be copied.
    QList<RawValue> values(columns);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        if (rc != SQLITE_ROW)
            return rc;
        for (int c = 0; c < columns; ++c) {
            RawValue &v = values[c];
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                v.type = RawValue::Integer;
                v.integer = sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                v.type = RawValue::Real;
                v.real = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_BLOB:
                v.type = RawValue::Blob;
                v.data = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                v.size = sqlite3_column_bytes(stmt, c);
                break;
            case SQLITE_NULL:
                v.type = RawValue::Null;
                break;
            default:
                v.type = RawValue::Text;
                v.data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                v.size = sqlite3_column_bytes(stmt, c);
                break;
            }
        }
        // Stopping early counts as success, but leaves the statement in mid-query, holding its
        // read lock until it is reset or finalized.
        if (!row(values.constData(), columns))
            return SQLITE_OK;
    }
}

} // namespace store::engine
