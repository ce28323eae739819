#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace store {
class DBHelper;
}

namespace search {

// Text of a stored value by the grid's display rule: NULL, "None" and "NaN" empty, a blob "有",
// an integer in decimal, a floating-point number in its shortest round-trip form with at least
// one decimal place (exponent form below 1e-4 and from 1e16 on), a text as stored.
QString cellText(const QVariant &value);
// A floating-point number as the grid and the statistics write it.
QString floatText(double value);

// The file a link cell names below the static folder, or the empty text when the cell names no
// existing file there. A path that climbs out of the static folder ("../") names none.
QString linkedFile(const QString &staticDir, const QString &relative);

// Rows of a query result for the result grids. Each row is kept packed in one buffer as the store
// gave it, and a cell is turned into text only when it is shown or read, so that a result of
// 100,000 rows fills at once. Edits, cuts and pastes stay in the model.
//
// Packed row: per column a type byte (0 null, 1 integer, 2 real, 3 text, 4 blob), then 8 bytes for
// a number or a 4-byte length and the bytes for a text or blob.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Caption of a row button or link button; empty for a plain cell.
    static constexpr int ButtonTextRole = Qt::UserRole + 1;

    ResultModel(QStringList headers, const QList<QVariantList> &rows, QObject *parent = nullptr);
    // A model over rows packed with the append functions below.
    static ResultModel *fromPacked(QStringList headers, QList<QByteArray> packedRows);

    // Packing of one row (for filling from a stream of rows).
    static void appendNull(QByteArray &row);
    static void appendInteger(QByteArray &row, qint64 value);
    static void appendReal(QByteArray &row, double value);
    static void appendText(QByteArray &row, const char *utf8, int size);
    static void appendBlob(QByteArray &row, const char *data, int size);
    static void appendValue(QByteArray &row, const QVariant &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const QStringList &headers() const { return m_headers; }
    QString text(int row, int column) const;
    QVariant value(int row, int column) const;
    // Texts of several columns of one row in one pass (a negative column gives the empty text).
    void rowTexts(int row, const QList<int> &columns, QString *out) const;

    // Puts "选择" and then "验证结果" in front when the header lacks them; "选择" cells become buttons.
    // Without withCheckColumn only "选择" is put in front.
    void insertLeadingColumns(bool withCheckColumn = true);
    // Cells of these columns that name an existing file below staticDir become link buttons.
    void setLinkColumns(const QList<int> &columns, const QString &staticDir);
    // Grows the grid to at least rows × columns (new cells empty).
    void ensureSize(int rows, int columns);
    // The path a link cell names: "None" removed, backslashes turned into "/".
    static QString linkPath(const QString &text);

private:
    bool isLinkButton(int row, int column) const;

    explicit ResultModel(QStringList headers);
    void init();

    QStringList m_headers;
    QList<QByteArray> m_rows;
    // Leading grid columns that hold no stored value ("选择", "验证结果").
    int m_lead = 0;
    // Cells changed in the grid: row << 32 | column → text.
    QHash<quint64, QString> m_edits;
    QSet<int> m_passwordColumns;
    bool m_selectButtons = false;
    QSet<int> m_linkColumns;
    QString m_staticDir;
    // Whether a link cell names an existing file, found out when the cell is first shown.
    mutable QHash<quint64, bool> m_linkExists;
};

} // namespace search
