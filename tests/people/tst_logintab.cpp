/*
 * These tests log in through the tab's boxes and buttons, or by user id for a fingerprint, against
 * five accounts created anew for each test. An attempt is judged by what it leaves behind: the
 * current user, the dialogs, the signals, the event rows and the remembered name. Current user,
 * column list and remembered name are global to the process, so init and cleanup have to put them
 * into a known state. The accounts' ids follow from their order of creation and are used as
 * fingerprint ids.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "people/InitialAccounts.h"
#include "people/LoginTab.h"
#include "records/GlobalSetting.h"
#include "records/Password.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "store/DBHelper.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "Controls.h"

using testing::child;

using people::LoginTab;

namespace {

// One text serves every refusal, so it does not tell whether the name, the password, the level or
// the validity was the cause.
const QString kUnknown = QStringLiteral("2或3权限的用户不存在或密码错误或指纹未登记，请核对用户后重新登录。");

QLineEdit *nameBox(LoginTab &tab)
{
    return child<QLineEdit>(tab, "tbCUsername");
}
QLineEdit *passwordBox(LoginTab &tab)
{
    return child<QLineEdit>(tab, "tbCPassword");
}

// setText replaces what a former attempt left in the boxes, and click() returns after the login
// has been handled, so callers can check the outcome at once.
void typeAndLogin(LoginTab &tab, const QString &name, const QString &password)
{
    nameBox(tab)->setText(name);
    passwordBox(tab)->setText(password);
    child<QPushButton>(tab, "btCDenglu")->click();
}

// Every row of a table as text, to prove that nothing changed.
QString snapshot(const QString &table)
{
    // The separator after each value keeps different rows apart: "1" and "23" give 1|23| while
    // "12" and "3" give 12|3|.
    QString text;
    for (const QVariantList &row : store::DBHelper().select(QStringLiteral("select * from ") + table))
        for (const QVariant &value : row)
            text += value.toString() + QLatin1Char('|');
    return text;
}

QString rememberedInTable()
{
    return store::DBHelper().selecttop(QStringLiteral("select 暂存用户名 from xinxi")).toString();
}

// The result starts with a row that is not an event, so its size is the number of events plus one
// and the first event is at index 1.
store::Rows events()
{
    return store::DBHelper().select(
        QStringLiteral("select ip, alarmname, description, jsrecord, level, confirmed from AlarmInfo order by almid"));
}

} // namespace

class TestLoginTab : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        using people::InitialAccounts::addUser;
        // The accounts cover each case of the login rule: levels 2 and 3 may log in, levels 4 and
        // 1 may not, and invalid2 has a fitting level but is switched off below.
        QVERIFY(addUser(db, QStringLiteral("admin2"), QStringLiteral("管理员"), 2, QStringLiteral("pass-2"),
                        QStringLiteral("办公室")));                                                             // id 1
        QVERIFY(addUser(db, QStringLiteral("assist3"), QStringLiteral("助理"), 3, QStringLiteral("pass-3")));   // 2
        QVERIFY(addUser(db, QStringLiteral("reader4"), QStringLiteral("读者"), 4, QStringLiteral("pass-4")));   // 3
        QVERIFY(addUser(db, QStringLiteral("setter1"), QStringLiteral("设置员"), 1, QStringLiteral("pass-1"))); // 4
        QVERIFY(addUser(db, QStringLiteral("invalid2"), QStringLiteral("停用"), 2, QStringLiteral("pass-x")));  // 5
        QCOMPARE(
            db.update2(QStringLiteral("update users set 有效 = '0' where 用户名 = ?"), {QStringLiteral("invalid2")}),
            1);
        // The remembered name lives in the table and in the shared record. Both start as
        // "earlier", so a login that touches either one shows up.
        QCOMPARE(db.update2(QStringLiteral("update xinxi set 暂存用户名 = ?"), {QStringLiteral("earlier")}), 1);
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.暂存用户名 = QStringLiteral("earlier"); });
    }
    void cleanup()
    {
        // These records outlive the tab, and a user left logged in here would make the next test
        // start from the wrong state.
        records::User::current().clear();
        records::GlobalSetting::instance().lstUserLbAll.clear();
        m_work.reset();
    }

    void passwordLoginWithBlanks()
    {
        LoginTab tab;
        // The spy has to be connected before the login, as it records nothing that was emitted
        // earlier.
        QSignalSpy in(&tab, &LoginTab::loggedIn);
        typeAndLogin(tab, QStringLiteral("  admin2\t"), QStringLiteral(" pass-2  "));

        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(in.size(), 1);
        // The signal carries the level first and then the name, already without the blanks that
        // were typed around it.
        QCOMPARE(in.first().at(0).toInt(), 2);
        QCOMPARE(in.first().at(1).toString(), QStringLiteral("admin2"));
        const records::User &user = records::User::current();
        QVERIFY(user.loggedIn());
        QCOMPARE((QStringList{user.uid, user.用户名, user.姓名, user.权限, user.部门, user.查阅次数, user.登陆次数}),
                 (QStringList{"1", "admin2", "管理员", "2", "办公室", "0", "0"}));
        // The login copies the account into the current user but leaves both password fields
        // empty.
        QVERIFY(user.密码.isEmpty());
        QVERIFY(user.初始密码.isEmpty());
        // A login also loads the column names of users; the tests for refusal and exit check that
        // this list is empty again.
        QCOMPARE(records::GlobalSetting::instance().lstUserLbAll,
                 store::DBHelper().columnNames(QStringLiteral("users")));
        QCOMPARE(child<QLabel>(tab, "tbDlState")->text(), QStringLiteral("用户已登录。"));
        QVERIFY(nameBox(tab)->text().isEmpty());
        QVERIFY(passwordBox(tab)->text().isEmpty());

        const store::Rows rows = events();
        // Two rows mean one event.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1),
                 (QVariantList{"127.0.0.1", "本地登录", "用户(admin2)", "用户已本地登录。", "3", qint64(0)}));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "admin2"
                                        << "pass-3";
        QTest::newRow("unknown name") << "nobody"
                                      << "pass-2";
        // From here the passwords are right, and the level or the validity alone must stop the
        // login.
        QTest::newRow("reader with right password") << "reader4"
                                                    << "pass-4";
        QTest::newRow("system setter with right password") << "setter1"
                                                           << "pass-1";
        QTest::newRow("invalid user with right password") << "invalid2"
                                                          << "pass-x";
        // Names are compared with regard to case, and blanks are removed at the ends but not
        // inside, as the next row shows.
        QTest::newRow("name in other case") << "ADMIN2"
                                            << "pass-2";
        QTest::newRow("blank inside name") << "admin 2"
                                           << "pass-2";
        // This row and most that follow hold quotes or SQL fragments. They must be taken as plain
        // text that matches no account, and the table snapshots show that no statement was run
        // from them.
        QTest::newRow("comment after name") << "admin2' --"
                                            << "anything";
        QTest::newRow("always-true name") << "' or '1'='1"
                                          << "' or '1'='1";
        QTest::newRow("always-true password") << "admin2"
                                              << "x' or 1=1 --";
        QTest::newRow("double quotes") << "\"admin2\""
                                       << "\"pass-2\"";
        QTest::newRow("second statement") << "admin2'; drop table users; --"
                                          << "pass-2";
        // As a pattern, admin% would match admin2; the lookup must compare for equality.
        QTest::newRow("wildcard") << "admin%"
                                  << "pass-2";
        // The digest is what the table stores, and typing it must not work in place of the
        // password.
        QTest::newRow("digest typed as password") << "admin2" << records::passwordDigest(QStringLiteral("pass-2"));
        QTest::newRow("thousands of characters") << QString(5000, QLatin1Char('a')) << QString(20000, QChar(0x5bc6));
    }
    void refusedLogins()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        // Both snapshots are taken before the attempt, since a refusal must leave the accounts and
        // the remembered name as they were.
        const QString users = snapshot(QStringLiteral("users"));
        const QString xinxi = snapshot(QStringLiteral("xinxi"));
        LoginTab tab;
        QSignalSpy in(&tab, &LoginTab::loggedIn);
        typeAndLogin(tab, name, password);

        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("用户不存在"));
        QCOMPARE(m_dialogs->last().text, kUnknown);
        QVERIFY(!records::User::current().loggedIn());
        QVERIFY(records::User::current().权限.isEmpty());
        QVERIFY(records::GlobalSetting::instance().lstUserLbAll.isEmpty());
        QCOMPARE(in.size(), 0);
        // A size of 1 means no event: a refused login is not logged.
        QCOMPARE(events().size(), 1);
        QCOMPARE(snapshot(QStringLiteral("users")), users);
        QCOMPARE(snapshot(QStringLiteral("xinxi")), xinxi);
        QCOMPARE(records::SharedState::xinxi()->暂存用户名, QStringLiteral("earlier"));
        QCOMPARE(child<QLabel>(tab, "tbDlState")->text(), QStringLiteral("未登录"));
        // The boxes are emptied after a refusal too, so the password does not stay on the screen.
        QVERIFY(nameBox(tab)->text().isEmpty());
        QVERIFY(passwordBox(tab)->text().isEmpty());
    }

    void emptyCredentials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << ""
                                    << "";
        QTest::newRow("no password") << "admin2"
                                     << "";
        // Blanks are trimmed before the check for emptiness, so three spaces count as no password
        // and the dialog differs from that of a wrong one.
        QTest::newRow("blank password") << "admin2"
                                        << "   ";
        QTest::newRow("blank name") << " \t "
                                    << "pass-2";
    }
    void emptyCredentials()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        LoginTab tab;
        // Someone is logged in: an empty attempt logs them out as well.
        typeAndLogin(tab, QStringLiteral("assist3"), QStringLiteral("pass-3"));
        QVERIFY(records::User::current().loggedIn());
        // Connected after the first login, whose own reset would otherwise be counted and hide a
        // missing logout in the second attempt.
        QSignalSpy out(&tab, &LoginTab::loggedOut);
        typeAndLogin(tab, name, password);

        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("用户名或密码为空"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请输入用户名或密码。"));
        QVERIFY(!records::User::current().loggedIn());
        QVERIFY(out.size() >= 1);
        QCOMPARE(events().size(), 2); // the first login only
    }

    void fingerprintEntry_data()
    {
        QTest::addColumn<QString>("uid");
        // An empty expected name marks an id that must be refused.
        QTest::addColumn<QString>("loggedInAs");
        QTest::newRow("assistant") << "2"
                                   << "assist3";
        QTest::newRow("administrator, blanks around id") << " 1 "
                                                         << "admin2";
        // The ids 3, 4 and 5 belong to reader4, setter1 and invalid2 from init, so a fingerprint
        // gets no further than a password would.
        QTest::newRow("reader") << "3" << QString();
        QTest::newRow("system setter") << "4" << QString();
        QTest::newRow("invalid user") << "5" << QString();
        QTest::newRow("no such id") << "999" << QString();
        QTest::newRow("empty id") << "" << QString();
        // The text begins with the valid id 2, yet it must not log in assist3: the id counts as a
        // whole.
        QTest::newRow("statement in id") << "2 or 1=1" << QString();
    }
    void fingerprintEntry()
    {
        QFETCH(QString, uid);
        QFETCH(QString, loggedInAs);
        LoginTab tab;
        // The typed boxes play no part in a fingerprint login.
        nameBox(tab)->setText(QStringLiteral("reader4"));
        const bool ok = tab.CDenglu(true, uid);
        QCOMPARE(ok, !loggedInAs.isEmpty());
        // A refused login leaves the current name empty, so this one comparison serves both
        // outcomes.
        QCOMPARE(records::User::current().用户名, loggedInAs);
        if (loggedInAs.isEmpty()) {
            QCOMPARE(m_dialogs->shown.size(), 1);
            QCOMPARE(m_dialogs->last().title, QStringLiteral("用户不存在"));
            QCOMPARE(m_dialogs->last().text, kUnknown);
            QCOMPARE(events().size(), 1);
        } else {
            QVERIFY(m_dialogs->shown.isEmpty());
            QCOMPARE(events().size(), 2);
            QCOMPARE(events().at(1).at(2).toString(), QStringLiteral("用户(") + loggedInAs + QStringLiteral(")"));
            // The box for remembering the name is checked at start, so a fingerprint login stores
            // the name as well.
            QCOMPARE(rememberedInTable(), loggedInAs);
        }
    }

    void rememberedName_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("stored");
        QTest::newRow("on") << true << "assist3";
        // With the box off, the stored name becomes empty; the "earlier" from init does not
        // survive the login.
        QTest::newRow("off") << false << "";
    }
    void rememberedName()
    {
        QFETCH(bool, remember);
        QFETCH(QString, stored);
        LoginTab tab;
        tab.show();
        // Keyboard focus exists only in an active window, and the last check of this test asks for
        // it.
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        QVERIFY(child<QCheckBox>(tab, "cbOldName")->isChecked()); // checked at start
        child<QCheckBox>(tab, "cbOldName")->setChecked(remember);
        typeAndLogin(tab, QStringLiteral(" assist3 "), QStringLiteral("pass-3"));
        QVERIFY(records::User::current().loggedIn());
        // The name typed with blanks around it is stored trimmed, in the table and in the shared
        // record alike.
        QCOMPARE(rememberedInTable(), stored);
        QCOMPARE(records::SharedState::xinxi()->暂存用户名, stored);

        // Filled on purpose, to show that fetching the remembered name empties the password box
        // and moves the focus there.
        passwordBox(tab)->setText(QStringLiteral("left over"));
        child<QPushButton>(tab, "btAddZhancun")->click();
        QCOMPARE(nameBox(tab)->text(), stored);
        QVERIFY(passwordBox(tab)->text().isEmpty());
        QVERIFY(passwordBox(tab)->hasFocus());
    }

    void rememberedNameFailureKeepsLogin()
    {
        // Without the table the name cannot be written. The login must still succeed without a
        // dialog, and the shared record takes the new name all the same.
        store::DBHelper().update(QStringLiteral("drop table xinxi"));
        LoginTab tab;
        typeAndLogin(tab, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(records::User::current().用户名, QStringLiteral("admin2"));
        QCOMPARE(records::SharedState::xinxi()->暂存用户名, QStringLiteral("admin2"));
    }

    void lookupFailureSaysSo()
    {
        // A database that cannot answer is not a wrong password; nobody gets in either way.
        store::DBHelper().update(QStringLiteral("drop table users"));
        LoginTab tab;
        typeAndLogin(tab, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
        // The text differs from kUnknown, so users are not sent looking for a typing error when
        // the database has failed.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("登录失败。数据库操作失败，没有做任何修改。"));
        QVERIFY(!records::User::current().loggedIn());
    }

    void enterKeys()
    {
        LoginTab tab;
        tab.show();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        nameBox(tab)->setFocus();
        QTest::keyClicks(nameBox(tab), QStringLiteral("admin2"));
        // Return in the name box just moves on to the password box; the login starts with Return
        // in the second box.
        QTest::keyClick(nameBox(tab), Qt::Key_Return);
        QVERIFY(passwordBox(tab)->hasFocus());
        QVERIFY(!records::User::current().loggedIn());
        QTest::keyClicks(passwordBox(tab), QStringLiteral("pass-2"));
        QTest::keyClick(passwordBox(tab), Qt::Key_Return);
        QCOMPARE(records::User::current().用户名, QStringLiteral("admin2"));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void secondLoginReplacesFirst()
    {
        LoginTab tab;
        QSignalSpy in(&tab, &LoginTab::loggedIn);
        // Both spies are connected before the first login, so they count the signals of both.
        QSignalSpy out(&tab, &LoginTab::loggedOut);
        typeAndLogin(tab, QStringLiteral("assist3"), QStringLiteral("pass-3"));
        typeAndLogin(tab, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        QCOMPARE(in.size(), 2);
        QCOMPARE(in.at(1).at(0).toInt(), 2);
        QCOMPARE(out.size(), 2); // each login passes through the reset first
        QCOMPARE(records::User::current().用户名, QStringLiteral("admin2"));
        QCOMPARE(records::User::current().uid, QStringLiteral("1"));
        const store::Rows rows = events();
        // The leading row plus one event for each login; replacing the first user adds no event of
        // its own.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral("本地登录"));
        QCOMPARE(rows.at(2).at(1).toString(), QStringLiteral("本地登录"));

        // Called directly, the exit empties the user, the column list and the status text, just as
        // the reset before a login does.
        tab.userexit();
        QVERIFY(!records::User::current().loggedIn());
        QVERIFY(records::GlobalSetting::instance().lstUserLbAll.isEmpty());
        QCOMPARE(child<QLabel>(tab, "tbDlState")->text(), QStringLiteral("未登录"));
        QCOMPARE(events().size(), 3); // the reset writes no row
    }

    void clearButton()
    {
        LoginTab tab;
        tab.show();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        nameBox(tab)->setText(QStringLiteral("admin2"));
        passwordBox(tab)->setText(QStringLiteral("secret"));
        // The focus is put on the password box first, so that finding it on the name box
        // afterwards proves the button moved it.
        passwordBox(tab)->setFocus();
        child<QPushButton>(tab, "btCDengluClear")->click();
        QVERIFY(nameBox(tab)->text().isEmpty());
        QVERIFY(passwordBox(tab)->text().isEmpty());
        QVERIFY(nameBox(tab)->hasFocus());
        QVERIFY(m_dialogs->shown.isEmpty());
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set anew by init for each test, so the list of shown dialogs starts empty and the counts
    // hold for one test.
    testing::ScriptedDialogs *m_dialogs = nullptr;
};

// The tests use widgets, so main has to create a QApplication, which this macro does when Qt
// Widgets is in use. The include after it brings in the meta-object code for a Q_OBJECT class
// defined in a source file.
QTEST_MAIN(TestLoginTab)
#include "tst_logintab.moc"
