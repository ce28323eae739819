/*
 * Defines the label syntax of report templates and turns a worksheet into the text records that
 * fill them. Field lists come either from a template, through findLabels and templateFields, or
 * from a comma-separated line, through parseLabelList; labelKey later rebuilds the exact label for
 * a field and slot. On the data side reportSheet picks the columns by their headings and
 * reportCellText gives each cell its printed form. Both sides meet in the field name, which must
 * equal a column heading.
 */
#include "documents/ReportLabels.h"

#include "formats/docx/Docx.h"
#include "items/SheetReaders.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace documents {

// Has to stay in step with closingBracket: searching, building and stripping labels all combine
// the two. The return after the switch is reached only by a value outside the enum.
QChar openingBracket(LabelKind kind)
{
    switch (kind) {
    case LabelKind::Text:
        return QLatin1Char('[');
    case LabelKind::Picture:
        return QLatin1Char('{');
    case LabelKind::Barcode:
        return QChar(0x3016); // 〖
    case LabelKind::Qr:
        return QChar(0x3010); // 【
    }
    return {};
}

QChar closingBracket(LabelKind kind)
{
    switch (kind) {
    case LabelKind::Text:
        return QLatin1Char(']');
    case LabelKind::Picture:
        return QLatin1Char('}');
    case LabelKind::Barcode:
        return QChar(0x3017); // 〗
    case LabelKind::Qr:
        return QChar(0x3011); // 】
    }
    return {};
}

// Returns labels with their brackets, in text order and with repeats. A label may not span a line
// break: in "[x", a new line, then "[name1]", the first bracket is skipped and only "[name1]" is
// found. An opening bracket with no closing one after it ends the search, as no later label could
// be closed either.
QStringList findLabels(const QString &text, LabelKind kind)
{
    const QChar open = openingBracket(kind);
    const QChar close = closingBracket(kind);
    QStringList labels;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, start + 1);
        if (end < 0)
            break;
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), start + 1);
        if (lineBreak >= 0 && lineBreak < end) {
            from = start + 1;
            continue;
        }
        labels << text.mid(start, end - start + 1);
        from = end + 1;
    }
    return labels;
}

// Field "name" in slot 2 of kind Text gives "[name2]". The template must hold exactly this text
// for the label to be found.
QString labelKey(LabelKind kind, const QString &field, int slot)
{
    return openingBracket(kind) + field + QString::number(slot) + closingBracket(kind);
}

QStringList &FieldLists::of(LabelKind kind)
{
    switch (kind) {
    case LabelKind::Text:
        return text;
    case LabelKind::Picture:
        return picture;
    case LabelKind::Barcode:
        return barcode;
    // Leaves the switch so that the function ends in a return of a real member; a reference has no
    // empty value to fall back on.
    case LabelKind::Qr:
        break;
    }
    return qr;
}

const QStringList &FieldLists::of(LabelKind kind) const
{
    // The other overload only selects a member and writes nothing, so casting away const changes
    // no data and keeps the mapping in one place.
    return const_cast<FieldLists *>(this)->of(kind);
}

namespace {

// Removes every bracket of this kind, inner ones included: "[a[b1]" becomes "ab1".
QString withoutBrackets(QString label, LabelKind kind)
{
    label.remove(openingBracket(kind));
    label.remove(closingBracket(kind));
    return label;
}

} // namespace

// Slot 1 defines the fields: "[name1]" adds "name", while "[name2]" is passed over because it does
// not end in 1. A bare "[1]" has no field name and is dropped. Each list keeps the order of first
// appearance without repeats.
FieldLists templateFields(const formats::docx::Document &document)
{
    FieldLists fields;
    for (int p = 0; p < document.paragraphCount(); ++p) {
        const QString text = document.paragraphText(p);
        for (LabelKind kind : kLabelKinds) {
            for (const QString &label : findLabels(text, kind)) {
                const QString name = withoutBrackets(label, kind);
                if (name.isEmpty() || !name.endsWith(QLatin1Char('1')))
                    continue;
                const QString field = name.chopped(1);
                QStringList &list = fields.of(kind);
                if (!field.isEmpty() && !list.contains(field))
                    list << field;
            }
        }
    }
    return fields;
}

QString labelListLine(const FieldLists &fields)
{
    QStringList pieces;
    for (LabelKind kind : kLabelKinds)
        for (const QString &field : fields.of(kind))
            pieces << openingBracket(kind) + field + closingBracket(kind);
    return pieces.join(QLatin1Char(','));
}

// Reads the form written by labelListLine, such as "[name],{photo}". No slot number is cut off
// here, so "[name1]" would give the field "name1". Pieces without an opening bracket are ignored.
FieldLists parseLabelList(const QString &line)
{
    FieldLists fields;
    for (const QString &piece : line.split(QLatin1Char(','))) {
        for (LabelKind kind : kLabelKinds) {
            if (!piece.contains(openingBracket(kind)))
                continue;
            const QString field = withoutBrackets(piece, kind);
            QStringList &list = fields.of(kind);
            if (!list.contains(field))
                list << field;
            // A piece counts for one kind only, the first in kLabelKinds whose opening bracket it
            // contains.
            break;
        }
    }
    return fields;
}

// ------------------------------------------------------------------------------------- sheet

QString floatText(double value)
{
    return items::numberText(value);
}

namespace {

QString wholeText(double value)
{
    // The limit lies just below 2^63, about 9.22e18; casting a larger double to qint64 would be
    // undefined, so such values are formatted directly, without an exponent.
    if (std::fabs(value) < 9.2e18)
        return QString::number(qint64(value));
    return QString::number(value, 'f', 0);
}

// The rule for short texts: a number is written without its decimal part when whole.
QString numberOrText(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (text.size() >= 9 || !number.match(text).hasMatch())
        return text;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return text;
    return value == std::trunc(value) ? wholeText(value) : floatText(value);
}

// Error cells carry their code in the numeric field, hence the double. Codes without a case of
// their own end up as "#N/A".
QString errorText(double code)
{
    switch (int(code)) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2B:
        return QStringLiteral("#GETTING_DATA");
    default:
        return QStringLiteral("#N/A");
    }
}

// The whole part counts days and the fraction is the time of day: 45292.5 gives "2024-01-01
// 12:00:00", and 45292 just the date. Values outside the accepted range are written as plain
// numbers.
QString dateText(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return floatText(serial);
    // Serial day numbers count from 1899-12-30 (the leap-year quirk of day 60 included).
    const qint64 days = qint64(std::floor(serial));
    // Rounded and not cut off, because most times have no exact binary fraction and could
    // otherwise show one second too few. A fraction that rounds up to a full day is carried over
    // by addMSecs.
    const qint64 msecs = qint64(std::llround((serial - double(days)) * 86400000.0));
    const QDateTime time = QDateTime(QDate(1899, 12, 30).addDays(days), QTime(0, 0)).addMSecs(msecs);
    if (msecs == 0)
        return time.date().toString(QStringLiteral("yyyy-MM-dd"));
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString reportCellText(const formats::Cell &cell)
{
    switch (cell.type) {
    case formats::Cell::Empty:
        return {};
    case formats::Cell::Text:
        return numberOrText(cell.text);
    case formats::Cell::Number: {
        const QString stored = floatText(cell.number);
        // Applies the nine-character limit of numberOrText to numeric cells too; it is measured on
        // the floatText form, not on the digits of the whole number.
        if (stored.size() < 9 && std::isfinite(cell.number) && cell.number == std::trunc(cell.number))
            return wholeText(cell.number);
        return stored;
    }
    case formats::Cell::Boolean:
        return cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case formats::Cell::Error:
        return errorText(cell.number);
    case formats::Cell::Date:
        return dateText(cell.number);
    }
    return {};
}

// Row numbers count from 1. A label row outside the sheet gives an empty result without an error.
ReportSheet reportSheet(const formats::Workbook &workbook, int labelRow, int firstDataRow)
{
    ReportSheet sheet;
    const int labelIndex = labelRow - 1;
    if (labelIndex < 0 || labelIndex >= workbook.rowCount)
        return sheet;
    QStringList labels;
    for (int c = 0; c < workbook.columnCount; ++c)
        labels << items::cellText(workbook.cell(labelIndex, c));
    labels = items::cleanHeadings(labels);
    QList<int> kept;
    // c serves both as position in the cleaned headings and as workbook column, so cleanHeadings
    // must keep their number and order.
    for (int c = 0; c < labels.size(); ++c) {
        if (labels.at(c) == kCheckColumn)
            continue;
        kept << c;
        // Stores the position within a record, not the workbook column. If the check column comes
        // first and "name" second, "name" gets 0 here while kept holds 1 for it.
        sheet.columnAt.insert(labels.at(c), int(sheet.columns.size()));
        sheet.columns << labels.at(c);
    }
    // Data never starts at or above the label row: with labels in row 2 and a first data row of 1,
    // reading begins at row 3. Blank rows are not skipped and each takes a slot on a page.
    for (int r = std::max(firstDataRow - 1, labelIndex + 1); r < workbook.rowCount; ++r) {
        QStringList record;
        record.reserve(kept.size());
        for (int c : std::as_const(kept))
            record << reportCellText(workbook.cell(r, c));
        sheet.records << record;
    }
    return sheet;
}

// Fails only when the workbook is empty and a reason was given. An empty workbook without a reason
// yields an empty sheet and leaves *error alone.
ReportSheet readReportSheet(const QString &path, int labelRow, int firstDataRow, QString *error)
{
    QString reason;
    const formats::Workbook workbook = formats::readFirstSheet(path, &reason);
    if (workbook.isEmpty() && !reason.isEmpty()) {
        if (error)
            *error = reason;
        return {};
    }
    return reportSheet(workbook, labelRow, firstDataRow);
}

} // namespace documents
