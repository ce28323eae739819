#pragma once

#include "store/DBHelper.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace testing {

// Each row a query of the work folder's database returns (after the row of names), its values as
// text joined by separator.
inline QStringList rowTexts(const QString &sql, QChar separator = QLatin1Char('/'))
{
    QStringList list;
    const store::Rows rows = store::DBHelper().select(sql);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        QStringList cells;
        for (const QVariant &value : rows.at(i))
            cells << value.toString();
        list << cells.join(separator);
    }
    return list;
}

// The event rows written so far, oldest first, as "alarmname/description/jsrecord/level".
inline QStringList eventRecords()
{
    return rowTexts(QStringLiteral("select alarmname, description, jsrecord, level from AlarmInfo order by almid"));
}

} // namespace testing
