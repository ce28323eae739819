#pragma once

#include <QIdentityProxyModel>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QTableView;

namespace lending {

// Shows a grid's rows with a first column "选择" whose cells are buttons with one caption
// ("选择", "借出", "归还"), painted by the grid's delegate rather than made of widgets.
class ButtonColumnModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    ButtonColumnModel(QString caption, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString m_caption;
};

// Sets a grid up by the display rule (20-pixel rows, alternating colours, last column stretched)
// and calls clicked with the row of a pressed row button.
void setupGrid(QTableView *view, const std::function<void(int row)> &clicked);
// Fills the grid with rows (display rule of the result grids). With a caption, a first column
// "选择" holds one button per row.
void showRows(QTableView *view, const QStringList &headers, const QList<QVariantList> &rows,
              const QString &buttonCaption = QString());
// Shows a model (the grid takes it over and deletes the former one).
void showModel(QTableView *view, QAbstractItemModel *model);
void clearGrid(QTableView *view);

} // namespace lending
