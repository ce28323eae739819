#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class UsersTab;
}

namespace people {

class PersonActions;

// The "用户" tab page: lists users (levels 1–3) or readers (level 4), shows the selected person
// with photo and picture, and changes photos, validity, passwords and reader scopes one by one or
// for every listed reader; deletes people with their pictures and fingerprints; opens the user
// workbook import.
class UsersTab : public QWidget {
    Q_OBJECT
public:
    explicit UsersTab(QWidget *parent = nullptr);
    ~UsersTab() override;

    void ShowUsers();
    void ShowReaders();
    // The department list: "-全部部门-" followed by the departments of users.
    void freshDepart();

    // Empties the counts, the selection panel and the grid.
    void clearListing();

signals:
    // btSelUserBaobiao (enabled while a person is selected): the report of the selected person,
    // its users.id, was asked for.
    void userReportRequested(const QString &selectedId);

private slots:
    void btAddReadersXls_Click();
    void selBtUser_click(int row);
    void btQuxiaoSelectU_Click();
    void btDelXiaoHui_Click();
    void btUpXiaoHui_Click();
    void btUpdtImgSrc_Click();
    void btselRshixiao_Click();
    void btselRyouxiao_Click();
    void btPiliangShixiao_Click();
    void btDelSelReader_Click();
    void btPiliangDelUsers_Click();
    void btselChushiMima_Click();
    void btUpdSelReaderPwd_Click();
    void btUptSelRange_Click();
    void btUptAllRange_Click();

private:
    enum class Listed { Nothing, Users, Readers };

    // Reads the selected person again and shows them; false (with the message) on a store failure.
    bool reloadSelection();
    void changeValidity(const QString &value);
    // Lists again what was listed.
    void relist();

    std::unique_ptr<Ui::UsersTab> ui;
    std::unique_ptr<PersonActions> m_people;
    Listed m_listed = Listed::Nothing;
};

} // namespace people
