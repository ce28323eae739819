#pragma once

#include "store/DBHelper.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace devices {

// The user list of the photo and fingerprint window: the listed columns as text by the grid
// display rule, 图片 and 指纹 as "有" (green) or "无" (red), and a trailing "选择" button per row.
class UserListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UserListModel(QObject *parent = nullptr);

    // Rows of a select result (element 0 the column names).
    void setRows(const store::Rows &rows);
    void clear();
    // users.id of a row.
    QString id(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
    int m_idColumn = -1;
    int m_pictureColumn = -1;
    int m_fingerColumn = -1;
};

} // namespace devices
