/*
 * Lets the system administrator log in and then open the item-table and volume-table windows. A
 * login click ends any current login, checks the typed name and starts a timer; finishLogin then
 * looks the user up, fills the shared User record and enables the two buttons. LoginWatch
 * announces each change of that record, and userChanged withdraws the buttons once the record no
 * longer belongs to the system setter. Closing the window stops a pending login, closes the table
 * windows and ends the gateway's own login.
 */
#include "items/WinSysSet.h"

#include "desktop/Dialogs.h"
#include "eventlog/EventLog.h"
#include "items/TableWindows.h"
#include "records/LoginWatch.h"
#include "records/MyHelper.h"
#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "records/User.h"
#include "store/AppConfig.h"

#include "ui_WinSysSet.h"

#include <QCloseEvent>
#include <QTimer>

namespace items {

WinSysSet::WinSysSet(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::WinSysSet>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    ui->tbCUsername->setText(store::AppConfig::current().gatewayAdminName);
    connect(ui->btCDenglu, &QPushButton::clicked, this, &WinSysSet::btCDenglu_Click);
    connect(ui->tbCPassword, &QLineEdit::returnPressed, this, &WinSysSet::btCDenglu_Click);
    connect(ui->btItemSet, &QPushButton::clicked, this, &WinSysSet::btItemSet_Click);
    connect(ui->btAnjuanSet, &QPushButton::clicked, this, &WinSysSet::btAnjuanSet_Click);
    connect(&records::LoginWatch::instance(), &records::LoginWatch::changed, this, &WinSysSet::userChanged);
}

WinSysSet::~WinSysSet() = default;

void WinSysSet::btCDenglu_Click()
{
    // The button is disabled during the pause, but the Return key in the password box leads here
    // too, so the flag is what keeps a second timer from starting.
    if (m_waiting)
        return;
    // Whoever was logged in is logged out first.
    logOutEveryone();
    const QString name = ui->tbCUsername->text().trimmed();
    const QString password = ui->tbCPassword->text().trimmed();
    auto &dialogs = desktop::Dialogs::instance();
    // Any other name is turned away here, without a database query or a pause.
    if (name != store::AppConfig::current().gatewayAdminName) {
        dialogs.critical(this, QStringLiteral("不是系统管理员"), QStringLiteral("请使用系统管理员用户名进行登录。"));
        return;
    }
    // The name already equals the configured one at this point, so it can be empty only when the
    // configured name is empty.
    if (name.isEmpty() || password.isEmpty()) {
        dialogs.critical(this, QStringLiteral("用户名或密码为空"), QStringLiteral("请输入用户名或密码。"));
        return;
    }
    records::myHelper::instance().isUpdateMain = true;
    // The pause runs on a timer so that the window keeps painting and answering.
    m_waiting = true;
    ui->btCDenglu->setEnabled(false);
    // Name and password are captured by value, so typing during the pause does not alter this
    // attempt. With this as the context object, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(m_loginDelayMs, this, [this, name, password] { finishLogin(name, password); });
}

void WinSysSet::finishLogin(const QString &name, const QString &password)
{
    m_waiting = false;
    ui->btCDenglu->setEnabled(true);
    if (m_closed)
        return; // the window was closed during the pause: nobody logs in
    // The typed password is compared as a digest, and only a row with 权限 = 1 matches.
    const store::Checked<store::Rows> found =
        m_db.selectChecked(QStringLiteral("select * from users where 用户名 = ? and 密码 = ? and 权限 = 1"),
                           {name, records::passwordDigest(password)});
    const store::Rows &rows = found.value;
    // The first row holds the column names, so a match needs at least two rows.
    if (!found.ok() || rows.size() < 2) {
        ui->btItemSet->setEnabled(false);
        ui->btAnjuanSet->setEnabled(false);
        if (found.ok())
            desktop::Dialogs::instance().critical(
                this, QStringLiteral("用户不存在或密码错误"),
                QStringLiteral("用户不存在或密码错误，请核对用户名和密码后重新登录。"));
        else
            desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                                  QStringLiteral("登录失败。") + store::failureMessage(found.status));
        emit loginFinished(false);
        return;
    }
    const QVariantList &names = rows.first();
    const QVariantList &row = rows.at(1);
    // Values are found by column name because select * leaves the order to the table. A column
    // that is absent gives an empty string.
    const auto column = [&](const char *columnName) {
        const int index = int(names.indexOf(QString::fromUtf8(columnName)));
        return index < 0 ? QString() : records::valueText(row.value(index));
    };
    // Someone may have logged in at the desk during the pause: that login ends properly too.
    logOutEveryone();
    records::User &user = records::User::current();
    user.uid = column("id");
    user.序号 = column("序号");
    user.编号 = column("编号");
    user.用户名 = name;
    user.姓名 = column("姓名");
    user.性别 = column("性别");
    user.权限 = column("权限");
    user.角色 = column("角色");
    user.类别 = column("类别");
    user.电话 = column("电话");
    user.邮箱 = column("邮箱");
    user.部门 = column("部门");
    user.身份证 = column("身份证");
    user.查阅范围 = column("查阅范围");
    user.查阅次数 = column("查阅次数");
    user.登陆次数 = column("登陆次数");
    user.备注 = column("备注");
    ui->btItemSet->setEnabled(true);
    ui->btAnjuanSet->setEnabled(true);
    ui->tbCPassword->clear();
    // Comes after the whole record is filled, so that listeners, userChanged among them, see the
    // finished login.
    records::LoginWatch::notify();
    m_loggedIn = true;
    eventlog::write(m_db, QStringLiteral("系统管理员登录"), eventlog::userDescription(name, QStringLiteral("登录")),
                    QStringLiteral("系统管理员登录。"), 1);
    emit loginFinished(true);
}

void WinSysSet::logOutEveryone()
{
    records::User &user = records::User::current();
    if (!user.loggedIn())
        return;
    // Only a desk login gets this log row. It is written before clear(), which would take away the
    // name it needs.
    if (user.atDesk())
        eventlog::write(m_db, QStringLiteral("退出登录"),
                        eventlog::userDescription(user.用户名, QStringLiteral("退出")),
                        QStringLiteral("系统设置，用户退出登录。"), 3);
    user.clear();
    records::LoginWatch::notify();
}

// Runs on every LoginWatch notice, including those sent by this window, and leaves everything as
// it is while the system setter is logged in.
void WinSysSet::userChanged()
{
    if (records::User::current().isSystemSetter())
        return;
    m_loggedIn = false;
    ui->btItemSet->setEnabled(false);
    ui->btAnjuanSet->setEnabled(false);
}

// The table windows have no parent, so the style sheet is passed on by hand and closeEvent closes
// them. A closed window deletes itself and its QPointer turns null; those entries are dropped
// before the new one is added.
void WinSysSet::openTableWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setStyleSheet(styleSheet());
    m_tableWindows.removeAll(nullptr);
    m_tableWindows.append(window);
    window->show();
}

void WinSysSet::btItemSet_Click()
{
    openTableWindow(new WinItemSet);
}

void WinSysSet::btAnjuanSet_Click()
{
    openTableWindow(new WinAnjuanSet);
}

void WinSysSet::closeEvent(QCloseEvent *event)
{
    // Set first, so that a login still waiting on the timer ends without logging anyone in.
    m_closed = true;
    for (const QPointer<QWidget> &window : std::as_const(m_tableWindows)) {
        if (window)
            window->close();
    }
    m_tableWindows.clear();
    // Only the gateway's own login ends here; a login made meanwhile elsewhere stands.
    records::User &user = records::User::current();
    // Both conditions count: m_loggedIn tells that this window made the login, isSystemSetter()
    // that the User record still holds it.
    if (m_loggedIn && user.isSystemSetter()) {
        eventlog::write(m_db, QStringLiteral("系统管理员退出"),
                        eventlog::userDescription(store::AppConfig::current().gatewayAdminName, QStringLiteral("退出")),
                        QStringLiteral("系统管理员退出设置。"), 1);
        user.clear();
        records::myHelper::instance().isUpdateMain = true;
        records::LoginWatch::notify();
    }
    event->accept();
}

} // namespace items
