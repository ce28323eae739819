#include "people/PersonGrid.h"

#include "search/MyTableView.h"
#include "search/ResultModel.h"

namespace people {

namespace {

QList<qint64> show(search::MyTableView *grid, search::ResultModel *model)
{
    model->insertLeadingColumns(false);
    QList<qint64> ids;
    const int idColumn = int(model->headers().indexOf(QStringLiteral("id")));
    const int rows = model->rowCount();
    ids.reserve(rows);
    for (int r = 0; idColumn >= 0 && r < rows; ++r)
        ids.append(model->value(r, idColumn).toLongLong());
    grid->setResultModel(model);
    return ids;
}

} // namespace

QList<qint64> showPersonList(search::MyTableView *grid, PersonList list)
{
    return show(grid, search::ResultModel::fromPacked(std::move(list.headers), std::move(list.rows)));
}

QList<qint64> showRows(search::MyTableView *grid, const store::Rows &rows)
{
    QStringList headers;
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            headers << name.toString();
    }
    return show(grid, new search::ResultModel(headers, rows.mid(1)));
}

void clearGrid(search::MyTableView *grid)
{
    grid->setResultModel(nullptr);
}

} // namespace people
