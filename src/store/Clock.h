#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace store {

// The one source of "now" for everything that stores or compares times; tests may pin it.
class Clock {
public:
    static QDateTime now();
    // Replaces the time source; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};

// Local time as stored in every table: "%Y-%m-%d %H:%M:%S".
QString timeText(const QDateTime &time);
inline QString nowText()
{
    return timeText(Clock::now());
}

} // namespace store
