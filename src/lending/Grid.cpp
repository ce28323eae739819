/*
 * Fills the lending grids and manages the life of their models. showRows builds a result model,
 * wraps it in a proxy when a button column is wanted, and passes it to showModel, which swaps it
 * in and disposes of the former one. Presses come back through the delegate connected once in
 * setupGrid, so they keep working when the model changes.
 */
#include "lending/Grid.h"

#include "search/ButtonDelegate.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace lending {

ButtonColumnModel::ButtonColumnModel(QString caption, QObject *parent)
    : QIdentityProxyModel(parent), m_caption(std::move(caption))
{
}

// Column 0 gives its caption only under the button role and an empty text for display and editing,
// so nothing is drawn beneath the button.
QVariant ButtonColumnModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && index.column() == 0) {
        if (role == search::ResultModel::ButtonTextRole)
            return m_caption;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString();
    }
    return QIdentityProxyModel::data(index, role);
}

Qt::ItemFlags ButtonColumnModel::flags(const QModelIndex &index) const
{
    if (index.isValid() && index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QIdentityProxyModel::flags(index);
}

void setupGrid(QTableView *view, const std::function<void(int row)> &clicked)
{
    search::ButtonDelegate *delegate = search::setupResultGrid(view);
    QObject::connect(delegate, &search::ButtonDelegate::buttonClicked, view, [view, clicked](const QModelIndex &index) {
        if (index.column() != 0)
            return;
        // The row becomes current before the callback, which may replace the model and so make
        // index invalid.
        view->setCurrentIndex(index);
        clicked(index.row());
    });
}

void showModel(QTableView *view, QAbstractItemModel *model)
{
    // QTableView::setModel deletes neither the old model nor the old selection model. Both are
    // removed after the switch, the model only if this view owns it.
    QAbstractItemModel *former = view->model();
    QItemSelectionModel *formerSelection = view->selectionModel();
    view->setModel(model);
    delete formerSelection;
    if (former && former->parent() == view)
        delete former;
    if (model) {
        model->setParent(view);
        view->resizeColumnsToContents();
    }
}

void showRows(QTableView *view, const QStringList &headers, const QList<QVariantList> &rows,
              const QString &buttonCaption)
{
    if (buttonCaption.isEmpty()) {
        showModel(view, new search::ResultModel(headers, rows));
        return;
    }
    QList<QVariantList> withButtons;
    withButtons.reserve(rows.size());
    // An empty cell goes in front, so the row's own values start at column 1.
    for (const QVariantList &row : rows)
        withButtons << (QVariantList{QVariant()} + row);
    auto *proxy = new ButtonColumnModel(buttonCaption);
    // The source is a child of the proxy and is deleted with it.
    auto *source = new search::ResultModel(QStringList{QStringLiteral("选择")} + headers, withButtons, proxy);
    proxy->setSourceModel(source);
    showModel(view, proxy);
}

void clearGrid(QTableView *view)
{
    showModel(view, nullptr);
}

} // namespace lending
