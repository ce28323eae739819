#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace search {

// Text of a stored value by the grid's display rule: NULL, "None" and "NaN" empty, a blob "有",
// an integer in decimal, a floating-point number in its shortest round-trip form with at least
// one decimal place (exponent form below 1e-4 and from 1e16 on), a text as stored.
QString cellText(const QVariant &value);
// A floating-point number as the grid and the statistics write it.
QString floatText(double value);

// Rows of a query result for the result grids. Cells keep their stored values and are turned into
// text only when shown, so that a large result fills at once. Edits stay in the model.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Caption of a row button or link button; empty for a plain cell.
    static constexpr int ButtonTextRole = Qt::UserRole + 1;

    ResultModel(QStringList headers, QList<QVariantList> rows, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const QStringList &headers() const { return m_headers; }
    QString text(int row, int column) const;
    QVariant value(int row, int column) const;

    // Puts "验证结果" and then "选择" in front when the header lacks them; "选择" cells become buttons.
    void insertLeadingColumns();
    // Cells of these columns that name an existing file below staticDir become link buttons.
    void setLinkColumns(const QList<int> &columns, const QString &staticDir);
    // Grows the grid to at least rows × columns (new cells empty).
    void ensureSize(int rows, int columns);
    // The path a link cell names: "None" removed, backslashes turned into "/".
    static QString linkPath(const QString &text);

private:
    bool isLinkButton(int row, int column) const;

    QStringList m_headers;
    QList<QVariantList> m_rows;
    QSet<int> m_passwordColumns;
    bool m_selectButtons = false;
    QSet<int> m_linkColumns;
    QString m_staticDir;
    // Whether a link cell names an existing file, found out when the cell is first shown.
    mutable QHash<quint64, bool> m_linkExists;
};

} // namespace search
