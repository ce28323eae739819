#pragma once

#include <QString>

namespace documents {

// An elapsed time as hours, two-digit minutes and seconds, with six digits of microseconds when the
// seconds are not whole: "0:00:05", "0:00:01.250000", "1:02:03.000001".
QString elapsedText(qint64 microseconds);

} // namespace documents
