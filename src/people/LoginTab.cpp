/*
 * Runs the desk login and shows the organisation's name, its picture and a web address as QR code.
 * A login goes through CDenglu, which ends any earlier login with userexit, looks the user up,
 * then fills the shared User record, the column list and the remembered name. loggedIn and
 * loggedOut are emitted after that shared state has changed, and LoginWatch::notify follows each
 * of them. The web address part is independent of the login: the combo box, the stored outside
 * address and the text box all end in showWebQr.
 */
#include "people/LoginTab.h"

#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "eventlog/EventLog.h"
#include "formats/images/Codes.h"
#include "records/GlobalSetting.h"
#include "records/LoginWatch.h"
#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"

#include "ui_LoginTab.h"

#include <QImage>
#include <QPixmap>

namespace people {

namespace {

// Width of the organisation picture, the widest the system name's title may be.
constexpr int kLogoWidth = 314;

// Valid users of levels 2 and 3 only: system setters log in at the settings gateway, readers
// never log in at the desk.
const QString kByPassword =
    QStringLiteral("select * from users where 用户名 = ? and 密码 = ? and 有效 = '1' and 权限 in (2, 3) order by id");
// Used when the caller already knows the users.id. It keeps the validity and level conditions of
// kByPassword, so a level-1 user gets no row by either way.
const QString kById = QStringLiteral("select * from users where id = ? and 有效 = '1' and 权限 in (2, 3) order by id");

// Centre picture of the web-address QR code.
const QString kLogo = QStringLiteral(":/imgs/logo.png");

// The User record from a users row; the two password columns are never copied.
records::User userFromRow(const QVariantList &names, const QVariantList &row)
{
    // Finds a value by column name, because "select *" leaves the order to the table. A column the
    // table lacks gives an empty text, not an error.
    auto value = [&](const QString &column) {
        const qsizetype at = names.indexOf(column);
        return at < 0 ? QString() : records::valueText(row.value(at));
    };
    records::User user;
    user.uid = value(QStringLiteral("id"));
    user.序号 = value(QStringLiteral("序号"));
    user.编号 = value(QStringLiteral("编号"));
    user.用户名 = value(QStringLiteral("用户名"));
    user.姓名 = value(QStringLiteral("姓名"));
    user.性别 = value(QStringLiteral("性别"));
    user.权限 = value(QStringLiteral("权限"));
    user.角色 = value(QStringLiteral("角色"));
    user.类别 = value(QStringLiteral("类别"));
    user.电话 = value(QStringLiteral("电话"));
    user.邮箱 = value(QStringLiteral("邮箱"));
    user.部门 = value(QStringLiteral("部门"));
    user.身份证 = value(QStringLiteral("身份证"));
    user.查阅范围 = value(QStringLiteral("查阅范围"));
    user.查阅次数 = value(QStringLiteral("查阅次数"));
    user.登陆次数 = value(QStringLiteral("登陆次数"));
    user.备注 = value(QStringLiteral("备注"));
    return user;
}

} // namespace

LoginTab::LoginTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::LoginTab>())
{
    ui->setupUi(this);
    connect(ui->btCxDangan, &QPushButton::clicked, this, &LoginTab::searchRequested);
    connect(ui->btCDenglu, &QPushButton::clicked, this, &LoginTab::btCDenglu_Click);
    connect(ui->btCDengluClear, &QPushButton::clicked, this, &LoginTab::btCDengluClear_Click);
    connect(ui->btAddZhancun, &QPushButton::clicked, this, &LoginTab::btAddZhancun_Click);
    connect(ui->tbCUsername, &QLineEdit::returnPressed, this, &LoginTab::tbCUsername_return_pressed);
    connect(ui->tbCPassword, &QLineEdit::returnPressed, this, &LoginTab::tbCPassword_return_pressed);
    connect(ui->generate_button, &QPushButton::clicked, this, &LoginTab::generate_button_Click);
    connect(ui->btLocalWeb, &QPushButton::clicked, this, &LoginTab::localWebRequested);
    // activated is sent only for a choice made by the user, so filling the list in
    // setLocalAddresses does not touch the web address.
    connect(ui->cmLocalWeb, &QComboBox::activated, this, &LoginTab::cmLocalWeb_activated);
    connect(ui->btoutwebip, &QPushButton::clicked, this, &LoginTab::btoutwebip_Click);
}

// Defined here, where ui_LoginTab.h makes Ui::LoginTab complete; the header only declares it, and
// unique_ptr needs the whole type to delete it.
LoginTab::~LoginTab() = default;

// Both ways only prepare sql and params; the look-up and everything after it are common to them.
bool LoginTab::CDenglu(bool zw, const QString &uid)
{
    auto &dialogs = desktop::Dialogs::instance();
    QString sql;
    store::Params params;
    bool lookup = true;
    if (!zw) {
        const QString name = ui->tbCUsername->text().trimmed();
        const QString password = ui->tbCPassword->text().trimmed();
        if (name.isEmpty() || password.isEmpty()) {
            dialogs.critical(this, QStringLiteral("用户名或密码为空"), QStringLiteral("请输入用户名或密码。"));
            userexit();
            return false;
        }
        sql = kByPassword;
        params = {name, records::passwordDigest(password)};
    } else {
        bool ok = false;
        const qint64 id = uid.trimmed().toLongLong(&ok);
        // A uid that is not a number, such as "12a", converts to 0 with ok false. The query is
        // then left out, so that 0 is never looked up as an id.
        lookup = ok;
        sql = kById;
        params = {id};
    }

    // Ends the earlier login even if the new one fails. This also empties both boxes, so the name
    // and the password's digest must already be in params.
    userexit();

    const store::Checked<store::Rows> found = lookup ? m_db.selectChecked(sql, params) : store::Checked<store::Rows>{};
    if (!found.ok()) {
        // A failed look-up is no proof of a wrong password: say what happened.
        userexit();
        dialogs.critical(this, QStringLiteral("错误"),
                         QStringLiteral("登录失败。") + store::failureMessage(found.status));
        return false;
    }
    const store::Rows &rows = found.value;
    // Row 0 holds the column names, so one matching user gives two rows. With several matches, row
    // 1 is the one with the lowest id.
    if (rows.size() < 2) {
        userexit();
        dialogs.critical(this, QStringLiteral("用户不存在"),
                         QStringLiteral("2或3权限的用户不存在或密码错误或指纹未登记，请核对用户后重新登录。"));
        return false;
    }

    const QVariantList &names = rows.first();
    records::User &user = records::User::current();
    // user refers to the shared record, so this assignment is what logs the user in for the rest
    // of the program. It has to come before loggedIn, whose receivers may read the record.
    user = userFromRow(names, rows.at(1));
    QStringList columns;
    for (const QVariant &name : names)
        columns.append(name.toString());
    records::GlobalSetting::instance().lstUserLbAll = columns;
    ui->tbDlState->setText(QStringLiteral("用户已登录。"));
    ui->tbCPassword->clear();

    // The remembered name; a failure to store it does not undo the login.
    const QString remembered = ui->cbOldName->isChecked() ? user.用户名 : QString();
    // There is no where clause: each row of xinxi gets the name. With cbOldName unticked the empty
    // text is stored, which forgets an earlier name.
    m_db.update2(QStringLiteral("update xinxi set 暂存用户名 = ?"), {remembered});
    // btAddZhancun_Click reads the name from this shared copy, not from the database, so it must
    // be given the same value.
    records::SharedState::updateXinxi([&remembered](records::Xinxi &xinxi) { xinxi.暂存用户名 = remembered; });

    emit loggedIn(user.权限.toInt(), user.用户名);
    records::LoginWatch::notify();

    eventlog::write(m_db, QStringLiteral("本地登录"), eventlog::userDescription(user.用户名),
                    QStringLiteral("用户已本地登录。"), 3);
    return true;
}

void LoginTab::userexit()
{
    // The record and the column list are emptied before loggedOut, so that its receivers no longer
    // find a user there. reset runs after them and has the last word on the tab's own widgets.
    records::User::current().clear();
    records::GlobalSetting::instance().lstUserLbAll.clear();
    emit loggedOut();
    reset();
    records::LoginWatch::notify();
}

void LoginTab::btCDenglu_Click()
{
    CDenglu(false, QString());
}

void LoginTab::tbCPassword_return_pressed()
{
    CDenglu(false, QString());
}

void LoginTab::tbCUsername_return_pressed()
{
    ui->tbCPassword->setFocus();
}

void LoginTab::btAddZhancun_Click()
{
    ui->tbCUsername->setText(records::SharedState::xinxi()->暂存用户名);
    ui->tbCPassword->clear();
    ui->tbCPassword->setFocus();
}

void LoginTab::btCDengluClear_Click()
{
    // Taking the focus away and back starts a new fingerprint capture.
    ui->tbCUsername->clearFocus();
    ui->tbCUsername->clear();
    ui->tbCPassword->clear();
    ui->tbCUsername->setFocus();
}

void LoginTab::reset()
{
    ui->tbDlState->setText(QStringLiteral("未登录"));
    ui->btCxDangan->setEnabled(false);
    // Without clearFocus, setFocus would do nothing on a box that already has the focus, and no
    // new focus event would follow.
    ui->tbCUsername->clearFocus();
    ui->tbCUsername->clear();
    ui->tbCPassword->clear();
    ui->tbCUsername->setFocus();
}

void LoginTab::activate()
{
    ui->tbCUsername->clear();
    ui->tbCUsername->setFocus();
}

void LoginTab::setSearchButtonEnabled(bool enabled)
{
    ui->btCxDangan->setEnabled(enabled);
}

// Without picture data the label keeps what it shows; only data that cannot be decoded clears it.
void LoginTab::showOrganisation(const QString &name, const std::optional<QByteArray> &logo)
{
    ui->lbdanwName->setText(name);
    if (!logo || logo->isEmpty())
        return;
    QPixmap picture;
    ui->showLogo->resize(314, 259);
    if (!picture.loadFromData(*logo)) {
        ui->showLogo->clear();
        return;
    }
    // The proportions are kept inside 314 by 259: a picture of 1000 by 500 is shown as 314 by 157.
    ui->showLogo->setPixmap(picture.scaled(314, 259, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void LoginTab::setSystemCaption(const QString &caption)
{
    // A group box is at least as wide as its title: a long system name is cut to the logo's width
    // (the window title shows it whole).
    const QString line = caption.left(desktop::ElidedLabel::kShownCharacters);
    // The title is cut twice: first to a number of characters, then by measured width, since the
    // same number of characters can differ in width.
    ui->groupBox_4->setTitle(ui->groupBox_4->fontMetrics().elidedText(line, Qt::ElideRight, kLogoWidth));
}

void LoginTab::setLocalAddresses(const QStringList &addresses)
{
    ui->cmLocalWeb->clear();
    ui->cmLocalWeb->addItem(QStringLiteral("-选择本地网址-"));
    ui->cmLocalWeb->addItems(addresses);
}

void LoginTab::setWebAddress(const QString &address)
{
    ui->content_edit->setText(address);
    showWebQr(address, kLogo);
}

void LoginTab::generate_button_Click()
{
    showWebQr(ui->content_edit->text(), kLogo);
}

void LoginTab::showWebQr(const QString &text, const QString &centre)
{
    const QImage picture(centre);
    // Only a resource path stops here. For an ordinary file the null picture is passed on, and the
    // code is drawn without a centre.
    if (picture.isNull() && centre.startsWith(QLatin1String(":/")))
        return;
    const QImage code = formats::webAddressQr(text, picture);
    // When no code could be made, the label keeps the previous one, which then no longer belongs
    // to the text.
    if (!code.isNull())
        ui->show_label->setPixmap(QPixmap::fromImage(code));
}

void LoginTab::cmLocalWeb_activated(int index)
{
    // Entry 0 is the prompt put in by setLocalAddresses, not an address, so choosing it empties
    // the text box.
    setWebAddress(index == 0 ? QString() : ui->cmLocalWeb->itemText(index));
}

void LoginTab::btoutwebip_Click()
{
    setWebAddress(records::SharedState::xinxi()->外部ip);
}

} // namespace people
