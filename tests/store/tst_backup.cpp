/*
 * Checks database backups made by the store: the copy's name, content and permissions, the pruning
 * of old copies, the removal of leftovers and the reporting of failures. The clock is replaced by
 * a settable time, so file names are known in advance, and each test has its own work directory in
 * which the relative lib/backup paths lie. Copies are counted through plain SQLite calls, so an
 * error in the store cannot hide in the check.
 */
#include "HeldLock.h"
#include "TestWorkDir.h"

#include "store/Backup.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sqlite3.h>

using store::DBHelper;

namespace {

// Owner, group and other bits (not the bits of the user running the test).
constexpr QFile::Permissions kModeBits = QFile::Permissions(0x7077);

// Rows of departs in a database file, read without the store (-1 when it cannot be read).
qint64 departsIn(const QString &file)
{
    // Read-only opening does not create a missing file, so a wrong path gives -1 and not an empty
    // database.
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from departs", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        // The statement is finalized before closing, since SQLite refuses to close a connection
        // with open statements. Both calls accept null, so the failure paths need no branches.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// Adds n rows, 单位0 with code 0 and so on, and checks that the store reports exactly n inserted.
void addDeparts(const DBHelper &db, int n)
{
    store::Batch rows;
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("单位%1").arg(i), QString::number(i)});
    QCOMPARE(db.insertmany(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"), rows), qint64(n));
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_now = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 1));
        // The function reads m_now at each call, so a test moves the clock by changing the member.
        store::Clock::setSource([this] { return m_now; });
    }
    void cleanup()
    {
        // The source holds a pointer to this object, so it is taken out before the test's state
        // goes.
        store::Clock::setSource({});
        m_work.reset();
    }

    void copyOpensOwnerOnly()
    {
        DBHelper db;
        addDeparts(db, 25);
        const store::BackupResult result = store::backupDatabase(db.dbfile);
        QVERIFY2(result.ok(), qPrintable(result.error));
        // The fixed time 2024-03-05 09:07:01 becomes 20240305-090701, and the returned path is
        // absolute although the folder is given relative to the current directory.
        QCOMPARE(result.path, QDir::current().absoluteFilePath(QStringLiteral("lib/backup/dagldb-20240305-090701.db")));
        QCOMPARE(departsIn(result.path), 25);
        // Qt also reports what the current user may do; the mask drops those bits, or the
        // comparison with the owner bits alone would fail. The folder additionally needs the
        // execute bit to be entered.
        QCOMPARE(QFileInfo(result.path).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QFileInfo(QStringLiteral("lib/backup")).permissions() & kModeBits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(QStringLiteral("lib/backup")).entryList(QDir::Files), QStringList{"dagldb-20240305-090701.db"});
    }

    // Twelve copies are written and the oldest two must go, while a file that is not a backup is
    // neither counted nor removed.
    void keepsTheNewestTen()
    {
        DBHelper db;
        QFile other(QStringLiteral("lib/backup/notes.txt"));
        QVERIFY(QDir().mkpath(QStringLiteral("lib/backup")) && other.open(QIODevice::WriteOnly));
        other.close();
        QStringList written;
        // Two copies per second reach twelve after six rounds, 09:07:01 to 09:07:06; the remaining
        // rounds only advance the clock.
        for (int i = 0; i < 12; ++i) {
            // Two copies within one second each time: the second gets "-2".
            for (int twice = 0; twice < 2 && written.size() < 12; ++twice) {
                const store::BackupResult result = store::backupDatabase(db.dbfile);
                QVERIFY(result.ok());
                written << QFileInfo(result.path).fileName();
            }
            m_now = m_now.addSecs(1);
        }
        QCOMPARE(written.at(1), QStringLiteral("dagldb-20240305-090701-2.db"));
        // Entries 0 and 1 are the two copies of 09:07:01. What remains is ten copies plus
        // notes.txt.
        QStringList expected = written.mid(2);
        expected << QStringLiteral("notes.txt");
        QStringList kept = QDir(QStringLiteral("lib/backup")).entryList(QDir::Files);
        // Both lists are sorted the same way, because "-2.db" sorts before ".db" although it was
        // written later, and the directory listing has an order of its own.
        kept.sort();
        expected.sort();
        QCOMPARE(kept, expected);
    }

    void killedBackupLeavesNothingBehind()
    {
        DBHelper db;
        addDeparts(db, 3);
        QVERIFY(QDir().mkpath(QStringLiteral("lib/backup")));
        // What a backup killed half-way left: its copy and the engine's journal; a part of
        // another database's backup in the same folder, and a part another process is writing
        // right now (touched a moment ago), which stay.
        const QStringList stale{QStringLiteral("dagldb-20240304-120000.db.part"),
                                QStringLiteral("dagldb-20240304-120000-2.db.part-journal")};
        const QString other = QStringLiteral("pyask-20240304-120000.db.part");
        const QString live = QStringLiteral("dagldb-20240305-090000.db.part");
        for (const QString &name : stale + QStringList{other, live}) {
            QFile file(QStringLiteral("lib/backup/") + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1024, 'x'));
            // Flushed before the time is set; otherwise the buffered bytes would be written on
            // closing and make the file look new again.
            QVERIFY(file.flush());
            // Real time is used, not the test clock, because the live part gets its modification
            // time from the file system. An hour of age separates the stale parts from it.
            if (name != live)
                QVERIFY(
                    file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        const store::BackupResult result = store::backupDatabase(db.dbfile);
        QVERIFY2(result.ok(), qPrintable(result.error));
        // Both stale files are gone, the journal included; the list is in name order, as the
        // directory returns it.
        QCOMPARE(QDir(QStringLiteral("lib/backup")).entryList(QDir::Files),
                 (QStringList{live, QStringLiteral("dagldb-20240305-090701.db"), other}));
    }

    void failureSaysSo()
    {
        // No database to copy.
        store::BackupResult missing = store::backupDatabase(QStringLiteral("lib/none.db"));
        QVERIFY(!missing.ok());
        QVERIFY(missing.path.isEmpty());
        QVERIFY(store::backupFailedMessage(missing).startsWith(QStringLiteral("无法备份数据库，没有做任何修改。")));
        // A file stands where the backup folder belongs.
        QFile blocker(QStringLiteral("lib/backup"));
        // Opening succeeds only if the failed call above left no folder of this name.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const store::BackupResult blocked = store::backupDatabase(DBHelper::defaultFile());
        QVERIFY(!blocked.ok());
        QVERIFY(!blocked.error.isEmpty());
    }

    void insideAUnitTheCopyIsTheStateBeforeTheChange()
    {
        DBHelper db;
        addDeparts(db, 10);
        // Declared outside the unit so that the copy's path can still be read after the unit has
        // ended.
        store::BackupResult result;
        const store::Status status = db.unit([&](store::Unit &unit) {
            // The backup runs inside the open unit and must not be refused as busy by it. It comes
            // before the delete, so the copy keeps 10 rows while the database ends with 0.
            result = store::backupDatabase(db.dbfile);
            unit.exec(QStringLiteral("delete from departs"));
            return result.ok();
        });
        QCOMPARE(status, store::Status::Ok);
        QVERIFY(result.ok());
        QCOMPARE(departsIn(db.dbfile), 0);
        QCOMPARE(departsIn(result.path), 10);
    }

    void busyDatabaseIsReported()
    {
        DBHelper db;
        testing::HeldLock lock;
        QVERIFY(lock.held());
        const store::BackupResult result = store::backupDatabase(db.dbfile);
        QCOMPARE(result.status, store::Status::Busy);
        QVERIFY(store::backupFailedMessage(result).contains(store::busyMessage()));
        // No partial file may stay behind; the list is also empty if the folder was not created at
        // all.
        QVERIFY(QDir(QStringLiteral("lib/backup")).entryList(QDir::Files).isEmpty());
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // The time the store sees during a test; init sets it anew, so moving it forward in one test
    // does not affect the next.
    QDateTime m_now;
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
