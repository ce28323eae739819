/*
 * Decides whether a Host header names this machine. The constructor gathers names and interface
 * addresses; allowed() reduces the header with hostPart(), tries the names, then loopback, then
 * the addresses, which it may read again. Names stay fixed after construction, while the address
 * list and its reading time change under the mutex.
 */
#include "web/HostNames.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace web {

namespace {

// Limits how often requests with unknown addresses can cause the interfaces to be read.
constexpr std::chrono::seconds kRereadAfter{5};

// Interface addresses may carry a scope id that a header lacks, which would make equal addresses
// differ.
QHostAddress plain(QHostAddress address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    address.setScopeId(QString());
    return address;
}

} // namespace

HostNames::HostNames(const QString &configured)
{
    // The machine's own name is answered too: desks reach the server by it, and no other site
    // decides what it resolves to in the office.
    QStringList names = configured.split(QLatin1Char(','), Qt::SkipEmptyParts);
    names << QHostInfo::localHostName();
    for (const QString &entry : names) {
        // Entries get the same reduction as headers, so " Server:8080" is stored as "server" and
        // matches.
        const QString name = hostPart(entry.trimmed().toStdString());
        if (!name.isEmpty() && !m_names.contains(name))
            m_names << name;
    }
    m_addresses = QNetworkInterface::allAddresses();
    m_readAt = std::chrono::steady_clock::now();
}

// Returns the lower-case host without port or brackets, "[::1]:8080" giving "::1"; an empty result
// means unusable.
QString HostNames::hostPart(const std::string &hostHeader)
{
    QString host = QString::fromStdString(hostHeader).trimmed().toLower();
    if (host.size() > 255)
        return {};
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return {};
        port = rest.mid(1);
        host = host.mid(1, close - 1);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return {};
    } else {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            port = host.mid(colon + 1);
            host = host.left(colon);
            // A second colon means IPv6 without brackets, where address and port cannot be told
            // apart.
            if (port.contains(QLatin1Char(':')))
                return {};
        }
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
    }
    for (const QChar c : port)
        if (!c.isDigit())
            return {};
    return host;
}

// Needs m_mutex held and an address already passed through plain().
bool HostNames::ownAddress(const QHostAddress &address) const
{
    for (const QHostAddress &own : m_addresses)
        if (plain(own) == address)
            return true;
    return false;
}

bool HostNames::allowed(const std::string &hostHeader)
{
    // Must precede hostPart(), whose empty result means refusal.
    if (hostHeader.empty())
        return true;
    const QString host = hostPart(hostHeader);
    if (host.isEmpty())
        return false;
    if (host == QLatin1String("localhost") || m_names.contains(host))
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    address = plain(address);
    // The whole loopback range is this machine, whichever of its addresses the server listens on.
    if (address.isLoopback())
        return true;
    std::lock_guard lock(m_mutex);
    if (ownAddress(address))
        return true;
    const auto now = std::chrono::steady_clock::now();
    // An address gained since the last reading is refused until five seconds have passed: at 3
    // seconds no, at 5 the list is read again.
    if (now - m_readAt < kRereadAfter)
        return false;
    m_addresses = QNetworkInterface::allAddresses();
    m_readAt = now;
    return ownAddress(address);
}

} // namespace web
