#pragma once

#include "items/SheetReaders.h"
#include "records/SettingsLoad.h"
#include "store/DBHelper.h"

#include <QList>
#include <QString>

namespace settings {

// One value of a sequence as a template gives it.
struct SequenceRow {
    QString name;
    QString value;
    qint64 position = 0;
};

// A sequence template checked for storing: the rows below the titles (blank rows left out), or
// why it cannot be stored.
struct SequenceTemplate {
    QList<SequenceRow> rows;
    QString error; // empty when every row can be stored
    bool ok() const { return error.isEmpty() && !rows.isEmpty(); }
};

// Checks a sheet read by the auto-row reader: row 1 holds the titles; every further row is a
// sequence name, a value and a whole-number position, in exactly three columns. Names and
// values are trimmed.
SequenceTemplate checkSequenceTemplate(const items::SheetRows &sheet);

// The sequence map: values in ascending 序列顺序, names in order of first appearance.
store::Checked<records::Sequences> readSequences(const store::DBHelper &db);
// Every column of the rows of one sequence, in ascending 序列顺序: element 0 the names.
store::Checked<store::Rows> sequenceRows(const store::DBHelper &db, const QString &name);

// Replaces every sequence the rows name by the rows, and writes the event row, as one unit:
// either all of it is kept or nothing. The number of rows inserted.
store::Checked<qint64> replaceSequences(const store::DBHelper &db, const QList<SequenceRow> &rows,
                                        const QString &userName);
// Deletes every row of the sequence and, when there were some, writes the event row, as one
// unit. The number of rows deleted.
store::Checked<qint64> deleteSequence(const store::DBHelper &db, const QString &name, const QString &userName);

} // namespace settings
