#pragma once

#include "store/DBHelper.h"

#include <QString>

namespace testing {

// Makes the database refuse the rows of one table that meet a condition, as any engine failure
// of a write would: a trigger on either engine, named refuse (one at a time). event is INSERT or
// UPDATE; condition is written on NEW, e.g. "NEW.id = 5".
inline bool refuseRows(const store::DBHelper &db, const QString &table, const QString &event, const QString &condition)
{
    if (!db.onServer())
        return db.creatTable(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 WHEN %3 "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                 .arg(event, table, condition)) != 0;
    return db.creatTable(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_rows() RETURNS trigger LANGUAGE plpgsql "
                                        "AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$")) != 0 &&
           db.creatTable(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 FOR EACH ROW WHEN (%3) "
                                        "EXECUTE FUNCTION refuse_rows()")
                             .arg(event, table, condition)) != 0;
}

// Takes the refusal away again.
inline bool acceptRows(const store::DBHelper &db, const QString &table)
{
    return db.creatTable(db.onServer() ? QStringLiteral("DROP TRIGGER refuse ON %1").arg(table)
                                       : QStringLiteral("DROP TRIGGER refuse")) != 0;
}

} // namespace testing
