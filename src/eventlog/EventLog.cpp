/*
 * Turns an event into one AlarmInfo row with a single insert statement, run either directly on the
 * database helper or inside a caller's unit of work.
 */
#include "eventlog/EventLog.h"

#include "store/Clock.h"
#include "store/DBHelper.h"

namespace eventlog {

namespace {

const QString kInsert = QStringLiteral(
    "insert into AlarmInfo (ip,alarmname,description,jsrecord,level,confirmed,alarmtime) values (?,?,?,?,?,?,?)");

// The values must keep the order of kInsert's columns, where ip comes first although it is the
// last parameter here. The level is bound as text.
store::Params row(const QString &name, const QString &description, const QString &record, int level, const QString &ip)
{
    return {ip, name, description, record, QString::number(level), qint64(0), store::nowText()};
}

} // namespace

void write(const store::DBHelper &db, const QString &name, const QString &description, const QString &record, int level,
           const QString &ip)
{
    db.insert(kInsert, row(name, description, record, level, ip));
}

void write(store::Unit &unit, const QString &name, const QString &description, const QString &record, int level,
           const QString &ip)
{
    unit.exec(kInsert, row(name, description, record, level, ip));
}

QString userDescription(const QString &userName, const QString &suffix)
{
    return QStringLiteral("用户(") + userName + QStringLiteral(")") + suffix;
}

} // namespace eventlog
