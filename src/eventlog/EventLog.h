#pragma once

#include <QString>

namespace store {
class DBHelper;
class Unit;
} // namespace store

namespace eventlog {

// Address written for every event of the desktop.
inline const QString kDesktopIp = QStringLiteral("127.0.0.1");

// Writes one AlarmInfo row (unconfirmed, stamped with the local time). Never fails visibly:
// a row that cannot be written is dropped and the operation it records stands.
void write(const store::DBHelper &db, const QString &name, const QString &description, const QString &record, int level,
           const QString &ip = kDesktopIp);

// The same row written inside a unit of work, so that it is kept exactly when the work is.
void write(store::Unit &unit, const QString &name, const QString &description, const QString &record, int level,
           const QString &ip = kDesktopIp);

// "用户(" + name + ")" followed by an optional suffix, the usual description of a desktop event.
QString userDescription(const QString &userName, const QString &suffix = QString());

} // namespace eventlog
