#pragma once

#include "search/FieldModel.h"
#include "search/QueryBuilder.h"
#include "search/SearchRun.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <array>
#include <memory>

namespace Ui {
class SearchTab;
}
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace search {

class MyTableView;

// The "项目检索" tab page: the field model, the two-group condition panel and the item search.
class SearchTab : public QWidget {
    Q_OBJECT
public:
    explicit SearchTab(QWidget *parent = nullptr);
    ~SearchTab() override;

    // The shared result grid that searches fill.
    void setResultGrid(MyTableView *grid) { m_grid = grid; }

    // Loads the field model and rebuilds the panel.
    void SelectItemZD();
    // The tab was chosen: search field 1 becomes the first searchable field again, and its text
    // box is emptied and takes the focus.
    void activate();
    // Refills both sequence combos: "-选择序列-" and the sequence names.
    void setSequenceNames(const QStringList &names);

    // The panel as the builder reads it.
    PanelState panelState() const;
    // Fills the builder state from the panel.
    void StartSelSql();
    // Runs a search with the current panel state; shows its own messages.
    void SelItem();

    // Builder state of the last search.
    QString sqlItemStr;
    QVariantList sqlItemParams;
    QString JsGuanjianci;
    bool canjiansuo = false;

    // Switches a group box's contents on or off (off: disabled and fully transparent).
    static void enableWidgets(QGroupBox *box, bool on);

signals:
    void fieldModelLoaded(const search::FieldModelInfo &info);
    // A search starts: the selection and counters of item administration go back to empty.
    void searchCleared();
    void descriptionChanged(const QString &text);
    void rowCountChanged(const QString &text);
    // The rows of a search were classified (only when it found rows).
    void itemsClassified(const search::ItemCounts &counts);

private:
    struct Group;

    void connectGroup(Group &g);
    void btSetJiansuoLb_Click(Group &g);
    void chooseKind(Group &g, QRadioButton *clicked);
    void uncheckKinds(Group &g);
    Kind kindOf(const Group &g) const;
    void applyFieldDefaults(Group &g, const QString &name);
    void cbClearGang_stateChanged(Group &g);
    void dateChosen(Group &g, QLineEdit *target, const QDate &date);
    void cmbXulieName_changed(Group &g);
    void applyFieldCount();
    void btSetPaixuLb_Click();
    void txtShuzu_return_pressed(Group &g, int mode);
    QRadioButton *checkedFieldRadio() const;
    void resetPanel();

    std::unique_ptr<Ui::SearchTab> ui;
    std::unique_ptr<Group> m_group1;
    std::unique_ptr<Group> m_group2;
    QList<QRadioButton *> m_fieldRadios;
    MyTableView *m_grid = nullptr;
    store::DBHelper m_db;
};

} // namespace search
