#include "items/SheetReaders.h"

#include "records/MyHelper.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace items {

QString numberText(double value)
{
    if (!std::isfinite(value))
        return value != value ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // Shortest digits that read back as the same value, then the usual notation: plain decimal
    // for exponents from -4 to 15, scientific otherwise.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char ch : mantissa) {
        if (ch != '.')
            digits += ch;
    }
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            out = digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

namespace {

QString wholeNumberText(double value)
{
    if (std::fabs(value) < 9.2e18)
        return QString::number(qint64(value));
    return QString::number(value, 'f', 0);
}

} // namespace

QString cellText(const platform::Cell &cell)
{
    switch (cell.type) {
    case platform::Cell::Empty:
        return {};
    case platform::Cell::Text:
        return cell.text;
    case platform::Cell::Number:
    case platform::Cell::Error:
        if (std::isfinite(cell.number) && cell.number == std::trunc(cell.number))
            return wholeNumberText(cell.number);
        return numberText(cell.number);
    case platform::Cell::Boolean:
        return cell.number != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case platform::Cell::Date:
        return numberText(cell.number);
    }
    return {};
}

QString cleanHeading(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u' ':
        case u'\u3000':
        case u'\t':
        case u'\r':
        case u'\n':
        case u',':
        case u'(':
        case u')':
        case u'*':
        case u'\'':
        case u'"':
        case u'\\':
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QStringList cleanHeadings(const QStringList &texts)
{
    QStringList headings;
    headings.reserve(texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QString heading = cleanHeading(texts.at(i));
        if (heading.isEmpty())
            heading = QStringLiteral("Column") + QString::number(i + 1);
        if (headings.contains(heading))
            heading += QLatin1Char('2');
        headings.append(heading);
    }
    return headings;
}

namespace {

QStringList rowTexts(const platform::Workbook &workbook, int row)
{
    QStringList texts;
    texts.reserve(workbook.columnCount);
    for (int c = 0; c < workbook.columnCount; ++c)
        texts.append(cellText(workbook.cell(row, c)));
    return texts;
}

bool readsAsWholeNumber(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    return whole.match(text).hasMatch();
}

} // namespace

SheetRows rowsWithHeadings(const platform::Workbook &workbook)
{
    SheetRows rows;
    if (workbook.isEmpty())
        return rows;
    rows.reserve(workbook.rowCount);
    rows.append(cleanHeadings(rowTexts(workbook, 0)));
    for (int r = 1; r < workbook.rowCount; ++r)
        rows.append(rowTexts(workbook, r));
    return rows;
}

SheetRows Getexcel1Row2Data(const QString &path, QString *error)
{
    return rowsWithHeadings(platform::readFirstSheet(path, error));
}

SheetRows autoRows(const platform::Workbook &workbook, bool dropCheckColumn)
{
    auto &helper = records::myHelper::instance();
    helper.labelRow = -1;
    helper.xuhaoCol = -1;
    helper.dataRow = 0;
    helper.dtColNames.clear();
    helper.dtColNames0.clear();

    SheetRows rows;
    rows.reserve(workbook.rowCount);
    bool dataRowFound = false;
    for (int r = 0; r < workbook.rowCount; ++r) {
        const QStringList texts = rowTexts(workbook, r);
        if (helper.labelRow < 0 && r < 10) {
            for (int c = 0; c < texts.size(); ++c) {
                if (cleanHeading(texts.at(c)) == QStringLiteral("序号")) {
                    helper.labelRow = r;
                    helper.xuhaoCol = c;
                    helper.dtColNames = cleanHeadings(texts);
                    helper.dtColNames0 = helper.dtColNames;
                    break;
                }
            }
        } else if (helper.labelRow >= 0 && !dataRowFound && r < 11 && r != helper.labelRow &&
                   helper.xuhaoCol < texts.size() && readsAsWholeNumber(cleanHeading(texts.at(helper.xuhaoCol)))) {
            helper.dataRow = r;
            dataRowFound = true;
        }
        rows.append(texts);
    }
    if (dropCheckColumn) {
        const int check = int(helper.dtColNames.indexOf(kCheckColumn));
        if (check >= 0) {
            helper.dtColNames.removeAt(check);
            helper.dtColNames0.removeAt(check);
            if (check < helper.xuhaoCol)
                --helper.xuhaoCol;
            for (QStringList &row : rows) {
                if (check < row.size())
                    row.removeAt(check);
            }
        }
    }
    return rows;
}

SheetRows GetexcelDataAutoRow(const QString &path, bool dropCheckColumn, QString *error)
{
    return autoRows(platform::readFirstSheet(path, error), dropCheckColumn);
}

} // namespace items
