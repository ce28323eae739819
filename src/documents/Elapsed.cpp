/*
 * Splits a microsecond count into clock fields with integer arithmetic only, so nothing is
 * rounded.
 */
#include "documents/Elapsed.h"

#include <algorithm>

namespace documents {

QString elapsedText(qint64 microseconds)
{
    const qint64 micros = std::max<qint64>(microseconds, 0);
    // 3'723'000'001 gives 3723 whole seconds, hence 1:02:03, and the remainder 1 becomes .000001.
    const qint64 seconds = micros / 1'000'000;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (micros % 1'000'000)
        text += QStringLiteral(".%1").arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
    return text;
}

} // namespace documents
