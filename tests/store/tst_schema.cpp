/*
 * Runs the SQLite store against real files in a fresh work folder: column positions and defaults
 * of a new database, the states the database check reports, creation by two threads at once, and
 * the settings file with its session key and access bits. Tests reach the database and settings
 * through default or relative paths, so they rely on the folder that init sets up. Those that
 * change the settings file keep one order: write or remove the file, call AppConfig::reset, then
 * ask AppConfig::current. Process-wide state such as the umask, message handler and busy timeout
 * is put back before results are compared, because a failing comparison leaves the test at once.
 */
#include "KilledChild.h"
#include "TestWorkDir.h"

#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/DatabaseCheck.h"
#include "store/Schema.h"

#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using store::DBHelper;

namespace {
QStringList namesOf(const QString &table)
{
    // With no file named, the helper works on the default database. The names come in table order
    // and are counted from 0: "id" is position 0 of users.
    return DBHelper().columnNames(table);
}
QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The key that sessionKey's "published" row puts in the file and expects to see replaced by a new
// one.
const QString kPublishedKey = QStringLiteral("q4wz7tn2hx5vd8jr3cm6pb9lf");
// A key made here: 32 bytes as 64 hexadecimal digits.
bool isNewKey(const QString &key)
{
    // The anchors make the length count: 63 or 65 digits fail, and so do capital letters.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(key).hasMatch();
}
void writeFile(const QString &path, const QByteArray &content)
{
    // The content is flushed when this object goes out of scope, so callers can read the file
    // right after the call. A failing QVERIFY leaves only this helper; the test that called it
    // goes on, marked as failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
mode_t modeOf(const QString &path)
{
    struct stat info {};
    // The mask drops the file type and keeps the permission bits, so 0100600 becomes 0600. A
    // failed stat gives 0, which cannot pass for the 0600 the tests expect.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
// Global because a Qt message handler is a plain function and cannot carry captured state.
// sessionKey clears it before installing the handler.
QStringList g_messages;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}
} // namespace

// Qt Test runs init and cleanup around each data row, not just around each test function, so every
// row starts with its own folder and database.
class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
    }
    // Releasing the folder here ends it before the next init builds another. With the assignment
    // in init alone, the new one would be constructed while the old one still lived.
    void cleanup() { m_work.reset(); }

    void columnsByPosition_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("column");
        const QList<std::tuple<const char *, int, const char *>> cases = {
            {"xinxi", 1, "单位名称"},      {"xinxi", 5, "暂存用户名"},
            {"xinxi", 8, "mylogo"},        {"xinxi", 10, "自动启动Web"},
            {"xinxi", 17, "分辨率"},       {"xinxi", 22, "使用Web"},
            {"xinxi", 28, "用户覆盖字段"}, {"xinxi", 35, "项目速查字段"},
            {"xinxi", 43, "非库摘要"},     {"users", 0, "id"},
            {"users", 3, "用户名"},        {"users", 8, "权限"},
            {"users", 17, "照片"},         {"users", 19, "查阅范围"},
            {"users", 23, "有效"},         {"jieyue", 1, "项目标识"},
            {"jieyue", 8, "状态"},         {"jieyue", 12, "归还时间"},
            {"AlarmInfo", 0, "almid"},     {"AlarmInfo", 7, "alarmtime"},
            {"departs", 2, "单位代码"},    {"itemlbs", 1, "字段名"},
            {"itemlbs", 19, "允许覆盖"},   {"itemlbs", 21, "添加时间"},
            {"anjuanlbs", 4, "特定类型"},  {"anjuanlbs", 6, "添加时间"},
            {"voteadmin", 10, "行数"},     {"votexuanqu", 6, "投票中选票"},
            {"voteuser", 6, "时间"},
        };
        // The row name is built as table.position, for example "xinxi.17", so a failure names the
        // column that moved.
        for (const auto &[table, position, column] : cases)
            QTest::addRow("%s.%d", table, position)
                << QString::fromUtf8(table) << position << QString::fromUtf8(column);
    }
    void columnsByPosition()
    {
        QFETCH(QString, table);
        QFETCH(int, position);
        QFETCH(QString, column);
        const QStringList names = namesOf(table);
        // Checked before names.at, which must not be given an index past the end; on failure the
        // whole column list is printed.
        QVERIFY2(position < names.size(), qPrintable(names.join(',')));
        QCOMPARE(names.at(position), column);
    }

    void namedColumnsExist()
    {
        // 44 columns are needed because the position table above reaches index 43.
        QVERIFY(namesOf(QStringLiteral("xinxi")).size() >= 44);
        QVERIFY(namesOf(QStringLiteral("xinxi")).contains(QStringLiteral("替换图片")));
        for (const char *column : {"指纹", "添加人", "添加时间", "修改人", "修改时间"})
            QVERIFY(namesOf(QStringLiteral("users")).contains(QString::fromUtf8(column)));
        // Only the highest numbered column is looked up: if kVoteColumns were 30, the name would
        // be A30.
        for (const char *table : {"voteitems", "votejieguo"}) {
            const QStringList names = namesOf(QString::fromUtf8(table));
            QVERIFY(names.contains(QStringLiteral("A%1").arg(store::Schema::kVoteColumns)));
        }
    }

    void numericOrderColumns()
    {
        DBHelper db;
        // Stored as text by the writers, ordered as numbers by the readers.
        db.insertmany(QStringLiteral("insert into voteitems (vid, hang) values (1, ?)"),
                      {{QStringLiteral("10")}, {QStringLiteral("9")}});
        // As text "10" sorts before "9", so getting 9 first shows that the column turned the text
        // into numbers.
        QCOMPARE(db.selecttop(QStringLiteral("select hang from voteitems order by hang")).toLongLong(), 9);
        // The same for 序列顺序: text order would put "10" before "2" and return 十 instead of 二.
        db.insertmany(QStringLiteral("insert into xulies (序列名, 序列值, 序列顺序) values ('s', ?, ?)"),
                      {{QStringLiteral("十"), QStringLiteral("10")}, {QStringLiteral("二"), QStringLiteral("2")}});
        QCOMPARE(db.selecttop(QStringLiteral("select 序列值 from xulies order by 序列顺序")).toString(),
                 QStringLiteral("二"));
    }

    void defaultSettingsRow()
    {
        DBHelper db;
        QCOMPARE(db.selectisexit(QStringLiteral("select * from xinxi")), 1);
        const store::Rows rows =
            db.select(QStringLiteral("select 端口, 使用Web, 自动启动Web, 档案类型, 限借次数, 限借天数, "
                                     "九字符, 非库摘要 from xinxi"));
        // Data starts at index 1: a select that finds one row returns two entries, as
        // checkRecoversFromAKilledWriter also counts on.
        const QVariantList row = rows.at(1);
        QCOMPARE(row.at(0).toString(), QStringLiteral("30303"));
        QCOMPARE(row.at(1).toString(), QStringLiteral("1"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("0"));
        QVERIFY(!row.at(3).toString().isEmpty());
        QCOMPARE(row.at(4).toLongLong(), 1);
        QCOMPARE(row.at(5).toLongLong(), 7);
        QCOMPARE(row.at(6).toString(), QStringLiteral("1"));
        QCOMPARE(row.at(7).toString(), QStringLiteral("非库项目"));
        // Creating over an existing file must return false. The race test below rests on this to
        // tell the winner from the loser.
        QVERIFY(!store::Schema::createDatabase(DBHelper::defaultFile()));
    }

    void checkFindsUnusableFiles()
    {
        QCOMPARE(store::checkDatabase(DBHelper::defaultFile()).kind, store::DatabaseState::Ready);
        QCOMPARE(store::checkDatabase(QStringLiteral("lib/none.db")).kind, store::DatabaseState::Missing);

        const QByteArray text("id,name\n1,not a database\n");
        QFile csv(QStringLiteral("lib/renamed.db"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(text);
        // Closing flushes the text to disk. SQLite takes an empty file for an empty database, so a
        // check made before the flush could meet a different case.
        csv.close();
        const store::DatabaseState notDb = store::checkDatabase(csv.fileName());
        QCOMPARE(notDb.kind, store::DatabaseState::NotDatabase);
        QVERIFY(notDb.message(csv.fileName()).contains(QStringLiteral("不是有效的SQLite数据库")));
        // The check must leave a foreign file byte for byte as it was.
        QCOMPARE(readAll(csv.fileName()), text);

        QCOMPARE(DBHelper().creatTable(QStringLiteral("drop table jieyue")), -1);
        // Read after the drop, so the later comparison shows only what the check itself did to the
        // file.
        const QByteArray before = readAll(DBHelper::defaultFile());
        const store::DatabaseState missing = store::checkDatabase(DBHelper::defaultFile());
        QCOMPARE(missing.kind, store::DatabaseState::MissingTables);
        QCOMPARE(missing.missingTables, QStringList{QStringLiteral("jieyue")});
        QVERIFY(missing.message(DBHelper::defaultFile()).contains(QStringLiteral("jieyue")));
        QCOMPARE(readAll(DBHelper::defaultFile()), before);
    }

    void checkFindsReadOnlyFile()
    {
        if (geteuid() == 0)
            QSKIP("root may write any file, so a read-only file cannot be made here");
        QFile::setPermissions(DBHelper::defaultFile(), QFileDevice::ReadOwner);
        QCOMPARE(store::checkDatabase(DBHelper::defaultFile()).kind, store::DatabaseState::ReadOnly);
    }

    void checkRecoversFromAKilledWriter()
    {
        DBHelper db;
        // Committed before the child starts, so this is the row that must survive the rollback.
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("甲")}), 1);
        // A writer killed mid-transaction, with pages already written to the file: a hot journal.
        const bool killed = testing::runAndKill([](const std::function<void()> &killHere) {
            sqlite3 *raw = nullptr;
            sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr);
            // A cache of one page forces changed pages out to the file before any commit. The 3000
            // rows carry 1000 hexadecimal digits each (500 random bytes), about 3 MB, and the
            // update also touches the committed row 甲.
            sqlite3_exec(raw,
                         "PRAGMA cache_size = 1; BEGIN; with recursive n(i) as (select 1 union all select i + 1 "
                         "from n where i < 3000) insert into departs (单位名称, 备注) select 'x' || i, "
                         "hex(randomblob(500)) from n; update departs set 单位名称 = '改' where 单位名称 = '甲'",
                         nullptr, nullptr, nullptr);
            // Dying here skips both commit and close. An orderly close would roll the transaction
            // back and remove the journal, leaving nothing to recover.
            killHere();
        });
        QVERIFY(killed);
        // Without a filled journal the rest would test an ordinary database.
        QVERIFY(QFileInfo(QStringLiteral("lib/dagldb.db-journal")).size() > 0);
        const store::DatabaseState state = store::checkDatabase(DBHelper::defaultFile());
        QCOMPARE(state.kind, store::DatabaseState::Ready);
        // The data of before the killed transaction.
        const store::Rows rows = db.select(QStringLiteral("select 单位名称 from departs"));
        // Two entries mean one data row: the 3000 inserted rows are gone, and the name is 甲 again
        // rather than 改.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("甲"));
    }

    void checkWaitsForABusyDatabaseAndSaysSo()
    {
        // The timeout is shared by the whole process. It is shortened so that the check gives up
        // soon.
        DBHelper::setBusyTimeout(100);
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2("lib/dagldb.db", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // An exclusive transaction keeps readers out too, so even a check that only reads has to
        // wait.
        QCOMPARE(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const store::DatabaseState state = store::checkDatabase(DBHelper::defaultFile());
        // Closing rolls the open transaction back and frees the lock, which the final Ready check
        // needs.
        sqlite3_close(raw);
        DBHelper::setBusyTimeout(10000);
        QCOMPARE(state.kind, store::DatabaseState::Busy);
        QCOMPARE(state.message(DBHelper::defaultFile()), QStringLiteral("数据库正被其他程序使用，请稍后再试。"));
        QCOMPARE(store::checkDatabase(DBHelper::defaultFile()).kind, store::DatabaseState::Ready);
    }

    void simultaneousFirstStartsKeepOneDatabase()
    {
        // Two programs creating the missing database at the same moment: one database results, and
        // neither removes the one the other made.
        for (int round = 0; round < 8; ++round) {
            // Each round needs a new name, since a file left by the round before would make both
            // threads lose.
            const QString file = QStringLiteral("lib/race%1.db").arg(round);
            std::atomic<int> waiting{2};
            std::atomic<int> made{0};
            const auto start = [&] {
                // A starting gate: the count goes from 2 to 1 to 0, and each thread spins until it
                // reaches 0. Without it the first thread could finish before the second began, and
                // there would be no race.
                --waiting;
                while (waiting.load() > 0) {
                }
                if (store::Schema::createDatabase(file))
                    ++made;
            };
            std::thread first(start);
            std::thread second(start);
            first.join();
            second.join();
            // A count of 2 would mean that both believed they had made the file, 0 that neither
            // did.
            QCOMPARE(made.load(), 1);
            QCOMPARE(store::checkDatabase(file).kind, store::DatabaseState::Ready);
            QCOMPARE(DBHelper(file).selectisexit(QStringLiteral("select * from xinxi")), 1);
        }
        // Nothing of the building is left beside the databases.
        QCOMPARE(QDir(QStringLiteral("lib")).entryList(QDir::Files).filter(QStringLiteral(".new-")), QStringList());
    }

    void configFileCompletedWithDefaults()
    {
        QFile::remove(store::AppConfig::filePath());
        store::AppConfig::reset();
        const store::AppConfig config = store::AppConfig::current();
        QCOMPARE(config.databaseKey, QStringLiteral("Rd72946281734"));
        QCOMPARE(config.gatewayAdminName, QStringLiteral("admin"));
        QVERIFY(isNewKey(config.webSessionKey));
        QCOMPARE(config.readerInitialPassword, QStringLiteral("573916"));
        // The defaults must be written to the file as well as returned, or a new session key would
        // be lost at the next start.
        const QString written = QString::fromUtf8(readAll(store::AppConfig::filePath()));
        QVERIFY(written.contains(QStringLiteral("admin_name=admin")));
        QVERIFY(written.contains(QStringLiteral("session_key=") + config.webSessionKey));
    }

    void malformedConfigKeepsDefaultsForBrokenKeys()
    {
        QFile ini(store::AppConfig::filePath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The unclosed section and the empty values give nothing. The second [gateway] supplies
        // "boss" with its spaces trimmed, the empty password falls back to its default, and the
        // line without an equals sign is passed over. For the database key "k1, k2" the default is
        // expected.
        ini.write("[gateway\nadmin_name=\n[gateway]\nadmin_name=  boss  \n[readers]\ninitial_password=\n"
                  "garbage line without equals\n[database]\nkey=k1, k2\n");
        ini.close();
        store::AppConfig::reset();
        const store::AppConfig config = store::AppConfig::current();
        QCOMPARE(config.gatewayAdminName, QStringLiteral("boss"));
        QCOMPARE(config.readerInitialPassword, QStringLiteral("573916"));
        QCOMPARE(config.databaseKey, QStringLiteral("Rd72946281734"));
        QVERIFY(isNewKey(config.webSessionKey));
        // The database still opens with whatever key the file names.
        QCOMPARE(DBHelper().selectisexit(QStringLiteral("select * from xinxi")), 1);
    }

    // The web session signing key: made when missing or still the one earlier versions shipped
    // with; an office's own key is kept.
    void sessionKey_data()
    {
        QTest::addColumn<QByteArray>("file");
        // An empty value means the key in the file must be replaced; otherwise it is the exact key
        // to keep.
        QTest::addColumn<QString>("kept");
        QTest::newRow("missing") << QByteArray("[gateway]\nadmin_name=boss\n") << QString();
        QTest::newRow("empty") << QByteArray("[gateway]\nadmin_name=boss\n[web]\nsession_key=\n") << QString();
        QTest::newRow("published") << "[gateway]\nadmin_name=boss\n[web]\nsession_key=" + kPublishedKey.toUtf8() + "\n"
                                   << QString();
        QTest::newRow("own key") << QByteArray("[gateway]\nadmin_name=boss\n[web]\nsession_key=office-secret-7\n")
                                 << QStringLiteral("office-secret-7");
        QTest::newRow("own key with commas")
            << QByteArray("[gateway]\nadmin_name=boss\n[web]\nsession_key=k1,k2\n") << QStringLiteral("k1,k2");
    }
    void sessionKey()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, kept);
        writeFile(store::AppConfig::filePath(), file);
        // The file starts as 0644, so a later 0600 shows that it was tightened and did not merely
        // begin that way.
        QVERIFY(QFile::setPermissions(store::AppConfig::filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                        QFileDevice::ReadGroup |
                                                                        QFileDevice::ReadOther));
        store::AppConfig::reset();
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        const store::AppConfig config = store::AppConfig::current();
        // Restored before the first comparison, since a failure there would leave the recorder
        // installed for later tests.
        qInstallMessageHandler(previous);

        QCOMPARE(config.gatewayAdminName, QStringLiteral("boss"));
        const QByteArray written = readAll(store::AppConfig::filePath());
        if (kept.isEmpty()) {
            QVERIFY(isNewKey(config.webSessionKey));
            QVERIFY(written.contains("session_key=" + config.webSessionKey.toUtf8()));
            QVERIFY(!written.contains(kPublishedKey.toUtf8()));
            // The file holding the new secret is the owner's only.
            QCOMPARE(modeOf(store::AppConfig::filePath()), mode_t(0600));
        } else {
            QCOMPARE(config.webSessionKey, kept);
        }
        for (const QString &message : std::as_const(g_messages))
            QVERIFY2(!message.contains(config.webSessionKey), "the key reached the log");

        // The next start reads the same key.
        store::AppConfig::reset();
        // For a made key this proves that the written key is the one read back, not made anew at
        // each start.
        QCOMPARE(store::AppConfig::current().webSessionKey, config.webSessionKey);
    }

    void newSessionKeysDiffer()
    {
        QSet<QString> keys;
        for (int i = 0; i < 20; ++i) {
            const QString key = store::AppConfig::newSessionKey();
            QVERIFY(isNewKey(key));
            keys.insert(key);
        }
        // The set drops duplicates, so a size of 20 means that no key came twice.
        QCOMPARE(keys.size(), 20);
    }

    // The database, its journal and the settings file are created owner-only, whatever the umask.
    void newFilesOwnerOnly_data()
    {
        QTest::addColumn<int>("umask");
        // An empty umask removes nothing: a file asked for as 0666 stays 0666. With 022 it would
        // be 0644 and with 002 it would be 0664, so 0600 must come from the creating code in all
        // three rows.
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 002") << 02;
    }
    void newFilesOwnerOnly()
    {
        QFETCH(int, umask);
        const QString database = DBHelper::defaultFile();
        // createDatabase returns false for a file that exists, so the one from the work folder has
        // to go first.
        QVERIFY(QFile::remove(database));
        QFile::remove(store::AppConfig::filePath());
        store::AppConfig::reset();
        // The local variable hides the function of the same name, hence the leading colons here
        // and below.
        const mode_t previous = ::umask(mode_t(umask));
        const bool created = store::Schema::createDatabase(database);
        const store::AppConfig config = store::AppConfig::current();
        ::umask(previous);
        QVERIFY(created);
        QVERIFY(isNewKey(config.webSessionKey));
        QCOMPARE(modeOf(database), mode_t(0600));
        QCOMPARE(modeOf(store::AppConfig::filePath()), mode_t(0600));

        // A journal while a write is under way.
        ::umask(mode_t(umask));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // The update makes SQLite open its journal, which takes its permissions from the database
        // file.
        QCOMPARE(sqlite3_exec(db, "begin; update xinxi set 端口 = '1'", nullptr, nullptr, nullptr), SQLITE_OK);
        // Read while the transaction is open, because the rollback removes the journal.
        const mode_t journal = modeOf(database + QStringLiteral("-journal"));
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        ::umask(previous);
        QCOMPARE(journal, mode_t(0600));
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
