/*
 * Puts query results into the grid and hands back the ids of the rows, so that a row's button can
 * later be matched to a person by position. Packed person lists and plain select results are each
 * turned into a result model and then take the same path. The filter lists are refilled here too,
 * keeping the user's choice.
 */
#include "people/PersonGrid.h"

#include "search/MyTableView.h"
#include "search/ResultModel.h"

#include <QComboBox>

#include <optional>

namespace people {

namespace {

QList<qint64> show(search::MyTableView *grid, search::ResultModel *model)
{
    model->insertSelectColumn();
    QList<qint64> ids;
    // Looked up after the select column went in, so that the index fits the model as it now
    // stands. Without an "id" column it is -1: the loop is skipped and the grid is still filled,
    // but no ids come back.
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
    // Element 0 holds the names, so four elements give three rows. An empty result gives no
    // headers and no rows.
    return show(grid, new search::ResultModel(headers, rows.mid(1)));
}

void clearGrid(search::MyTableView *grid)
{
    grid->setResultModel(nullptr);
}

void fillChoices(QComboBox *list, const QString &first, const QStringList &values)
{
    // The chosen entry by its text; the first entry stands for "no choice".
    const std::optional<QString> chosen =
        list->currentIndex() > 0 ? std::optional<QString>(list->currentText()) : std::nullopt;
    list->clear();
    if (values.isEmpty())
        return;
    list->addItem(first);
    list->addItems(values);
    if (chosen) {
        // Entries sit one place after their value because of the first entry: the value at index 1
        // is entry 2. A value no longer present falls back to entry 0.
        const int index = int(values.indexOf(*chosen));
        list->setCurrentIndex(index >= 0 ? index + 1 : 0);
    }
}

} // namespace people
