#pragma once

#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class WinSysSet;
}

namespace items {

// The settings gateway: only the system administrator (the configured name, level 1) logs in
// here; then the two table windows can be opened. Closing it logs everyone out.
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

    std::unique_ptr<Ui::WinSysSet> ui;
    store::DBHelper m_db;
    int m_loginDelayMs = 1500;
    bool m_waiting = false;
    bool m_closed = false;
};

} // namespace items
