/*
 * Supplies the current time through one replaceable function, kept in a function-local static that
 * starts empty, which means the system clock, and formats times as text.
 */
#include "store/Clock.h"

namespace store {

namespace {
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> current;
    return current;
}
} // namespace

QDateTime Clock::now()
{
    const auto &current = source();
    return current ? current() : QDateTime::currentDateTime();
}

void Clock::setSource(std::function<QDateTime()> newSource)
{
    source() = std::move(newSource);
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace store
