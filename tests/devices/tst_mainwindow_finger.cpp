/*
 * Runs the main window against a simulated fingerprint reader and checks what a press does on the
 * login, lending, returns and records tabs and in the photo and fingerprint window. Most tests
 * fill the database with users, templates and loans first, then open the window, press a finger
 * and wait for labels, boxes and database rows to change. A recurring theme is who holds the
 * reader: the main window and the photo window take it from each other, and it must be free once
 * both are gone. The last test sets up its own work folder and demo database and goes from
 * enrolment to the return of an item.
 */
#include "DeskWindow.h"
#include "FingerDoubles.h"
#include "TestVideo.h"

#include "app/DemoDatabase.h"
#include "devices/FingerCache.h"
#include "devices/WinZhiwenSet.h"
#include "hardware/Camera.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "store/AppConfig.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextEdit>

using testing::child;
using testing::DeskWindow;
using testing::SoftReader;

namespace {

// Inserts a user with the given level and number and returns the new id, read back by user name,
// so the name has to be unique in the database. The insert sets no password; a test that logs such
// a user in with one has to supply it. Passing "0" for valid makes a user the login must refuse.
qint64 addStaff(const store::DBHelper &db, const QString &userName, int level, const QString &number,
                const QString &valid = QStringLiteral("1"))
{
    // The display name is derived from the login name, for example guanli becomes guanli的姓名, so
    // the two columns can be told apart in a failure.
    db.insert(QStringLiteral("insert into users (用户名,姓名,权限,编号,部门,有效) values (?,?,?,?,?,?)"),
              {userName, userName + QStringLiteral("的姓名"), qint64(level), number, QStringLiteral("办公室"), valid});
    return db.selecttop2(QStringLiteral("select id from users where 用户名 = ?"), {userName}).toLongLong();
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so the tests
// share nothing through the two members and each row starts with a fresh desk and reader.
class TestMainWindowFinger : public QObject {
    Q_OBJECT

private:
    // Owns the test database, the recorded dialogs and the main window. The window stays empty
    // until openWindow() fills it, and the helpers below dereference it without a check.
    std::unique_ptr<DeskWindow> m_desk;
    std::unique_ptr<SoftReader> m_reader;

    app::MainWindow &w() { return *m_desk->window; }
    QString text(const char *name) { return child<QLabel>(w(), QString::fromLatin1(name))->text(); }
    QString elided(const char *name) { return m_desk->elided(name); }
    QString status() { return child<QTextEdit>(w(), "textEditStatus")->toPlainText(); }
    // The main window, shown and active, before anybody logs in.
    void openWindow()
    {
        // The window tries to open the reader while it starts, so engine, templates and settings
        // must be in place before this call; what is enrolled later is not covered by the counts
        // the tests read right after it.
        m_desk->window = std::make_unique<app::MainWindow>();
        w().setTerminator([] {});
        w().show();
        // Focus decides whether the reader listens, and focus events reach only an active window.
        // A failing QVERIFY leaves just this helper, not the test that called it.
        QVERIFY(QTest::qWaitForWindowActive(&w()));
    }
    // Logs in as fuzhu, a user the desk database already contains, and confirms it by the name
    // shown. It needs openWindow() first and serves tests that are about the other tabs, not about
    // the login.
    void passwordLogin()
    {
        m_desk->box("tbCUsername")->setText(QStringLiteral("fuzhu"));
        m_desk->box("tbCPassword")->setText(QStringLiteral("secret-3"));
        child<QPushButton>(w(), "btCDenglu")->click();
        QCOMPARE(text("lbDenglu"), QStringLiteral("fuzhu"));
    }
    void toTab(int tab) { child<QTabWidget>(w(), "tabs")->setCurrentIndex(tab); }

private slots:
    void init()
    {
        m_desk = std::make_unique<DeskWindow>();
        QVERIFY(m_desk->ok);
        m_reader = std::make_unique<SoftReader>();
        // The template cache lives outside the fixture objects, so it is emptied here and again in
        // cleanup(); otherwise templates of an earlier test could be matched in this one.
        devices::clearTemplateCache();
    }
    void cleanup()
    {
        // The order matters: the desk takes the main window with it, which has to let go of the
        // reader. Only then can the next check show that nobody holds it, and only after that does
        // the simulated reader go.
        m_desk.reset();
        QVERIFY(!devices::LRUFinger::inUse());
        m_reader.reset();
        // Takes out a camera factory that a test may have installed, so it does not reach the next
        // one.
        hardware::Camera::installFactory({});
        devices::clearTemplateCache();
    }

    // With no template stored there is nothing to compare a finger with: the reader is opened and
    // reported as connected, but it does not poll and the user is not asked for a finger.
    void withoutTemplatesTheReaderRests()
    {
        openWindow();
        QCOMPARE(text("tbzwState"), QStringLiteral("指纹仪已打开"));
        QCOMPARE(text("lbLoadZwNum"), QStringLiteral("0"));
        QVERIFY(w().fingerPanel()->readerOpen());
        QVERIFY(!w().fingerPanel()->polling());
        QVERIFY(status().contains(QStringLiteral("指纹链接成功")));
        QVERIFY(!status().contains(QStringLiteral("请按手指进行识别")));
        // Focus goes to the password box first, because setting it on a box that already has it
        // produces no focus event. Even a real return to the name box must not start polling
        // without templates.
        m_desk->box("tbCPassword")->setFocus();
        m_desk->box("tbCUsername")->setFocus();
        QVERIFY(!w().fingerPanel()->polling());
    }

    void withoutAnEngineTheReaderStaysClosed()
    {
        // Removes the loader that the simulated reader relies on. It has to happen before the
        // window opens, since opening it already attempts the connection.
        devices::installEngineLoader({});
        openWindow();
        QCOMPARE(text("tbzwState"), QStringLiteral("指纹仪未连接"));
        QVERIFY2(status().startsWith(QStringLiteral("初始化指纹设备失败: 未设置指纹引擎库")), qPrintable(status()));
        QVERIFY(!w().fingerPanel()->readerOpen());
        // " 断开指纹仪 " and " 连接加载指纹仪 " then behave as specified.
        child<QPushButton>(w(), "btCloseZWYi")->click();
        // Compares the whole text, so disconnecting must also have replaced the earlier failure
        // message.
        QCOMPARE(status(), QStringLiteral("已断开指纹仪连接"));
        // Stores an engine name that is not accepted. The load button must read the setting anew
        // and quote both the key and the bad value, and the reader must stay closed.
        store::AppConfig::store(QStringLiteral("fingerprint/engine"), QStringLiteral("a reader"));
        child<QPushButton>(w(), "btLoadZWYi")->click();
        QVERIFY2(status().contains(QStringLiteral("fingerprint/engine 的值“a reader”无效")), qPrintable(status()));
        QCOMPARE(text("tbzwState"), QStringLiteral("指纹仪未连接"));
    }

    void loginTab_data()
    {
        // The finger is the number under which loginTab() enrols the template. loggedIn is the
        // user name expected after the press, empty for nobody; shown is the text of the result
        // label; message is the title expected of the last dialog.
        QTest::addColumn<int>("finger");
        QTest::addColumn<QString>("loggedIn");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("item administrator") << 1 << QStringLiteral("guanli") << QStringLiteral("G001") << QString();
        QTest::newRow("assistant") << 2 << QStringLiteral("fuzhu") << QStringLiteral("F001") << QString();
        QTest::newRow("reader: shown, not logged in") << 3 << QString() << QStringLiteral("R001") << QString();
        QTest::newRow("invalid administrator")
            << 4 << QString() << QStringLiteral("X001") << QStringLiteral("用户不存在");
        QTest::newRow("template of a deleted user")
            << 5 << QString() << QStringLiteral("未找到数据库用户") << QString();
    }
    // Enrols five fingers for five kinds of owner and presses one per row. Finger 1 belongs to
    // guanli and logs him in, finger 3 to a reader whose number is shown without a login, and
    // finger 4 to a user marked invalid, which brings up a dialog.
    void loginTab()
    {
        QFETCH(int, finger);
        QFETCH(QString, loggedIn);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        store::DBHelper &db = m_desk->db;
        const qint64 fuzhu = db.selecttop(QStringLiteral("select id from users where 用户名 = 'fuzhu'")).toLongLong();
        // Gives the existing assistant a known number, which is the text the row for finger 2
        // expects in the result label.
        db.update2(QStringLiteral("update users set 编号 = 'F001' where id = ?"), {fuzhu});
        QVERIFY(SoftReader::enrol(db, addStaff(db, QStringLiteral("guanli"), 2, QStringLiteral("G001")), 1));
        QVERIFY(SoftReader::enrol(db, fuzhu, 2));
        QVERIFY(SoftReader::enrol(
            db, testing::addReader(db, QStringLiteral("R001"), QStringLiteral("reader1"), QStringLiteral("王敏")), 3));
        QVERIFY(SoftReader::enrol(
            db, addStaff(db, QStringLiteral("old"), 2, QStringLiteral("X001"), QStringLiteral("0")), 4));
        // No user has this id, so the template stands for one whose owner was deleted. It still
        // counts among the five loaded templates and can still be matched.
        QVERIFY(SoftReader::enrol(db, 9999, 5));
        openWindow();
        QCOMPARE(text("lbLoadZwNum"), QStringLiteral("5"));
        QVERIFY(w().fingerPanel()->polling());
        QVERIFY(status().contains(QStringLiteral("请按手指进行识别")));
        QTRY_VERIFY(m_desk->box("tbCUsername")->hasFocus());

        m_reader->press(finger, 3);
        // The press is handled while the event loop runs, so the label is waited for. Once it
        // shows the result, the login, the current user and the dialog are compared at once.
        QTRY_COMPARE(text("lbZhiwenState"), shown);
        QCOMPARE(text("lbDenglu"), loggedIn);
        QCOMPARE(records::User::current().用户名, loggedIn);
        QCOMPARE(m_desk->dialogs->last().title, message);
        if (finger == 5) {
            // Without a database user the message also goes to the result labels of the other
            // three tabs, not just to the one on the login tab.
            for (const char *name : {"lbZhiwenState5", "lbZhiwenState6", "lbZhiwenState7"})
                QCOMPARE(elided(name), shown);
        } else {
            // The result line stays, whatever the login did to the name box, and the reader rests.
            QVERIFY2(status().contains(QStringLiteral("识别成功，用户id: ")), qPrintable(status()));
            QVERIFY(!w().fingerPanel()->polling());
        }
        // The reader listens again once the name box gets the focus anew.
        m_desk->box("tbCPassword")->setFocus();
        m_desk->box("tbCUsername")->setFocus();
        QTRY_VERIFY(w().fingerPanel()->polling());
    }

    // Only finger 1 is enrolled and finger 2 is pressed, so the search finds nothing. The window
    // must report that, ask again and keep polling without the user touching the focus.
    void unknownFingerAsksAgain()
    {
        QVERIFY(SoftReader::enrol(m_desk->db, 9999, 1));
        openWindow();
        m_reader->press(2, 1);
        QTRY_VERIFY2(status().contains(QStringLiteral("未找到匹配的指纹\n请按手指进行识别")), qPrintable(status()));
        QVERIFY(w().fingerPanel()->polling());
        QCOMPARE(text("lbZhiwenState"), QString());
        // The next capture starts with an empty picture.
        QVERIFY(child<QLabel>(w(), "imgZhiwen")->pixmap().isNull());
    }

    // The desk, the returns and the records find the reader of a finger; the returns and records
    // search by the user quick-search column, here 用户名.
    void lendingReturnsAndRecords()
    {
        store::DBHelper &db = m_desk->db;
        // Makes the user name the quick-search column before the window opens. That is why the
        // records box later receives reader1, while the result labels still show the number R001.
        db.update(QStringLiteral("update xinxi set 用户速查字段 = '用户名'"));
        const qint64 reader =
            testing::addReader(db, QStringLiteral("R001"), QStringLiteral("reader1"), QStringLiteral("王敏"));
        testing::addReader(db, QStringLiteral("R002"), QStringLiteral("reader2"), QStringLiteral("李娜"));
        QVERIFY(SoftReader::enrol(db, reader, 3));
        testing::addItem(db, QStringLiteral("978000000001"), QStringLiteral("BH-001"), QStringLiteral("会议纪要"));
        // Two open loans of the same item, one for each reader. The item code alone therefore
        // cannot tell which one is being returned, and the finger has to decide.
        const qint64 mine =
            testing::addLoan(db, QStringLiteral("978000000001"), QStringLiteral("王敏"),
                             QStringLiteral("2024-05-01 09:00:00"), QStringLiteral("1"), QStringLiteral("reader1"));
        const qint64 theirs =
            testing::addLoan(db, QStringLiteral("978000000001"), QStringLiteral("李娜"),
                             QStringLiteral("2024-05-02 09:00:00"), QStringLiteral("1"), QStringLiteral("reader2"));
        openWindow();
        passwordLogin();

        toTab(app::TabLending);
        // A match fills in the reader only while this box has the focus, and the focus may arrive
        // after the tab change, so the press waits for it.
        QTRY_VERIFY(m_desk->box("txtReaderCode")->hasFocus());
        m_reader->press(3, 2);
        QTRY_COMPARE(elided("lbZhiwenState5"), QStringLiteral("R001"));
        QTRY_COMPARE(m_desk->box("tbReaderName")->text(), QStringLiteral("王敏"));

        toTab(app::TabReturns);
        // The result of the lending desk must not remain in the label after changing tabs.
        QCOMPARE(text("lbZhiwenState"), QString());
        m_desk->enter("txtItemSCZDgh", QStringLiteral("978000000001"));
        // Because the item has two open loans, entering its code moves the focus on to the user
        // box instead of completing the return.
        QTRY_VERIFY(m_desk->box("txtUserSCZDgh")->hasFocus());
        m_reader->press(3, 3);
        QTRY_COMPARE(elided("lbZhiwenState6"), QStringLiteral("R001"));
        // Waits until the loan of reader1 changes from 1 to 0. The other loan is checked after
        // that, when the return has been written and a wrong second change would show.
        QTRY_COMPARE(db.selecttop2(QStringLiteral("select 状态 from jieyue where id = ?"), {mine}).toString(),
                     QStringLiteral("0"));
        QCOMPARE(db.selecttop2(QStringLiteral("select 状态 from jieyue where id = ?"), {theirs}).toString(),
                 QStringLiteral("1"));

        toTab(app::TabRecords);
        QTRY_VERIFY(m_desk->box("txtRSCJl")->hasFocus());
        m_reader->press(3, 4);
        QTRY_COMPARE(elided("lbZhiwenState7"), QStringLiteral("R001"));
        QCOMPARE(m_desk->box("txtRSCJl")->text(), QStringLiteral("reader1"));
        auto *grid = child<QTableView>(w(), "dataGridJilu");
        // The model may be missing until the query has run, so it is tested before the row count.
        // Two loans exist, and one row proves that the search was limited to reader1.
        QTRY_VERIFY(grid->model() && grid->model()->rowCount() == 1);
        QCOMPARE(testing::gridColumn(*grid, QStringLiteral("姓名")), QStringList{QStringLiteral("王敏")});

        // Without the focus in the reader box a match shows the number and queries nothing.
        toTab(app::TabLending);
        // The focus first leaves the reader box, so that the next line gives it a real focus
        // change even if the tab change had already put it there. The text is then typed and the
        // focus moved away again before the press.
        child<QPushButton>(w(), "btUserExit")->setFocus();
        m_desk->box("txtReaderCode")->setFocus();
        m_desk->box("txtReaderCode")->setText(QStringLiteral("typed"));
        child<QPushButton>(w(), "btUserExit")->setFocus();
        m_reader->press(3, 1);
        QTRY_COMPARE(text("lbZhiwenState"), QStringLiteral("R001"));
        QCOMPARE(m_desk->box("txtReaderCode")->text(), QStringLiteral("typed"));
    }

    void photoWindowTakesTheReader()
    {
        addStaff(m_desk->db, QStringLiteral("guanli"), 2, QStringLiteral("G001"));
        // addStaff() stores no password, so the stored value of fuzhu is copied; the password
        // secret-3 then works for guanli as well.
        m_desk->db.update(QStringLiteral("update users set 密码 = (select 密码 from users where 用户名 = 'fuzhu') "
                                         "where 用户名 = 'guanli'"));
        openWindow();
        m_desk->box("tbCUsername")->setText(QStringLiteral("guanli"));
        m_desk->box("tbCPassword")->setText(QStringLiteral("secret-3"));
        child<QPushButton>(w(), "btCDenglu")->click();
        QAction *action = child<QAction>(w(), "action_Zhiwen");
        QVERIFY(action->isEnabled());
        // Opening the photo window makes the main window give up the reader at once. The new
        // window does not take it by itself: nobody holds it until its load button is used.
        action->trigger();
        QCOMPARE(status(), QStringLiteral("已断开指纹仪连接"));
        QCOMPARE(text("tbzwState"), QStringLiteral("指纹仪未连接"));
        QVERIFY(!devices::LRUFinger::inUse());
        devices::WinZhiwenSet *window = nullptr;
        // The main window offers the test no pointer to the photo window, so it is looked up by
        // type among the top-level widgets.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<devices::WinZhiwenSet *>(top))
                window = found;
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessera_图片指纹采集"));
        // A second trigger brings the same window forward.
        action->trigger();
        int windows = 0;
        // Adds 1 for each visible photo window, as the condition converts to 0 or 1. A second
        // window opened by the second trigger would give 2.
        for (QWidget *top : QApplication::topLevelWidgets())
            windows += qobject_cast<devices::WinZhiwenSet *>(top) && top->isVisible();
        QCOMPARE(windows, 1);

        // The window's reader; the main window taking it back closes the window's.
        window->btLoadZWYi_Click();
        // One holder at a time: loading in either window moves the ownership there, and the window
        // that lost the reader must show it as not connected.
        QCOMPARE(devices::LRUFinger::inUse()->owner(), window);
        child<QPushButton>(w(), "btLoadZWYi")->click();
        QCOMPARE(devices::LRUFinger::inUse()->owner(), w().fingerPanel());
        QCOMPARE(child<QLabel>(*window, "tbzwState")->text(), QStringLiteral("指纹仪未连接"));

        // Logging out closes the window, which lets go of what it holds.
        window->btLoadZWYi_Click();
        // The guard turns null when the window is destroyed, so it can be tested where the plain
        // pointer would dangle. The wait lets the event loop carry out a deferred deletion.
        QPointer<devices::WinZhiwenSet> guard = window;
        child<QPushButton>(w(), "btUserExit")->click();
        QTRY_VERIFY(!guard);
        QVERIFY(!devices::LRUFinger::inUse());
    }

    // The demo database, its software reader and its generated fingers, used as a person would:
    // a level-2 user enrols a finger for a reader and one for himself in the photo and
    // fingerprint window and takes the reader's photo; his finger then logs him in, the reader's
    // finds the reader at the lending desk and at the returns.
    void demoDatabaseFromEnrolmentToReturn()
    {
        // This test builds its own environment, so the one from init() is dropped. cleanup() then
        // finds empty pointers, and resetting those does nothing.
        m_reader.reset();
        m_desk.reset();
        testing::TestWorkDir work(false);
        QVERIFY(work.ok());
        // The runtime folder as installed.
        QDir().mkpath(QStringLiteral("static/userimgs"));
        // The doubles go in before the database is built and the window opened, so that dialogs
        // from the whole run are recorded and can be checked at the end.
        auto *dialogs = testing::ScriptedDialogs::install();
        testing::RecordingSpeech::install();
        testing::RecordingSound::install();
        devices::LRUFinger::setSettleTime(0);
        devices::WinZhiwenSet::setEnrolmentLimits({5000, 0});
        const app::DemoDatabase::Result demo =
            app::DemoDatabase::build(store::DBHelper::defaultFile(), QStringLiteral("admin"));
        QVERIFY(demo.ok);
        QCOMPARE(store::AppConfig::current().fingerEngine, QStringLiteral("software"));
        // The accounts text has one account per line: level, name, password. A line "2 guanli abc"
        // yields "abc". The multiline option lets ^ and $ match at line ends, so the account may
        // stand anywhere in the text.
        const QString password =
            QRegularExpression(QStringLiteral("^2 guanli (\\S+)$"), QRegularExpression::MultilineOption)
                .match(demo.accounts)
                .captured(1);
        QVERIFY(!password.isEmpty());
        const store::DBHelper db;
        const QString readerId = db.selecttop(QStringLiteral("select id from users where 编号 = 'R0001'")).toString();
        const QString adminId = db.selecttop(QStringLiteral("select id from users where 用户名 = 'guanli'")).toString();
        const QString video = work.file(QStringLiteral("camera.avi"));
        QVERIFY(testing::writeRampVideo(video));
        // The path is captured by value because the factory stays installed until cleanup(), when
        // the local variable no longer exists.
        hardware::Camera::installFactory([video] { return hardware::videoFileCamera(video); });

        // The software reader's own window: a click on a finger picture presses that finger. That
        // window never takes the focus; the offscreen platform of the tests activates every window
        // it shows, so the window being worked in is made active again before the click.
        const auto pressFinger = [](QWidget *working, const QString &name) {
            QListWidget *list = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->findChild<QListWidget *>(QStringLiteral("listFingers")))
                    list = top->findChild<QListWidget *>(QStringLiteral("listFingers"));
            QVERIFY(list);
            const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            QVERIFY(QTest::qWaitForWindowExposed(list->window()));
            working->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(working));
            // The item is scrolled into view first; the click position comes from its rectangle in
            // the viewport and would miss an item outside the visible part.
            list->scrollToItem(items.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
            QCOMPARE(QApplication::activeWindow(), working);
        };

        auto window = std::make_unique<app::MainWindow>();
        window->setTerminator([] {});
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(child<QLabel>(*window, "tbzwState")->text(), QStringLiteral("指纹仪已打开"));
        child<QLineEdit>(*window, "tbCUsername")->setText(QStringLiteral("guanli"));
        child<QLineEdit>(*window, "tbCPassword")->setText(password);
        child<QPushButton>(*window, "btCDenglu")->click();
        QCOMPARE(records::User::current().用户名, QStringLiteral("guanli"));
        child<QAction>(*window, "action_Zhiwen")->trigger();

        devices::WinZhiwenSet *photoWindow = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<devices::WinZhiwenSet *>(top))
                photoWindow = found;
        QVERIFY(photoWindow);
        QVERIFY(QTest::qWaitForWindowExposed(photoWindow));
        child<QPushButton>(*photoWindow, "btLoadZWYi")->click();
        QCOMPARE(child<QLabel>(*photoWindow, "tbzwState")->text(), QStringLiteral("指纹仪已打开"));
        auto *windowStatus = child<QTextEdit>(*photoWindow, "textEditStatus");
        // Enrols one finger from three pictures. After press 1 the status must announce capture 2,
        // after press 2 capture 3, and after press 3 success. Waiting for each text keeps the next
        // click from arriving before the previous capture has been dealt with.
        const auto enrol = [&](const QString &id, int finger) {
            photoWindow->selectUser(id);
            child<QPushButton>(*photoWindow, "btDengji")->click();
            for (int press = 1; press <= 3; ++press) {
                pressFinger(photoWindow, QStringLiteral("手指%1-第%2次").arg(finger).arg(press));
                QTRY_VERIFY2(
                    windowStatus->toPlainText().contains(press < 3 ? QStringLiteral("开始第%1次采集。").arg(press + 1)
                                                                   : QStringLiteral("指纹登记成功")),
                    qPrintable(windowStatus->toPlainText()));
            }
        };
        enrol(readerId, 1);
        enrol(adminId, 2);
        // Six presses leave two rows: the three captures of a finger are stored as one template.
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from zhiwens")).toInt(), 2);

        photoWindow->selectUser(readerId);
        child<QPushButton>(*photoWindow, "btCamOpen")->click();
        // The photo can be taken only from a picture that has arrived, so the first camera frame
        // is awaited.
        QTRY_VERIFY(!child<QLabel>(*photoWindow, "camera_label")->pixmap().isNull());
        child<QPushButton>(*photoWindow, "btPaizhao")->click();
        QVERIFY2(QFileInfo(QStringLiteral("static/userimgs/R0001.jpg")).isFile(),
                 qPrintable(child<desktop::ElidedLabel>(*photoWindow, "cam_status")->fullText()));
        // The database keeps the path relative to the static folder, whereas the file check above
        // includes that folder.
        QCOMPARE(db.selecttop2(QStringLiteral("select 图片 from users where id = ?"), {readerId}).toString(),
                 QStringLiteral("userimgs/R0001.jpg"));
        photoWindow->close();
        QVERIFY(!devices::LRUFinger::inUse());
        // Back in the main window (the software reader's window never takes the focus from it).
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // Logged out, the administrator's finger logs him in again.
        child<QPushButton>(*window, "btUserExit")->click();
        // Closing the photo window left the reader with nobody, and the main window does not fetch
        // it back on its own. Loading it here also brings in the two templates enrolled meanwhile.
        child<QPushButton>(*window, "btLoadZWYi")->click();
        QCOMPARE(child<QLabel>(*window, "lbLoadZwNum")->text(), QStringLiteral("2"));
        QTRY_VERIFY(child<QLineEdit>(*window, "tbCUsername")->hasFocus());
        // The fourth picture of the finger was not used for enrolment, so the login depends on
        // matching a different capture of the same finger.
        pressFinger(window.get(), QStringLiteral("手指2-第4次"));
        QTRY_COMPARE(records::User::current().用户名, QStringLiteral("guanli"));

        // The reader's finger at the lending desk: the reader and the photo just taken.
        child<QTabWidget>(*window, "tabs")->setCurrentIndex(app::TabLending);
        QTRY_VERIFY(child<QLineEdit>(*window, "txtReaderCode")->hasFocus());
        pressFinger(window.get(), QStringLiteral("手指1-第4次"));
        const QString readerName =
            db.selecttop2(QStringLiteral("select 姓名 from users where id = ?"), {readerId}).toString();
        QTRY_COMPARE(child<QLineEdit>(*window, "tbReaderName")->text(), readerName);
        QTRY_VERIFY(!child<QLabel>(*window, "lbSelReaderImg")->pixmap().isNull());

        // At the returns: an item lent to this reader and to another is narrowed by the finger.
        const QVariantList loan =
            db.select(QStringLiteral("select 项目速查字段, id from jieyue where 用户名 = 'reader1' and 状态 = '1'"))
                .value(1);
        QVERIFY(!loan.isEmpty());
        // Copies the open loan with another reader's names. The item now has two open loans, so
        // the returns tab has to ask for the user, as it does in lendingReturnsAndRecords().
        db.insert(
            QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,状态,"
                           "借出管理员,借出时间) select 项目标识,项目速查字段,项目摘要,'reader2','reader2',"
                           "'另一读者',部门,'1',借出管理员,借出时间 from jieyue where id = ?"),
            {loan.at(1)});
        child<QTabWidget>(*window, "tabs")->setCurrentIndex(app::TabReturns);
        auto *itemBox = child<QLineEdit>(*window, "txtItemSCZDgh");
        QTRY_VERIFY(itemBox->hasFocus());
        itemBox->setText(loan.at(0).toString());
        QTest::keyClick(itemBox, Qt::Key_Return);
        QTRY_VERIFY(child<QLineEdit>(*window, "txtUserSCZDgh")->hasFocus());
        pressFinger(window.get(), QStringLiteral("手指1-第2次"));
        QTRY_COMPARE(db.selecttop2(QStringLiteral("select 状态 from jieyue where id = ?"), {loan.at(1)}).toString(),
                     QStringLiteral("0"));
        // The copied loan of reader2 must still be open, which shows that the finger closed the
        // right one.
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from jieyue where 用户名 = 'reader2' and 状态 = '1' and "
                                             "项目速查字段 = '%1'")
                                  .arg(loan.at(0).toString()))
                     .toInt(),
                 1);
        // Looks through the dialogs recorded during the whole run, so an error that did not stop
        // an earlier step still fails the test, with its text as the message.
        for (const testing::ScriptedDialogs::Shown &shown : std::as_const(dialogs->shown))
            QVERIFY2(shown.kind != QStringLiteral("critical"), qPrintable(shown.text));
        // The window is destroyed while the doubles are still installed, so whatever it does on
        // closing still meets them; they are taken out afterwards.
        window.reset();
        desktop::Dialogs::install(nullptr);
        media::Speech::install(nullptr);
        media::Sound::install(nullptr);
        QVERIFY(!devices::LRUFinger::inUse());
    }
};

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindowFinger)
#include "tst_mainwindow_finger.moc"
