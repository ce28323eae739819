/*
 * Turns the addresses found for this machine's host name into web addresses without duplicates.
 */
#include "app/LocalAddresses.h"

#include <QHostAddress>
#include <QHostInfo>

namespace app {

QStringList localWebAddresses(const QString &port)
{
    QStringList addresses;
    // Blocks until the lookup ends; a failed lookup has no addresses and gives an empty list.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = QStringLiteral("http://") + address.toString() + QLatin1Char(':') + port;
        if (!addresses.contains(text))
            addresses << text;
    }
    return addresses;
}

} // namespace app
