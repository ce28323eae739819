#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>

class QTableView;

namespace items {

// Read-only rows for a grid: NULL, "None" and "NaN" show as empty, a blob as "有". Edits in the
// grid are kept in the model only and never stored.
class RowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RowsModel(QStringList headers, QList<QVariantList> rows, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString displayText(const QVariant &value);

private:
    QStringList m_headers;
    QList<QVariantList> m_rows;
};

// Fills a grid: header labels, one row per data row, 20-pixel rows, alternating colours, the
// last section stretched, columns fitted to their contents. With narrowEnds the first and the
// last column are then set to 40 pixels.
void showRows(QTableView *view, const QStringList &headers, const QList<QVariantList> &rows, bool narrowEnds);
void showTextRows(QTableView *view, const QStringList &headers, const QList<QStringList> &rows, bool narrowEnds);
void clearGrid(QTableView *view);

} // namespace items
