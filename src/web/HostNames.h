#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <string>

namespace web {

// The names a browser may reach this service under: the machine's own addresses and name,
// localhost and the names of the setting web/host_names. A page of another site whose name was made to resolve
// to this machine (DNS rebinding) still names its own site in the Host header, and is refused.
// The machine's addresses are read at start and read again (at most every few seconds) when an
// unknown address arrives, so that an address the network handed out later is taken. Thread-safe.
class HostNames {
public:
    explicit HostNames(const QString &configured);

    // Whether the Host header value (port ignored, IPv6 in brackets) names this service; a
    // request without one (HTTP/1.0 programs) is let through: a browser always sends it.
    bool allowed(const std::string &hostHeader);

    // The host part of a Host header value, lower case, without port, brackets and final dot;
    // "" when it is malformed.
    static QString hostPart(const std::string &hostHeader);

private:
    bool ownAddress(const QHostAddress &address) const;

    QStringList m_names;
    mutable std::mutex m_mutex;
    QList<QHostAddress> m_addresses;
    std::chrono::steady_clock::time_point m_readAt;
};

} // namespace web
