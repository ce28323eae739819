#pragma once

#include "formats/workbook/Workbook.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace items {

// Rows of a sheet as text.
using SheetRows = QList<QStringList>;

// Cell-to-text rule shared by every reader: a whole number without a fraction (12.0 → "12",
// 1e16 → "10000000000000000"), any other number in shortest round-trip form (12.5), text as
// stored (not trimmed), a Boolean as "1"/"0", a date as its serial day number with its fraction
// ("45000.0"), an error as its numeric code, an empty cell as "".
QString cellText(const formats::Cell &cell);
// Shortest round-trip text of a number, in the usual floating-point notation.
QString numberText(double value);

// Heading-cleaning rule: removes blanks, ideographic spaces, tabs, line breaks, commas,
// brackets "(" ")", "*", quotes and backslashes.
QString cleanHeading(const QString &text);
// Cleans a whole heading row: an empty heading becomes "Column" + its 1-based number; a heading
// equal to one already taken gets "2" appended.
QStringList cleanHeadings(const QStringList &texts);

// Heading of the check column that the readers drop.
inline const QString kCheckColumn = QStringLiteral("验证结果");

// Every row of the first sheet as cell texts: the used range whole, every row as wide as the
// widest, missing rows as rows of empty texts. An unreadable file gives an empty list (and
// *error, when given, says why). Touches no shared state, so it may run on a worker thread.
SheetRows readSheetTexts(const QString &path, QString *error = nullptr, const formats::WorkbookLimits &limits = {});

// Element 0: the cleaned headings of sheet row 1; then one list of cell texts per further row.
// An unreadable file gives an empty list (and *error, when given, says why).
SheetRows Getexcel1Row2Data(const QString &path, QString *error = nullptr);
SheetRows rowsWithHeadings(SheetRows rows);

// Every row of the sheet as cell texts. Detects the heading row ("序号" in one of the first 10
// rows) and the first data row and leaves them in myHelper (labelRow, dataRow, xuhaoCol,
// dtColNames, dtColNames0). With dropCheckColumn, a "验证结果" column is removed from every row.
SheetRows GetexcelDataAutoRow(const QString &path, bool dropCheckColumn = true, QString *error = nullptr);
// The same detection over rows already read (on the GUI thread: it sets myHelper).
SheetRows autoRows(SheetRows rows, bool dropCheckColumn = true);

} // namespace items
