#pragma once

#include "items/SheetReaders.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace store {
class DBHelper;
}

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
    qint64 updated = 0;
    qint64 added = 0;
    // Headings that are not columns of the table: the batches that would name them store nothing.
    QStringList unknownHeadings;
};

// Matches each row by its trimmed identifier: an existing record is updated (cover fields,
// 修改人, 修改时间), otherwise the row is added (every heading, 添加人, 添加时间). The updates run
// as one batch, then the inserts as one batch; a batch that fails stores nothing and counts 0.
// Only headings that are real columns reach statement text, always quoted; values are bound.
// progress, when given, is told the stage ("matching", "updating", "adding").
ImportResult importRows(const store::DBHelper &db, const ImportSheet &sheet, const ImportOptions &options,
                        const std::function<void(const QString &)> &progress = {});

} // namespace items
