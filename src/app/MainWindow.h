#pragma once

#include "devices/FingerPanel.h"
#include "store/DBHelper.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}
class QAction;

namespace search {
class MyTableView;
class SearchTab;
} // namespace search
namespace management {
class ItemAdminTab;
class VolumeTab;
} // namespace management
namespace people {
class LoginTab;
class UsersTab;
class WinDepartSet;
} // namespace people
namespace lending {
class LendingTab;
class ReturnsTab;
class RecordsTab;
} // namespace lending
namespace voting {
class VotingTab;
}
namespace devices {
class WinZhiwenSet;
}
class QLineEdit;

void tesseraInitResources();

namespace app {

class NotesTab;
class WebControls;

// Index of each tab in `tabs`.
enum TabIndex {
    TabLogin = 0,
    TabSearch = 1,
    TabItemAdmin = 2,
    TabUsers = 3,
    TabVolumes = 4,
    TabLending = 5,
    TabReturns = 6,
    TabRecords = 7,
    TabVotes = 8,
    TabNotes = 9,
};

// The application window: composes the tabs, the shared result grid and the menus, and keeps the
// few operations other subsystems call.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Loads the settings row into the shared settings and shows what depends on it.
    void SelectXinxi();
    // The local login (zw false: the login box; zw true: the user id of a fingerprint match).
    bool CDenglu(bool zw, const QString &uid);
    // Loads the item field model and rebuilds the search panel and the field lists of the other tabs.
    void SelectItemZD();
    // Runs the item search with the current panel state.
    void SelItem();
    // Resets the login state (no event row).
    void userexit();
    // Unlocks the tabs and actions of a permission level (2 or 3); any other level locks them.
    void applyLevel(int level);

    search::MyTableView *tableView() const { return m_tableView; }
    people::LoginTab *loginTab() const { return m_loginTab; }

    // What ends the process after a confirmed close; tests replace the immediate exit.
    void setTerminator(std::function<void()> terminator) { m_terminator = std::move(terminator); }

    // Input style of line edits and radio buttons, applied to the main window and the settings windows.
    static QString inputStyle();

    devices::FingerPanel *fingerPanel() const { return m_finger; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void tabs_tab_changed(int index);
    void refreshPoll();
    void actionPySM_triggered();
    void actionDepart_triggered();
    void actionicon_triggered();
    void actGuanyu_triggered();
    void actionAlarm_triggered();
    void actionPDF_triggered();
    void actionPrint_triggered();
    void actionXinxi_triggered();
    void actXulieSet_triggered();
    void action_Zhiwen_triggered();
    void selBt_click(int row);
    void selBtLj_click(int row, int column);
    void selBtLj2_click(int row, int column);
    void btSelectTbTongji_Click();
    void btCopySelTbv_Click();
    // The one-record reports of the selected item and the selected person, with the templates
    // named by the settings 项目报表 and 用户报表.
    void btSelItemBaobiao_Click(const QString &selectedId);
    void btSelUserBaobiao_Click(const QString &selectedId);

private:
    void buildTabs();
    void connect_loaded();
    void connectSearch();
    void ui_loaded();
    void openTutorial(const QString &fileName);
    void kill_current_process();
    void applyWindowSize(int width, int height);
    // User changed in another window: the desk shows and unlocks exactly what User holds.
    void userChanged();
    // Windows that need an item administrator logged in close with the login.
    void closeAdminWindows();
    // What a finger matched on the fingerprint panel does on the current tab.
    void fingerIdentified(const devices::MatchedUser &user);
    void fingerUserMissing();

    std::unique_ptr<Ui::MainWindow> ui;
    store::DBHelper appDb;
    search::MyTableView *m_tableView = nullptr;
    people::LoginTab *m_loginTab = nullptr;
    search::SearchTab *m_searchTab = nullptr;
    management::ItemAdminTab *m_itemAdminTab = nullptr;
    people::UsersTab *m_usersTab = nullptr;
    // Departments windows while they are open; they close with the login that opened them.
    QList<QPointer<people::WinDepartSet>> m_departWindows;
    management::VolumeTab *m_volumeTab = nullptr;
    lending::LendingTab *m_lendingTab = nullptr;
    lending::ReturnsTab *m_returnsTab = nullptr;
    lending::RecordsTab *m_recordsTab = nullptr;
    voting::VotingTab *m_votingTab = nullptr;
    NotesTab *m_notesTab = nullptr;
    WebControls *m_web = nullptr;
    QPointer<devices::FingerPanel> m_finger;
    QPointer<devices::WinZhiwenSet> m_zhiwenWindow;
    // The input fields whose focus starts a new fingerprint capture: login name, reader at the
    // lending desk, reader at returns, reader in the borrow records.
    QLineEdit *m_tbCUsername = nullptr;
    QLineEdit *m_txtReaderCode = nullptr;
    QLineEdit *m_txtUserSCZDgh = nullptr;
    QLineEdit *m_txtRSCJl = nullptr;
    QTimer m_refreshPoll;
    bool m_initializing = false;
    // The level the desk is unlocked for (0: locked).
    int m_deskLevel = 0;
    std::function<void()> m_terminator;
};

} // namespace app
