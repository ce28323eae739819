#pragma once

#include "records/Xinxi.h"

#include <QMap>
#include <QStringList>
#include <QVariantList>

namespace store {
class DBHelper;
}

namespace records {

// Window size used when 分辨率 is empty or malformed.
constexpr int kDefaultWidth = 1230;
constexpr int kDefaultHeight = 663;
// Width and height that stand for a maximised window.
constexpr int kMaximised = 9999;

// Builds the settings from the xinxi row (read by position), starting from the former values:
// each field the row holds in a usable form is taken, a field whose value is malformed keeps
// its former value. The external address becomes "http://" + address + ":" + port.
Xinxi settingsFromRow(const QVariantList &row, const Xinxi &former);

// 分辨率 → width and height (9999 × 9999 for "最大化", 1230 × 663 when empty or malformed).
QPair<int, int> windowSizeFrom(const QString &text);

// A comma list as stored: empty text → empty list; elements trimmed, empty elements kept.
QStringList commaList(const QString &text);

// Check-box rule of the lending-desk flags: off exactly when the value is "0".
inline bool flagOnUnlessZero(const QString &value)
{
    return value != QLatin1String("0");
}
// On exactly when the value is "1".
inline bool flagOnWhenOne(const QString &value)
{
    return value == QLatin1String("1");
}

// Sequences: name → values in 序列顺序 order, and the names in order of first appearance.
struct Sequences {
    QMap<QString, QStringList> values;
    QStringList names;
};
Sequences loadSequences(const store::DBHelper &db);

// Text of a stored value: NULL → empty text; numbers in their shortest form.
QString valueText(const QVariant &value);

} // namespace records
