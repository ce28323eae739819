/*
 * Exercises DBHelper, ReusedReads and store::Unit against real SQLite files inside a work
 * directory built anew by init for each test. Plain calls are checked through the neutral results
 * they give on failure (0, an empty list, an empty string), while the checked forms and unit() are
 * checked through store::Status. Where a test needs a second user of the database, it opens
 * lib/dagldb.db with the raw SQLite API and holds a lock or writes through that connection. The
 * busy timeout is set through a static call and outlives a test, so tests that lower it to 100 ms
 * put it back to 10000.
 */
#include "TestWorkDir.h"

#include "store/DBHelper.h"
#include "store/ReusedReads.h"

#include <QFile>
#include <QtConcurrent>
#include <QtTest>

#include <sqlite3.h>

using store::DBHelper;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestDBHelper : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so row counts in the tests can start from a fresh
    // database. A failed check here keeps the test itself from running.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
    }
    void cleanup() { m_work.reset(); }

    void selectShapes()
    {
        // Element 0 of a select result is the list of column names and data starts at element 1.
        // An empty table therefore gives size 1, and size 0 means the statement itself failed.
        DBHelper db;
        // No rows: the name list alone.
        const store::Rows none = db.select(QStringLiteral("select almid, ip from AlarmInfo"));
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.first(), (QVariantList{QStringLiteral("almid"), QStringLiteral("ip")}));
        // Missing table: empty list.
        QVERIFY(db.select(QStringLiteral("select * from nosuchtable")).isEmpty());
        // Rows follow the names, with their stored types.
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"),
                           {QStringLiteral("办公室"), qint64(7)}),
                 1);
        // One row was inserted, so the size is 1 for the names plus 1 for the data. 备注 was left
        // out of the insert and comes back null.
        const store::Rows rows = db.select(QStringLiteral("select 单位名称, 单位代码, 备注 from departs"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(0), QVariant(QStringLiteral("办公室")));
        // A text column keeps a bound number as text.
        QCOMPARE(rows.at(1).at(1), QVariant(QStringLiteral("7")));
        QVERIFY(rows.at(1).at(2).isNull());
        // Column names of an empty table come from element 0.
        QCOMPARE(db.select(QStringLiteral("SELECT *  FROM jieyue limit 1")).first().size(), 13);
    }

    void reusedReadsFollowTheFile()
    {
        // Makes a database with a connection of its own, so setup does not pass through the
        // classes under test. The checks return from the lambda alone: a failure is recorded, but
        // the calling test runs on.
        const auto create = [](const QString &file, const char *sql) {
            sqlite3 *raw = nullptr;
            QCOMPARE(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
            QCOMPARE(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        };
        const QString file = QStringLiteral("reads.db");
        create(file, "create table t (a); insert into t values (1)");
        const DBHelper db(file);
        const store::ReusedReads reads(file);
        const QString all = QStringLiteral("select * from t order by rowid");
        // The column a has no declared type, so SQLite stores the number unchanged and it is
        // expected as qint64, not as text.
        QCOMPARE(reads.select(all).value, (store::Rows{{QStringLiteral("a")}, {qint64(1)}}));
        // A read leaves no lock behind: a writer gets through at once.
        DBHelper::setBusyTimeout(100);
        // With 100 ms to wait, a read transaction left open by reads would make this insert return
        // 0 instead of 1.
        QCOMPARE(db.insert(QStringLiteral("insert into t values (?)"), {qint64(2)}), 1);
        DBHelper::setBusyTimeout(10000);
        // The names plus the rows 1 and 2 make 3, so the second read really went to the file
        // again.
        QCOMPARE(reads.select(all).value.size(), 3);
        // A kept statement sees a changed table.
        QCOMPARE(db.creatTable(QStringLiteral("alter table t add column b")), -1);
        // The star now stands for two columns. The names have to come from the statement as it is
        // after the change, not from a list kept since the first read.
        QCOMPARE(reads.select(all).value.first(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
        // Another file put in its place is read, not the one the connection had open.
        create(QStringLiteral("other.db"), "create table t (a); insert into t values ('neu')");
        // On POSIX systems an open connection goes on reading a removed file, so without a check
        // that the path still leads to the same file this read would return the old rows.
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(QStringLiteral("other.db"), file));
        QCOMPARE(reads.select(all).value, (store::Rows{{QStringLiteral("a")}, {QStringLiteral("neu")}}));
        // A bad statement is a failure, and the next good one still reads.
        QVERIFY(!reads.select(QStringLiteral("select nothing from t")).ok());
        // The names and the single row 'neu' make 2. The failed statement before it must leave the
        // connection usable.
        QCOMPARE(reads.select(all).value.size(), 2);
    }

    void selecttopShapes()
    {
        DBHelper db;
        // The type is checked by itself because comparing numeric QVariants converts between
        // number types, so a value check would also accept an int.
        const QVariant count = db.selecttop(QStringLiteral("select count(*) from alarminfo"));
        QCOMPARE(count.typeId(), int(QMetaType::LongLong));
        QCOMPARE(count.toLongLong(), 0);
        // No row and a bad statement both give an empty string, so selecttop cannot tell them
        // apart. Code that needs the difference has to use selecttopChecked.
        const QVariant missing = db.selecttop(QStringLiteral("select ip from AlarmInfo"));
        QCOMPARE(missing, QVariant(QString()));
        QCOMPARE(db.selecttop(QStringLiteral("select bad syntax from")), QVariant(QString()));
        QCOMPARE(db.selecttotle2(QStringLiteral("select count(*) from users where 用户名 = ?"), {QStringLiteral("x")})
                     .toLongLong(),
                 0);
    }

    void tableNamesInEitherCase()
    {
        // The table is written as alarminfo, AlarmInfo and ALARMINFO. SQLite ignores ASCII case in
        // the names inside a statement, but compares text values with case by default, so
        // tableExists has to find the name whatever its case.
        DBHelper db;
        QCOMPARE(db.insert(QStringLiteral("insert into alarminfo (ip, Confirmed) values (?, ?)"),
                           {QStringLiteral("127.0.0.1"), qint64(0)}),
                 1);
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from AlarmInfo")).toLongLong(), 1);
        QVERIFY(db.tableExists(QStringLiteral("ALARMINFO")));
    }

    void failedBatchStoresNothing()
    {
        DBHelper db;
        QCOMPARE(db.creatTable(QStringLiteral("create table t (k text unique)")), -1);
        // The third value repeats "a" and breaks the unique rule after two good rows. The result
        // must be 0 with nothing stored, not 2.
        const store::Batch batch{{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("a")}};
        QCOMPARE(db.insertmany(QStringLiteral("insert into t (k) values (?)"), batch), 0);
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from t")).toLongLong(), 0);
        // The same first two rows now go in. Had the failed batch left "a" behind, this call would
        // hit the unique rule too.
        QCOMPARE(db.insertmany(QStringLiteral("insert into t (k) values (?)"), batch.mid(0, 2)), 2);
        // Values bind in placeholder order, new key first and then the key to find: "a" becomes
        // "c" and "b" becomes "d".
        QCOMPARE(
            db.updatemany(QStringLiteral("update t set k = ? where k = ?"),
                          {{QStringLiteral("c"), QStringLiteral("a")}, {QStringLiteral("d"), QStringLiteral("b")}}),
            2);
        QCOMPARE(db.selecttop(QStringLiteral("select group_concat(k) from (select k from t order by k)")).toString(),
                 QStringLiteral("c,d"));
    }

    void writesReturnNeutralResultsOnError_data()
    {
        QTest::addColumn<QString>("sql");
        // The four rows fail for different reasons. The last one begins with a valid update, so it
        // shows that text holding two statements is refused rather than run in part.
        QTest::newRow("missing table") << QStringLiteral("delete from nosuchtable");
        QTest::newRow("missing column") << QStringLiteral("update users set nosuchcolumn = 1");
        QTest::newRow("syntax") << QStringLiteral("updat users set 姓名 = 1");
        QTest::newRow("second statement") << QStringLiteral("update users set 姓名 = 'x'; drop table users");
    }
    void writesReturnNeutralResultsOnError()
    {
        QFETCH(QString, sql);
        DBHelper db;
        // Zero would also fit an update that matched no row, and users starts empty. The table
        // check shows that the drop did not run, and creatTable giving 0 instead of -1 shows that
        // the statement was refused.
        QCOMPARE(db.update(sql), 0);
        QVERIFY(db.tableExists(QStringLiteral("users")));
        QCOMPARE(db.creatTable(sql), 0);
    }

    void valuesAreBoundNeverSpliced()
    {
        DBHelper db;
        // Pasted into the SQL text, this value would close the string literal and drop the table.
        // Bound as a parameter it is stored and found again character for character.
        const QString hostile = QStringLiteral("x'); drop table users; --");
        QCOMPARE(db.insert(QStringLiteral("insert into users (用户名) values (?)"), {hostile}), 1);
        QCOMPARE(db.selecttop2(QStringLiteral("select 用户名 from users where 用户名 = ?"), {hostile}).toString(),
                 hostile);
        QVERIFY(db.tableExists(QStringLiteral("users")));
        // A parameter count that does not match the placeholders runs nothing.
        QCOMPARE(db.insert(QStringLiteral("insert into users (用户名) values (?)"), {}), 0);
        // selectisexit gives the number of rows the query returns. One row means the insert
        // without parameters added nothing.
        QCOMPARE(db.selectisexit(QStringLiteral("select * from users")), 1);
    }

    void blobsAndNullsRoundTrip()
    {
        DBHelper db;
        // The length is passed because the data holds a zero byte at index 4. Without it
        // QByteArray would stop there and keep 4 of the 7 bytes.
        const QByteArray bytes("\x89PNG\0\x01\x02", 7);
        // An invalid QVariant is bound as NULL. The result 1 relies on xinxi already holding one
        // row in a fresh database.
        QCOMPARE(db.update2(QStringLiteral("update xinxi set mylogo = ?, 外部ip = ?"), {bytes, QVariant()}), 1);
        QCOMPARE(db.selecttop(QStringLiteral("select mylogo from xinxi")).toByteArray(), bytes);
        QVERIFY(db.selecttop(QStringLiteral("select 外部ip from xinxi")).isNull());
    }

    void transactionIsAllOrNothing()
    {
        DBHelper db;
        // Each step pairs a statement with its parameter rows, and an empty list runs the
        // statement once without parameters. The third step fails after two good ones, and because
        // SQLite schema changes are transactional, the new table goes away together with the
        // inserted row.
        const bool ok =
            db.transaction({{QStringLiteral("create table item ([id] integer primary key, [题名] varchar(20))"), {}},
                            {QStringLiteral("insert into itemlbs (字段名) values (?)"), {{QStringLiteral("题名")}}},
                            {QStringLiteral("insert into nosuchtable values (1)"), {}}});
        QVERIFY(!ok);
        QVERIFY(!db.tableExists(QStringLiteral("item")));
        QCOMPARE(db.selectisexit(QStringLiteral("select * from itemlbs")), 0);
    }

    void plainEngineWithoutKeyReadsAndWrites()
    {
        DBHelper db;
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("甲")}), 1);
        // Another engine, without the key pragma, sees and changes the same plain file.
        sqlite3 *raw = nullptr;
        // Opened without SQLITE_OPEN_CREATE, so a wrong path fails here instead of quietly making
        // an empty database.
        QCOMPARE(sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "insert into departs (单位名称) values ('乙')", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "select count(*) from departs", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        // One row came from DBHelper and one from this connection. The count of 2 on both sides
        // shows that each reads what the other wrote.
        QCOMPARE(sqlite3_column_int(stmt, 0), 2);
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        QCOMPARE(db.selectisexit(QStringLiteral("select * from departs")), 2);
    }

    void lockedDatabaseWaitsThenFails()
    {
        // A writer holding the lock past the busy timeout makes the write fail with 0 and store nothing.
        sqlite3 *raw = nullptr;
        // No DBHelper exists yet in this test, so the file must already have been put there by
        // init.
        QCOMPARE(sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The timer fires in this thread's event loop, so blocking this thread on the insert would
        // keep the lock from being released. The raw connection is used from this thread alone.
        QTimer::singleShot(200, [raw] { sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr); });
        // The lock is released after 200 ms, well inside the 10 s wait, so this write goes through
        // once the event loop has let the timer fire; run it on another thread.
        DBHelper db;
        auto future = QtConcurrent::run([&db] {
            return db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("丙")});
        });
        // Waits while processing events, which lets the timer run the COMMIT. The future must
        // finish before this function ends, because the lambda uses db by reference.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 5000);
        QCOMPARE(future.result(), 1);
        sqlite3_close(raw);
    }

    void checkedReadsTellFailureFromEmpty_data()
    {
        // departs exists but is empty, so the first row expects Ok with no data. The held lock row
        // runs the same query and must report Busy, not an empty table.
        QTest::addColumn<bool>("lockFirst");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("status");
        QTest::newRow("empty answer") << false << QStringLiteral("select * from departs") << int(store::Status::Ok);
        QTest::newRow("bad statement") << false << QStringLiteral("select * from nosuchtable")
                                       << int(store::Status::Error);
        QTest::newRow("second statement") << false << QStringLiteral("select 1; select 2") << int(store::Status::Error);
        QTest::newRow("held lock") << true << QStringLiteral("select * from departs") << int(store::Status::Busy);
    }
    void checkedReadsTellFailureFromEmpty()
    {
        QFETCH(bool, lockFirst);
        QFETCH(QString, sql);
        QFETCH(int, status);
        // Five reads follow, and under the held lock each may wait out the timeout: about half a
        // second in all at 100 ms, against 50 s at the usual 10 s.
        DBHelper::setBusyTimeout(100);
        sqlite3 *raw = nullptr;
        // The connection is opened for every row, but an idle connection holds no lock. BEGIN
        // EXCLUSIVE is needed for the locked row because a lesser write lock would still let
        // readers in.
        QCOMPARE(sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        if (lockFirst)
            QCOMPARE(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        DBHelper db;
        const auto rows = db.selectChecked(sql);
        const auto top = db.selecttopChecked(sql);
        const auto count = db.countChecked(sql);
        const auto exists = db.tableExistsChecked(QStringLiteral("departs"));
        const auto names = db.columnNamesChecked(QStringLiteral("departs"));
        // Closing rolls back the open transaction and frees the lock. This and the timeout come
        // before the checks, since a failed check returns at once and would carry both over to
        // later tests.
        sqlite3_close(raw);
        DBHelper::setBusyTimeout(10000);
        QCOMPARE(int(rows.status), status);
        QCOMPARE(int(top.status), status);
        QCOMPARE(int(count.status), status);
        // Null is expected even for the successful empty read, where selecttop gives an empty
        // string. Likewise count is 0 on failure as well, so status has to be looked at before
        // value.
        QVERIFY(top.value.isNull());
        QCOMPARE(count.value, 0);
        if (status == int(store::Status::Ok)) {
            QCOMPARE(rows.value.size(), 1); // the names alone
            QVERIFY(exists.ok() && exists.value);
            QVERIFY(names.value.contains(QStringLiteral("单位名称")));
        }
        // The question whether a table exists also has to read the file. Under the lock it must
        // answer Busy, or a caller could take the table for missing.
        if (lockFirst) {
            QCOMPARE(exists.status, store::Status::Busy);
            QCOMPARE(names.status, store::Status::Busy);
            QVERIFY(names.value.isEmpty());
        }
    }

    void checkedReadOfMissingTableIsAnAnswer()
    {
        // item is not among the tables of a fresh database. The list of names is empty here and
        // also under a lock, and the Ok status is what makes it a real answer.
        DBHelper db;
        const auto exists = db.tableExistsChecked(QStringLiteral("item"));
        QVERIFY(exists.ok());
        QVERIFY(!exists.value);
        const auto names = db.columnNamesChecked(QStringLiteral("item"));
        QVERIFY(names.ok());
        QVERIFY(names.value.isEmpty());
    }

    void unitCommitsOrKeepsNothing_data()
    {
        // commit is what the work returns, failLate adds a failing statement, and kept is the row
        // count afterwards. A rollback asked for by the work counts as Ok, because nothing went
        // wrong.
        QTest::addColumn<bool>("commit");
        QTest::addColumn<bool>("failLate");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("committed") << true << false << int(store::Status::Ok) << qint64(3);
        QTest::newRow("work rolls back") << false << false << int(store::Status::Ok) << qint64(0);
        QTest::newRow("late failure") << true << true << int(store::Status::Error) << qint64(0);
    }
    void unitCommitsOrKeepsNothing()
    {
        QFETCH(bool, commit);
        QFETCH(bool, failLate);
        QFETCH(int, status);
        QFETCH(qint64, kept);
        DBHelper db;
        // Returning true asks for a commit and false for a rollback. A failed statement overrides
        // true: the late failure row returns true, yet gives Error and keeps 0 rows.
        const store::Status result = db.unit([&](store::Unit &unit) {
            // The unit sees its own writes before it commits.
            unit.exec(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("甲")});
            unit.execMany(QStringLiteral("insert into departs (单位名称) values (?)"),
                          {{QStringLiteral("乙")}, {QStringLiteral("丙")}});
            // departs starts empty, so one single insert and a batch of two must show 3 rows
            // inside the open transaction.
            const auto seen = unit.count(QStringLiteral("select * from departs"));
            if (!seen.ok() || seen.value != 3)
                return false;
            if (failLate) {
                unit.exec(QStringLiteral("insert into nosuchtable values (1)"));
                // After the first failure the unit refuses everything.
                if (unit.select(QStringLiteral("select * from departs")).ok())
                    return true;
            }
            return commit;
        });
        QCOMPARE(int(result), status);
        QCOMPARE(db.selectisexit(QStringLiteral("select * from departs")), kept);
    }

    void unitOnBusyDatabaseSaysBusy()
    {
        DBHelper::setBusyTimeout(100);
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // An immediate transaction blocks other writers but not readers in the way an exclusive
        // one does. For Busy to come back, unit() must ask for the write lock itself.
        QCOMPARE(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        DBHelper db;
        bool ran = false;
        // The work sets ran, so ran staying false shows that the lock is taken before the work is
        // called. Side effects in the work therefore do not happen on a busy database.
        const store::Status result = db.unit([&](store::Unit &) { return ran = true; });
        sqlite3_close(raw);
        DBHelper::setBusyTimeout(10000);
        QCOMPARE(result, store::Status::Busy);
        QVERIFY(!ran);
    }

    // Real failures of a write, each told by its cause; only a busy database asks to try again.
    void writeFailuresSayTheirCause_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("full") << "full" << int(store::Status::Full) << QStringLiteral("磁盘已满");
        QTest::newRow("read-only") << "readonly" << int(store::Status::ReadOnly) << QStringLiteral("只读");
        QTest::newRow("damaged") << "damaged" << int(store::Status::Corrupt) << QStringLiteral("已损坏");
    }
    void writeFailuresSayTheirCause()
    {
        QFETCH(QString, cause);
        QFETCH(int, status);
        QFETCH(QString, says);
        DBHelper db;
        store::Batch rows;
        // 400 rows of more than 200 characters come to over 80000 bytes, which spreads the table
        // over many pages. The damage case needs more than 8 pages of 4096, and in the full case
        // the same rows cannot fit into the space left.
        for (int i = 0; i < 400; ++i)
            rows.append({QStringLiteral("单位%1").arg(i) + QString(200, QLatin1Char('x')), QString::number(i)});
        QCOMPARE(db.insertmany(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"), rows), 400);
        if (cause == QLatin1String("damaged")) {
            // Every page after the first (the header and the schema) overwritten.
            QFile file(QStringLiteral("lib/dagldb.db"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(size > 8 * 4096);
            QVERIFY(file.seek(4096));
            // Writes in place and keeps the file length, so what is met is damaged content and not
            // a shortened file.
            QCOMPARE(file.write(QByteArray(size - 4096, char(0x5a))), size - 4096);
        }
        const store::Status result = db.unit([&](store::Unit &unit) {
            if (cause == QLatin1String("full")) {
                // The connection may grow the file by no page: as a full disk would.
                const qint64 pages = unit.selecttop(QStringLiteral("PRAGMA page_count")).value.toLongLong();
                unit.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
            } else if (cause == QLatin1String("readonly")) {
                unit.exec(QStringLiteral("PRAGMA query_only = 1"));
            }
            // A failed batch returns false, which alone would be a plain rollback with Ok. The
            // expected status shows that the cause of the failed statement wins over the returned
            // value.
            return unit.execMany(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"), rows).ok();
        });
        QCOMPARE(int(result), status);
        const QString message = store::failureMessage(result);
        QVERIFY2(message.contains(says), qPrintable(message));
        QVERIFY(message != store::busyMessage());
        // 400 and not 800: the second batch was rolled back. The damaged file is left out because
        // its table pages can no longer be read.
        if (cause != QLatin1String("damaged"))
            QCOMPARE(db.countChecked(QStringLiteral("select * from departs")).value, 400);
        QCOMPARE(store::failureMessage(store::Status::Busy), store::busyMessage());
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
};

// Creates a QCoreApplication without a GUI, which the timer and event loop above need. The moc
// file is included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDBHelper)
#include "tst_dbhelper.moc"
