#pragma once

#include "formats/workbook/Workbook.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace formats::docx {
class Document;
}

namespace documents {

// The four kinds of labels of a report template, each with its bracket pair:
// text [姓名1], picture {照片1}, Code 128 barcode 〖编号1〗, QR code 【编号1】.
enum class LabelKind { Text, Picture, Barcode, Qr };
inline constexpr LabelKind kLabelKinds[] = {LabelKind::Text, LabelKind::Picture, LabelKind::Barcode, LabelKind::Qr};

QChar openingBracket(LabelKind kind);
QChar closingBracket(LabelKind kind);

// The labels of one kind in a paragraph's text, in order: an opening bracket, the shortest
// stretch of characters without a line break, a closing bracket.
QStringList findLabels(const QString &text, LabelKind kind);

// The label of a field in a slot: bracket, field, slot number, bracket ("[姓名1]").
QString labelKey(LabelKind kind, const QString &field, int slot);

// Field names by kind, each once, in the order first found.
struct FieldLists {
    QStringList text;
    QStringList picture;
    QStringList barcode;
    QStringList qr;

    QStringList &of(LabelKind kind);
    const QStringList &of(LabelKind kind) const;
    bool isEmpty() const { return text.isEmpty() && picture.isEmpty() && barcode.isEmpty() && qr.isEmpty(); }
    bool operator==(const FieldLists &) const = default;
};

// Fields of a report template: every slot-1 label in the body paragraphs and the paragraphs of
// the body's table cells, brackets removed and the final "1" dropped ([姓名1] gives 姓名).
FieldLists templateFields(const formats::docx::Document &document);

// The label list line: text fields in brackets, then picture, barcode and QR fields, separated
// by commas: [姓名],[性别],{身份证号},〖编号〗,【编号】.
QString labelListLine(const FieldLists &fields);
// Reads a label list line as the user may have edited it: pieces between commas (not trimmed),
// each recognised by the first bracket kind it holds, brackets removed, repeats dropped.
FieldLists parseLabelList(const QString &line);

// The records of a report data sheet.
struct ReportSheet {
    QStringList columns;          // cleaned labels of the label row
    QList<QStringList> records;   // one text per column
    QHash<QString, int> columnAt; // label → position

    bool isEmpty() const { return records.isEmpty(); }
};

// Column that the data sheet's reader drops.
inline const QString kCheckColumn = QStringLiteral("验证结果");

// Reads the first sheet: row labelRow (1-based) holds the column labels, every row from
// firstDataRow to the end of the sheet is a record (blank rows included); the rows between are
// skipped. Labels are cleaned like every workbook heading; a "验证结果" column is dropped.
ReportSheet reportSheet(const formats::Workbook &workbook, int labelRow, int firstDataRow);
ReportSheet readReportSheet(const QString &path, int labelRow, int firstDataRow, QString *error = nullptr);

// Text of a data cell: numbers keep their stored form (12.0, 1234567.0) unless the text is
// shorter than 9 characters and reads as a number, which is then written without a decimal part
// when whole (12.0 → 12, "007" → 7, 12.5 stays 12.5). Dates are written as dates.
QString reportCellText(const formats::Cell &cell);
// The stored form of a floating-point value: shortest round-trip digits, always with a decimal
// part or an exponent (12.0, 0.1, 1e+16, 1.5e-05).
QString floatText(double value);

} // namespace documents
