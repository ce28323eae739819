#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace web {

// Captchas travel with the browser in a signed cookie of their own, so that no store on the
// server holds them and no flood of other visitors can push one out before it is typed.
// Cookie value: nonce "." expiry "." answer seal "." signature, where the answer seal is the
// HMAC of nonce and upper-cased answer and the signature the HMAC of everything before it (the
// server tells its own cookies from made-up ones without knowing the answer). A captcha answers
// one attempt only, right or wrong: the nonces of redeemed captchas are kept until they expire.
// Thread-safe; the memory it keeps is bounded.
class CaptchaSeal {
public:
    static constexpr const char *kCookieName = "captcha";
    static constexpr std::int64_t kLifetimeSeconds = 10 * 60;
    static constexpr std::size_t kMaxRedeemed = 100000;

    CaptchaSeal(const QByteArray &sessionKey, std::function<std::int64_t()> now,
                std::size_t maxRedeemed = kMaxRedeemed);

    // The cookie value of a captcha with that answer.
    std::string seal(const QString &answer) const;
    // Whether typed (any case) answers the captcha of cookie; the captcha is used up either way.
    bool redeem(const std::string &cookie, const QString &typed);

private:
    std::string mac(const std::string &text) const;

    QByteArray m_key;
    std::function<std::int64_t()> m_now;
    std::size_t m_maxRedeemed;
    std::mutex m_mutex;
    std::unordered_set<std::string> m_redeemed;
    std::set<std::pair<std::int64_t, std::string>> m_byExpiry;
    // Captchas expiring at or before this time count as used: when the set is full, its soonest
    // expiring nonces give way and this moves past them, so that none of them can come back.
    std::int64_t m_floor = 0;
};

} // namespace web
