#pragma once

#include "items/SheetReaders.h"
#include "items/TableDefinition.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace Ui {
class WinItemSet;
class WinAnjuanSet;
} // namespace Ui

namespace items {

// What the item-table and volume-table windows share: template preview, creation, viewing
// the field metadata and the contents, deletion.
class TableSetWindow : public QWidget {
    Q_OBJECT
public:
    // The template now held (the whole first sheet as read), empty when none.
    const SheetRows &heldTemplate() const { return m_template; }

protected:
    struct Controls {
        QPushButton *browse;
        QPushButton *create;
        QPushButton *viewFields;
        QPushButton *viewContents;
        QPushButton *drop;
        QLabel *fieldCount;
        QLabel *rowCount;
        QTableView *preview;  // dataGrid5
        QTableView *fields;   // dataGrid6
        QTableView *contents; // dataGrid4
    };
    TableSetWindow(TableKind kind, QWidget *parent);
    void setControls(const Controls &controls);

    void browseTemplate();
    void createTable();
    void viewFields();
    void viewContents();
    void dropTable();
    void resetWindow();
    // True when the system setter is logged in (at the gateway); says so otherwise.
    bool systemSetterPresent();
    // Shows every row of the table in the grid and their number in count; missing, when not
    // empty, is said when the table does not exist.
    void showTable(const QString &table, const QString &missing, QTableView *grid, QLabel *count);

private:
    TableKind m_kind;
    Controls m_controls{};
    SheetRows m_template;
    store::DBHelper m_db;
};

// "Tessera_项目表设置": the item table.
class WinItemSet : public TableSetWindow {
    Q_OBJECT
public:
    explicit WinItemSet(QWidget *parent = nullptr);
    ~WinItemSet() override;

private:
    std::unique_ptr<Ui::WinItemSet> ui;
};

// "Tessera_卷库表设置": the volume table.
class WinAnjuanSet : public TableSetWindow {
    Q_OBJECT
public:
    explicit WinAnjuanSet(QWidget *parent = nullptr);
    ~WinAnjuanSet() override;

private:
    std::unique_ptr<Ui::WinAnjuanSet> ui;
};

} // namespace items
