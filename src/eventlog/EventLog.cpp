#include "eventlog/EventLog.h"

#include "platform/Clock.h"
#include "store/DBHelper.h"

namespace eventlog {

void write(const store::DBHelper &db, const QString &name, const QString &description, const QString &record, int level,
           const QString &ip)
{
    db.insert(QStringLiteral("insert into AlarmInfo (ip,alarmname,description,jsrecord,level,confirmed,alarmtime) "
                             "values (?,?,?,?,?,?,?)"),
              {ip, name, description, record, QString::number(level), qint64(0), platform::nowText()});
}

QString userDescription(const QString &userName, const QString &suffix)
{
    return QStringLiteral("用户(") + userName + QStringLiteral(")") + suffix;
}

} // namespace eventlog
