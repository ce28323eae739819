/*
 * Runs the functions for readers, departments, generated names, photos and name patterns against a
 * database in a temporary work folder. init() creates the folder and gives m_db a new helper, and
 * cleanup() drops the folder, so a database test has to add the rows it needs. The batch tests add
 * readers, pass their ids to one function and then count rows through SQL, so they check the
 * stored state as well as the returned result.
 */
#include "DatabaseCopies.h"
#include "HeldLock.h"
#include "PeopleFixture.h"
#include "RefusedRows.h"
#include "TestWorkDir.h"

#include "people/PeopleStore.h"
#include "people/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <QtTest>

using namespace peopletest;

class TestPeopleStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Constructed together with the test object, before a work folder exists, so init() must
    // replace it before a test uses it.
    store::DBHelper m_db;

    // Many readers, added in one transaction; their ids.
    QList<qint64> addReaders(int n, const QString &valid)
    {
        store::Batch rows;
        for (int i = 0; i < n; ++i)
            rows.append({QStringLiteral("r%1").arg(i), qint64(4), valid});
        m_db.transaction({{QStringLiteral("insert into users (用户名, 权限, 有效) values (?,?,?)"), rows}});
        QList<qint64> ids;
        // The first row of a select holds the headings; without mid(1) the list would begin with a
        // 0 made from the text "id".
        for (const QVariantList &row :
             m_db.select(QStringLiteral("select id from users where 权限 = 4 order by id")).mid(1))
            ids << row.at(0).toLongLong();
        return ids;
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_db = store::DBHelper(); // the work folder's database
    }
    void cleanup() { m_work.reset(); }

    void batchesSpanManyChunksInOneTransaction()
    {
        QList<qint64> ids = addReaders(1234, QStringLiteral("1"));
        QCOMPARE(ids.size(), 1234);
        const qint64 staff = addUser(QStringLiteral("staff"), 3);
        ids << staff; // listed ids that are no reader (any more) stay as they are

        // The value counts the changed rows: 1235 ids go in, the staff user with 权限 3 is left out,
        // and 1234 come back.
        const auto invalid = people::setReadersValidity(m_db, ids, QStringLiteral("0"));
        QVERIFY(invalid.ok());
        QCOMPARE(invalid.value, 1234);
        QCOMPARE(column(staff, "有效").toString(), QStringLiteral("1"));

        // A failure in the third chunk keeps the first two unchanged.
        QVERIFY(testing::refuseRows(m_db, QStringLiteral("users"), QStringLiteral("UPDATE"),
                                    QStringLiteral("NEW.id = %1").arg(ids.at(1100))));
        // Index 1100 lies in the third chunk as long as a chunk holds 367 to 550 ids, since two
        // chunks must end before it and the third must reach it. Another chunk size needs another
        // index.
        const auto valid = people::setReadersValidity(m_db, ids, QStringLiteral("1"));
        QVERIFY(!valid.ok());
        QCOMPARE(valid.value, 0);
        // The chunks before the refused row had no reason to fail, so a count of 0 shows that
        // their updates were rolled back.
        QCOMPARE(count("select count(*) from users where 有效 = '1' and 权限 = 4"), 0);
        QVERIFY(testing::acceptRows(m_db, QStringLiteral("users")));

        // Scope of the valid ones only.
        QCOMPARE(people::setReadersValidity(m_db, ids.mid(0, 700), QStringLiteral("1")).value, 700);
        const auto scoped = people::setValidReadersScope(m_db, ids, QStringLiteral("投票=一区"));
        QCOMPARE(scoped.value, 700);

        // Invalid ones only, with their fingerprints.
        for (qint64 id : {ids.at(0), ids.at(900)})
            m_db.insert(QStringLiteral("insert into zhiwens (uid) values (?)"), {id});
        // Of the 1234 readers 700 are valid again, which leaves 534 to delete. Reader 0 is valid
        // and keeps its fingerprint, reader 900 is invalid and loses it, so one zhiwens row
        // remains.
        const auto deleted = people::deleteReaders(m_db, ids, true);
        QVERIFY(deleted.ok());
        QCOMPARE(deleted.value.deleted, 534);
        QCOMPARE(count("select count(*) from zhiwens"), 1);
        QCOMPARE(people::deleteReaders(m_db, ids, true).value.outcome, people::Deletion::NothingToDelete);
        QCOMPARE(people::deleteReaders(m_db, ids, false).value.deleted, 700);
        QCOMPARE(count("select count(*) from users"), 1);
    }

    // Rows of a table in a backup copy, read without the store.
    static qint64 rowsIn(const QString &file, const char *table)
    {
        const testing::RestoredCopy restored(file);
        const store::DBHelper copy(restored.database());
        return copy.selecttop(QStringLiteral("select count(*) from ") + QLatin1String(table)).toLongLong();
    }
    // Qt Test runs private slots that return void and take no arguments, so this function and
    // rowsIn() can stand among the slots without being run as tests.
    static QStringList backups() { return testing::backupCopies(); }

    void batchDeletionsBackUpFirst()
    {
        const QList<qint64> ids = addReaders(1223, QStringLiteral("1"));
        QVERIFY(m_db.insertmany(QStringLiteral("insert into departs (单位名称, 单位代码) values (?, ?)"),
                                {{QStringLiteral("财务处"), QStringLiteral("01")},
                                 {QStringLiteral("办公室"), QStringLiteral("02")}}) == 2);

        // Nothing to delete: no copy is written.
        QCOMPARE(people::deleteReaders(m_db, ids, true).value.outcome, people::Deletion::NothingToDelete);
        // The readers were added with 有效 1, so a deletion limited to invalid ones matches no row
        // and ends without a backup.
        QVERIFY(backups().isEmpty());

        const auto readers = people::deleteReaders(m_db, ids, false);
        QVERIFY(readers.ok());
        QCOMPARE(readers.value.deleted, 1223);
        QVERIFY2(readers.value.backup.ok(), qPrintable(readers.value.backup.error));
        QCOMPARE(backups().size(), 1);
        // The readers are gone by now, so the live count gives the other users. Adding the 1223
        // deleted ones gives the table's size before the deletion, which the copy must show.
        QCOMPARE(rowsIn(readers.value.backup.path, "users"), 1223 + count("select count(*) from users"));

        const auto departs = people::deleteAllDepartments(m_db);
        QVERIFY(departs.ok());
        QCOMPARE(departs.value.deleted, 2);
        QCOMPARE(rowsIn(departs.value.backup.path, "departs"), 2);
        QCOMPARE(count("select count(*) from departs"), 0);
        QCOMPARE(people::deleteAllDepartments(m_db).value.outcome, people::Deletion::NothingToDelete);
        QCOMPARE(backups().size(), 2);
    }

    void batchDeletionWithoutBackupDeletesNothing()
    {
        const QList<qint64> ids = addReaders(5, QStringLiteral("0"));
        QVERIFY(m_db.insert(QStringLiteral("insert into departs (单位名称, 单位代码) values (?, ?)"),
                            {QStringLiteral("财务处"), QStringLiteral("01")}) == 1);
        // A file where the backup folder belongs: the copy cannot be written.
        QFile blocker(QStringLiteral("lib/backup"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const auto readers = people::deleteReaders(m_db, ids, true);
        // A failed backup is reported through the outcome while ok() stays true, so a caller that
        // looks at ok() alone would take the readers for deleted.
        QVERIFY(readers.ok());
        QCOMPARE(readers.value.outcome, people::Deletion::NotBackedUp);
        QCOMPARE(readers.value.deleted, 0);
        QVERIFY(!readers.value.backup.error.isEmpty());
        QCOMPARE(count("select count(*) from users where 权限 = 4"), 5);

        const auto departs = people::deleteAllDepartments(m_db);
        QCOMPARE(departs.value.outcome, people::Deletion::NotBackedUp);
        QCOMPARE(count("select count(*) from departs"), 1);
    }

    void lockedDatabaseIsBusyNotEmpty()
    {
        const QList<qint64> ids = addReaders(3, QStringLiteral("1"));
        // Taken after the readers are added, because adding them writes to the database, and held
        // until the test returns. The calls below must report a failure, since an empty result
        // would read as a database without readers or departments.
        testing::HeldLock lock;
        QVERIFY(lock.held());
        QCOMPARE(people::setReadersValidity(m_db, ids, QStringLiteral("0")).status, store::Status::Busy);
        QCOMPARE(people::deleteReaders(m_db, ids, false).status, store::Status::Busy);
        QCOMPARE(people::planReaders(m_db, 1, 3).status, store::Status::Busy);
        QVERIFY(!people::listReaders(m_db, {}).ok());
        QVERIFY(!people::distinctDepartments(m_db).ok());
    }

    void generatedNames_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("digits");
        // The code is 10000000 plus n, so 12345 gives 10012345.
        QTest::newRow("3") << 3 << "10000003"
                           << "0003";
        QTest::newRow("9999") << 9999 << "10009999"
                              << "9999";
        QTest::newRow("12345") << 12345 << "10012345"
                               << "2345";
        QTest::newRow("99999") << 99999 << "10099999"
                               << "09999";
    }
    void generatedNames()
    {
        QFETCH(int, n);
        QFETCH(QString, code);
        QFETCH(QString, digits);
        const people::GeneratedReader reader = people::generatedReader(n);
        QCOMPARE(reader.code, code);
        // The ranges a-k, m-n and p-z leave out l and o: 11 + 2 + 11 = 24 letters for each place.
        QVERIFY2(QRegularExpression(QStringLiteral("^") + digits + QStringLiteral("[a-km-np-z]{4}$"))
                     .match(reader.userName)
                     .hasMatch(),
                 qPrintable(reader.userName));
        // New letters every time (24^4 names: two equal draws in a row are one in 331,776).
        QVERIFY(people::generatedReader(n).userName != reader.userName ||
                people::generatedReader(n).userName != reader.userName);
    }

    void photoCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const auto picture = [](QSize size, const char *format) {
            QImage image(size, QImage::Format_ARGB32);
            // An alpha of 120 makes the PNG row partly transparent, which the resulting JPEG
            // cannot store because that format has no alpha channel.
            image.fill(QColor(10, 200, 30, 120));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        QTest::newRow("png with transparency") << picture({30, 40}, "PNG") << true;
        QTest::newRow("large jpeg") << picture({4000, 2500}, "JPG") << true;
        QTest::newRow("bmp") << picture({5, 5}, "BMP") << true;
        QTest::newRow("text") << QByteArray("<html>not a picture</html>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Found by fuzzing: a GIF whose size (1 × 23,809) is known only once it is read; it is
        // scaled down like any other picture.
        QTest::newRow("gif taller than it says")
            << QByteArray::fromBase64("R0lGODlhAQABXYAAAP8AAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==") << true;
        QTest::newRow("gif 1 × 1") << QByteArray::fromBase64(
                                          "R0lGODlhAQABAIAAAP8AAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")
                                   << true;
    }
    void photoCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        const std::optional<QByteArray> jpeg = people::photoFromBytes(bytes);
        // Compared before the early return, so a picture refused by mistake fails here instead of
        // ending the test as passed.
        QCOMPARE(jpeg.has_value(), accepted);
        if (!jpeg)
            return;
        QImage back;
        QVERIFY(back.loadFromData(*jpeg, "JPG"));
        QVERIFY(back.width() <= people::kMaxPhotoSide && back.height() <= people::kMaxPhotoSide);
        // The lower bound matters for extreme shapes: scaling a 1 × 23,809 picture down by its
        // height could round its width to 0.
        QVERIFY(back.width() > 0 && back.height() > 0);
    }

    void namePatterns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("plain") << "张三"
                               << "%张三%";
        QTest::newRow("blank runs") << " 张 \t 三  丰 "
                                    << "%张%三%丰%";
        QTest::newRow("wildcards typed") << "a%b_c\\"
                                         << "%a\\%b\\_c\\\\%";
    }
    void namePatterns()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pattern);
        QCOMPARE(people::namePattern(typed), pattern);
    }
};

QTEST_MAIN(TestPeopleStore)
#include "tst_peoplestore.moc"
