/*
 * Turns a configured list into address ranges and tests peers against them. parse() reads each
 * entry with entryRange(), keeps those that closed() finds wholly inside the closed space, and
 * hands back the others; allows() then searches the kept ranges. Entries and peers both pass
 * through plain(), so mapped and ordinary IPv4 forms match each other.
 */
#include "web/ClientRanges.h"

#include <QRegularExpression>

#include <algorithm>

namespace web {

namespace {

using Range = QPair<QHostAddress, int>;

// IPv4 addresses written into IPv6 ("::ffff:10.1.2.3") are taken as IPv4.
QHostAddress plain(const QHostAddress &address, int *prefix = nullptr)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // The conversion succeeds for ordinary IPv4 too; the protocol test keeps such a prefix from
    // losing 96.
    if (!mapped || address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    if (prefix)
        *prefix = std::max(0, *prefix - 96);
    return QHostAddress(v4);
}

// Space that no host of the internet can have: what an entry must lie in.
const QList<Range> &closedSpace()
{
    static const QList<Range> space = [] {
        QList<Range> list;
        for (const char *range : {"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10",
                                  "169.254.0.0/16", "::1/128", "fc00::/7", "fe80::/10"})
            list << QHostAddress::parseSubnet(QString::fromLatin1(range));
        return list;
    }();
    return space;
}

bool closed(const Range &range)
{
    for (const Range &space : closedSpace()) {
        if (range.first.protocol() == space.first.protocol() && range.second >= space.second &&
            range.first.isInSubnet(space))
            return true;
    }
    return false;
}

// One entry: an address (a range of one) or address/prefix; an invalid range when it is neither.
Range entryRange(const QString &entry)
{
    if (entry.contains(QLatin1Char('%')))
        return {QHostAddress(), -1};
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    QHostAddress address;
    int prefix = -1;
    if (slash < 0) {
        if (!address.setAddress(entry))
            return {QHostAddress(), -1};
        prefix = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    } else {
        // Only a prefix length after the slash, not a net mask.
        const QString length = entry.mid(slash + 1);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        if (!digits.match(length).hasMatch() || !address.setAddress(entry.left(slash)))
            return {QHostAddress(), -1};
        prefix = length.toInt();
        const int widest = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        if (prefix > widest)
            return {QHostAddress(), -1};
    }
    // Done after the width check, because the prefix was written for the original address family.
    address = plain(address, &prefix);
    return {address, prefix};
}

} // namespace

ClientRanges ClientRanges::parse(const QString &text, QStringList *refused)
{
    ClientRanges ranges;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        // Only the word is skipped; other entries of the same list still count.
        if (entry.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0)
            continue;
        const Range range = entryRange(entry);
        // The prefix -1 of an unreadable entry is caught first, so closed() gets only real
        // addresses.
        if (range.second < 0 || !closed(range)) {
            if (refused)
                *refused << entry;
            continue;
        }
        ranges.m_ranges << range;
    }
    return ranges;
}

// Text that is no address, or carries a scope id, is not admitted; neither is anyone when the list
// is empty.
bool ClientRanges::allows(const QString &address) const
{
    QHostAddress peer;
    if (address.contains(QLatin1Char('%')) || !peer.setAddress(address))
        return false;
    peer = plain(peer);
    for (const Range &range : m_ranges) {
        if (peer.protocol() == range.first.protocol() && peer.isInSubnet(range))
            return true;
    }
    return false;
}

} // namespace web
