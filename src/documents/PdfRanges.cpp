/*
 * Turns typed page ranges into lists of page numbers. resolveList has rangePieces normalise and
 * split the text, then passes each piece to resolvePiece, which parses and clamps it. Malformed
 * text is an error, whereas a number outside the file is pulled to the nearest page.
 */
#include "documents/PdfRanges.h"

#include <algorithm>

namespace documents {

namespace {

// A page number above this is "beyond the last page" whatever the file; keeps the sum in range.
constexpr qint64 kHuge = 1'000'000'000;

// A whole number of decimal digits (full-width digits included), surrounding blanks ignored.
bool parseNumber(const QString &text, qint64 &value)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return false;
    value = 0;
    for (const QChar c : digits) {
        const int digit = c.digitValue();
        // Both tests are needed: a superscript such as ² has a digit value but is not a decimal
        // digit.
        if (digit < 0 || !c.isDigit())
            return false;
        // Capping at every step keeps value * 10 + digit within 64 bits, however many digits are
        // typed.
        value = std::min(value * 10 + digit, kHuge);
    }
    return true;
}

QString badPiece(const QString &piece)
{
    return QStringLiteral("页码范围“%1”无效：应为一个页码或用连字符连接的起止页码，如5或3-8。").arg(piece);
}

} // namespace

bool resolvePiece(const QString &piece, int pageCount, QList<int> &pages, QString *error)
{
    pages.clear();
    if (pageCount < 1) {
        if (error)
            *error = QStringLiteral("pdf文件没有页面。");
        return false;
    }
    QString text = piece;
    text.replace(QStringLiteral("——"), QStringLiteral("-"));
    const QStringList parts = text.split(QLatin1Char('-'));
    qint64 from = 0;
    qint64 to = 0;
    // For "5" the first and last part are the same, so both ends become 5. "3-" leaves an empty
    // last part, which parseNumber refuses.
    if (parts.size() > 2 || !parseNumber(parts.first(), from) || !parseNumber(parts.last(), to)) {
        if (error)
            *error = badPiece(piece.trimmed());
        return false;
    }
    // With 10 pages, "8-99" gives 8, 9, 10, and "20-30" gives page 10 once.
    const int a = int(std::clamp<qint64>(from, 1, pageCount));
    const int b = int(std::clamp<qint64>(to, 1, pageCount));
    const int step = a <= b ? 1 : -1;
    for (int p = a;; p += step) {
        pages.append(p);
        if (p == b)
            break;
    }
    return true;
}

QStringList rangePieces(const QString &list)
{
    QString text;
    text.reserve(list.size());
    for (const QChar c : list) {
        if (c.isSpace())
            continue;
        text.append(c == QChar(0xFF0C) ? QLatin1Char(',') : c);
    }
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only outer commas are dropped. "1,,3" keeps its empty middle piece, which resolvePiece then
    // rejects.
    while (first < last && text.at(first) == QLatin1Char(','))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(','))
        --last;
    if (first == last)
        return {};
    return text.mid(first, last - first).split(QLatin1Char(','));
}

bool resolveList(const QString &list, int pageCount, QList<QList<int>> &pieces, QString *error)
{
    pieces.clear();
    for (const QString &piece : rangePieces(list)) {
        QList<int> pages;
        if (!resolvePiece(piece, pageCount, pages, error)) {
            // Callers never see a partly resolved list.
            pieces.clear();
            return false;
        }
        pieces.append(pages);
    }
    return true;
}

} // namespace documents
