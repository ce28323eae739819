#pragma once

#include "store/DBHelper.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace store {

// An index the program wants: on these columns of the table, in this order, created under name.
struct IndexWanted {
    QString name;
    QString table;
    QStringList columns;
};

// The wanted indexes the database lacks. A wanted index is there when the table has any index,
// whatever its name, whose leading columns are the wanted ones: a column is never indexed twice
// because two parts of the program name their index differently. Reads only (no write lock).
Checked<QList<IndexWanted>> missingIndexes(const DBHelper &db, const QList<IndexWanted> &wanted);

// Creates the missing wanted indexes in one unit, and drops an index of a wanted name that only
// repeats another index of the same table. Nothing is written (no write lock is asked for) when
// every wanted index is there and none is repeated.
Status ensureIndexes(const DBHelper &db, const QList<IndexWanted> &wanted);
// The same inside a unit that is already open.
Status ensureIndexes(Unit &unit, const QList<IndexWanted> &wanted);

} // namespace store
