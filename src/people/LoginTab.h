#pragma once

#include "store/DBHelper.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class LoginTab;
}

namespace people {

// The "登录" tab: organisation name and picture, the web address, and the login box.
class LoginTab : public QWidget {
    Q_OBJECT
public:
    explicit LoginTab(QWidget *parent = nullptr);
    ~LoginTab() override;

    // The local login. zw false: by the name and password typed in the two boxes; zw true: the
    // user whose users.id is uid (a fingerprint match). Only valid users of level 2 or 3 get in;
    // anyone else gets the same "用户不存在" message. True when a user is logged in afterwards.
    bool CDenglu(bool zw, const QString &uid);
    // Logout reset (no event row): empties the User record and the user column list, shows the
    // logged-out state, emits loggedOut() and leaves empty boxes with the focus in the name box.
    void userexit();

    // The login box after a logout: state texts, empty boxes, focus in the name box.
    void reset();
    // The tab became current: empty name box with the focus.
    void activate();
    // Enables the button that leads to the search tab (level-2 logins only).
    void setSearchButtonEnabled(bool enabled);

    // Organisation name and picture; an undecodable picture clears the picture.
    void showOrganisation(const QString &name, const std::optional<QByteArray> &logo);
    // Group box caption: system name followed by "V1.0".
    void setSystemCaption(const QString &caption);
    // Local web addresses after the first entry "-选择本地网址-".
    void setLocalAddresses(const QStringList &addresses);
    // Puts the address into content_edit and draws it as QR code with the program logo.
    void setWebAddress(const QString &address);
    // Draws text as the web-address QR code into show_label with a centre picture: a resource
    // path (":/…") that cannot be loaded leaves the label as it is; a file that cannot be loaded
    // gives the code without a centre picture.
    void showWebQr(const QString &text, const QString &centre);

signals:
    // " 项目检索 " was clicked.
    void searchRequested();
    // " 本地Web检索 " was clicked.
    void localWebRequested();
    // A user of this level (2 or 3) has logged in; the window unlocks what the level allows.
    void loggedIn(int level, const QString &userName);
    // The login state was reset; the window locks every working tab again.
    void loggedOut();

private slots:
    void btCDenglu_Click();
    void btCDengluClear_Click();
    void btAddZhancun_Click();
    void tbCUsername_return_pressed();
    void tbCPassword_return_pressed();
    void generate_button_Click();
    void cmLocalWeb_activated(int index);
    void btoutwebip_Click();

private:
    std::unique_ptr<Ui::LoginTab> ui;
    store::DBHelper m_db;
};

} // namespace people
