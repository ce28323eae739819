/*
 * Logs accounts of several levels in and out, through the main window and through the settings
 * gateway, and checks what each login opens, locks and records. Accounts of levels 2, 3 and 4
 * exist in each test; the level 1 account of the gateway is added by the two tests that use it.
 * Desk and gateway share one process-wide current user, so a login at one ends the rights held at
 * the other. Results are read from the controls, from records::User::current() and from the stored
 * event rows.
 */
#include "ScriptedDialogs.h"
#include "StoredRows.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "eventlog/WinAlarm.h"
#include "items/WinSysSet.h"
#include "people/InitialAccounts.h"
#include "people/WinDepartSet.h"
#include "records/User.h"
#include "store/DBHelper.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "Controls.h"

using testing::child;

using app::MainWindow;

namespace {

QAction *action(MainWindow &w, const char *name)
{
    return child<QAction>(w, name);
}

// Indexes of the enabled tabs.
QList<int> enabledTabs(MainWindow &w)
{
    QList<int> tabs;
    auto *widget = child<QTabWidget>(w, "tabs");
    for (int i = 0; i < widget->count(); ++i)
        if (widget->isTabEnabled(i))
            tabs.append(i);
    return tabs;
}

// Actions that level 2 unlocks and level 3 does not. The settings gateway and the event viewer are
// left out because they stay enabled without a login.
const char *const kAdminActions[] = {"actionXinxi", "actionDepart", "actXulieSet", "action_Zhiwen"};

} // namespace

class TestMainWindowLogin : public QObject {
    Q_OBJECT

private slots:
    // The accounts are written to the new directory's database, so the directory has to be ready
    // first. Each account differs in level, which is the last number before the password.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("admin2"), QStringLiteral("管理员"), 2,
                                                 QStringLiteral("pass-2")));
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("assist3"), QStringLiteral("助理"), 3,
                                                 QStringLiteral("pass-3")));
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("reader4"), QStringLiteral("读者"), 4,
                                                 QStringLiteral("pass-4")));
    }
    void cleanup()
    {
        // The event viewer and the departments window have no parent, so destroying the main
        // window does not remove them. A test that fails halfway would leave them open for the
        // next one to find; they go before the login and the directory are taken away.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<eventlog::WinAlarm *>(top) || qobject_cast<people::WinDepartSet *>(top))
                delete top;
        records::User::current().clear();
        m_work.reset();
    }

    void startsLoggedOut()
    {
        MainWindow w;
        QCOMPARE(enabledTabs(w), (QList<int>{0, 9}));
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 0);
        QCOMPARE(child<QLabel>(w, "tbDlState2")->text(), QStringLiteral("未登录。"));
        QVERIFY(!child<QPushButton>(w, "btCxDangan")->isEnabled());
        for (const char *name : kAdminActions)
            QVERIFY2(!action(w, name)->isEnabled(), name);
        QVERIFY(action(w, "actionPySM")->isEnabled());
        QVERIFY(action(w, "actionAlarm")->isEnabled());
    }

    void levelsUnlockTheirTabs()
    {
        MainWindow w;
        // Level 3 gets pages 5 to 7 besides the two open ones, and the login does not move away
        // from page 0.
        testing::logIn(w, QStringLiteral("assist3"), QStringLiteral("pass-3"));
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(enabledTabs(w), (QList<int>{0, 5, 6, 7, 9}));
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 0);
        QCOMPARE(child<QLabel>(w, "lbDenglu")->text(), QStringLiteral("assist3"));
        QCOMPARE(child<QLabel>(w, "tbDlState2")->text(), QStringLiteral("已登录。"));
        QVERIFY(!child<QPushButton>(w, "btCxDangan")->isEnabled());
        for (const char *name : kAdminActions)
            QVERIFY2(!action(w, name)->isEnabled(), name);

        // A level-2 login in the same run replaces the first one without a logout row.
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 0);
        QCOMPARE(child<QLabel>(w, "lbDenglu")->text(), QStringLiteral("admin2"));
        QVERIFY(child<QPushButton>(w, "btCxDangan")->isEnabled());
        // The button leads to page 1, which is why it stays disabled for level 3, where that page
        // is locked.
        child<QPushButton>(w, "btCxDangan")->click();
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 1);
        QVERIFY(action(w, "actionAlarm")->isEnabled());
        for (const char *name : kAdminActions)
            QVERIFY2(action(w, name)->isEnabled(), name);
        // An event row reads name/description/text/level, here with level 3 for both; that number
        // belongs to the event and not to the user, as admin2 has level 2.
        QCOMPARE(testing::eventRecords(), (QStringList{"本地登录/用户(assist3)/用户已本地登录。/3",
                                                       "本地登录/用户(admin2)/用户已本地登录。/3"}));

        // Back to level 3: the administrator's tabs close again.
        testing::logIn(w, QStringLiteral("assist3"), QStringLiteral("pass-3"));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 5, 6, 7, 9}));
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 0);
        QVERIFY(!child<QPushButton>(w, "btCxDangan")->isEnabled());
    }

    // The level 4 account gives its correct password and is still refused, under the title for an
    // unknown user. The attempt also ends the login of admin2 that came before it, so a failed
    // login leaves the desk locked and not in the hands of the previous user.
    void refusedLoginLocksEverything()
    {
        MainWindow w;
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        testing::logIn(w, QStringLiteral("reader4"), QStringLiteral("pass-4"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("用户不存在"));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 9}));
        QVERIFY(child<QLabel>(w, "lbDenglu")->text().isEmpty());
        QCOMPARE(child<QLabel>(w, "tbDlState2")->text(), QStringLiteral("未登录。"));
        QVERIFY(!records::User::current().loggedIn());
    }

    void fingerprintThroughWindow()
    {
        MainWindow w;
        // The id is assigned by the database when the account is added, so it is looked up by
        // name. Passing it to CDenglu takes the place of typing a name and password, and must
        // unlock the same pages as a password login of assist3.
        const QString id =
            store::DBHelper()
                .selecttop2(QStringLiteral("select id from users where 用户名 = ?"), {QStringLiteral("assist3")})
                .toString();
        QVERIFY(w.CDenglu(true, id));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 5, 6, 7, 9}));
        QCOMPARE(child<QLabel>(w, "lbDenglu")->text(), QStringLiteral("assist3"));
    }

    void logoutButton()
    {
        MainWindow w;
        // Nobody logged in: only the reset, no row.
        child<QPushButton>(w, "btUserExit")->click();
        QVERIFY(testing::eventRecords().isEmpty());

        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        // Leaving page 0 first makes the return to it after the logout a real change.
        child<QTabWidget>(w, "tabs")->setCurrentIndex(3);
        child<QPushButton>(w, "btUserExit")->click();
        QCOMPARE(testing::eventRecords().last(), QStringLiteral("退出登录/用户(admin2)/用户退出登录。/3"));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 9}));
        QCOMPARE(child<QTabWidget>(w, "tabs")->currentIndex(), 0);
        QVERIFY(child<QLabel>(w, "lbDenglu")->text().isEmpty());
        QCOMPARE(child<QLabel>(w, "tbDlState2")->text(), QStringLiteral("未登录。"));
        QVERIFY(!records::User::current().loggedIn());

        child<QPushButton>(w, "btUserExit")->click();
        // The two rows are the login and the logout; a second click with nobody logged in adds
        // none.
        QCOMPARE(testing::eventRecords().size(), 2);
    }

    void systemSettingsLogsOut()
    {
        MainWindow w;
        // Nobody logged in: no question, no row.
        action(w, "actionPySM")->trigger();
        QVERIFY(m_dialogs->shown.isEmpty());

        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        action(w, "actionPySM")->trigger(); // answered No
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("系统设置确认"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("主界面已登录的用户将退出登录。确定要进行系统设置吗?"));
        QVERIFY(records::User::current().loggedIn());
        // The single row is the login itself, so the refused question has recorded nothing.
        QCOMPARE(testing::eventRecords().size(), 1);

        m_dialogs->answers.enqueue(true);
        action(w, "actionPySM")->trigger();
        QVERIFY(!records::User::current().loggedIn());
        QCOMPARE(enabledTabs(w), (QList<int>{0, 9}));
        QCOMPARE(testing::eventRecords().last(),
                 QStringLiteral("退出登录/用户(admin2)退出/系统设置，用户退出登录。/3"));
    }

    // The two failures differ in kind: the right account with a wrong password, and an account
    // that is valid at the desk but is not the gateway's.
    void gatewayLoginEndsTheDeskLogin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("success");
        QTest::newRow("system setter") << "admin"
                                       << "pw-1" << true;
        QTest::newRow("wrong password") << "admin"
                                        << "nope" << false;
        QTest::newRow("not the administrator") << "admin2"
                                               << "pass-2" << false;
    }
    void gatewayLoginEndsTheDeskLogin()
    {
        // The gateway is open while someone logs in at the desk again; a login at the gateway,
        // successful or not, ends the desk login the desk's way and locks the desk.
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, success);
        QVERIFY(people::InitialAccounts::addUser(store::DBHelper(), QStringLiteral("admin"), QStringLiteral("设置员"),
                                                 1, QStringLiteral("pw-1")));
        MainWindow w;
        items::WinSysSet gateway;
        // Without the delay the outcome arrives as soon as the event loop runs, well inside the 2
        // seconds allowed below.
        gateway.setLoginDelay(0);
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QCOMPARE(enabledTabs(w).size(), 10);
        testing::typeLogin(gateway, name, password);
        // The spy has to exist before the click, or a signal sent during the click would be
        // missed.
        QSignalSpy finished(&gateway, &items::WinSysSet::loginFinished);
        child<QPushButton>(gateway, "btCDenglu")->click();
        // The outcome for admin is awaited through the signal. For admin2 there is no wait, so the
        // checks below must already hold when click() returns.
        if (name == QStringLiteral("admin"))
            QVERIFY(finished.wait(2000));
        QCOMPARE(enabledTabs(w), (QList<int>{0, 9}));
        QCOMPARE(child<QLabel>(w, "lbDenglu")->text(), QString());
        QCOMPARE(child<QLabel>(w, "tbDlState2")->text(), QStringLiteral("未登录。"));
        // A successful gateway login becomes the current user, yet the desk stays locked; a failed
        // one leaves nobody logged in, not the former desk user.
        QCOMPARE(records::User::current().用户名, success ? QStringLiteral("admin") : QString());
        // Looks for the row anywhere in the list, because its place among the other events is not
        // what this test settles.
        QVERIFY(
            testing::eventRecords().contains(QStringLiteral("退出登录/用户(admin2)退出/系统设置，用户退出登录。/3")));
        QCOMPARE(child<QPushButton>(gateway, "btItemSet")->isEnabled(), success);
    }

    void gatewayCloseLeavesALaterDeskLogin()
    {
        QVERIFY(people::InitialAccounts::addUser(store::DBHelper(), QStringLiteral("admin"), QStringLiteral("设置员"),
                                                 1, QStringLiteral("pw-1")));
        MainWindow w;
        items::WinSysSet gateway;
        gateway.setLoginDelay(0);
        // The password alone is filled in; the login still ends with the system setter as the
        // current user.
        child<QLineEdit>(gateway, "tbCPassword")->setText(QStringLiteral("pw-1"));
        QSignalSpy finished(&gateway, &items::WinSysSet::loginFinished);
        child<QPushButton>(gateway, "btCDenglu")->click();
        QVERIFY(finished.wait(2000));
        QVERIFY(records::User::current().isSystemSetter());
        // The desk takes the one login over: the gateway loses its rights at once.
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QVERIFY(!child<QPushButton>(gateway, "btItemSet")->isEnabled());
        QVERIFY(!child<QPushButton>(gateway, "btAnjuanSet")->isEnabled());
        // Closing the gateway must not log out a user who is no longer its own: admin2 keeps the
        // login and the ten tabs, and no logout of the system administrator is recorded.
        gateway.close();
        QCOMPARE(records::User::current().用户名, QStringLiteral("admin2"));
        QCOMPARE(enabledTabs(w).size(), 10);
        QCOMPARE(child<QLabel>(w, "lbDenglu")->text(), QStringLiteral("admin2"));
        // The rows are joined into one text since contains() on the list would match whole rows,
        // while this looks for a phrase inside any of them.
        QVERIFY(!testing::eventRecords().join(QLatin1Char(' ')).contains(QStringLiteral("系统管理员退出")));
    }

    void eventViewerFromMenu()
    {
        MainWindow w;
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        action(w, "actionAlarm")->trigger();
        // The viewer destroys itself once closed; a QPointer turns null at that moment, which lets
        // the end of the test observe it.
        QPointer<eventlog::WinAlarm> viewer;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<eventlog::WinAlarm *>(top))
                viewer = found;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->isModal());
        QVERIFY(!viewer->parent());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Tessera_事件记录"));
        // The total of 1 is the event row written by the login above.
        QCOMPARE(child<QLabel>(*viewer, "tbTotal")->text(), QStringLiteral("1"));

        // The logged-in administrator confirms the login row there.
        m_dialogs->answers.enqueue(true);
        child<QPushButton>(*viewer, "btnConfirm")->click();
        // The test's one event goes from 0 to 1 here, after the queued yes to the confirmation
        // question.
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select confirmed from AlarmInfo")).toLongLong(), 1);

        viewer->close();
        // Deletion on close is deferred to the event loop, so the check has to keep that loop
        // running instead of looking once.
        QTRY_VERIFY(viewer.isNull());
    }

    void departmentsWindowCloseWithTheLogin()
    {
        MainWindow w;
        QVERIFY(!action(w, "actionDepart")->isEnabled());
        testing::logIn(w, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QVERIFY(action(w, "actionDepart")->isEnabled());
        action(w, "actionDepart")->trigger();
        // The second trigger opens another window and does not raise the first, so the logout has
        // two windows to close.
        action(w, "actionDepart")->trigger();
        // Guarded pointers are needed because both windows are deleted while the list still refers
        // to them.
        QList<QPointer<people::WinDepartSet>> windows;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<people::WinDepartSet *>(top))
                windows << found;
        QCOMPARE(windows.size(), 2);
        for (const auto &window : std::as_const(windows)) {
            QVERIFY(window->isVisible());
            QVERIFY(!window->isModal());
            QVERIFY(!window->parent());
            QCOMPARE(window->windowTitle(), QStringLiteral("Tessera_单位设置、临时投票人设置"));
        }
        // What the window changes needs the item administrator who opened it.
        child<QPushButton>(w, "btUserExit")->click();
        // Each window may vanish a little after the click, so the test waits for the pointers to
        // turn null one by one.
        for (const auto &window : std::as_const(windows))
            QTRY_VERIFY(window.isNull());
        QVERIFY(!action(w, "actionDepart")->isEnabled());
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
};

QTEST_MAIN(TestMainWindowLogin)
#include "tst_mainwindow_login.moc"
