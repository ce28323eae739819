/*
 * Issues captcha answers as signed cookie text and redeems each cookie once. seal() keeps nothing;
 * redeem() checks form, signature and expiry, then marks the nonce as used under the mutex, and
 * compares the answer last. Both rely on mac() with the same derived key, so a cookie can be
 * redeemed only under the session key it was sealed with.
 */
#include "web/CaptchaSeal.h"
#include "web/Session.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace web {

namespace {

bool hexOfSize(const std::string &text, std::size_t size)
{
    return text.size() == size && std::all_of(text.begin(), text.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

// At least one nonce is kept: with a limit of 0 each redemption would push out its own nonce and
// raise m_floor to its expiry.
CaptchaSeal::CaptchaSeal(const QByteArray &sessionKey, std::function<std::int64_t()> now, std::size_t maxRedeemed)
    // A key of its own: a captcha cookie can never pass for a session cookie or the other way.
    : m_key(QMessageAuthenticationCode::hash("captcha", sessionKey, QCryptographicHash::Sha256)), m_now(std::move(now)),
      m_maxRedeemed(std::max<std::size_t>(1, maxRedeemed))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentSecsSinceEpoch(); };
}

std::string CaptchaSeal::mac(const std::string &text) const
{
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(text), m_key, QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string CaptchaSeal::seal(const QString &answer) const
{
    const std::string nonce = randomId();
    const std::string head = nonce + "." + std::to_string(m_now() + kLifetimeSeconds) + "." +
                             mac(nonce + "|" + answer.toUpper().toStdString());
    return head + "." + mac(head);
}

bool CaptchaSeal::redeem(const std::string &cookie, const QString &typed)
{
    if (cookie.size() > 300)
        return false;
    const std::size_t first = cookie.find('.');
    // A missing dot carries npos forward, so the one test of third covers all three.
    const std::size_t second = first == std::string::npos ? first : cookie.find('.', first + 1);
    const std::size_t third = second == std::string::npos ? second : cookie.find('.', second + 1);
    if (third == std::string::npos)
        return false;
    const std::string nonce = cookie.substr(0, first);
    const std::string expiry = cookie.substr(first + 1, second - first - 1);
    const std::string answerSeal = cookie.substr(second + 1, third - second - 1);
    // Eighteen digits fit a 64-bit integer, so stoll below cannot overflow. The signature comes
    // last, sparing malformed cookies the hash.
    if (!hexOfSize(nonce, 32) || expiry.empty() || expiry.size() > 18 ||
        !std::all_of(expiry.begin(), expiry.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !equalInConstantTime(mac(cookie.substr(0, third)), cookie.substr(third + 1)))
        return false;
    const std::int64_t expires = std::stoll(expiry);
    const std::int64_t now = m_now();
    if (expires < now)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // Strictly earlier, matching the expiry test above: a captcha expiring right now can still
        // be redeemed, so its nonce must stay.
        while (!m_byExpiry.empty() && m_byExpiry.begin()->first < now) {
            m_redeemed.erase(m_byExpiry.begin()->second);
            m_byExpiry.erase(m_byExpiry.begin());
        }
        // Looking up and inserting are one step under the lock, so of two simultaneous attempts
        // one fails.
        if (expires <= m_floor || !m_redeemed.insert(nonce).second)
            return false;
        m_byExpiry.emplace(expires, nonce);
        // With a limit of 2 and expiries 10, 20 and 30, the nonce of 10 goes and m_floor becomes
        // 10.
        while (m_byExpiry.size() > m_maxRedeemed) {
            m_floor = std::max(m_floor, m_byExpiry.begin()->first);
            m_redeemed.erase(m_byExpiry.begin()->second);
            m_byExpiry.erase(m_byExpiry.begin());
        }
    }
    return !typed.isEmpty() && equalInConstantTime(mac(nonce + "|" + typed.toUpper().toStdString()), answerSeal);
}

} // namespace web
