#pragma once

#include "items/SheetReaders.h"
#include "store/DBHelper.h"

#include <QDialog>

#include <memory>

namespace Ui {
class WinXulieSet;
}

namespace settings {

// "Tessera_序列表设置": value sequences loaded from a workbook, listed, shown and deleted.
class WinXulieSet : public QDialog {
    Q_OBJECT
public:
    explicit WinXulieSet(QWidget *parent = nullptr);
    ~WinXulieSet() override;

    // The template now held (the whole first sheet as read), empty when none.
    const items::SheetRows &heldTemplate() const { return m_template; }

public slots:
    void btBrowserXulieMoban_Click();
    void btUpdtXulieShunxu_Click();
    void btSelXulieName_Click();
    void cmbXLName_changed(int index);
    void btDelSelXulie_Click();

private:
    // Empties both grids and the held template, and lists the sequences of the database.
    void load();
    // The desk's item administrator, who alone may change sequences; says so otherwise.
    bool administratorPresent();

    std::unique_ptr<Ui::WinXulieSet> ui;
    store::DBHelper m_db;
    items::SheetRows m_template;
};

} // namespace settings
