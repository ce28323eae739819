/*
 * Collects the first two accounts and closes as accepted once they are stored or another start has
 * already stored a setter. Input passes through validation and then creation; a rejected check or
 * a failed save leaves the dialog open with what was typed.
 */
#include "app/FirstStartDialog.h"

#include "desktop/Dialogs.h"
#include "people/InitialAccounts.h"
#include "store/DBHelper.h"

#include "ui_FirstStartDialog.h"

namespace app {

// Keeps a reference to db, which must outlive the dialog. The shown name is for display; accept()
// uses m_adminName.
FirstStartDialog::FirstStartDialog(const store::DBHelper &db, const QString &adminName, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FirstStartDialog>()), m_db(db), m_adminName(adminName)
{
    ui->setupUi(this);
    ui->tbAdminName->setText(adminName);
    connect(ui->btFirstStartOk, &QPushButton::clicked, this, &FirstStartDialog::accept);
    connect(ui->btFirstStartCancel, &QPushButton::clicked, this, &FirstStartDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
FirstStartDialog::~FirstStartDialog() = default;

// Overrides QDialog::accept(), so confirming by keyboard is checked too. The base version, which
// closes the dialog, is reached only after Created or SetterExists.
void FirstStartDialog::accept()
{
    const QString reason = people::InitialAccounts::validate(m_adminName, ui->txtAdminPwd->text(),
                                                             ui->txtAdminPwd2->text(), ui->txtItemAdminName->text(),
                                                             ui->txtItemAdminPwd->text(), ui->txtItemAdminPwd2->text());
    if (!reason.isEmpty()) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), reason);
        return;
    }
    switch (people::InitialAccounts::create(m_db, m_adminName, ui->txtAdminPwd->text(), ui->txtItemAdminName->text(),
                                            ui->txtItemAdminPwd->text())) {
    case people::InitialAccounts::CreateOutcome::Created:
        break;
    case people::InitialAccounts::CreateOutcome::SetterExists:
        // Another start of the program set the accounts up first; its accounts stand.
        desktop::Dialogs::instance().information(this, QStringLiteral("首次启动"),
                                                 QStringLiteral("系统设置员账户已在别处建立，本次输入未保存。"));
        break;
    case people::InitialAccounts::CreateOutcome::Failed:
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("保存用户失败。") + store::busyMessage());
        return;
    }
    QDialog::accept();
}

} // namespace app
