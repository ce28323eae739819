/*
 * Tests the lending rules at two levels. Pure text and rule functions are checked against data
 * tables, and lending, returning and indexing are run against a real database, with branches for
 * both SQLite and PostgreSQL. Before each run a new work folder is made and then a new database
 * helper is opened on it, so rows or indexes left by one test never reach the next. The database
 * tests act through the library and then read the tables or the engine's catalogue with plain SQL,
 * so a result is confirmed by what was stored as well as by what was returned.
 */
#include "HeldLock.h"
#include "LendingFixture.h"
#include "TestWorkDir.h"

#include "lending/Loans.h"
#include "records/LoanClose.h"
#include "store/DBHelper.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>

using lending::LoanCounts;
using records::CloseResult;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name, which then runs once per row, with init and cleanup around
// each row.
class TestLoans : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scannedText_data();
    void scannedText();
    void containsPattern_data();
    void containsPattern();
    void summaryText_data();
    void summaryText();
    void borrowState_data();
    void borrowState();
    void lendAppliesTheRuleAgain();
    void twoReturnsCloseOnce();
    void indexesServeTheQueries();
    void oneIndexPerColumn();

private:
    std::unique_ptr<testing::TestWorkDir> m_dir;
    // Constructed together with the test object, before any work folder exists, so it is only
    // usable after init has replaced it.
    store::DBHelper m_db;
};

void TestLoans::init()
{
    // The folder has to exist before the helper is made. If the check on it fails, QVERIFY leaves
    // init at once and Qt skips the test function.
    m_dir = std::make_unique<testing::TestWorkDir>();
    QVERIFY(m_dir->ok());
    m_db = store::DBHelper(); // the work folder's database
}

void TestLoans::cleanup()
{
    // Runs after a failed test as well, because a failed check only returns from the test
    // function.
    m_dir.reset();
}

void TestLoans::scannedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("plain") << "978000000001"
                           << "978000000001";
    QTest::newRow("line feeds and tabs") << "\t978000000001\r\n"
                                         << "978000000001";
    // Each full-width form lies 0xFEE0 above its ASCII character: U+FF37 becomes 0x57, W, and
    // U+FF0D becomes 0x2D, the hyphen.
    QTest::newRow("full-width") << "\uFF37\uFF33\uFF12\uFF10\uFF12\uFF13\uFF0D\uFF10\uFF11"
                                << "WS2023-01";
    // U+3000 is dropped at both ends, while the one between the letters becomes an ordinary blank.
    QTest::newRow("ideographic space inside stays a blank") << "\u3000A\u3000B\u3000"
                                                            << "A B";
    QTest::newRow("Chinese characters untouched") << " 会议纪要 "
                                                  << "会议纪要";
}

void TestLoans::scannedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QCOMPARE(lending::scannedText(typed), code);
}

void TestLoans::containsPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("matching");
    QTest::addColumn<QString>("notMatching");
    QTest::newRow("one word") << "王"
                              << "%王%"
                              << "小王子"
                              << "李娜";
    // The two blanks collapse into a single %. The order of the words still counts, so the
    // reversed name does not match.
    QTest::newRow("blank run as wildcard") << "张  伟"
                                           << "%张%伟%"
                                           << "张小伟"
                                           << "伟张";
    // Without the escapes the pattern would be %5%_a%, and 5xxa would match it: % takes the first
    // x and _ the second.
    QTest::newRow("wildcards typed match themselves") << "5%_a"
                                                      << "%5\\%\\_a%"
                                                      << "x5%_a"
                                                      << "5xxa";
    // The escape character has to be escaped too. The typed text is three characters, a\b, and the
    // pattern doubles its backslash.
    QTest::newRow("backslash") << "a\\b"
                               << "%a\\\\b%"
                               << "a\\b"
                               << "ab";
    // No text fails to match a lone %, so the last column is left empty and the test skips its
    // negative check.
    QTest::newRow("empty matches everything") << ""
                                              << "%"
                                              << "任何" << QString();
}

void TestLoans::containsPattern()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, matching);
    QFETCH(QString, notMatching);
    QCOMPARE(lending::containsPattern(text), pattern);
    // And the engine reads the pattern that way.
    const QString like = QStringLiteral("select ? like ?") + lending::likeEscape();
    QCOMPARE(m_db.selecttop2(like, {matching, pattern}).toLongLong(), 1);
    if (!notMatching.isEmpty())
        QCOMPARE(m_db.selecttop2(like, {notMatching, pattern}).toLongLong(), 0);
}

void TestLoans::summaryText_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("summary");
    QTest::newRow("all values") << QVariantList{"BH-1", "纪要", 12} << "BH-1◇纪要◇12";
    // Empty values at either end take their separators with them, whether they are null or an
    // empty string.
    QTest::newRow("empty last") << QVariantList{"BH-1", "纪要", QVariant()} << "BH-1◇纪要";
    QTest::newRow("empty first and last") << QVariantList{"", "纪要", ""} << "纪要";
    // An empty value in the middle keeps both separators, so the later values do not appear to
    // move up a place.
    QTest::newRow("empty inside stays") << QVariantList{"BH-1", QVariant(), "纪要"} << "BH-1◇◇纪要";
    // A double without a fraction prints like an integer, 2024 and not 2024.0, while 2.5 keeps its
    // fraction.
    QTest::newRow("whole float as whole number") << QVariantList{2024.0, 2.5} << "2024◇2.5";
    QTest::newRow("nothing") << QVariantList{} << "";
}

void TestLoans::summaryText()
{
    QFETCH(QVariantList, values);
    QFETCH(QString, summary);
    QCOMPARE(lending::summaryText(values), summary);
}

void TestLoans::borrowState_data()
{
    QTest::addColumn<bool>("student");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("overdue");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("dayLimitForOthers");
    QTest::addColumn<QString>("state");
    QTest::newRow("student below the limit") << true << 1 << 0 << 2 << false << "可借";
    // The limit is the number of open loans allowed, so 2 open with a limit of 2 already refuses
    // the next one.
    QTest::newRow("student at the limit, none overdue") << true << 2 << 0 << 2 << true << "限借2次";
    // Both reasons apply here and the limit is the one reported. The text carries the limit, 3,
    // not the 5 loans that are open.
    QTest::newRow("student over the limit") << true << 5 << 5 << 3 << true << "限借3次";
    // The flag concerns only readers who are not students; a student with an overdue loan is
    // stopped even when it is off.
    QTest::newRow("student overdue, day limit unticked") << true << 1 << 1 << 2 << false << "超期未还";
    // The count limit does not apply to staff: 500 open loans pass with a limit of 1.
    QTest::newRow("staff with many loans") << false << 500 << 0 << 1 << true << "可借";
    QTest::newRow("staff overdue") << false << 1 << 1 << 1 << true << "超期未还";
    QTest::newRow("staff overdue, day limit unticked") << false << 1 << 1 << 1 << false << "可借";
}

void TestLoans::borrowState()
{
    QFETCH(bool, student);
    QFETCH(int, open);
    QFETCH(int, overdue);
    QFETCH(int, limit);
    QFETCH(bool, dayLimitForOthers);
    QFETCH(QString, state);
    QCOMPARE(lending::borrowState(student, LoanCounts{open, overdue}, limit, dayLimitForOthers), state);
}

void TestLoans::lendAppliesTheRuleAgain()
{
    lending::Loan loan;
    loan.项目速查字段 = QStringLiteral("978000000001");
    loan.姓名 = QStringLiteral("杨敏");
    loan.借出时间 = QStringLiteral("2024-05-10 10:00:00");
    const lending::BorrowRule rule{true, 1, QStringLiteral("2024-05-03"), true};
    const lending::LendResult first = lending::lend(m_db, loan, rule);
    QCOMPARE(first.outcome, lending::LendResult::Lent);
    // The id comes first, so the positions read from the row below count it as 0.
    QCOMPARE(first.headers.first(), QStringLiteral("id"));
    QCOMPARE(first.row.value(2).toString(), QStringLiteral("978000000001"));
    QCOMPARE(first.row.value(8).toString(), QStringLiteral("1"));
    // The same loan and rule again: the first call left one open loan, which now reaches the limit
    // of 1. The row count below shows that the refused call stored nothing.
    const lending::LendResult second = lending::lend(m_db, loan, rule);
    QCOMPARE(second.outcome, lending::LendResult::Refused);
    QCOMPARE(second.state, QStringLiteral("限借1次"));
    QCOMPARE(m_db.selecttop(QStringLiteral("select count(*) from jieyue")).toLongLong(), 1);
    // The loan of 2024-05-10 10:00:00 lies before the day passed here, 2024-05-11, so the one open
    // loan is also counted as overdue.
    const store::Checked<LoanCounts> counts =
        lending::loanCounts(m_db, QStringLiteral("杨敏"), QStringLiteral("2024-05-11"));
    QVERIFY(counts.ok());
    QCOMPARE(counts.value.open, 1);
    QCOMPARE(counts.value.overdue, 1);
}

void TestLoans::twoReturnsCloseOnce()
{
    // A desk return and a web return of the same loan at the same moment, each on its own
    // connection: one closes the loan, the other is told it was returned already.
    constexpr int kLoans = 20;
    QList<qint64> ids;
    for (int i = 0; i < kLoans; ++i)
        ids << testing::addLoan(m_db, QStringLiteral("97800000%1").arg(i, 4, 10, QLatin1Char('0')),
                                QStringLiteral("王伟"), QStringLiteral("2024-05-01 09:00:00"));
    for (const qint64 id : ids) {
        // A starting gate, new for each loan. Each task adds one and spins until it reads 2, so
        // neither close starts before both tasks are running. This needs two pool threads at the
        // same time.
        std::atomic<int> ready{0};
        const auto returnAs = [&ready, id](const QString &who) {
            ++ready;
            while (ready < 2) {
            }
            return records::closeLoan(store::DBHelper(), id, who, QStringLiteral("2024-05-10 10:00:00"));
        };
        QFuture<CloseResult> desk = QtConcurrent::run(returnAs, QStringLiteral("desk"));
        QFuture<CloseResult> web = QtConcurrent::run(returnAs, QStringLiteral("web"));
        // Waiting for both results before any check matters: the tasks hold a reference to ready,
        // and a failed check returns from the function.
        const CloseResult a = desk.result();
        const CloseResult b = web.result();
        // True only when exactly one task closed the loan; two closes fail it, and so does none.
        QVERIFY((a.outcome == CloseResult::Closed) != (b.outcome == CloseResult::Closed));
        const CloseResult &other = a.outcome == CloseResult::Closed ? b : a;
        QCOMPARE(other.outcome, CloseResult::AlreadyClosed);
        const QString closer = a.outcome == CloseResult::Closed ? QStringLiteral("desk") : QStringLiteral("web");
        // The stored name must be the winner's, which shows that the losing return did not
        // overwrite it.
        QCOMPARE(m_db.selecttop2(QStringLiteral("select 归还管理员 from jieyue where id = ?"), {id}).toString(),
                 closer);
    }
    QCOMPARE(records::closeLoan(m_db, 999999, QStringLiteral("desk"), QString()).outcome, CloseResult::Missing);
}

void TestLoans::indexesServeTheQueries()
{
    QVERIFY(testing::createLendingItems(m_db));
    lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码"));
    // A quick-search setting that names no column creates nothing.
    lending::ensureIndexes(m_db, QStringLiteral("x]) ; drop table users; --"), QStringLiteral("nope"));
    QVERIFY(m_db.tableExists(QStringLiteral("users")));
    // The engine's plan; a server is asked for its plan as if the tables were large (on a few rows
    // it reads the whole table, which costs less there).
    const auto plan = [this](const QString &sql) {
        QStringList steps;
        // SET LOCAL lasts until the transaction ends, so the setting and the EXPLAIN have to go
        // through the same unit.
        m_db.unit([&](store::Unit &unit) {
            if (unit.onServer())
                unit.exec(QStringLiteral("SET LOCAL enable_seqscan = off"));
            const auto rows = unit.select(QLatin1String(unit.onServer() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql);
            // Starts at 1 to pass over the leading row, which holds no plan step. The last column
            // is the readable text: SQLite puts its detail there, and PostgreSQL returns a single
            // column.
            for (qsizetype i = 1; rows && i < rows.value.size(); ++i)
                steps << rows.value.at(i).last().toString();
            return false;
        });
        return steps.join(QLatin1Char('|'));
    };
    QVERIFY2(plan(QStringLiteral("select count(*) from jieyue where 姓名 = 'a' and 状态 = '1' and 借出时间 < 'b'"))
                 .contains(QStringLiteral("jieyue_姓名")),
             "open loans of a reader");
    QVERIFY(plan(QStringLiteral("select * from jieyue where 状态 = '1' and 项目速查字段 = 'x'"))
                .contains(QStringLiteral("jieyue_项目速查字段")));
    QVERIFY(plan(QStringLiteral("select * from jieyue where 状态 = '1' and 项目标识 = 'x'"))
                .contains(QStringLiteral("jieyue_项目标识")));
    QVERIFY(plan(QStringLiteral("select * from users where 编号 = 'x' and 有效 = '1'"))
                .contains(QStringLiteral("users_编号")));
    QVERIFY(plan(QStringLiteral("select * from item where 条码 = 'x'")).contains(QStringLiteral("item_条码")));
    // Any index will do for the grouping. The engines write the word in different case, hence the
    // comparison that ignores it.
    QVERIFY(plan(QStringLiteral("select 项目速查字段, count(*) from jieyue group by 项目速查字段"))
                .contains(QStringLiteral("INDEX"), Qt::CaseInsensitive));
    // Exactly one index on users shows that the setting naming no column added none. The server's
    // primary key index is left out by its pkey ending.
    QCOMPARE(m_db.selecttop(m_db.onServer() ? QStringLiteral("select count(*) from pg_indexes where schemaname = "
                                                             "current_schema() and indexname like 'users_%' and "
                                                             "indexname not like '%pkey'")
                                            : QStringLiteral("select count(*) from sqlite_master where type = "
                                                             "'index' and name like 'users_%'"))
                 .toLongLong(),
             1);
}

void TestLoans::oneIndexPerColumn()
{
    QVERIFY(testing::createLendingItems(m_db));
    // Lists a table's explicitly created indexes by name. SQLite stores no sql text for the ones
    // it makes itself for key and unique constraints, and on the server the pkey ending filters
    // the primary key.
    const auto indexesOn = [this](const QString &table) {
        QStringList names;
        const store::Rows rows = m_db.select2(
            m_db.onServer() ? QStringLiteral("select indexname from pg_indexes where schemaname = current_schema() and "
                                             "tablename = ? and indexname not like '%pkey' order by indexname")
                            : QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = ? "
                                             "and sql is not null order by name"),
            {table});
        for (qsizetype i = 1; i < rows.size(); ++i)
            names << rows.at(i).value(0).toString();
        return names;
    };
    // The import indexed the identifier, which is also the item's quick-search field.
    QVERIFY(m_db.creatTable(QStringLiteral("CREATE INDEX idx_item_条码 ON item (条码)")) != 0);
    // An index already on the column counts under whatever name it has, so item_条码 is not added
    // beside idx_item_条码.
    QCOMPARE(lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码")), store::Status::Ok);
    QCOMPARE(indexesOn(QStringLiteral("item")), QStringList{QStringLiteral("idx_item_条码")});
    QCOMPARE(indexesOn(QStringLiteral("jieyue")).size(), 5);

    // A database where both were made keeps one of them.
    QVERIFY(m_db.creatTable(QStringLiteral("CREATE INDEX item_条码 ON item (条码)")) != 0);
    QCOMPARE(lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码")), store::Status::Ok);
    // Of the two, the index under the imported name stays and item_条码 is dropped.
    QCOMPARE(indexesOn(QStringLiteral("item")), QStringList{QStringLiteral("idx_item_条码")});

    // Every index there: another program's write does not hold the start up, nothing is written.
    {
        const testing::HeldLock writer(testing::HeldLock::Writers);
        // Without this check an Ok below could simply mean that no lock was in the way.
        QVERIFY(writer.held());
        QCOMPARE(lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码")), store::Status::Ok);
    }
    // One missing: it waits for the writer like any write, and says busy.
    QVERIFY(m_db.creatTable(QStringLiteral("DROP INDEX jieyue_部门")) != 0);
    {
        const testing::HeldLock writer(testing::HeldLock::Writers);
        QVERIFY(writer.held());
        QCOMPARE(lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码")), store::Status::Busy);
    }
    // Busy leaves the index missing, so the call has to be repeated. With the writer gone at the
    // end of the block, it succeeds and the count is back to 5.
    QCOMPARE(lending::ensureIndexes(m_db, QStringLiteral("编号"), QStringLiteral("条码")), store::Status::Ok);
    QCOMPARE(indexesOn(QStringLiteral("jieyue")).size(), 5);
}

// The class is declared in a source file, so the moc output has to be included here, after the
// class, for its slots to be found.
QTEST_MAIN(TestLoans)
#include "tst_loans.moc"
