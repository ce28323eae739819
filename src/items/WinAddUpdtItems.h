#pragma once

#include "items/Import.h"
#include "items/SheetDialogs.h"
#include "store/DBHelper.h"

#include <QDialog>

#include <memory>

namespace Ui {
class WinAddUpdtItems;
}

namespace items {

// Adds items from a workbook and updates existing ones (matched by the identifier field),
// overwriting only the checked cover fields; optionally adds only.
class WinAddUpdtItems : public QDialog {
    Q_OBJECT
public:
    explicit WinAddUpdtItems(QWidget *parent = nullptr);
    ~WinAddUpdtItems() override;

private slots:
    void cbAll_stateChanged(int state);
    void btBrowserMoban_Click();
    void btAdd_Click();

private:
    // Captions of the checked cover fields, or nothing when the check refuses them.
    bool checkCoverFields(QStringList &checked);

    std::unique_ptr<Ui::WinAddUpdtItems> ui;
    store::DBHelper m_db;
    QString m_identifier;
    bool m_identifierRead = false; // false: the database failed when the identifier was looked up
    CoverFieldBoxes m_coverBoxes;
    ImportSheet m_sheet; // the rows taken from the workbook last read
    bool m_busy = false;
};

// The volume import of the volume tab: asks for a workbook, then adds new volumes and updates
// existing ones (every column of the workbook). True when the import ran.
bool importVolumes(QWidget *parent);

} // namespace items
