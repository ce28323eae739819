/*
 * Writes state changes to stored rows and deletes rows while keeping a copy, with each operation
 * run as one lambda passed to the database unit. The lambda returns false when a statement fails
 * and true when it is done, and the status of the unit then decides which results the caller gets.
 * Both update functions build on the same statement prefix, so a changed row also gets its auditor
 * and audit time. The log callbacks run inside the unit after the write, so the event row and the
 * change are kept or dropped together.
 */
#include "management/StateChanges.h"

#include "search/ResultModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace management {

namespace {

const QString kAuditor = QStringLiteral("审核人");
const QString kAuditTime = QStringLiteral("审核时间");

// The text stops after "WHERE [id] " so that callers can add either an IN list or "= ?". Its three
// placeholders take the new value, the user and the time, so those must be the first three
// parameters bound, in that order.
QString updatePrefix(const StateChange &change)
{
    return QStringLiteral("UPDATE ") + store::quoteName(change.table) + QStringLiteral(" SET ") +
           store::quoteName(change.field) + QStringLiteral(" = ?, ") + store::quoteName(kAuditor) +
           QStringLiteral(" = ?, ") + store::quoteName(kAuditTime) + QStringLiteral(" = ? WHERE [id] ");
}

} // namespace

ChangeOutcome changeStates(const store::DBHelper &db, const StateChange &change, const QList<qint64> &ids,
                           const std::function<void(store::Unit &, qint64 changed)> &log,
                           const std::function<void(qint64 done)> &progress)
{
    ChangeOutcome outcome;
    const QString prefix = updatePrefix(change);
    // Joined with a bare AND, so a condition that contains OR has to bring its own parentheses.
    const QString still = change.still.active ? QStringLiteral(" AND ") + change.still.sql : QString();
    const store::Params head{change.value, change.user, change.time};
    qint64 changed = 0;
    outcome.status = db.unit([&](store::Unit &unit) {
        // Room for the ids once the other values of the statement are bound.
        const int room = unit.variableLimit() - int(head.size() + change.still.params.size());
        // With a limit of 999 and no extra condition values, room is 999 - 3 = 996, so 2000 ids
        // run as 996, 996 and 8. The lower bound of 1 keeps the loop advancing even when room is
        // zero or negative.
        const int chunk = std::max(1, std::min(kIdChunk, room));
        QString fullSql;
        for (qsizetype at = 0; at < ids.size(); at += chunk) {
            const qsizetype count = std::min<qsizetype>(chunk, ids.size() - at);
            QString sql;
            // Full chunks share one statement text, built by the first of them; only a shorter
            // last chunk needs its own.
            if (count == chunk && !fullSql.isEmpty()) {
                sql = fullSql;
            } else {
                QString marks;
                // Three ids give "(?,?,?)", 7 characters, within the 8 reserved.
                marks.reserve(count * 2 + 2);
                marks += QLatin1Char('(');
                for (qsizetype i = 0; i < count; ++i)
                    marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
                marks += QLatin1Char(')');
                sql = prefix + QStringLiteral("IN ") + marks + still;
                if (count == chunk)
                    fullSql = sql;
            }
            // Parameters are positional: the head values, then the ids, then the values of the
            // condition, as their marks stand in the statement.
            store::Params params = head;
            params.reserve(head.size() + count + change.still.params.size());
            for (qsizetype i = at; i < at + count; ++i)
                params.append(ids.at(i));
            params += change.still.params;
            // One failed chunk ends the whole unit, including the chunks already written.
            const store::Checked<qint64> done = unit.exec(sql, params);
            if (!done.ok())
                return false;
            // The count is a running total over the chunks and progress gets ids handled, not rows
            // changed: 996, 1992, 2000 in the example above.
            changed += done.value;
            if (progress)
                progress(at + count);
        }
        // Called once, after the last chunk, with the total. An empty id list or a change that met
        // no row logs nothing.
        if (changed > 0 && log)
            log(unit, changed);
        return true;
    });
    // The running total may be above zero when a later chunk fails, so it is reported only for a
    // unit that succeeded.
    outcome.changed = outcome.status == store::Status::Ok ? changed : 0;
    return outcome;
}

// Reading and writing in the same unit makes the logged earlier value the one that this update
// replaces.
OneChangeOutcome changeOneState(const store::DBHelper &db, const StateChange &change, qint64 id,
                                const std::function<void(store::Unit &, const QString &before)> &log)
{
    OneChangeOutcome outcome;
    outcome.status = db.unit([&](store::Unit &unit) {
        const store::Checked<store::Rows> rows =
            unit.select(QStringLiteral("SELECT ") + store::quoteName(change.field) + QStringLiteral(" FROM ") +
                            store::quoteName(change.table) + QStringLiteral(" WHERE [id] = ?"),
                        {id});
        if (!rows.ok())
            return false;
        // The first entry of the result holds the column names, so fewer than two entries means no
        // such row. That is no failure: the status can be Ok while found stays false.
        if (rows.value.size() < 2)
            return true;
        outcome.found = true;
        outcome.before = search::cellText(rows.value.at(1).value(0));
        QString sql = updatePrefix(change) + QStringLiteral("= ?");
        store::Params params{change.value, change.user, change.time, id};
        if (change.still.active) {
            sql += QStringLiteral(" AND ") + change.still.sql;
            params += change.still.params;
        }
        const store::Checked<qint64> done = unit.exec(sql, params);
        if (!done.ok())
            return false;
        // A row that exists but no longer meets the condition gives found true and changed 0.
        outcome.changed = done.value;
        if (outcome.changed > 0 && log)
            log(unit, outcome.before);
        return true;
    });
    // These were set while the unit was still running and must not outlive its failure.
    if (outcome.status != store::Status::Ok) {
        outcome.found = false;
        outcome.changed = 0;
    }
    return outcome;
}

// Pairs columns with values by position and stops at the shorter list. A repeated column name
// keeps its last value, since a JSON object holds one value for each key.
QString rowJson(const QStringList &columns, const QVariantList &values)
{
    QJsonObject object;
    for (qsizetype c = 0; c < columns.size() && c < values.size(); ++c) {
        const QVariant &value = values.at(c);
        QJsonValue json;
        // Tested before the type, because a typed NULL would otherwise be stored as 0 or an empty
        // string.
        if (value.isNull()) {
            json = QJsonValue(QJsonValue::Null);
        } else {
            switch (value.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
                json = QJsonValue(value.toLongLong());
                break;
            case QMetaType::Double:
                json = QJsonValue(value.toDouble());
                break;
            case QMetaType::QByteArray:
                // The wrapping object tells a blob from a text that happens to look like base64:
                // the bytes "AB" become {"blob_base64":"QUI="}.
                json =
                    QJsonObject{{QStringLiteral("blob_base64"), QString::fromLatin1(value.toByteArray().toBase64())}};
                break;
            default:
                json = QJsonValue(value.toString());
                break;
            }
        }
        object.insert(columns.at(c), json);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The row is read first, then copied, then deleted, so the copy holds the values the row had at
// the moment of deletion.
DeleteOutcome deleteKeepingRow(const store::DBHelper &db, const QString &table, const QString &identifierField,
                               qint64 id, const QString &user, const QString &time,
                               const std::function<void(store::Unit &, const QString &identifier)> &log)
{
    DeleteOutcome outcome;
    const QString quotedTable = store::quoteName(table);
    outcome.status = db.unit([&](store::Unit &unit) {
        const store::Checked<store::Rows> rows =
            unit.select(QStringLiteral("SELECT * FROM ") + quotedTable + QStringLiteral(" WHERE [id] = ?"), {id});
        if (!rows.ok())
            return false;
        if (rows.value.size() < 2)
            return true;
        outcome.found = true;
        QStringList columns;
        for (const QVariant &name : rows.value.first())
            columns << name.toString();
        const QVariantList &values = rows.value.at(1);
        // An empty or unknown field name gives -1 and an empty identifier; the deletion still goes
        // ahead.
        const qsizetype at = identifierField.isEmpty() ? -1 : columns.indexOf(identifierField);
        outcome.identifier = at >= 0 ? search::cellText(values.value(at)) : QString();

        // The results of this statement and the INSERT are not looked at one by one; the check of
        // the unit after the DELETE stands for them.
        unit.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kDeletedRowsTable +
                  QStringLiteral(" ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL, [table_name] varchar(50), "
                                 "[row_id] integer, [identifier] varchar(255), [row_json] text, "
                                 "[deleted_by] varchar(20), [deleted_at] varchar(20))"));
        unit.exec(QStringLiteral("INSERT INTO ") + kDeletedRowsTable +
                      QStringLiteral(" ([table_name], [row_id], [identifier], [row_json], [deleted_by], [deleted_at]) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"),
                  {table, id, outcome.identifier, rowJson(columns, values), user, time});
        const store::Checked<qint64> deleted =
            unit.exec(QStringLiteral("DELETE FROM ") + quotedTable + QStringLiteral(" WHERE [id] = ?"), {id});
        // Returning false here keeps the row from being deleted without its copy.
        if (!deleted.ok() || unit.failed())
            return false;
        if (log)
            log(unit, outcome.identifier);
        return true;
    });
    if (outcome.status != store::Status::Ok)
        outcome.found = false;
    return outcome;
}

} // namespace management
