#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace web {

// Slows down password guessing: once a user name from one client address, or a client address
// whatever the names, has 10 failed logins within 10 minutes, each further attempt for it must
// wait 30 seconds after the last failure. A name is never counted on its own: failures from one
// place never keep its owner out from another. Password checks without a captcha (the data
// interface) count against the caller's address alone. Thread-safe; the memory it keeps is bounded.
class LoginThrottle {
public:
    static constexpr int kFailures = 10;
    static constexpr std::int64_t kWindowSeconds = 10 * 60;
    static constexpr std::int64_t kWaitSeconds = 30;
    static constexpr std::size_t kMaxKeys = 50000;

    explicit LoginThrottle(std::function<std::int64_t()> now);

    bool blocked(const std::string &name, const std::string &address) const;
    void failed(const std::string &name, const std::string &address);
    // A password check that solved no captcha.
    bool addressBlocked(const std::string &address) const;
    void failedFromAddress(const std::string &address);
    // A successful login forgets the failures of that name from that address.
    void succeeded(const std::string &name, const std::string &address);

private:
    struct Record {
        std::array<std::int64_t, kFailures> times{}; // ring of the latest failures
        int next = 0;
        int count = 0;
        std::int64_t last() const { return times[(next + kFailures - 1) % kFailures]; }
    };
    bool blockedKey(const std::string &key, std::int64_t now) const;
    void note(const std::string &key, std::int64_t now);

    std::function<std::int64_t()> m_now;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Record> m_records;
};

} // namespace web
