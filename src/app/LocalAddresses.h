#pragma once

#include <QStringList>

namespace app {

// "http://" + address + ":" + port for every IPv4 address of the local host name, in the order
// the name service returns them.
QStringList localWebAddresses(const QString &port);

} // namespace app
