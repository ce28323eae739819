#pragma once

#include "items/Import.h"
#include "items/SheetDialogs.h"
#include "store/DBHelper.h"

#include <QDialog>

#include <memory>

namespace Ui {
class WinAddUpdtUsers;
}

namespace people {

// Adds people to users from a workbook and updates those whose 用户名 exists, overwriting only
// the checked cover fields; optionally adds only. Closes itself after the import.
class WinAddUpdtUsers : public QDialog {
    Q_OBJECT
public:
    explicit WinAddUpdtUsers(QWidget *parent = nullptr);
    ~WinAddUpdtUsers() override;

private slots:
    void cbAll_stateChanged(int state);
    void btBrowserMoban_Click();
    void btAdd_Click();

private:
    // The checked cover fields; false when the rule refuses them (the message is shown).
    bool checkedCoverFields(QStringList &checked);

    std::unique_ptr<Ui::WinAddUpdtUsers> ui;
    store::DBHelper m_db;
    items::CoverFieldBoxes m_coverBoxes;
    items::ImportSheet m_sheet; // the rows taken from the workbook last read
    bool m_busy = false;
};

} // namespace people
