/*
 * Starts the main window in a fresh working directory and compares what a user would see with
 * fixed captions, object names and AlarmInfo rows; one test instead launches a generated desktop
 * entry. Settings are written to the xinxi table before a window is constructed, because the
 * window takes them up at its start. Controls are found by object name, so renaming one in the
 * window breaks tests here. Message boxes and opened documents go to recorders installed before
 * each test, and the process-wide current user is cleared after it.
 */
#include "HeldLock.h"
#include "OffscreenScreen.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/DesktopIconInstaller.h"
#include "app/MainWindow.h"
#include "records/MyHelper.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "store/DBHelper.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using app::MainWindow;

namespace {
// How many connections a signal of any object has (QObject::receivers is protected).
struct ReceiverCount : QObject {
    // Naming the protected member through the derived class satisfies the access check, yet the
    // resulting pointer has the type of a QObject member, so it can be applied to an object that
    // is not a ReceiverCount.
    static int of(const QObject *object, const char *signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

// Separators become "|", so one list comparison covers the order of the actions and their
// grouping. An action without an object name would show up as an empty string.
QStringList actionNames(QMenu *menu)
{
    QStringList names;
    for (QAction *action : menu->actions())
        names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return names;
}
} // namespace

// QtTest runs init and cleanup around each test, and around each data row of the tests that have a
// _data slot. A row therefore starts with an empty dialog record and its own database.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The working directory comes first because a window built later opens its database there; a
    // failed QVERIFY here makes QtTest skip the test itself.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        m_desktop = testing::RecordingDesktop::install();
    }
    void cleanup()
    {
        // The current user is a singleton and would otherwise carry a login over into the next
        // test.
        records::User::current().clear();
        m_work.reset();
    }

    void startState()
    {
        // These values have to be stored before the constructor runs. 文书档案 returns in the window
        // title, and the pair 使用Web = 1, 自动启动Web = 0 leads to the red "stopped" label checked
        // below.
        store::DBHelper().update(
            QStringLiteral("update xinxi set 档案类型 = '文书档案', 使用Web = '1', 自动启动Web = '0'"));
        MainWindow window;
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        QVERIFY(tabs);
        const QStringList captions = {"登录",     "项目检索", "项目管理", "用户",     "卷库",
                                      "项目借出", "归还项目", "借还记录", "临时投票", "重要提示"};
        const QStringList pages = {"tabDenglu", "tab_Item", "tab_itemAdmin", "tabUsers", "tabAnku",
                                   "tab",       "tab_3",    "tab_8",         "tab_4",    "tab_10"};
        QCOMPARE(tabs->count(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(tabs->tabText(i), captions.at(i));
            QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
            // With nobody logged in, just the login page (0) and the notice page (9) are open; the
            // eight between them are locked.
            QCOMPARE(tabs->isTabEnabled(i), i == 0 || i == 9);
        }
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window.windowTitle(), QStringLiteral("文书档案V1.0"));
        // The web service is in use but not started automatically.
        auto *webState = window.findChild<QLabel *>(QStringLiteral("lbWebState"));
        QCOMPARE(webState->text(), QStringLiteral("已停止"));
        QVERIFY(webState->styleSheet().contains(QStringLiteral("255, 0, 0")));
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtUpdateMain"))->text(), QStringLiteral("1"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("tbDlState2"))->text(), QStringLiteral("未登录。"));
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("btCxDangan"))->isEnabled());
        QVERIFY(window.findChild<search::MyTableView *>(QStringLiteral("tableView")));
    }

    void startDoesNotWaitForAnotherWriter()
    {
        // The window is built and destroyed in one statement, so this exercises nothing but its
        // start and its end. Without this run the indexes would be missing below, and the timed
        // start would need the write lock.
        std::make_unique<MainWindow>().reset(); // the first start makes the indexes
        QVERIFY(m_dialogs->shown.isEmpty());
        qint64 took = 0;
        qsizetype messages = 0;
        {
            // Another program is writing: every index is there, so the start asks for no write lock.
            const testing::HeldLock writer(testing::HeldLock::Writers);
            QVERIFY(writer.held());
            // The timeout makes waiting measurable: a start that queued for the held lock would
            // take at least 4000 ms, so a shorter time shows that it did not wait for it.
            store::DBHelper::setBusyTimeout(4000);
            QElapsedTimer clock;
            clock.start();
            std::make_unique<MainWindow>().reset();
            took = clock.elapsed();
            // The figures are kept in locals and compared after the block. The lock also has to be
            // released by then, since the DROP INDEX that follows is itself a write.
            messages = m_dialogs->shown.size();
        }
        // One index missing: it would need the lock, and the start says the database is busy.
        const bool dropped = store::DBHelper().creatTable(QStringLiteral("DROP INDEX jieyue_部门")) != 0;
        {
            const testing::HeldLock writer(testing::HeldLock::Writers);
            QVERIFY(writer.held());
            std::make_unique<MainWindow>().reset();
        }

        QVERIFY2(took < 4000, qPrintable(QString::number(took)));
        QCOMPARE(messages, 0);
        QVERIFY(dropped);
        // The record of dialogs runs through the whole test, so one entry in total means that the
        // start with the missing index complained and the earlier starts did not.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("未能建立借还查询所需的索引。") + store::busyMessage());
    }

    void menusInOrder()
    {
        MainWindow window;
        const QList<QAction *> menus = window.menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus.at(0)->text(), QStringLiteral("帮助"));
        QCOMPARE(menus.at(1)->text(), QStringLiteral("设置"));
        QCOMPARE(actionNames(menus.at(0)->menu()),
                 (QStringList{"actJiaocheng", "actionPDFJiaocheng", "actionreport", "actionCaiji", "actionJiehuan",
                              "actionVote", "|", "actionPySM", "actionXinxi", "actionAlarm", "|", "actionicon",
                              "actGuanyu"}));
        QCOMPARE(actionNames(menus.at(1)->menu()), (QStringList{"actionDepart", "|", "actXulieSet", "|",
                                                                "action_Zhiwen", "|", "actionPrint", "actionPDF"}));
        // These four need an administrator's login, while the way into the system settings stays
        // open without one.
        for (const char *name : {"actionXinxi", "actionDepart", "actXulieSet", "action_Zhiwen"})
            QVERIFY2(!window.findChild<QAction *>(QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionPySM"))->isEnabled());
    }

    // A button either does something or is disabled; none waits for a click that changes nothing.
    void noDeadButtons()
    {
        MainWindow window;
        // Level 2 opens the whole window, so buttons that a missing login would have disabled are
        // examined too.
        window.applyLevel(2);
        QStringList dead;
        for (QPushButton *button : window.findChildren<QPushButton *>()) {
            // WA_ForceDisabled is set on a button that was disabled itself, not on one that is
            // merely inside a disabled page; isEnabled() would mix the two. Connections are
            // counted on clicked(bool), so a button wired through pressed or toggled alone would
            // be listed as dead.
            if (!button->testAttribute(Qt::WA_ForceDisabled) && !ReceiverCount::of(button, SIGNAL(clicked(bool))))
                dead << button->objectName();
        }
        QVERIFY2(dead.isEmpty(), qPrintable(dead.join(',')));
        // Disabling a button would also satisfy the loop above, so these are required to be
        // usable.
        for (const char *name : {"btLoadZWYi", "btCloseZWYi", "btUserExit", "btStartSelItem", "btXlsAddUpdtItem",
                                 "btCopySelTbv", "generate_button", "btstartservice", "btoutwebip"})
            QVERIFY2(window.findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled(), name);
    }

    void levelsUnlockTheirTabs()
    {
        MainWindow window;
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        // applyLevel is called directly, without an account, which isolates the unlocking from the
        // login. Level 3 opens pages 5 to 7: page 4 must be locked, 5 open and 8 locked again.
        window.applyLevel(3);
        for (int i = 1; i <= 8; ++i)
            QCOMPARE(tabs->isTabEnabled(i), i >= 5 && i <= 7);
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("btCxDangan"))->isEnabled());
        window.applyLevel(2);
        for (int i = 1; i <= 8; ++i)
            QVERIFY(tabs->isTabEnabled(i));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("btCxDangan"))->isEnabled());
        // The label follows the current page: page 6 puts its caption there and page 2 empties it,
        // so the text of the earlier page must not linger.
        tabs->setCurrentIndex(6);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbZhiwenTab"))->text(), QStringLiteral("归还项目"));
        tabs->setCurrentIndex(2);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbZhiwenTab"))->text(), QString());
        // Logging out from page 2 has to go back to page 0, since the page being shown is locked
        // by the same call.
        window.userexit();
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!tabs->isTabEnabled(5));
    }

    // The maximised row carries an empty size because the test skips the size comparison for it.
    // The text "1x0a" is no valid size and has to give the default of 1230 × 663, not a window one
    // pixel wide.
    void windowSizeFromSettings_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1000x720") << "1000x720" << false << QSize(1000, 720);
        QTest::newRow("maximised") << "最大化" << true << QSize();
        QTest::newRow("malformed") << "1x0a" << false << QSize(1230, 663);
    }
    void windowSizeFromSettings()
    {
        QFETCH(QString, size);
        QFETCH(bool, maximised);
        QFETCH(QSize, expected);
        // The size is written before the window exists, as it is applied during construction; the
        // window is not shown in this test.
        store::DBHelper().update2(QStringLiteral("update xinxi set 分辨率 = ?"), {size});
        MainWindow window;
        QCOMPARE(window.windowState().testFlag(Qt::WindowMaximized), maximised);
        if (!maximised)
            QCOMPARE(window.size(), expected);
    }

    // The events column is the number of AlarmInfo rows expected afterwards. A row is written when
    // the close is confirmed and somebody is logged in; a refused close must leave no trace even
    // with a login.
    void closingAsksFirst_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("events");
        QTest::newRow("no") << true << false << 0;
        QTest::newRow("yes, nobody logged in") << false << true << 0;
        QTest::newRow("yes, logged in") << true << true << 1;
    }
    void closingAsksFirst()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, answer);
        QFETCH(int, events);
        MainWindow window;
        bool ended = false;
        // The callback records the request to end the program. Without it a confirmed close would
        // reach the window's own way of ending and could take the test run with it.
        window.setTerminator([&ended] { ended = true; });
        if (loggedIn)
            records::User::current().用户名 = QStringLiteral("guanli");
        // The answer is queued before close(), which asks its question before it returns.
        m_dialogs->answers.enqueue(answer);
        window.show();
        window.close();
        QCOMPARE(m_dialogs->last().title, QStringLiteral("确认退出程序"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定要关闭程序吗？"));
        QCOMPARE(ended, answer);
        // The window was shown first, so visibility tells the outcomes apart: a refused close
        // leaves it on screen.
        QCOMPARE(window.isVisible(), !answer);
        store::DBHelper db;
        QCOMPARE(db.selectisexit(QStringLiteral("select * from AlarmInfo")), events);
        if (events) {
            const store::Rows rows = db.select(
                QStringLiteral("select ip, alarmname, description, jsrecord, level, confirmed from AlarmInfo"));
            // The table holds one record and it is found at index 1 of the returned Rows, not at
            // 0. The final 0 means that the new event is still unconfirmed.
            QCOMPARE(rows.at(1), (QVariantList{QStringLiteral("127.0.0.1"), QStringLiteral("退出登录"),
                                               QStringLiteral("用户(guanli)"), QStringLiteral("程序关闭用户退出登录。"),
                                               QStringLiteral("3"), qint64(0)}));
        }
    }

    void settingsGatewayWhileLoggedIn()
    {
        MainWindow window;
        window.applyLevel(2);
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        auto *action = window.findChild<QAction *>(QStringLiteral("actionPySM"));
        // No answer is queued for this first trigger, and the scripted dialog then counts as
        // refused. The login, the tabs and the event table must all be as before.
        action->trigger();
        QCOMPARE(m_dialogs->last().title, QStringLiteral("系统设置确认"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("主界面已登录的用户将退出登录。确定要进行系统设置吗?"));
        QVERIFY(records::User::current().loggedIn());
        QVERIFY(window.findChild<QTabWidget *>(QStringLiteral("tabs"))->isTabEnabled(1));
        QCOMPARE(store::DBHelper().selectisexit(QStringLiteral("select * from AlarmInfo")), 0);

        // The same action with a queued yes logs the user out, locks the tabs and writes the
        // event.
        m_dialogs->answers.enqueue(true);
        action->trigger();
        QVERIFY(!records::User::current().loggedIn());
        QVERIFY(!window.findChild<QTabWidget *>(QStringLiteral("tabs"))->isTabEnabled(1));
        // Both columns are joined in SQL with a slash, so that one fetched value checks the
        // description and the text together.
        QCOMPARE(store::DBHelper()
                     .selecttop(QStringLiteral("select description || '/' || jsrecord from AlarmInfo"))
                     .toString(),
                 QStringLiteral("用户(guanli)退出/系统设置，用户退出登录。"));
    }

    void copyShortcut()
    {
        MainWindow window;
        auto *grid = window.tableView();
        // The model lives on the stack while the grid belongs to the window. It is declared after
        // the window and so is destroyed first; the view copes with that because Qt views drop a
        // model that goes away.
        QStandardItemModel model(2, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("a")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("b")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("c")));
        grid->setModel(&model);
        // With nothing selected the shortcut must stay silent, without even a message.
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(m_dialogs->shown.isEmpty());

        grid->selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, 1)),
                                       QItemSelectionModel::Select);
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("复制"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("所选内容已复制到剪贴板。"));
        // Cells in a row are parted by tabs and rows by a line break, with none at the end. Cell
        // (1,1) has no item and is copied as empty text, which is why the second row ends in a
        // tab.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\tb\nc\t"));
    }

    // The desktop starts the program from its entry wherever the program lies.
    void desktopEntryStartsTheProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "tessera";
        QTest::newRow("blanks") << "Program Files/Tessera 1.0";
        QTest::newRow("quote, dollar, backtick") << "a \"b\" $HOME `x`";
        QTest::newRow("backslash") << "c\\d";
    }
    // The program is a small shell script that writes its own path, $0, to a marker file. Getting
    // exactly that path back shows that blanks, quotes, dollar signs, backticks and backslashes
    // survived both the writing of the entry and its reading by gio.
    void desktopEntryStartsTheProgram()
    {
        QFETCH(QString, folder);
        const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gio"));
        QVERIFY2(!launcher.isEmpty(), "gio (libglib2.0-bin) reads desktop entries as the desktop does");
        QTemporaryDir home;
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(folder));
        const QString program = QDir(root.filePath(folder)).filePath(QStringLiteral("tessera"));
        // The marker lies in the root folder and not in the oddly named one, so the script text
        // can quote it with plain single quotes.
        const QString marker = root.filePath(QStringLiteral("started"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.toUtf8() + "'\n");
        script.close();
        // The owner's execute permission is needed, as the entry starts the file directly.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::copy(QStringLiteral(":/imgs/logo.png"), QDir(root.filePath(folder)).filePath("logo.png")));

        QCOMPARE(app::DesktopIconInstaller::install(home.path(), program).outcome, app::DesktopIconInstaller::Done);
        const QString entry = home.filePath(QStringLiteral(".local/share/applications/myapp.desktop"));
        QCOMPARE(QProcess::execute(launcher, {QStringLiteral("launch"), entry}), 0);
        QFile started(marker);
        // The launcher may return before the script has run, and the shell creates the marker by
        // redirection before printf fills it. Waiting for a size above zero avoids reading an
        // empty file.
        QTRY_VERIFY(started.exists() && started.size() > 0);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(started.readAll()), program);
        // A percent sign would start a field code of the entry; it is written doubled.
        QCOMPARE(app::DesktopIconInstaller::execValue(QStringLiteral("/opt/100%/tessera")),
                 QStringLiteral("\"/opt/100%%/tessera\""));
    }

    void refreshPollCountsUpdates()
    {
        MainWindow window;
        auto *counter = window.findChild<QLineEdit *>(QStringLiteral("txtUpdateMain"));
        // The flag lives in a process-wide object and the window polls it. The counter starts at 1
        // and must reach 2 within 3 seconds; the window then has to have lowered the flag, or each
        // later poll would count again.
        records::myHelper::instance().isUpdateMain = true;
        QTRY_COMPARE_WITH_TIMEOUT(counter->text(), QStringLiteral("2"), 3000);
        QVERIFY(!records::myHelper::instance().isUpdateMain);
    }

    void tutorials()
    {
        MainWindow window;
        // In the fresh directory this tutorial is missing, which must give an error that names the
        // file and must not hand anything to the desktop.
        window.findChild<QAction *>(QStringLiteral("actionVote"))->trigger();
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("6投票教程.pdf")));
        QVERIFY(m_desktop->opened.isEmpty());

        // The path is relative to the current directory, and opening for writing does not create
        // folders, so lib has to exist there already. The content hardly matters, since the
        // recording desktop starts no viewer.
        QFile pdf(QStringLiteral("lib/1基础教程.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();
        window.findChild<QAction *>(QStringLiteral("actJiaocheng"))->trigger();
        QCOMPARE(m_desktop->opened.size(), 1);
        QCOMPARE(m_desktop->opened.first().toLocalFile(), QFileInfo(pdf).absoluteFilePath());
        // The error from the missing tutorial is still in the record, so the count is taken here
        // and the next check asks for exactly one more.
        const qsizetype boxes = m_dialogs->shown.size();

        // A tutorial the desktop cannot open (no PDF viewer) says so.
        m_desktop->succeed = false;
        window.findChild<QAction *>(QStringLiteral("actJiaocheng"))->trigger();
        QCOMPARE(m_dialogs->shown.size(), boxes + 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("无法打开教程文件：")));
    }

private:
    // The test owns the directory and releases it in cleanup; the two pointers below are not
    // deleted here and are set anew by each init.
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    testing::RecordingDesktop *m_desktop = nullptr;
};

// Written out instead of QTEST_MAIN because the screen has to be configured before QApplication is
// constructed, when Qt loads its platform plugin. On an 800 × 600 screen neither 1000 × 720 nor
// the default 1230 × 663 would fit.
int main(int argc, char *argv[])
{
    // Room for the window sizes of the settings (the offscreen default is 800 × 600).
    testing::useOffscreenScreen(1920, 1080);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
