#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ItemAdminTab;
}
class QAbstractItemModel;
class QCheckBox;
class QTableView;

namespace management {

// The "项目管理" tab page.
class ItemAdminTab : public QWidget {
    Q_OBJECT
public:
    explicit ItemAdminTab(QWidget *parent = nullptr);
    ~ItemAdminTab() override;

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

signals:
    // btXlsAddUpdtItem: the item workbook import was asked for.
    void xlsAddUpdtItemRequested();
    void refreshRequested();
    void backToSearchRequested();

private:
    std::unique_ptr<Ui::ItemAdminTab> ui;
    QList<QCheckBox *> m_linkBoxes;
};

// Style of the field check boxes: black, blue on light pink while checked.
QString fieldCheckBoxStyle();

} // namespace management
