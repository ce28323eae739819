#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace web {

// 32 hex digits from the system's random source: session ids, form tokens, captcha nonces.
std::string randomId();
// Whether a and b are equal, taking as long for every b of a's length, so that the time of a
// refusal does not tell how much of a guessed signature was right.
bool equalInConstantTime(const std::string &a, const std::string &b);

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
    // Only the latest few are kept and a message already waiting is not added twice, so that a
    // client that never looks at a page cannot pile them up.
    static constexpr std::size_t kMaxFlashes = 5;
    // Bytes of one message (some quote what a form sent); a longer one is cut.
    static constexpr std::size_t kMaxFlashBytes = 2048;
    void flash(const std::string &category, const std::string &message);
    nlohmann::json takeFlashes();

    // The form token of a logged-in session: pages put it into their forms and return links, and
    // a change is made only when the request brings it back, so that a page of another site
    // cannot act in this session's name. Made anew at every login; "" until then.
    static constexpr const char *kTokenKey = "_token";
    std::string token() const { return text(kTokenKey); }
    void newToken();
    // Whether sent is this session's token (compared in constant time; never true without one).
    bool tokenMatches(const std::string &sent) const;

    // The next save stores the session under a new id and forgets the old one: a cookie handed
    // out before a login or logout (on a shared computer, say) opens nothing afterwards.
    void renew();

    // The served-file list ("lstfile") keeps its latest entries within these bounds.
    static constexpr std::size_t kMaxServedFiles = 5000;
    static constexpr std::size_t kMaxServedBytes = 256 * 1024;

    bool modified() const { return m_modified; }
    // Nothing worth keeping: no key but an empty user name and an empty served-file list.
    bool blank() const;

private:
    friend class SessionStore;
    // Cuts what clients can make grow down to its bounds.
    void bound();
    nlohmann::json m_data = nlohmann::json::object();
    std::string m_id;
    bool m_modified = false;
    bool m_renew = false;
};

// How many sessions the store keeps. Sessions with a user name and anonymous ones (a message) are
// kept apart: when a part is full its session signed longest ago gives way, so that visitors who
// never log in, however many, cannot push out a user's session. An address keeps at most
// perAddress anonymous sessions, its own oldest giving way, so one busy client cannot push out the
// messages of the others either. (Captchas are in no session: see CaptchaSeal.)
struct SessionLimits {
    std::size_t users = 20000;
    std::size_t anonymous = 10000;
    std::size_t perAddress = 1000;
};

// Sessions of every browser, with the cookie signing. Cookie value: id "." signing time "." the
// HMAC-SHA256 of both under the session key, in hexadecimal. A cookie that is malformed, wrongly
// signed, signed more than an hour ago or names no stored session gives an empty session. Thread-safe.
class SessionStore {
public:
    static constexpr std::int64_t kLifetimeSeconds = 60 * 60;
    static constexpr const char *kCookieName = "session";

    explicit SessionStore(QByteArray key, std::function<std::int64_t()> now = {}, SessionLimits limits = {});

    Session load(const std::string &cookieValue) const;
    // Stores a changed session of a client at address and returns the freshly signed cookie
    // value; a blank session is dropped and gives "". A session to renew gets a new id, and its
    // old id is dropped.
    std::string save(Session &session, const std::string &address = {});

    std::size_t size() const;
    // Sessions kept with a user name, and without one.
    std::size_t userCount() const;
    std::size_t anonymousCount() const;
    // The signed cookie value of an id at a time (tests forge and age cookies with it).
    std::string sign(const std::string &id, std::int64_t time) const;

private:
    using Order = std::list<std::string>; // ids, signed longest ago first
    struct Entry {
        nlohmann::json data;
        std::int64_t signedAt = 0;
        bool user = false;
        std::string address; // of an anonymous session
        Order::iterator place, addressPlace;
    };
    std::int64_t now() const;
    // Takes an entry out of the orders (it stays in the map) / puts it at their ends.
    void unlink(Entry &entry);
    void link(const std::string &id, Entry &entry);
    void drop(const std::string &id);
    void makeRoom(bool user, const std::string &address);

    QByteArray m_key;
    std::function<std::int64_t()> m_now;
    SessionLimits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
    Order m_users, m_anonymous;
    std::unordered_map<std::string, Order> m_byAddress;
};

} // namespace web
