#pragma once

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
    void setWebAddress(const QString &address);

signals:
    // " 项目检索 " was clicked.
    void searchRequested();

private:
    std::unique_ptr<Ui::LoginTab> ui;
};

} // namespace people
