#include "search/MyTableView.h"

#include <QItemSelectionModel>
#include <QMap>

namespace search {

MyTableView::MyTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("QTableView { selection-background-color: #0078d7; }"));
}

QString MyTableView::selectedText() const
{
    if (!selectionModel() || !model())
        return {};
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return {};
    // Rows and columns in grid order, whatever order the selection was made in.
    QMap<int, QMap<int, QString>> cells;
    for (const QModelIndex &index : indexes)
        cells[index.row()][index.column()] = index.data(Qt::DisplayRole).toString();
    QStringList lines;
    for (auto row = cells.cbegin(); row != cells.cend(); ++row)
        lines << QStringList(row.value().values()).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

} // namespace search
