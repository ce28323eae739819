#include "TestWorkDir.h"

#include "app/DemoDatabase.h"
#include "store/DBHelper.h"
#include "voting/BallotTemplate.h"

#include "store/RuntimePaths.h"

#include <QFileInfo>
#include <QtTest>

class TestDemoDatabase : public QObject {
    Q_OBJECT

private slots:
    void demoHasItemAndVolumeTables()
    {
        testing::TestWorkDir work(false);
        QVERIFY(work.ok());
        const QString file = store::DBHelper::defaultFile();
        const app::DemoDatabase::Result result = app::DemoDatabase::build(file, QStringLiteral("admin"));
        QVERIFY(result.ok);
        const store::DBHelper db(file);
        const auto count = [&](const QString &sql) { return db.selecttop(sql).toLongLong(); };
        QCOMPARE(count(QStringLiteral("select count(*) from item")), 300);
        QCOMPARE(count(QStringLiteral("select count(*) from anjuan")), 60);
        QCOMPARE(count(QStringLiteral("select count(*) from anjuanlbs")), 6);
        QCOMPARE(count(QStringLiteral("select count(*) from itemlbs where Web检索 = '检索'")), 3);
        QCOMPARE(count(QStringLiteral("select count(*) from itemlbs where 是否记录 = '记录'")), 2);
        for (const char *role : {"标识", "密级", "有效", "审核", "链接"})
            QCOMPARE(
                count(
                    QStringLiteral("select count(*) from itemlbs where 特定类型 = '%1'").arg(QString::fromUtf8(role))),
                1);
        // Whole numbers arrive without a fraction; the identifier is the quick-search field.
        QCOMPARE(db.selecttop(QStringLiteral("select 年度 from item where 档号 = 'WS2023-0001'")).toLongLong(), 2023);
        QCOMPARE(db.selecttop(QStringLiteral("select 项目速查字段 from xinxi")).toString(), QStringLiteral("档号"));
        QCOMPARE(count(QStringLiteral("select count(*) from item where 添加人 = 'guanli'")), 300);
        // Readers may see their items on the web and have loans to return there (four desk loans, six web ones).
        QCOMPARE(count(QStringLiteral("select count(*) from jieyue where 状态 = '1'")), 10);
        QCOMPARE(count(QStringLiteral("select count(*) from users where 权限 = 4 and 查阅范围 = '责任者=姓名'")), 20);
        // Four readers vote in the zone 办公室, on ballots from the two templates written beside the database.
        QCOMPARE(db.select(QStringLiteral("select 用户名 from users where 查阅范围 = '投票=办公室' order by id")),
                 (store::Rows{{"用户名"}, {"reader19"}, {"reader20"}, {"reader21"}, {"reader22"}}));
        const voting::ParsedBallot appraisal = voting::parseBallot(
            voting::readTemplate(store::RuntimePaths::libDir() + QStringLiteral("选票模板/民主测评票.xlsx")));
        QCOMPARE(appraisal.problem, voting::ParsedBallot::None);
        QCOMPARE(appraisal.ballot.kinds, (QStringList{"无", "无", "无", "无", "单选", "单选", "单选", "多选", "文本"}));
        QCOMPARE(appraisal.ballot.rows.size(), 5);
        QCOMPARE(appraisal.ballot.rows.first().at(1),
                 db.selecttop(QStringLiteral("select 姓名 from users where 用户名 = 'reader1'")).toString());
        const voting::ParsedBallot names = voting::parseBallot(
            voting::readTemplate(store::RuntimePaths::libDir() + QStringLiteral("选票模板/推荐票.xlsx")));
        QCOMPARE(names.problem, voting::ParsedBallot::None);
        QCOMPARE(names.ballot.noRepeat, QList<int>{4});
        QCOMPARE(names.ballot.rows.size(), 3);
        // Loans to show at the desk and in the records: open and returned, one of them overdue.
        QVERIFY(count(QStringLiteral("select count(*) from jieyue where 状态 = '0'")) > 20);
        QCOMPARE(count(QStringLiteral("select count(*) from jieyue j join users u on u.用户名 = j.用户名 "
                                      "where j.状态 = '1' and u.类别 = '学生'")),
                 2);
        // Linked items point at files that exist below the static folder.
        const store::Rows links = db.select(QStringLiteral("select 电子文件 from item where 电子文件 <> ''"));
        QVERIFY(links.size() > 1);
        for (qsizetype i = 1; i < links.size(); ++i)
            QVERIFY(QFileInfo(store::RuntimePaths::staticDir() + links.at(i).at(0).toString()).isFile());
    }
};

QTEST_MAIN(TestDemoDatabase)
#include "tst_demodatabase.moc"
