#include "search/ResultModel.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace search {

QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    const double magnitude = std::fabs(value);
    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        return text;
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString cellText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("有");
    case QMetaType::Double:
        return floatText(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    default: {
        const QString text = value.toString();
        if (text == QLatin1String("None") || text == QLatin1String("NaN"))
            return {};
        return text;
    }
    }
}

ResultModel::ResultModel(QStringList headers, QList<QVariantList> rows, QObject *parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_rows(std::move(rows))
{
    for (int c = 0; c < m_headers.size(); ++c) {
        if (m_headers.at(c) == QStringLiteral("密码") || m_headers.at(c) == QStringLiteral("初始密码"))
            m_passwordColumns.insert(c);
    }
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant ResultModel::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QVariantList &cells = m_rows.at(row);
    return column >= 0 && column < cells.size() ? cells.at(column) : QVariant();
}

QString ResultModel::text(int row, int column) const
{
    const QVariant v = value(row, column);
    if (m_passwordColumns.contains(column) && !v.isNull())
        return QStringLiteral("***");
    return cellText(v);
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row(), index.column());
    case ButtonTextRole:
        if (m_selectButtons && index.column() == 0)
            return QStringLiteral("选择");
        if (m_linkColumns.contains(index.column()) && isLinkButton(index.row(), index.column()))
            return linkPath(text(index.row(), index.column()));
        return {};
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_headers.size() ? QVariant(m_headers.at(section)) : QVariant();
    return section + 1;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (data(index, ButtonTextRole).toString().isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool ResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    QVariantList &cells = m_rows[index.row()];
    while (cells.size() <= index.column())
        cells.append(QVariant());
    cells[index.column()] = value.toString();
    m_linkExists.remove(quint64(index.row()) << 32 | quint32(index.column()));
    m_passwordColumns.remove(index.column());
    emit dataChanged(index, index);
    return true;
}

void ResultModel::insertLeadingColumns()
{
    int added = 0;
    if (!m_headers.contains(QStringLiteral("验证结果")))
        ++added;
    if (!m_headers.contains(QStringLiteral("选择")))
        ++added;
    if (added == 0)
        return;
    beginResetModel();
    QStringList front;
    if (!m_headers.contains(QStringLiteral("选择")))
        front << QStringLiteral("选择");
    if (!m_headers.contains(QStringLiteral("验证结果")))
        front << QStringLiteral("验证结果");
    m_headers = front + m_headers;
    const QVariantList blanks(added);
    for (QVariantList &row : m_rows)
        row = blanks + row;
    QSet<int> shifted;
    for (int c : std::as_const(m_passwordColumns))
        shifted.insert(c + added);
    m_passwordColumns = shifted;
    m_selectButtons = m_headers.first() == QStringLiteral("选择");
    endResetModel();
}

void ResultModel::setLinkColumns(const QList<int> &columns, const QString &staticDir)
{
    beginResetModel();
    m_linkColumns = QSet<int>(columns.begin(), columns.end());
    m_staticDir = staticDir;
    m_linkExists.clear();
    endResetModel();
}

void ResultModel::ensureSize(int rows, int columns)
{
    if (columns > m_headers.size()) {
        beginInsertColumns({}, int(m_headers.size()), columns - 1);
        while (m_headers.size() < columns)
            m_headers << QString::number(m_headers.size() + 1);
        endInsertColumns();
    }
    if (rows > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), rows - 1);
        while (m_rows.size() < rows)
            m_rows.append(QVariantList());
        endInsertRows();
    }
}

QString ResultModel::linkPath(const QString &text)
{
    QString path = text;
    path.remove(QStringLiteral("None"));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool ResultModel::isLinkButton(int row, int column) const
{
    const quint64 key = quint64(row) << 32 | quint32(column);
    const auto cached = m_linkExists.constFind(key);
    if (cached != m_linkExists.constEnd())
        return cached.value();
    const QString path = linkPath(text(row, column));
    const bool exists = !path.isEmpty() && QFileInfo(m_staticDir + path).isFile();
    m_linkExists.insert(key, exists);
    return exists;
}

} // namespace search
