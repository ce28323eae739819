#pragma once

#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ItemAdminTab;
}
class QAbstractItemModel;
class QCheckBox;
class QTableView;

namespace search {
class MyTableView;
}

namespace management {

// The "项目管理" tab page: the states of the items the last search found, in batches and one by
// one, deletion of one item, and the checks of the items' linked files.
class ItemAdminTab : public QWidget {
    Q_OBJECT
public:
    explicit ItemAdminTab(QWidget *parent = nullptr);
    ~ItemAdminTab() override;

    // The shared result grid whose rows the tab administers.
    void setResultGrid(search::MyTableView *grid) { m_grid = grid; }

    // Field-model load: the role field names and one checked check box per link field.
    void setRoleFields(const QString &identifier, const QString &secrecy, const QString &review,
                       const QString &validity);
    void setLinkFields(const QStringList &names);
    QStringList checkedLinkFields() const;

    // A search starts: counters to "0", the selected item panel and its grid empty.
    void clearSearchState();
    // Counters of the classification of the found rows.
    void showCounts(int bm, int fm, int wuxiao, int youxiao, int shDai, int shYi, int shWei);
    // Refills cmbMiji1 with "-请选择-" and the secrecy values found.
    void setSecrecyValues(const QStringList &values);

    // The selected item panel (filled by a result row's "选择" button).
    void showSelectedItem(int row, const QString &id, const QString &identifier, const QString &secrecy,
                          const QString &validity, const QString &review, int linkCount);
    QTableView *selectedItemGrid() const;
    // Shows a model in dataGridSelItem (the tab takes it over; nullptr empties the grid).
    void setSelectedItemModel(QAbstractItemModel *model);

    void btBatMIJI_Click();
    void btBatYOUXIAO_Click();
    void btBatSHENHE_Click();
    void btSelItemMiji_Click();
    void btSelItemYouxiao_Click();
    void btSelItemSHENHE_Click();
    void btDelSelItem_Click();
    void btSelItemQuxiao_Click();
    void btSelItemLianjie_Click();
    void btAllItemLianjie_Click();

signals:
    // btXlsAddUpdtItem: the item workbook import was asked for.
    void xlsAddUpdtItemRequested();
    void refreshRequested();
    void backToSearchRequested();
    // btSelItemBaobiao: the report of the selected item (its item.id) was asked for.
    void itemReportRequested(const QString &selectedId);
    // Items were changed or deleted: the search runs again, renewing the result, the counters
    // and the panel.
    void itemsChanged();

private:
    struct Selected {
        int row = -1;
        QString id;
        QString identifier;
        QString secrecy;
        QString validity;
        QString review;
    };
    struct Batch;

    bool hasSearchResult() const;
    // The refusal when the item table has no field of that role (as the last search found it).
    bool refuseMissingRole(int position, const QString &role, const QString &action);
    void runBatch(const Batch &batch);
    void changeSelected(const QString &field, const QString &value, const QString &eventName, const QString &recordHead,
                        const QString &recordTail, const QString &messageTitle, const QString &messageHead,
                        const QString &messageTail);
    void checkLinks(const QList<int> &rows);
    void clearSelected();

    std::unique_ptr<Ui::ItemAdminTab> ui;
    QList<QCheckBox *> m_linkBoxes;
    search::MyTableView *m_grid = nullptr;
    Selected m_selected;
    store::DBHelper m_db;
};

// Style of the field check boxes: black, blue on light pink while checked.
QString fieldCheckBoxStyle();

} // namespace management
