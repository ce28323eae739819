#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace web {

// The clients admitted to the data interface: addresses and ranges ("192.168.1.20",
// "10.0.0.0/8", "fd00::/8") taken from a list separated by commas, semicolons or blanks. Only
// addresses that cannot come from the internet are admitted: an entry is accepted only when all
// of it lies in loopback, the private IPv4 ranges, the shared range 100.64.0.0/10, link-local or
// IPv6 unique-local space; a public address or a range that reaches one is refused, so that a
// port opened on the office's router never opens the data interface to the world.
class ClientRanges {
public:
    // The accepted entries of text; the refused ones (not an address or range, or not wholly
    // private) are added to refused. "none" admits nobody without being refused.
    static ClientRanges parse(const QString &text, QStringList *refused = nullptr);

    // Whether a peer address (IPv4, IPv6, or IPv4 mapped into IPv6) lies in one of the ranges.
    bool allows(const QString &address) const;
    bool empty() const { return m_ranges.isEmpty(); }

private:
    QList<QPair<QHostAddress, int>> m_ranges;
};

} // namespace web
