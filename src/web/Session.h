#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace web {

// The browser session: a mapping of keys to values (texts, numbers, lists, maps) kept on the
// server, found through a random id in a signed cookie.
class Session {
public:
    const nlohmann::json &data() const { return m_data; }
    bool has(const std::string &key) const { return m_data.contains(key); }
    // The value as text ("" when missing or not a text; numbers in decimal).
    std::string text(const std::string &key) const;
    const nlohmann::json &value(const std::string &key) const;
    void set(const std::string &key, nlohmann::json value);
    void erase(const std::string &key);
    void clear();

    // One-shot messages with a category ("danger", "success", "info"), kept until a page shows them.
    void flash(const std::string &category, const std::string &message);
    nlohmann::json takeFlashes();

    bool modified() const { return m_modified; }
    // Nothing worth keeping: no key but an empty user name and an empty served-file list.
    bool blank() const;

private:
    friend class SessionStore;
    nlohmann::json m_data = nlohmann::json::object();
    std::string m_id;
    bool m_modified = false;
};

// Sessions of every browser, with the cookie signing. Cookie value: id "." signing time "." the
// HMAC-SHA256 of both under the session key, in hexadecimal. A cookie that is malformed, wrongly
// signed, signed more than an hour ago or names no stored session gives an empty session. Thread-safe.
class SessionStore {
public:
    static constexpr std::int64_t kLifetimeSeconds = 60 * 60;
    static constexpr std::size_t kMaxSessions = 20000;
    static constexpr const char *kCookieName = "session";

    explicit SessionStore(QByteArray key, std::function<std::int64_t()> now = {});

    Session load(const std::string &cookieValue) const;
    // Stores a changed session and returns the freshly signed cookie value; a blank session is
    // dropped and gives "".
    std::string save(Session &session);

    std::size_t size() const;
    // The signed cookie value of an id at a time (tests forge and age cookies with it).
    std::string sign(const std::string &id, std::int64_t time) const;

private:
    struct Entry {
        nlohmann::json data;
        std::int64_t signedAt = 0;
    };
    std::int64_t now() const;
    void makeRoom();

    QByteArray m_key;
    std::function<std::int64_t()> m_now;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
};

} // namespace web
