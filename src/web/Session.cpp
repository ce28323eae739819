/*
 * Keeps browser sessions in server memory and gives the browser no more than a signed id. load
 * checks a cookie and copies the stored data into a Session; callers read and change that copy,
 * and save trims it, stores it and signs a new cookie, so a change that is not saved is lost. The
 * store keeps each entry in a map and its id in lists ordered by signing time: one for users, one
 * for anonymous sessions and one per address. One mutex guards them all, and map and lists have to
 * change together, because each entry holds iterators into the lists.
 */
#include "web/Session.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

namespace web {

namespace {

// value() returns a reference, so a missing key needs an object that outlives the call.
const nlohmann::json kNull;

bool allDigits(const std::string &text)
{
    // Any number of 18 digits fits into 64 bits, so std::stoll in load cannot go out of range.
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool allHex(const std::string &text)
{
    // Upper case fails, as toHex writes lower case. An empty text passes; load tests the length
    // first.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::string randomId()
{
    // Four 32-bit words are 16 bytes, hence the 32 hex digits load expects.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toStdString();
}

bool equalInConstantTime(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string Session::text(const std::string &key) const
{
    const auto it = m_data.find(key);
    if (it == m_data.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    if (it->is_number())
        return it->dump();
    return {};
}

const nlohmann::json &Session::value(const std::string &key) const
{
    const auto it = m_data.find(key);
    return it == m_data.end() ? kNull : *it;
}

void Session::set(const std::string &key, nlohmann::json value)
{
    // Setting a value that is already there changes nothing, so the signature is not renewed.
    const auto it = m_data.find(key);
    if (it != m_data.end() && *it == value)
        return;
    m_data[key] = std::move(value);
    m_modified = true;
}

void Session::erase(const std::string &key)
{
    if (m_data.erase(key))
        m_modified = true;
}

void Session::clear()
{
    if (!m_data.empty())
        m_modified = true;
    m_data = nlohmann::json::object();
}

void Session::flash(const std::string &category, const std::string &message)
{
    nlohmann::json &list = m_data["_flashes"];
    if (!list.is_array())
        list = nlohmann::json::array();
    std::string text = message;
    if (text.size() > kMaxFlashBytes) {
        // Cut before a character, never inside one.
        std::size_t end = kMaxFlashBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, and text[end] is the first byte
        // to go. If a three-byte character fills bytes 2046 to 2048, end steps back from 2048 to
        // 2046 and the whole character is dropped.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    const nlohmann::json entry = {{"category", category.substr(0, 16)}, {"message", std::move(text)}};
    // A repeated message moves to the end, where it is shown as the latest.
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    list.push_back(entry);
    if (list.size() > kMaxFlashes)
        list.erase(list.begin(), list.end() - std::ptrdiff_t(kMaxFlashes));
    m_modified = true;
}

nlohmann::json Session::takeFlashes()
{
    const auto it = m_data.find("_flashes");
    if (it == m_data.end())
        return nlohmann::json::array();
    nlohmann::json flashes = it->is_array() ? std::move(*it) : nlohmann::json::array();
    m_data.erase(it);
    m_modified = true;
    return flashes;
}

void Session::newToken()
{
    set(kTokenKey, randomId());
}

bool Session::tokenMatches(const std::string &sent) const
{
    // Two empty texts would compare equal, so a session without a token is refused before the
    // comparison.
    const std::string own = token();
    return !own.empty() && equalInConstantTime(own, sent);
}

void Session::renew()
{
    m_renew = true;
    m_modified = true;
}

void Session::bound()
{
    const auto flashes = m_data.find("_flashes");
    if (flashes != m_data.end() && flashes->is_array() && flashes->size() > kMaxFlashes)
        flashes->erase(flashes->begin(), flashes->end() - std::ptrdiff_t(kMaxFlashes));
    const auto served = m_data.find("lstfile");
    if (served == m_data.end() || !served->is_array())
        return;
    // The latest entries are those the page just shown links to.
    std::size_t keep = 0, bytes = 0;
    // Counts back from the newest entry. The break skips ++keep, so the entry that passes the byte
    // limit is not kept: with entries of 100000 bytes the third brings the sum to 300000, above
    // 262144, and two stay.
    for (auto it = served->rbegin(); it != served->rend() && keep < kMaxServedFiles; ++it, ++keep) {
        bytes += it->is_string() ? it->get_ref<const std::string &>().size() : it->dump().size();
        if (bytes > kMaxServedBytes)
            break;
    }
    if (keep < served->size())
        served->erase(served->begin(), served->end() - std::ptrdiff_t(keep));
}

bool Session::blank() const
{
    for (auto it = m_data.begin(); it != m_data.end(); ++it) {
        if (it.key() == "username" && it->is_string() && it->get<std::string>().empty())
            continue;
        if (it.key() == "lstfile" && it->is_array() && it->empty())
            continue;
        // Any other key, such as a waiting message or a token, makes the session worth storing.
        return false;
    }
    return true;
}

SessionStore::SessionStore(QByteArray key, std::function<std::int64_t()> now, SessionLimits limits)
    : m_key(std::move(key)), m_now(std::move(now)), m_limits(limits)
{
    // With a limit of 0, makeRoom would call front() on an empty list.
    m_limits.users = std::max<std::size_t>(1, m_limits.users);
    m_limits.anonymous = std::max<std::size_t>(1, m_limits.anonymous);
    m_limits.perAddress = std::max<std::size_t>(1, m_limits.perAddress);
}

std::int64_t SessionStore::now() const
{
    return m_now ? m_now() : QDateTime::currentSecsSinceEpoch();
}

std::string SessionStore::sign(const std::string &id, std::int64_t time) const
{
    const std::string payload = id + "." + std::to_string(time);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(payload), m_key, QCryptographicHash::Sha256);
    return payload + "." + mac.toHex().toStdString();
}

Session SessionStore::load(const std::string &cookieValue) const
{
    Session session;
    const std::size_t first = cookieValue.find('.');
    const std::size_t second = first == std::string::npos ? first : cookieValue.find('.', first + 1);
    if (second == std::string::npos || cookieValue.size() > 200)
        return session;
    const std::string id = cookieValue.substr(0, first);
    const std::string time = cookieValue.substr(first + 1, second - first - 1);
    if (id.size() != 32 || !allHex(id) || !allDigits(time))
        return session;
    const std::int64_t signedAt = std::stoll(time);
    // The whole cookie is rebuilt from the parsed parts and compared, so a time written with
    // leading zeros fails although its number is right.
    if (!equalInConstantTime(sign(id, signedAt), cookieValue))
        return session;
    const std::int64_t age = now() - signedAt;
    // A signing time up to 60 seconds ahead of this clock is still accepted.
    if (age > kLifetimeSeconds || age < -60)
        return session;
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    // An expired entry is refused but not removed here; it counts towards the limits until it is
    // dropped.
    if (it == m_sessions.end() || now() - it->second.signedAt > kLifetimeSeconds)
        return session;
    session.m_id = id;
    session.m_data = it->second.data;
    return session;
}

std::string SessionStore::save(Session &session, const std::string &address)
{
    session.bound();
    std::lock_guard lock(m_mutex);
    if (session.m_renew) {
        if (!session.m_id.empty())
            drop(session.m_id);
        session.m_id.clear();
        session.m_renew = false;
    }
    if (session.blank()) {
        if (!session.m_id.empty())
            drop(session.m_id);
        session.m_id.clear();
        return {};
    }
    const auto name = session.m_data.find("username");
    const bool user = name != session.m_data.end() && name->is_string() && !name->get<std::string>().empty();
    const std::string owner = user ? std::string() : address.substr(0, 64);
    auto it = session.m_id.empty() ? m_sessions.end() : m_sessions.find(session.m_id);
    // Unlinked before user and address change: a login moves the session from the anonymous lists
    // to the users, and unlink needs the old values to find its places. If the entry was dropped
    // since load, the session keeps its id and is stored anew.
    if (it != m_sessions.end())
        unlink(it->second);
    else if (session.m_id.empty())
        session.m_id = randomId();
    // The session itself is out of the orders, so it is never the one that gives way.
    makeRoom(user, owner);
    Entry &entry = m_sessions[session.m_id];
    const std::int64_t time = now();
    entry.data = session.m_data;
    entry.signedAt = time;
    entry.user = user;
    entry.address = owner;
    // link chooses the lists by user and address, so it comes after both are set.
    link(session.m_id, entry);
    session.m_modified = false;
    return sign(session.m_id, time);
}

void SessionStore::unlink(Entry &entry)
{
    if (entry.user) {
        m_users.erase(entry.place);
        return;
    }
    m_anonymous.erase(entry.place);
    // Relies on link having added the id under this address, so an entry must be linked when it
    // gets here. Emptied address lists are removed, or the map would grow with each address seen.
    const auto own = m_byAddress.find(entry.address);
    own->second.erase(entry.addressPlace);
    if (own->second.empty())
        m_byAddress.erase(own);
}

void SessionStore::link(const std::string &id, Entry &entry)
{
    Order &order = entry.user ? m_users : m_anonymous;
    entry.place = order.insert(order.end(), id);
    if (!entry.user) {
        Order &own = m_byAddress[entry.address];
        entry.addressPlace = own.insert(own.end(), id);
    }
}

// Like the other helpers around it, this expects the caller to hold m_mutex and must not lock it
// again, as std::mutex is not recursive.
void SessionStore::drop(const std::string &id)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    unlink(it->second);
    m_sessions.erase(it);
}

void SessionStore::makeRoom(bool user, const std::string &address)
{
    if (!user) {
        const auto own = m_byAddress.find(address);
        // Done before the overall limit, because dropping the address's own oldest session also
        // shortens the anonymous list and may spare another visitor's.
        if (own != m_byAddress.end() && own->second.size() >= m_limits.perAddress) {
            // Copied: dropping the last one of an address removes its order.
            const std::string oldest = own->second.front();
            drop(oldest);
        }
    }
    Order &order = user ? m_users : m_anonymous;
    const std::size_t limit = user ? m_limits.users : m_limits.anonymous;
    // Stops one below the limit, leaving room for the link that follows in save: with limit 3 and
    // 3 ids, one is dropped and the new one makes 3 again.
    while (order.size() >= limit) {
        const std::string oldest = order.front();
        drop(oldest);
    }
}

std::size_t SessionStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

std::size_t SessionStore::userCount() const
{
    std::lock_guard lock(m_mutex);
    return m_users.size();
}

std::size_t SessionStore::anonymousCount() const
{
    std::lock_guard lock(m_mutex);
    return m_anonymous.size();
}

} // namespace web
