/*
 * Checks the way from an empty or existing database to a program that can be used: the rules for
 * the first two accounts, their creation, the question whether a system setter exists, and
 * app::prepareDatabase, which ties these together. Further tests cover the demo database and the
 * desktop icon. Database tests run in a TestWorkDir and open store::DBHelper without a file name;
 * HeldLock makes that database busy, and ScriptedDialogs takes the place of message boxes and
 * keeps their text. A test that installs it puts nullptr back at its end, since the installation
 * outlives the test.
 */
#include "HeldLock.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/DemoDatabase.h"
#include "app/DesktopIconInstaller.h"
#include "app/FirstStartDialog.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "people/InitialAccounts.h"
#include "records/Password.h"
#include "store/DBHelper.h"
#include "store/DatabaseCheck.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing::HeldLock;

using namespace people;

class TestFirstStart : public QObject {
    Q_OBJECT

private slots:
    // desktopIcon() copies :/imgs/logo.png, so the resources have to be registered before the
    // tests run.
    void initTestCase() { tesseraInitResources(); }

    // Each failing row breaks one rule, so the expected text also shows which check answered; an
    // empty reason means the input is accepted.
    void validation_data()
    {
        QTest::addColumn<QStringList>("typed"); // admin pwd, repeat, item admin name, pwd, repeat
        QTest::addColumn<QString>("reason");
        // The repeat has spaces around it and still matches: passwords are compared trimmed.
        QTest::newRow("ok") << QStringList{"s3cret", " s3cret ", "guanli", "pw", "pw"} << QString();
        // Blanks count as empty, so two equal entries of spaces are refused for being empty, not
        // accepted as a match.
        QTest::newRow("empty admin password")
            << QStringList{"  ", "  ", "guanli", "pw", "pw"} << QStringLiteral("请输入系统设置员的密码。");
        QTest::newRow("admin repeat differs")
            << QStringList{"a", "b", "guanli", "pw", "pw"} << QStringLiteral("系统设置员的两次密码输入不一致。");
        QTest::newRow("no item admin") << QStringList{"a", "a", " ", "pw", "pw"}
                                       << QStringLiteral("请输入项目管理员的用户名。");
        QTest::newRow("same name") << QStringList{"a", "a", "admin", "pw", "pw"}
                                   << QStringLiteral("项目管理员的用户名不能与系统设置员相同。");
        QTest::newRow("item repeat differs")
            << QStringList{"a", "a", "guanli", "pw", "px"} << QStringLiteral("项目管理员的两次密码输入不一致。");
    }
    void validation()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, reason);
        QCOMPARE(InitialAccounts::validate(QStringLiteral("admin"), typed.at(0), typed.at(1), typed.at(2), typed.at(3),
                                           typed.at(4)),
                 reason);
    }

    void firstStartCreatesBothAccounts()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        store::DBHelper db;
        QVERIFY(!InitialAccounts::hasSystemSetter(db, QStringLiteral("admin")).value);
        // The password goes in with blanks around it; the digest expected below is that of s3cret
        // without them.
        QCOMPARE(InitialAccounts::create(db, QStringLiteral("admin"), QStringLiteral(" s3cret "),
                                         QStringLiteral("guanli"), QStringLiteral("pw")),
                 InitialAccounts::CreateOutcome::Created);
        QVERIFY(InitialAccounts::hasSystemSetter(db, QStringLiteral("admin")).value);
        const store::Rows rows =
            db.select(QStringLiteral("select 用户名, 密码, 初始密码, 权限, 有效 from users order by 权限"));
        // The first row holds the column names, so two accounts give three rows and the admin, at
        // level 1, comes at index 1.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1),
                 (QVariantList{QStringLiteral("admin"), records::passwordDigest(QStringLiteral("s3cret")),
                               records::passwordDigest(QStringLiteral("s3cret")), qint64(1), QStringLiteral("1")}));
        QCOMPARE(rows.at(2).at(0), QVariant(QStringLiteral("guanli")));
        QCOMPARE(rows.at(2).at(3), QVariant(qint64(2)));
        // No password is stored in the clear.
        QCOMPARE(db.selectisexit2(QStringLiteral("select * from users where 密码 in (?, ?)"),
                                  {QStringLiteral("s3cret"), QStringLiteral("pw")}),
                 0);
        // Each new account is on record.
        const store::Rows events = db.select(QStringLiteral(
            "select description, jsrecord, level from AlarmInfo where alarmname = '建立初始用户' order by almid"));
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(1), (QVariantList{QStringLiteral("用户(系统)"),
                                             QStringLiteral("首次启动建立系统设置员[admin]。"), QStringLiteral("1")}));
        QCOMPARE(events.at(2).at(1).toString(), QStringLiteral("首次启动建立项目管理员[guanli]。"));
    }

    void secondFirstStartKeepsTheFirstAccounts()
    {
        // Two first-start dialogs filled in at once: the second stores nothing and says so.
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        auto *dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        // Built while no setter exists yet, as in a second program that asked at the same time.
        app::FirstStartDialog late(db, QStringLiteral("admin"));
        QCOMPARE(InitialAccounts::create(db, QStringLiteral("admin"), QStringLiteral("first"), QStringLiteral("guanli"),
                                         QStringLiteral("pw")),
                 InitialAccounts::CreateOutcome::Created);
        const QList<QPair<const char *, const char *>> typed = {{"txtAdminPwd", "second"},
                                                                {"txtAdminPwd2", "second"},
                                                                {"txtItemAdminName", "zhang"},
                                                                {"txtItemAdminPwd", "pw2"},
                                                                {"txtItemAdminPwd2", "pw2"}};
        // The fields are found by object name, so renaming one in the dialog makes findChild
        // return null here.
        for (const auto &[name, text] : typed)
            late.findChild<QLineEdit *>(QString::fromLatin1(name))->setText(QString::fromUtf8(text));
        late.findChild<QPushButton *>(QStringLiteral("btFirstStartOk"))->click();
        // The late dialog still ends as accepted, since the account it was asked for exists by
        // now.
        QCOMPARE(late.result(), int(QDialog::Accepted));
        QCOMPARE(dialogs->last().text, QStringLiteral("系统设置员账户已在别处建立，本次输入未保存。"));
        // Count of users, without a heading row: admin and guanli, while zhang was not added.
        QCOMPARE(db.selectisexit(QStringLiteral("select * from users")), 2);
        QCOMPARE(db.selecttop(QStringLiteral("select 密码 from users where 权限 = 1")).toString(),
                 records::passwordDigest(QStringLiteral("first")));
        desktop::Dialogs::install(nullptr);
    }

    // The name and the level both have to match. A busy database also gives false, and only the
    // status tells that from a setter that is really absent.
    void systemSetterIsTheNamedAccount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("status");
        const int ok = int(store::Status::Ok);
        QTest::newRow("the named setter") << "admin" << 1 << false << true << ok;
        QTest::newRow("level 1 under another name") << "root" << 1 << false << false << ok;
        QTest::newRow("the name at level 2") << "admin" << 2 << false << false << ok;
        QTest::newRow("busy database") << "admin" << 1 << true << false << int(store::Status::Busy);
    }
    void systemSetterIsTheNamedAccount()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        QFETCH(bool, busy);
        QFETCH(bool, exists);
        QFETCH(int, status);
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        store::DBHelper db;
        QVERIFY(InitialAccounts::addUser(db, name, QStringLiteral("某人"), level, QStringLiteral("pw")));
        // Taken after the user is stored, as the held lock would block that write as well.
        std::unique_ptr<HeldLock> lock(busy ? new HeldLock : nullptr);
        const store::Checked<bool> setter = InitialAccounts::hasSystemSetter(db, QStringLiteral("admin"));
        QCOMPARE(int(setter.status), status);
        QCOMPARE(setter.value, exists);
    }

    // The first-start dialog is expected when no level 1 user named admin was found, and not when
    // the look-up itself failed; otherwise a busy database would invite a second setup.
    void startUp_data()
    {
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QString>("setter"); // name of the level-1 user in the database, "" for none
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("brokenUsers"); // a users table the look-up cannot read
        QTest::addColumn<bool>("asked");       // the first-start dialog was shown
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        QTest::newRow("new database") << false << "" << false << false << true << true << "";
        QTest::newRow("system setter present") << true << "admin" << false << false << false << true << "";
        QTest::newRow("level 1 under another name") << true << "root" << false << false << true << true << "";
        QTest::newRow("busy database with a setter")
            << true << "admin" << true << false << false << false << "数据库正被其他程序使用，请稍后再试。";
        QTest::newRow("unreadable users table")
            << true << "" << false << true << false << false << "数据库操作失败，没有做任何修改。";
    }
    void startUp()
    {
        QFETCH(bool, withDatabase);
        QFETCH(QString, setter);
        QFETCH(bool, busy);
        QFETCH(bool, brokenUsers);
        QFETCH(bool, asked);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        testing::TestWorkDir work(withDatabase);
        QVERIFY(work.ok());
        auto *dialogs = testing::ScriptedDialogs::install();
        // The replacement table keeps the name but lacks the level column, so the look-up for a
        // setter fails with an error other than busy.
        if (brokenUsers)
            QVERIFY(
                store::DBHelper().transaction({{QStringLiteral("drop table users"), {}},
                                               {QStringLiteral("create table users (id integer, 用户名 text)"), {}}}));
        if (!setter.isEmpty())
            QVERIFY(
                InitialAccounts::addUser(store::DBHelper(), setter, QStringLiteral("设置员"), 1, QStringLiteral("pw")));
        // Held only after the preparations above, which write to the database.
        std::unique_ptr<HeldLock> lock(busy ? new HeldLock : nullptr);
        bool dialogShown = false;
        // Takes the place of the dialog: it notes that it was called and succeeds only for the
        // name admin, so in the rows that ask, a true result also proves that the right name was
        // handed over.
        const bool result = app::prepareDatabase(false, [&](const store::DBHelper &, const QString &adminName) {
            dialogShown = true;
            return adminName == QStringLiteral("admin");
        });
        lock.reset();
        QCOMPARE(dialogShown, asked);
        QCOMPARE(result, ready);
        // A server database is named in the message.
        if (busy && store::DBHelper().onServer())
            message = QStringLiteral("数据库 %1 正被其他程序使用，请稍后再试。")
                          .arg(store::shownDatabase(store::DBHelper::defaultFile()));
        // Expected empty in the rows that succeed, so an unwanted message fails the test too.
        QCOMPARE(dialogs->last().text, message);
        // The database has to be Ready at the end of every row, including the one created here and
        // the one with the replaced users table.
        QCOMPARE(store::checkDatabase(store::DBHelper::defaultFile()).kind, store::DatabaseState::Ready);
        desktop::Dialogs::install(nullptr);
    }

    void demoDatabaseHasEveryLevel()
    {
        testing::TestWorkDir work(false);
        QVERIFY(work.ok());
        const app::DemoDatabase::Result result = app::DemoDatabase::build(store::DBHelper::defaultFile(), "admin");
        QVERIFY(result.ok);
        QCOMPARE(store::checkDatabase(store::DBHelper::defaultFile()).kind, store::DatabaseState::Ready);
        store::DBHelper db;
        for (int level = 1; level <= 4; ++level)
            QVERIFY(db.selectisexit2(QStringLiteral("select * from users where 权限 = ?"), {qint64(level)}) > 0);
        // The printed password of each staff account is the one stored.
        for (const QString &line : result.accounts.split(QLatin1Char('\n'))) {
            // A line has three parts separated by single blanks, with the name second and the
            // password third. A name containing … stands for a range of readers, and reader1 is
            // looked up for it.
            const QStringList parts = line.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 3);
            const QString name = parts.at(1).contains(QStringLiteral("…")) ? QStringLiteral("reader1") : parts.at(1);
            QCOMPARE(db.selecttop2(QStringLiteral("select 密码 from users where 用户名 = ?"), {name}).toString(),
                     records::passwordDigest(parts.at(2)));
        }
        // A second build never overwrites an existing database.
        QVERIFY(!app::DemoDatabase::build(store::DBHelper::defaultFile(), "admin").ok);
    }

    void desktopIcon()
    {
        QTemporaryDir home;
        QTemporaryDir programDir;
        const QString program = programDir.filePath(QStringLiteral("tessera"));
        // No logo lies beside the program yet, and that is reported as an outcome of its own.
        QCOMPARE(app::DesktopIconInstaller::install(home.path(), program).outcome, app::DesktopIconInstaller::NoLogo);

        QFile::copy(QStringLiteral(":/imgs/logo.png"), programDir.filePath(QStringLiteral("logo.png")));
        // The program file itself is not created; the installation needs the logo beside its path,
        // not the program.
        const auto result = app::DesktopIconInstaller::install(home.path(), program);
        QCOMPARE(result.outcome, app::DesktopIconInstaller::Done);
        QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral(".local/share/icons/myapp-logo.png"))));
        QFile entry(home.filePath(QStringLiteral(".local/share/applications/myapp.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order of the entries is compared too. The program path is quoted so that a folder
        // name with spaces stays one argument.
        QCOMPARE(lines,
                 (QStringList{"[Desktop Entry]", "Name=我的应用", "Exec=\"" + program + "\"", "Icon=myapp-logo.png",
                              "Type=Application", "Categories=Utility;", "StartupWMClass=myapp"}));
        QVERIFY(entry.permissions().testFlag(QFileDevice::ExeOther));
    }
};

// FirstStartDialog is a widget, so a full application object is needed rather than a core one.
QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
