#pragma once

#include "items/SheetReaders.h"
#include "store/DBHelper.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace items {

// A workbook to import: cleaned headings and the data rows (all of the headings' length).
struct ImportSheet {
    QStringList headings;
    SheetRows rows;
};

// Splits what Getexcel1Row2Data returned into headings and data rows.
ImportSheet importSheet(const SheetRows &read);

// Keeps the rows whose identifier cell, trimmed, is neither empty nor "None" nor "NaN".
SheetRows rowsTaken(const SheetRows &rows, int identifierColumn);

struct ImportOptions {
    QString table;      // "item" or "anjuan"
    QString identifier; // the identifier field
    // Fields an update overwrites; none means every heading except the identifier.
    std::optional<QStringList> coverFields;
    bool addOnly = false;
    bool digestPasswords = false; // "密码" / "初始密码" cells stored as their MD5 digest
    QString userName;
    QString time;
};

struct ImportResult {
    // Rows changed, as committed (0 when nothing was kept).
    qint64 updated = 0;
    qint64 added = 0;
    // Headings that are not columns of the table: the batches that would name them store nothing.
    QStringList unknownHeadings;
    // Headings of the columns the system writes itself (id and the audit columns): never taken.
    QStringList ignoredHeadings;
    // Busy or Error: the database failed and nothing of the import was kept.
    store::Status status = store::Status::Ok;
    // With Error: a cell a number column of a server database cannot hold (the file keeps it as
    // text), named by its row's identifier and its heading.
    QString refusal;
};

// The columns the system writes itself in the item and volume tables and in users (id and the
// audit columns): never taken from a workbook.
QStringList systemColumns();

// Matches each row by its trimmed identifier: an existing record is updated (cover fields,
// 修改人, 修改时间), otherwise the row is added (every heading, 添加人, 添加时间). The match and
// every write run as one immediate unit, so a failure or a killed process leaves the table as it
// was, and a second import of the same rows waits and then finds the first one's records.
// Headings of system columns are ignored; an empty cell of a numeric column is stored as NULL, and
// on a server database a cell there that is no number refuses the import (ImportResult::refusal).
// Only headings that are real columns reach statement text, always quoted; values are bound.
// progress, when given, is told the stage ("matching", "updating", "adding") on the calling thread.
ImportResult importRows(const store::DBHelper &db, const ImportSheet &sheet, const ImportOptions &options,
                        const std::function<void(const QString &)> &progress = {});

} // namespace items
