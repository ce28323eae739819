#pragma once

#include "store/DBHelper.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class WinSysSet;
}

namespace items {

// The settings gateway: only the system administrator (the configured name, level 1) logs in
// here; then the two table windows can be opened. A login here first logs out whoever is logged in
// at the desk, through the desk's own logout. Closing it ends its own login (never a desk login
// made meanwhile) and closes its table windows.
class WinSysSet : public QWidget {
    Q_OBJECT
public:
    explicit WinSysSet(QWidget *parent = nullptr);
    ~WinSysSet() override;

    // Pause between the password check request and the look-up (1.5 s); the window stays live.
    void setLoginDelay(int milliseconds) { m_loginDelayMs = milliseconds; }

signals:
    // A login attempt has ended (after the pause), successfully or not.
    void loginFinished(bool success);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void btCDenglu_Click();
    void btItemSet_Click();
    void btAnjuanSet_Click();

private:
    void finishLogin(const QString &name, const QString &password);
    // Logs out whoever holds the User record (a desk user with the desk's logout row).
    void logOutEveryone();
    // User changed elsewhere: the gateway keeps its buttons only while its own login stands.
    void userChanged();
    void openTableWindow(QWidget *window);

    std::unique_ptr<Ui::WinSysSet> ui;
    store::DBHelper m_db;
    int m_loginDelayMs = 1500;
    bool m_waiting = false;
    bool m_closed = false;
    bool m_loggedIn = false; // this gateway's login holds the User record
    QList<QPointer<QWidget>> m_tableWindows;
};

} // namespace items
