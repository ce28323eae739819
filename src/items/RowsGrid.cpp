/*
 * Shows lists of values in a table view through a small editable model that owns copies of its
 * headers and rows. Each fill builds a new model, hands it to the view and retires the previous
 * one, and clearing is a fill with nothing. Text rows are first converted to variants so that both
 * kinds take the same path. What the user types changes the model's copy and is lost with the next
 * fill.
 */
#include "items/RowsGrid.h"

#include "records/SettingsLoad.h"

#include <QHeaderView>
#include <QTableView>

namespace items {

RowsModel::RowsModel(QStringList headers, QList<QVariantList> rows, QObject *parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_rows(std::move(rows))
{
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

// The null test comes first, so a null blob shows as empty and not as "有". The "None" and "NaN"
// test runs on the converted text and therefore also catches values that only become these words
// by conversion.
QString RowsModel::displayText(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("有");
    const QString text = records::valueText(value);
    if (text == QLatin1String("None") || text == QLatin1String("NaN"))
        return {};
    return text;
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The editor starts with the same text the cell shows. A row shorter than the headers yields
    // an invalid value for the lacking cells, which displays as empty.
    return displayText(m_rows.at(index.row()).value(index.column()));
}

bool RowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    QVariantList &row = m_rows[index.row()];
    // Rows may be shorter than the headers. Editing column 4 of a row with two cells first pads it
    // to five, so that the assignment stays in range.
    while (row.size() <= index.column())
        row.append(QVariant());
    row[index.column()] = value;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags RowsModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_headers.value(section);
    // Row labels count from 1.
    return section + 1;
}

void showRows(QTableView *view, const QStringList &headers, const QList<QVariantList> &rows, bool narrowEnds)
{
    QAbstractItemModel *old = view->model();
    view->setModel(new RowsModel(headers, rows, view));
    // Setting a model does not delete the one before. Only a model whose parent is this view is
    // deleted, since another may belong to someone else, and that happens after the view has let
    // go of it.
    if (old && old->parent() == view)
        old->deleteLater();
    view->verticalHeader()->setDefaultSectionSize(20);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
    // Has to follow the fitting to contents, which would overwrite these widths. With a single
    // column both calls set the same one.
    if (narrowEnds && !headers.isEmpty()) {
        view->setColumnWidth(0, 40);
        view->setColumnWidth(int(headers.size()) - 1, 40);
    }
}

void showTextRows(QTableView *view, const QStringList &headers, const QList<QStringList> &rows, bool narrowEnds)
{
    QList<QVariantList> values;
    values.reserve(rows.size());
    for (const QStringList &row : rows) {
        QVariantList cells;
        cells.reserve(row.size());
        for (const QString &text : row)
            cells.append(text);
        values.append(std::move(cells));
    }
    showRows(view, headers, values, narrowEnds);
}

void clearGrid(QTableView *view)
{
    showRows(view, {}, {}, false);
}

} // namespace items
