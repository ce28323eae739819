/*
 * Turns stored database values into settings and sequence lists. Each column of the settings row
 * passes through a tolerant reader: a short row reads as NULL, text is normalised by valueText,
 * and numbers are taken only when wholeNumber accepts them. The result is built on a copy of the
 * former settings, so a rejected number leaves the earlier one in place.
 */
#include "records/SettingsLoad.h"

#include "store/DBHelper.h"

#include <QRegularExpression>

#include <cmath>

namespace records {

namespace {

QVariant at(const QVariantList &row, int pos)
{
    // A column past the end of the row gives an invalid QVariant, which the callers treat like
    // NULL.
    return pos < row.size() ? row.at(pos) : QVariant();
}

QString trimmedText(const QVariantList &row, int pos)
{
    return valueText(at(row, pos)).trimmed();
}

bool isDigits(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// A whole number stored as integer, integral float or text.
bool wholeNumber(const QVariant &value, int &out)
{
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        number = value.toLongLong();
        ok = true;
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Refuses fractions such as 2.5, non-finite values and magnitudes from 1e9 up.
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e9;
        number = qint64(d);
        break;
    }
    case QMetaType::QString:
        number = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    if (!ok || number < INT_MIN || number > INT_MAX)
        return false;
    // Written only on success, so callers can reuse one variable for several columns.
    out = int(number);
    return true;
}

} // namespace

QString valueText(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // Doubles hold whole numbers of this size exactly, so 8080.0 becomes "8080" without
        // exponent or decimals. Other values get 17 significant digits, enough to read back the
        // same double: 0.1 becomes "0.10000000000000001".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return value.toString();
}

QPair<int, int> windowSizeFrom(const QString &text)
{
    const QString size = text.trimmed();
    if (size == QStringLiteral("最大化"))
        return {kMaximised, kMaximised};
    const qsizetype x = size.indexOf(QLatin1Char('x'));
    if (x < 0)
        return {kDefaultWidth, kDefaultHeight};
    const QString width = size.left(x);
    const QString height = size.mid(x + 1);
    // "1230x663" splits into 1230 and 663, while "800 x 600" fails here because of its spaces and
    // yields the default size.
    if (!isDigits(width) || !isDigits(height))
        return {kDefaultWidth, kDefaultHeight};
    const int w = width.toInt();
    const int h = height.toInt();
    // Also catches digit strings too large for int, since toInt returns 0 for them.
    if (w <= 0 || h <= 0)
        return {kDefaultWidth, kDefaultHeight};
    return {w, h};
}

QStringList commaList(const QString &text)
{
    // Splitting empty text would otherwise give a list with one empty element. "a, ,b" gives three
    // elements, the middle one empty.
    if (text.isEmpty())
        return {};
    QStringList list = text.split(QLatin1Char(','));
    for (QString &element : list)
        element = element.trimmed();
    return list;
}

Xinxi settingsFromRow(const QVariantList &row, const Xinxi &former)
{
    // Fields not assigned below keep their former values. Text fields differ from numbers: a NULL
    // or absent column makes them empty.
    Xinxi x = former;
    x.单位名称 = valueText(at(row, 1));
    const QString address = valueText(at(row, 2));
    x.端口 = valueText(at(row, 3));
    x.档案类型 = valueText(at(row, 4));
    x.暂存用户名 = valueText(at(row, 5));
    const QVariant logo = at(row, 8);
    // A NULL or absent logo column clears the former logo.
    if (logo.isNull())
        x.mylogo.reset();
    else
        x.mylogo = logo.toByteArray();
    x.自动启动Web = valueText(at(row, 10));
    x.WebLogo = valueText(at(row, 11));
    int logoWidth = 0;
    if (wholeNumber(at(row, 12), logoWidth))
        x.LogoWidth = logoWidth;
    x.允许Web模糊 = valueText(at(row, 13));
    x.允许Web多字段 = valueText(at(row, 14));

    const auto [w, h] = windowSizeFrom(valueText(at(row, 17)));
    x.分辨率w = w;
    x.分辨率h = h;

    x.使用Web = valueText(at(row, 22));

    x.字体名称 = trimmedText(row, 31);
    x.用户报表 = trimmedText(row, 32);
    x.项目报表 = trimmedText(row, 33);
    x.用户速查字段 = trimmedText(row, 34);
    x.项目速查字段 = trimmedText(row, 35);

    // A malformed limit keeps its former value; the settings after it still load.
    int number = 0;
    if (wholeNumber(at(row, 36), number))
        x.限借次数 = number;
    if (wholeNumber(at(row, 37), number))
        x.限借天数 = number;

    x.web归还 = trimmedText(row, 38);
    x.九字符 = trimmedText(row, 39);
    x.首条借出 = trimmedText(row, 40);
    x.语音 = trimmedText(row, 41);
    x.非库借出 = trimmedText(row, 42);
    x.非库摘要 = trimmedText(row, 43);

    x.用户覆盖字段 = commaList(valueText(at(row, 28)));
    x.用户允许覆盖 = commaList(valueText(at(row, 29)));
    x.项目覆盖字段 = commaList(valueText(at(row, 30)));

    // Uses the port assigned above, so it must come after that step.
    x.外部ip = QStringLiteral("http://") + address + QLatin1Char(':') + x.端口;
    return x;
}

Sequences loadSequences(const store::DBHelper &db)
{
    Sequences sequences;
    const store::Rows rows = db.select(QStringLiteral("select 序列名,序列值 from xulies order by 序列顺序"));
    // Starts at 1 because entry 0 holds the column names.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString name = valueText(rows.at(i).value(0));
        // Must run before the append below, whose operator[] creates the key; the other way round,
        // no name would ever be listed.
        if (!sequences.values.contains(name))
            sequences.names.append(name);
        sequences.values[name].append(valueText(rows.at(i).value(1)));
    }
    return sequences;
}

} // namespace records
