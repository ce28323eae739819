#pragma once

#include "people/PeopleStore.h"

class QComboBox;

namespace search {
class MyTableView;
}

namespace people {

// Shows a person list by the grid display rule with a "选择" button before every row and
// returns the ids of the rows listed, in grid order (taken before anything can be edited).
QList<qint64> showPersonList(search::MyTableView *grid, PersonList list);
// Rows of a select result (element 0 the names) shown the same way; ids from the "id" column.
QList<qint64> showRows(search::MyTableView *grid, const store::Rows &rows);
// Empties the grid.
void clearGrid(search::MyTableView *grid);

// Fills a filter list: the first entry, then the values (nothing at all when there are none).
// The entry chosen before stays chosen while the list still has it.
void fillChoices(QComboBox *list, const QString &first, const QStringList &values);

} // namespace people
