#pragma once

#include "people/PeopleStore.h"
#include "store/DBHelper.h"

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class WinDepartSet;
}

namespace people {

class PersonActions;

// "Tessera_单位设置、临时投票人设置": keeps the departments (one at a time or from a workbook) and
// administers readers in sets — by department, reader scope or a run of ids — with validity,
// passwords, scopes, deletion, generated voters with random names, and export to xlsx.
class WinDepartSet : public QDialog {
    Q_OBJECT
public:
    explicit WinDepartSet(QWidget *parent = nullptr);
    ~WinDepartSet() override;

    void listDeparts();
    void ShowReaders();
    // Reloads the department and reader-scope lists of the reader half.
    void freshLists();

private slots:
    void selBtDepart_click(int row);
    void btQuxiaoDepart_Click();
    void btUpdtDepartName_Click();
    void btUpdtDepartCode_Click();
    void btUpdtDepartBeizhu_Click();
    void btAddDepart_Click();
    void btBrowserDepart_Click();
    void btDelDepart_Click();
    void btDelAllDepart_Click();

    void selBtReader_click(int row);
    void btQuxiaoSelectU_Click();
    void btselRshixiao_Click();
    void btselRyouxiao_Click();
    void btPiliangShixiao_Click();
    void btPiliangYouxiao_Click();
    void btUpdSelReaderPwd_Click();
    void btDelSelReader_Click();
    void btDelBiaoUsers_Click();
    void btUptSelRange_Click();
    void btUptAllRange_Click();
    void btCreatShuijiUsers_Click();
    void btDaochuUser_Click();

private:
    void showDepartment(const Department &department);
    void changeValidity(const QString &value);
    void changeAllValidity(const QString &value);

    std::unique_ptr<Ui::WinDepartSet> ui;
    std::unique_ptr<PersonActions> m_readers;
    store::DBHelper m_db;
    QList<qint64> m_departIds;
    std::optional<Department> m_department;
    bool m_busy = false;
};

} // namespace people
