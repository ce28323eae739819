/*
 * Checks the daily backup, its pruning, and the restore of a copy over the live database. init
 * gives each test a new work directory and a clock that reads m_now, so a test moves time by
 * changing that member and can predict the stamps in file names. Results are counted through a
 * separate read-only SQLite connection instead of the store code, so a copy is judged by what is
 * in the file. The restore tests compare the live file before and after, along with the files left
 * beside it.
 */
#include "TestWorkDir.h"

#include "store/AppConfig.h"
#include "store/Clock.h"
#include "store/DBHelper.h"
#include "store/DailyBackup.h"
#include "store/DatabaseUse.h"
#include "store/Restore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sqlite3.h>

using store::DBHelper;

namespace {

// Returns the first column of the first row, or -1 if opening, preparing or stepping fails, so an
// unreadable file is not mistaken for an empty table. Read-only mode also keeps a missing file
// from being created.
qint64 countIn(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        // Reached on failure too: SQLite accepts a null statement here and a null handle in
        // sqlite3_close. A handle from a failed open still has to be closed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

qint64 departsIn(const QString &file)
{
    return countIn(file, "select count(*) from departs");
}

// Uses the name for both columns. The check returns from this helper alone, so after a failure the
// calling test goes on and is still reported as failed.
void addDepart(const DBHelper &db, const QString &name)
{
    QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"), {name, name}), 1);
}

// Replaces existing content. The QFile destructor flushes and closes on return, so the bytes are
// on file before the caller's next step.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // Settings are reached through static calls and could outlast a test. Resetting here and
        // in cleanup keeps a stored backup/keep of 3 from reaching a test that expects the default
        // 30.
        store::AppConfig::reset();
        // Single-digit parts make the zero padding visible: 09:07:01 must appear as 090701 in file
        // names.
        m_now = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 1));
        // Reads m_now at every call, so assigning to the member is enough to move the clock.
        store::Clock::setSource([this] { return m_now; });
    }
    void cleanup()
    {
        // The source captures this test object, so it is removed before the object can go away.
        store::Clock::setSource({});
        store::AppConfig::reset();
        m_work.reset();
    }

    // One daily copy a day, under its own name, pruned to backup/keep apart from the copies
    // taken before deletions.
    void dailyCopyOncePerDay()
    {
        DBHelper db;
        addDepart(db, QStringLiteral("甲"));
        QVERIFY(store::AppConfig::store(QStringLiteral("backup/keep"), QStringLiteral("3")));
        const store::BackupResult first = store::dailyBackupIfDue(db.dbfile);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QCOMPARE(QFileInfo(first.path).fileName(), QStringLiteral("dagldb-daily-20260305-090701.db"));
        QCOMPARE(departsIn(first.path), 1);

        // Ten hours later it is 19:07:01 on the same day. No copy is due, which is reported as
        // success with an empty path, so callers must not take ok() to mean that a file was
        // written.
        m_now = m_now.addSecs(3600 * 10);
        const store::BackupResult sameDay = store::dailyBackupIfDue(db.dbfile);
        QVERIFY(sameDay.ok());
        QVERIFY(sameDay.path.isEmpty());

        // A copy before a deletion does not count as the day's copy, nor is it pruned with them.
        QVERIFY(store::backupDatabase(db.dbfile).ok());
        // Four more days make five daily copies in all. With keep at 3 the first two go, and the
        // last three remain with the time 190701.
        for (int day = 1; day <= 4; ++day) {
            m_now = m_now.addDays(1);
            QVERIFY(!store::dailyBackupIfDue(db.dbfile).path.isEmpty());
        }
        // The stamp has a fixed width, so sorting by name is also sorting by time.
        const QStringList daily = QDir(QStringLiteral("lib/backup"))
                                      .entryList({QStringLiteral("dagldb-daily-*.db")}, QDir::Files, QDir::Name);
        QCOMPARE(daily, (QStringList{"dagldb-daily-20260307-190701.db", "dagldb-daily-20260308-190701.db",
                                     "dagldb-daily-20260309-190701.db"}));
        // The pattern needs a digit 2 straight after the dash, which leaves out the daily copies.
        // The one match is the copy made by backupDatabase.
        QCOMPARE(QDir(QStringLiteral("lib/backup")).entryList({QStringLiteral("dagldb-2*.db")}, QDir::Files).size(), 1);
    }

    void dailyCopyToConfiguredFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("expectedFolder");
        QTest::addColumn<int>("expectedKeep");
        // A null string means that the setting is not stored at all. Text that is no number, and
        // zero, both fall back to 30, so a bad setting cannot lead to keeping no copies.
        QTest::newRow("defaults") << QString() << QString() << QStringLiteral("lib/backup") << 30;
        QTest::newRow("relative folder") << QStringLiteral("copies/db") << QStringLiteral("7")
                                         << QStringLiteral("copies/db") << 7;
        QTest::newRow("keep not a number") << QString() << QStringLiteral("many") << QStringLiteral("lib/backup") << 30;
        QTest::newRow("keep zero") << QString() << QStringLiteral("0") << QStringLiteral("lib/backup") << 30;
    }
    void dailyCopyToConfiguredFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, keep);
        QFETCH(QString, expectedFolder);
        QFETCH(int, expectedKeep);
        if (!folder.isNull())
            QVERIFY(store::AppConfig::store(QStringLiteral("backup/folder"), folder));
        if (!keep.isNull())
            QVERIFY(store::AppConfig::store(QStringLiteral("backup/keep"), keep));
        DBHelper db;
        const store::BackupPlan plan = store::dailyBackupPlan(db.dbfile);
        // canonicalPath is empty for a folder that does not exist yet, and then the cleaned path
        // is compared. In that case plan.folder must already be absolute to match.
        QCOMPARE(QDir(plan.folder).canonicalPath().isEmpty() ? QDir::cleanPath(plan.folder)
                                                             : QDir(plan.folder).canonicalPath(),
                 QDir::cleanPath(QDir::current().absoluteFilePath(expectedFolder)));
        QCOMPARE(plan.keep, expectedKeep);
        const store::BackupResult result = store::dailyBackupIfDue(db.dbfile);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(QFileInfo(result.path).absolutePath(), QDir::current().absoluteFilePath(expectedFolder));
    }

    void refusesCopiesThatCannotServe_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // No branch below writes a file for this kind, so the path passed to the restore leads
        // nowhere.
        QTest::newRow("missing") << "missing" << QStringLiteral("备份文件不存在");
        QTest::newRow("not a database") << "text" << QStringLiteral("不是有效的SQLite数据库");
        QTest::newRow("tables missing") << "other" << QStringLiteral("缺少数据表");
        QTest::newRow("damaged") << "damaged" << QStringLiteral("备份文件");
    }
    void refusesCopiesThatCannotServe()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        DBHelper db;
        addDepart(db, QStringLiteral("原有"));
        const QString copy = QDir::current().absoluteFilePath(QStringLiteral("copy.db"));
        // 12 bytes repeated 200 times give 2400, longer than the 100-byte SQLite header, so the
        // file is refused for its content. An empty file would not do, since SQLite takes one as
        // an empty database.
        if (kind == QLatin1String("text")) {
            writeFile(copy, QByteArray("id,name\n1,a\n").repeated(200));
        } else if (kind == QLatin1String("other")) {
            // A valid SQLite file without the program's tables, so a check that the file opens is
            // not enough to refuse it.
            sqlite3 *other = nullptr;
            QCOMPARE(sqlite3_open(copy.toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "create table t (x integer)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        } else if (kind == QLatin1String("damaged")) {
            const store::BackupResult good = store::backupDatabase(db.dbfile);
            QVERIFY(good.ok());
            QFile file(good.path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The first 4096 bytes stay as they are, so the file still looks like SQLite from its
            // header. From there every seventh byte changes: 4096, 4103, 4110 and so on.
            QByteArray bytes = file.readAll();
            // Pages after the header are overwritten: the structure no longer checks out.
            for (qsizetype i = 4096; i < bytes.size(); i += 7)
                bytes[i] = char(0xA5);
            // readAll left the position at the end, and without the seek the changed bytes would
            // be appended after the good ones.
            file.seek(0);
            file.write(bytes);
            file.close();
            QFile::rename(good.path, copy);
        }
        // Keeps the whole live file for a byte-by-byte comparison after the refusal. Should the
        // open fail, the empty array would not match and the test would fail.
        const QByteArray before = [&] {
            QFile f(db.dbfile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const store::RestoreResult result = store::restoreDatabase(db.dbfile, copy);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(reason), qPrintable(result.message));
        QVERIFY(result.message.contains(QStringLiteral("没有做任何修改")));
        QFile f(db.dbfile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // A refused restore must leave neither a .restoring nor a .replaced file beside the
        // database.
        QVERIFY(QDir(QStringLiteral("lib")).entryList({QStringLiteral("dagldb.db.*")}, QDir::Files).isEmpty());
    }

    void refusedWhileAnotherProgramUsesTheDatabase()
    {
        DBHelper db;
        const store::BackupResult copy = store::backupDatabase(db.dbfile);
        QVERIFY(copy.ok());
        // Added after the copy, so the count tells which database is in place: 1 for the live one,
        // 0 once the copy is restored.
        addDepart(db, QStringLiteral("备份之后"));
        {
            // The share is held until the end of this block. The second one below is a temporary
            // and ends with its own statement.
            const auto inUse = store::DatabaseUse::share(db.dbfile);
            QVERIFY(inUse);
            // A second user shares; a restore does not get the lock alone.
            QVERIFY(store::DatabaseUse::share(db.dbfile));
            const store::RestoreResult refused = store::restoreDatabase(db.dbfile, copy.path);
            QVERIFY(!refused.ok);
            QVERIFY2(refused.message.contains(QStringLiteral("正在使用数据库")), qPrintable(refused.message));
            QCOMPARE(departsIn(db.dbfile), 1);
        }
        // Works now that the block has ended. db still exists at this point, so a DBHelper object
        // by itself does not count as using the database.
        const store::RestoreResult restored = store::restoreDatabase(db.dbfile, copy.path);
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QCOMPARE(departsIn(db.dbfile), 0);
    }

    // The replaced database is kept with its journal beside it; the journal is never applied to
    // the restored copy.
    void keepsTheReplacedDatabase()
    {
        DBHelper db;
        addDepart(db, QStringLiteral("甲"));
        const store::BackupResult copy = store::backupDatabase(db.dbfile);
        QVERIFY(copy.ok());
        addDepart(db, QStringLiteral("乙"));
        // An empty journal has nothing to roll back, so the replaced file can still be read with
        // its 2 rows while the test follows where the journal goes.
        writeFile(db.dbfile + QStringLiteral("-journal"), QByteArray());

        const store::RestoreResult result = store::restoreDatabase(db.dbfile, copy.path);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.replacedFile, db.dbfile + QStringLiteral(".replaced-20260305-090701"));
        QVERIFY(result.message.contains(result.replacedFile));
        // The copy was taken between the two inserts: 1 row in the restored file, 2 in the
        // replaced one.
        QCOMPARE(departsIn(db.dbfile), 1);
        QCOMPARE(departsIn(result.replacedFile), 2);
        // SQLite finds a journal by the name of its database. One left under the old name would
        // belong to the restored file, so it has to move along with the replaced one.
        QVERIFY(!QFileInfo::exists(db.dbfile + QStringLiteral("-journal")));
        QVERIFY(QFileInfo::exists(result.replacedFile + QStringLiteral("-journal")));
        QVERIFY(!QFileInfo::exists(db.dbfile + QStringLiteral(".restoring")));
        // The restored database is the program's again: it reads and writes.
        addDepart(db, QStringLiteral("丙"));
        // One row from the copy and the one just added.
        QCOMPARE(departsIn(db.dbfile), 2);

        // A second restore in the same second keeps both replaced files.
        const store::RestoreResult again = store::restoreDatabase(db.dbfile, copy.path);
        QVERIFY(again.ok);
        // The clock has not moved, so the stamp is the same again and the suffix -2 keeps the
        // first replaced file from being overwritten.
        QCOMPARE(again.replacedFile, db.dbfile + QStringLiteral(".replaced-20260305-090701-2"));
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // The time the store code sees; tests add hours or days to it to reach the next backup.
    QDateTime m_now;
};

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
