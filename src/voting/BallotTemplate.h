#pragma once

#include "items/SheetReaders.h"
#include "voting/VoteStore.h"

#include <QString>
#include <QStringList>

namespace voting {

// Cell markers of a ballot template's headings and of the stored ballot rows.
inline const QString kRadioMarker = QStringLiteral("〖单选按钮〗");
inline const QString kCheckMarker = QStringLiteral("〖多选按钮〗");
inline const QString kTextMarker = QStringLiteral("〖文本〗");
inline const QString kUniqueTextMarker = QStringLiteral("〖文本N〗");

// Kinds of ballot columns.
inline const QString kKindRadio = QStringLiteral("单选");
inline const QString kKindCheck = QStringLiteral("多选");
inline const QString kKindText = QStringLiteral("文本");
inline const QString kKindLabel = QStringLiteral("无");

// The sheet of a ballot template from its heading row on: the heading row is the first of the
// first ten rows with a cell that reads "序号" once cleaned; rows above it are dropped. The first
// row keeps its cell texts as they stand in the sheet; names holds the cleaned headings. A
// "验证结果" column is removed from every row.
struct TemplateSheet {
    items::SheetRows rows;
    QStringList names;
};
TemplateSheet templateSheet(items::SheetRows sheet);
// Reads the first sheet of a template file (any reading failure gives no rows, *error says why).
TemplateSheet readTemplate(const QString &path, QString *error = nullptr);

// What a template gives: a ballot, or the reason it gives none.
struct ParsedBallot {
    enum Problem {
        None,
        NoContent,      // fewer than two rows, or no numbered row
        NoKeyColumns,   // no "序号" or no "计数" heading
        TooManyColumns, // more columns than the ballot tables hold
        MixedMarkers,   // a heading with two different markers
        MarkerInCell,   // a plain cell holding a marker text
    };
    Problem problem = None;
    // For MixedMarkers and MarkerInCell: the heading, or the row number and column name.
    QString detail;
    BallotDefinition ballot;
};
// Derives the names, kinds, no-repeat positions and stored rows of a ballot from a template sheet.
ParsedBallot parseBallot(const TemplateSheet &sheet);

// The message shown for a template that gives no ballot.
QString problemMessage(const ParsedBallot &parsed);

} // namespace voting
