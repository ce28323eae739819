/*
 * Holds a query result as finished display texts for a table view, with one extra column at the
 * end for the row's button. setRows() converts everything once and finds id, 图片 and 指纹 by their
 * header names, so the query may list its columns in another order. data() then just looks up
 * strings and picks colours, and m_headers.size() is the index of the button column throughout.
 */
#include "devices/UserListModel.h"

#include "search/ResultModel.h"

#include <QBrush>
#include <QColor>

namespace devices {

namespace {
const QString kSelect = QStringLiteral("选择");
const QString kYes = QStringLiteral("有");
const QString kNo = QStringLiteral("无");
} // namespace

UserListModel::UserListModel(QObject *parent) : QAbstractTableModel(parent) {}

void UserListModel::setRows(const store::Rows &rows)
{
    // Rows and columns may both change, so a full reset makes the views drop their old indexes.
    beginResetModel();
    m_headers.clear();
    m_rows.clear();
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            m_headers << name.toString();
        m_idColumn = int(m_headers.indexOf(QStringLiteral("id")));
        m_pictureColumn = int(m_headers.indexOf(QStringLiteral("图片")));
        m_fingerColumn = int(m_headers.indexOf(QStringLiteral("指纹")));
        for (qsizetype i = 1; i < rows.size(); ++i) {
            QStringList texts;
            const QVariantList &row = rows.at(i);
            for (int c = 0; c < m_headers.size(); ++c) {
                QString text = search::cellText(row.value(c));
                // A picture counts once its path holds more than blanks, while 指纹 must be exactly
                // 有; null or other text there shows 无.
                if (c == m_pictureColumn)
                    text = text.trimmed().isEmpty() ? kNo : kYes;
                else if (c == m_fingerColumn)
                    text = text == kYes ? kYes : kNo;
                texts << text;
            }
            m_rows << texts;
        }
    }
    endResetModel();
}

void UserListModel::clear()
{
    setRows({});
}

// Gives an empty text for a row out of range or a listing without an id column, so callers have
// one case to test.
QString UserListModel::id(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_idColumn < 0)
        return {};
    return m_rows.at(row).value(m_idColumn);
}

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Zero before the first listing, so no lone button column appears; eleven listed columns give
// twelve.
int UserListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_headers.isEmpty() ? 0 : int(m_headers.size()) + 1;
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // The button column has no text in m_rows, so its caption goes out through a role of its own.
    const bool button = index.column() == m_headers.size();
    if (button)
        return role == search::ResultModel::ButtonTextRole ? QVariant(kSelect) : QVariant();
    const QString text = m_rows.at(index.row()).value(index.column());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text;
    if (role == Qt::ForegroundRole && (index.column() == m_pictureColumn || index.column() == m_fingerColumn))
        return QBrush(text == kYes ? QColor(0, 160, 0) : QColor(255, 0, 0));
    return {};
}

QVariant UserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section == m_headers.size() ? kSelect : m_headers.value(section);
}

Qt::ItemFlags UserListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace devices
