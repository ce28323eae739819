/*
 * Counts failed logins in one map under two kinds of key, an address with a name and an address
 * alone, and tells callers whether a key must wait. Nothing here delays or refuses by itself: the
 * caller asks first, checks the password, then reports the outcome. One mutex guards the map, and
 * the private helpers expect it to be held.
 */
#include "web/LoginThrottle.h"

namespace web {

namespace {
// Keys are kept short, so that long names sent on purpose cannot fill the memory.
std::string pairKey(const std::string &name, const std::string &address)
{
    // Names that agree in their first 128 bytes share a record.
    return "p:" + address.substr(0, 64) + '\n' + name.substr(0, 128);
}
std::string addressKey(const std::string &address)
{
    return "a:" + address.substr(0, 64);
}
} // namespace

LoginThrottle::LoginThrottle(std::function<std::int64_t()> now) : m_now(std::move(now)) {}

bool LoginThrottle::blockedKey(const std::string &key, std::int64_t now) const
{
    const auto it = m_records.find(key);
    if (it == m_records.end() || it->second.count < kFailures)
        return false;
    const Record &record = it->second;
    // The oldest of the last ten failures lies in the ring's next slot.
    const std::int64_t oldest = record.times[record.next];
    // With failures at 0, 10, ... 90 seconds, an attempt at 100 is blocked (10 < 30) and one at
    // 120 passes; failing then blocks until 150.
    return now - oldest <= kWindowSeconds && now - record.last() < kWaitSeconds;
}

bool LoginThrottle::blocked(const std::string &name, const std::string &address) const
{
    const std::int64_t now = m_now();
    std::lock_guard lock(m_mutex);
    return blockedKey(pairKey(name, address), now) || blockedKey(addressKey(address), now);
}

void LoginThrottle::note(const std::string &key, std::int64_t now)
{
    if (m_records.size() >= kMaxKeys && !m_records.count(key)) {
        for (auto it = m_records.begin(); it != m_records.end();) {
            if (now - it->second.last() > kWindowSeconds)
                it = m_records.erase(it);
            else
                ++it;
        }
        // If no record had expired, an arbitrary one goes, losing its count, so the map stays
        // within kMaxKeys.
        if (m_records.size() >= kMaxKeys)
            m_records.erase(m_records.begin());
    }
    Record &record = m_records[key];
    record.times[record.next] = now;
    record.next = (record.next + 1) % kFailures;
    if (record.count < kFailures)
        ++record.count;
}

void LoginThrottle::failed(const std::string &name, const std::string &address)
{
    const std::int64_t now = m_now();
    std::lock_guard lock(m_mutex);
    note(pairKey(name, address), now);
    note(addressKey(address), now);
}

bool LoginThrottle::addressBlocked(const std::string &address) const
{
    const std::int64_t now = m_now();
    std::lock_guard lock(m_mutex);
    return blockedKey(addressKey(address), now);
}

void LoginThrottle::failedFromAddress(const std::string &address)
{
    const std::int64_t now = m_now();
    std::lock_guard lock(m_mutex);
    note(addressKey(address), now);
}

void LoginThrottle::succeeded(const std::string &name, const std::string &address)
{
    std::lock_guard lock(m_mutex);
    // The address's own record stays, so one good login does not reset its count.
    m_records.erase(pairKey(name, address));
}

} // namespace web
