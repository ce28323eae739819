#pragma once

#include "store/DBHelper.h"

#include <QStringList>

class QWidget;

namespace search {

class MyTableView;
class ResultModel;

// The caption of rows that came from an item search.
inline const QString kItemSearchSource = QStringLiteral("来源：项目检索。");

// Counters of the classification of the last search, for the item administration tab.
struct ItemCounts {
    int rows = 0;
    int fm = 0;      // 非密(空)
    int bm = 0;      // 保密级
    int youxiao = 0; // 有效(1)
    int wuxiao = 0;
    int shDai = 0;
    int shYi = 0;
    int shWei = 0;
    bool hasSecrecyField = false;
    QStringList secrecyValues; // keys of dicItemMiji in order of first appearance
};

// Fills a result grid from a select result (element 0 the column names) and records the source.
// Returns the number of rows shown (0 leaves the grid empty).
int allRbLbToPnl(QWidget *parent, MyTableView &grid, const QString &source, const store::Rows &rows);
// The same for rows already packed by ResultModel (see there).
int allRbLbToPnl(QWidget *parent, MyTableView &grid, const QString &source, const QStringList &headers,
                 QList<QByteArray> packedRows);

// The class of one found row, from the classification columns of the search (see
// withClassification): the condition that decides it is the one the global filters use.
struct RowClass {
    qint64 id = 0;
    QString secrecy;     // the trimmed secrecy value of a secret row; empty for "非密(空)"
    qint8 validity = -1; // 1 valid, 0 invalid, −1 no validity field
    qint8 review = -1;   // 1 已审核, 2 未通过, 3 待审核, −1 no review field
};

// A query's result as the grid keeps it: column names and packed rows. ok is false when the store
// rejected the statement.
struct PackedResult {
    bool ok = false;
    QStringList headers;
    QList<QByteArray> rows;
    QList<RowClass> classes; // one per row when the statement carried the classification columns
};
// classified: the statement starts with the kClassificationColumns columns of withClassification;
// they are read into classes and kept out of headers and rows.
PackedResult selectPacked(const store::DBHelper &db, const QString &sql, const store::Params &params,
                          bool classified = false);

// Positions of id and the role fields among the grid columns (GlobalSetting.*AtNum).
void locateRoleColumns(const QStringList &columns);

// Empties the classification lists of GlobalSetting (a search starts or was refused).
void clearClassification();
// Rebuilds the classification lists of GlobalSetting from the classes of the found rows.
ItemCounts classifyRows(const QList<RowClass> &classes);

// The row a "选择" button opened, read again from the item table.
struct SelectedItem {
    bool ok = false;
    int row = -1;
    QString id;
    QStringList columns;
    store::Rows rows; // select result of the one item
    QString identifier;
    QString secrecy;
    QString validity;
    QString review;
    int linkCount = 0;
};
SelectedItem loadSelectedItem(const store::DBHelper &db, const ResultModel &grid, int row);
// A one-row grid model of the selected item with its link buttons.
ResultModel *selectedItemModel(const SelectedItem &item);

// Opens the file a link cell names below the static folder through the desktop opener.
void openLinkedFile(QWidget *parent, const QString &cellText);

} // namespace search
