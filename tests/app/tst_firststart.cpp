#include "TestWorkDir.h"

#include "app/DemoDatabase.h"
#include "app/DesktopIconInstaller.h"
#include "app/MainWindow.h"
#include "people/InitialAccounts.h"
#include "records/Password.h"
#include "store/DBHelper.h"
#include "store/DatabaseCheck.h"

#include <QtTest>

using namespace people;

class TestFirstStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tesseraInitResources(); }

    void validation_data()
    {
        QTest::addColumn<QStringList>("typed"); // admin pwd, repeat, item admin name, pwd, repeat
        QTest::addColumn<QString>("reason");
        QTest::newRow("ok") << QStringList{"s3cret", " s3cret ", "guanli", "pw", "pw"} << QString();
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
        QVERIFY(!InitialAccounts::hasSystemSetter(db));
        QVERIFY(InitialAccounts::create(db, QStringLiteral("admin"), QStringLiteral(" s3cret "),
                                        QStringLiteral("guanli"), QStringLiteral("pw")));
        QVERIFY(InitialAccounts::hasSystemSetter(db));
        const store::Rows rows =
            db.select(QStringLiteral("select 用户名, 密码, 初始密码, 权限, 有效 from users order by 权限"));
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
        QCOMPARE(app::DesktopIconInstaller::install(home.path(), program).outcome, app::DesktopIconInstaller::NoLogo);

        QFile::copy(QStringLiteral(":/imgs/logo.png"), programDir.filePath(QStringLiteral("logo.png")));
        const auto result = app::DesktopIconInstaller::install(home.path(), program);
        QCOMPARE(result.outcome, app::DesktopIconInstaller::Done);
        QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral(".local/share/icons/myapp-logo.png"))));
        QFile entry(home.filePath(QStringLiteral(".local/share/applications/myapp.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines,
                 (QStringList{"[Desktop Entry]", "Name=我的应用", "Exec=\"" + program + "\"", "Icon=myapp-logo.png",
                              "Type=Application", "Categories=Utility;", "StartupWMClass=myapp"}));
        QVERIFY(entry.permissions().testFlag(QFileDevice::ExeOther));
    }
};

QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
