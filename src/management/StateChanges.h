#pragma once

#include "search/QueryBuilder.h"
#include "store/DBHelper.h"

#include <QList>
#include <QString>

#include <functional>

namespace management {

// The table where deleted items and volumes are kept, so that they can be put back.
inline const QString kDeletedRowsTable = QStringLiteral("deleted_rows");

// Most ids bound in one statement; the engine's own limit lowers it further when smaller.
inline constexpr int kIdChunk = 10000;

// A change of one role field (secrecy, validity, review) of rows chosen by id.
struct StateChange {
    QString table; // "item" or "anjuan"
    QString field; // the role field, a name of the field definitions
    QString value; // the value written
    // The class the rows were found in: a row is written only when it still meets this (so a row
    // changed by someone else since the search is left alone). Inactive: no condition.
    search::FilterCondition still;
    QString user; // written to 审核人
    QString time; // written to 审核时间
};

struct ChangeOutcome {
    store::Status status = store::Status::Ok;
    qint64 changed = 0;
};

// Writes the change to the rows with these ids as one immediate unit, binding the ids in chunks
// below the engine's parameter limit. When rows changed, log writes the event row inside the same
// unit. progress, when given, is told the number of ids done after each chunk (on the calling
// thread). A failure keeps nothing: status says why and changed is 0.
ChangeOutcome changeStates(const store::DBHelper &db, const StateChange &change, const QList<qint64> &ids,
                           const std::function<void(store::Unit &, qint64 changed)> &log,
                           const std::function<void(qint64 done)> &progress = {});

struct OneChangeOutcome {
    store::Status status = store::Status::Ok;
    bool found = false; // the row still exists
    QString before;     // its value before the change, as the grids show it
    qint64 changed = 0;
};

// The change of one row, read and written in one immediate unit; log(unit, before) writes the
// event row there when the row changed.
OneChangeOutcome changeOneState(const store::DBHelper &db, const StateChange &change, qint64 id,
                                const std::function<void(store::Unit &, const QString &before)> &log);

struct DeleteOutcome {
    store::Status status = store::Status::Ok;
    bool found = false;
    QString identifier; // the identifier value of the deleted row, as the grids show it
};

// Deletes one row and keeps it in deleted_rows (table name, id, identifier value, the row as a
// JSON object of column → value, who, when) in the same immediate unit; log(unit, identifier)
// writes the event row there. identifierField may be empty (the identifier is then empty).
DeleteOutcome deleteKeepingRow(const store::DBHelper &db, const QString &table, const QString &identifierField,
                               qint64 id, const QString &user, const QString &time,
                               const std::function<void(store::Unit &, const QString &identifier)> &log);

// The row as kept in deleted_rows: a JSON object of column → value; a NULL is null, a number a
// number, a text a string, a blob an object {"blob_base64": "…"}.
QString rowJson(const QStringList &columns, const QVariantList &values);

} // namespace management
