/*
 * Tests the PostgreSQL side of the store against a live server: parsing addresses, naming the
 * reason a server cannot be used, reading the password from the settings file, and copying the
 * SQLite file over. One admin connection lasts for the whole run and creates and drops a randomly
 * named database around each test. Roles, and the server itself, are shared by the tests, so one
 * that changes a password, uses up connections or restarts the server puts things right before it
 * compares results. Checks on copied data go through Admin::run on a second connection, opened to
 * the test's own database.
 */
#include "TestServer.h"
#include "TestWorkDir.h"

#include "store/AppConfig.h"
#include "store/CopyToServer.h"
#include "store/DBHelper.h"
#include "store/Schema.h"
#include "store/ServerDatabase.h"

#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <libpq-fe.h>

#include <csignal>
#include <memory>
#include <vector>

// The PostgreSQL server of the test run: scripts/test starts a throwaway one and names it in
// PGHOST, PGPORT, PGUSER and PGPASSWORD. Every test works in a database of its own.
namespace {

// Owns one libpq result and clears it at the end of the scope; PQclear accepts null. Keep it in
// one place, since a copy would clear the same result twice.
struct PgResult {
    PGresult *result = nullptr;
    ~PgResult() { PQclear(result); }
};

// Stays connected to the "postgres" database, because a database cannot be dropped over a
// connection to itself. It is built with the test object, before initTestCase can skip, so a
// missing server only leaves it without a connection and ok() tells.
class Admin {
public:
    Admin()
    {
        // Only the database is named; libpq takes host, port, user and password from the PG
        // variables of the environment.
        m_connection = PQconnectdb("dbname=postgres");
        if (PQstatus(m_connection) != CONNECTION_OK) {
            // A failed connect still returns an object, which has to be freed like a good one.
            PQfinish(m_connection);
            m_connection = nullptr;
        }
    }
    ~Admin() { PQfinish(m_connection); }
    // Lets go of the connection and, when asked, connects again.
    void reconnect(bool again)
    {
        PQfinish(m_connection);
        m_connection = nullptr;
        if (!again)
            return;
        // Up to 100 attempts with a 0.1 second pause after each failure, so about 10 seconds plus
        // the connection attempts, to let a restarted server come up. If all fail, ok() is false.
        for (int i = 0; i < 100 && !m_connection; ++i) {
            m_connection = PQconnectdb("dbname=postgres");
            if (PQstatus(m_connection) != CONNECTION_OK) {
                PQfinish(m_connection);
                m_connection = nullptr;
                QThread::msleep(100);
            }
        }
    }
    bool ok() const { return m_connection != nullptr; }
    // Runs a statement; the first value of the answer (or "" without one), "error" on failure.
    QString run(const QByteArray &sql, PGconn *on = nullptr) const
    {
        // Runs on the admin connection unless another is given, as the tests do to look inside
        // their own database.
        PgResult answer{PQexec(on ? on : m_connection, sql.constData())};
        const ExecStatusType status = PQresultStatus(answer.result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            qWarning("%s: %s", sql.constData(), PQresultErrorMessage(answer.result));
            return QStringLiteral("error");
        }
        // A statement without rows, such as "create role", gives an empty string, so tests compare
        // with QString() for success. SQL NULL comes out empty as well, which is why the NULL
        // checks below are done in the query itself.
        return status == PGRES_TUPLES_OK && PQntuples(answer.result) > 0
                   ? QString::fromUtf8(PQgetvalue(answer.result, 0, 0))
                   : QString();
    }

private:
    PGconn *m_connection = nullptr;
};

// A connection to one database of the test server as the test's own user.
struct Database {
    // A failed connect is not reported here: run on such a connection then answers "error", which
    // fails the comparison made with it.
    explicit Database(const QString &name) { connection = PQconnectdb(("dbname=" + name.toUtf8()).constData()); }
    ~Database() { PQfinish(connection); }
    PGconn *connection;
};

// The password stays unset; tests that log in as another role fill it in. The default user is read
// from the environment at each call.
store::ServerAddress address(const QString &database, const QString &user = qEnvironmentVariable("PGUSER"))
{
    store::ServerAddress address;
    address.host = qEnvironmentVariable("PGHOST");
    address.port = qEnvironmentVariableIntValue("PGPORT");
    address.user = user;
    address.database = database;
    // The first arg fills %1 and %2 in one step; each later one fills the lowest marker left, the
    // port at %3 and then the database at %4.
    address.url = QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, address.host).arg(address.port).arg(database);
    return address;
}

int closedPort()
{
    // Listening without a port number lets the system choose a free one. The listener ends with
    // this function, so a connection to the returned port finds nobody there.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

void exec(const store::DBHelper &db, const QString &sql, const store::Params &params = {})
{
    bool done = false;
    // The one result goes two ways: returned to unit as the outcome of the work, and kept in done
    // for the check after it. A failure there leaves only this helper, not the calling test.
    db.unit([&](store::Unit &unit) { return done = unit.exec(sql, params).ok(); });
    QVERIFY2(done, qPrintable(sql));
}

} // namespace

// A skip or failure in initTestCase keeps all the test functions from running, so they need not
// look for the server again.
class TestServerDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PGPORT")) {
            // Being set is enough, even to an empty value: a run that must cover PostgreSQL then
            // fails instead of passing with everything skipped.
            if (qEnvironmentVariableIsSet("TESSERA_REQUIRE_POSTGRESQL"))
                QFAIL("no PostgreSQL test server: PGHOST/PGPORT are not set");
            QSKIP("no PostgreSQL test server (scripts/test starts one)");
        }
        QVERIFY(m_admin.ok());
        // A role that logs in with a password, and one the server admits no connection for.
        m_admin.run("drop role if exists tessera_desk");
        // Roles belong to the whole server and outlive the test databases, so ones left by an
        // interrupted run would make the create statements fail.
        m_admin.run("drop role if exists tessera_full");
        QCOMPARE(m_admin.run("create role tessera_desk login password 'right-one'"), QString());
        // With a limit of 0 even the right password gets no session, which gives the used-up case
        // without holding any connection open.
        QCOMPARE(m_admin.run("create role tessera_full login password 'right-one' connection limit 0"), QString());
    }
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // Eight hexadecimal digits padded with zeros, for example tst_00ab12cd. Small letters and
        // digits only, so the name needs no quotes in SQL.
        m_database = QStringLiteral("tst_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QCOMPARE(m_admin.run("create database " + m_database.toUtf8()), QString());
        QCOMPARE(m_admin.run("grant all on database " + m_database.toUtf8() + " to tessera_desk"), QString());
    }
    void cleanup()
    {
        // "force" ends sessions still connected to the database; without it one open connection
        // would make the server refuse the drop.
        m_admin.run("drop database if exists " + m_database.toUtf8() + " with (force)");
        m_work.reset();
    }

    void parsesAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::newRow("full") << "postgresql://desk@db.office:5544/archive"
                              << "db.office:5544/archive";
        // An address without a port must come out with 5432.
        QTest::newRow("default port") << "postgresql://desk@10.0.0.5/archive"
                                      << "10.0.0.5:5432/archive";
        QTest::newRow("short scheme") << "postgres://desk@db/archive"
                                      << "db:5432/archive";
        // A password in the address is refused, and the test also requires that the error text
        // does not repeat it.
        QTest::newRow("password in url") << "postgresql://desk:secret@db/archive"
                                         << "";
        QTest::newRow("other scheme") << "mysql://desk@db/archive"
                                      << "";
        QTest::newRow("no database") << "postgresql://desk@db/"
                                     << "";
        QTest::newRow("no host") << "postgresql:///archive"
                                 << "";
        QTest::newRow("not a url") << "archive"
                                   << "";
    }
    void parsesAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QString error;
        const std::optional<store::ServerAddress> parsed = store::ServerAddress::parse(url, &error);
        // One column serves both cases: a shown name means parsing must succeed, an empty one that
        // it must fail.
        QCOMPARE(parsed.has_value(), !shown.isEmpty());
        if (parsed)
            QCOMPARE(parsed->shownName(), shown);
        else
            QVERIFY(!error.isEmpty() && !error.contains(QLatin1String("secret")));
    }

    // Each reason a server database cannot be used is told in its own words; the check changes
    // nothing on the server.
    void checksTheServer_data()
    {
        QTest::addColumn<int>("port"); // 0: the test server's
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database"); // empty: the test's
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("words");
        const int none = int(store::ServerFailure::None);
        // The empty words of this row mean that the message must be empty too, not that any
        // message will do.
        QTest::newRow("ready") << 0 << "tessera_desk"
                               << "right-one"
                               << "" << none << "";
        QTest::newRow("no server") << closedPort() << "tessera_desk"
                                   << "right-one"
                                   << "" << int(store::ServerFailure::Unreachable) << "无法连接数据库服务器";
        QTest::newRow("wrong password") << 0 << "tessera_desk"
                                        << "wrong"
                                        << "" << int(store::ServerFailure::LoginRefused) << "拒绝了用户 tessera_desk";
        QTest::newRow("unknown user") << 0 << "nobody_here"
                                      << "right-one"
                                      << "" << int(store::ServerFailure::LoginRefused) << "拒绝了用户 nobody_here";
        QTest::newRow("missing database")
            << 0 << "tessera_desk"
            << "right-one"
            << "tst_never_made" << int(store::ServerFailure::NoDatabase) << "没有数据库 tst_never_made";
        // The password is right here, so the message has to name this user's own limit and not a
        // refused login or a full server.
        QTest::newRow("user's connections used up")
            << 0 << "tessera_full"
            << "right-one"
            << "" << int(store::ServerFailure::NoFreeConnection)
            << "用户 tessera_full 的连接数已达上限（该用户的 CONNECTION LIMIT）";
    }
    void checksTheServer()
    {
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(int, failure);
        QFETCH(QString, words);
        store::ServerAddress target = address(database.isEmpty() ? m_database : database, user);
        // Port 0 keeps the test server's port that address() filled in.
        if (port)
            target.port = port;
        target.password = password;
        // Counted before and after the check. In the "missing database" row, a check that created
        // the database would show up as one more.
        const QString databases = m_admin.run("select count(*) from pg_database");
        const store::ServerCheck check = store::checkServer(target, 3);
        QCOMPARE(int(check.failure), failure);
        const QString message = store::serverFailureMessage(target, check);
        QVERIFY2(words.isEmpty() ? message.isEmpty() : message.contains(words), qPrintable(message));
        // The guard is needed because every string contains the empty one.
        QVERIFY(password.isEmpty() || !message.contains(password));
        QCOMPARE(m_admin.run("select count(*) from pg_database"), databases);
    }

    // A server whose connections are all in use is named so, with the setting that bounds them;
    // the desk is not told that another program holds the database.
    void namesAFullServer()
    {
        const QString limit = m_admin.run("show max_connections");
        // The answer "error" turns into 0 and stops the test here.
        QVERIFY(limit.toInt() > 0);
        store::ServerAddress desk = address(m_database, QStringLiteral("tessera_desk"));
        desk.password = QStringLiteral("right-one");
        const QByteArray login = "dbname=" + m_database.toUtf8() + " user=tessera_desk password=right-one";
        std::vector<std::unique_ptr<PGconn, decltype(&PQfinish)>> held;
        // Opens connections until one is refused. With a limit of 100, 3 of them reserved for
        // superusers and one used by the admin connection, the desk would get 96. The extra 5 only
        // bound the loop.
        for (int i = 0; i < limit.toInt() + 5; ++i) {
            held.emplace_back(PQconnectdb(login.constData()), &PQfinish);
            if (PQstatus(held.back().get()) != CONNECTION_OK) {
                // The refused connection takes no place on the server, so it must not be counted
                // among the held ones.
                held.pop_back();
                break;
            }
        }
        // Fewer than the limit shows that the loop ended by a refusal and the server really is
        // full for this user.
        QVERIFY(!held.empty() && int(held.size()) < limit.toInt());
        const store::ServerCheck check = store::checkServer(desk, 3);
        // Freed as soon as the check is made, so a failing comparison does not decide when the
        // places come back.
        held.clear();
        QCOMPARE(check.failure, store::ServerFailure::NoFreeConnection);
        const QString message = store::serverFailureMessage(desk, check);
        QVERIFY2(message.contains(QStringLiteral("连接已满")) && message.contains(QStringLiteral("max_connections")),
                 qPrintable(message));
        // The server gives a place back only when the session's process has ended, a little after
        // the client closes, so this is tried repeatedly.
        QTRY_VERIFY(store::checkServer(desk, 3).ok());
    }

    // A server that takes no connection now (here: shutting down, waiting for the connections it
    // has) is named so in its own words.
    void namesAServerThatTakesNoConnectionNow()
    {
        if (qEnvironmentVariableIsEmpty("PGVERSION"))
            QSKIP("the test server is not pg_virtualenv's cluster");
        // The first line of this file is the process number of the main server process. Reading it
        // needs a server on the same machine whose data folder this user may read.
        QFile pidFile(m_admin.run("show data_directory") + QStringLiteral("/postmaster.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        pidFile.close();
        // Must hold before the signal is sent: an unreadable line turns into 0, and kill with 0
        // would signal the test's own process group.
        QVERIFY(postmaster > 0);
        store::ServerAddress desk = address(m_database, QStringLiteral("tessera_desk"));
        desk.password = QStringLiteral("right-one");
        // A smart shutdown: the server waits for the test's own connections to end.
        QCOMPARE(::kill(postmaster, SIGTERM), 0);
        // The signal takes effect a moment later and the server may accept logins until then. Once
        // a check fails, the next one supplies the result that is examined.
        QTRY_VERIFY_WITH_TIMEOUT(!store::checkServer(desk, 3).ok(), 10000);
        const store::ServerCheck check = store::checkServer(desk, 3);
        // Ends the waiting connections and the shutdown with them.
        QVERIFY(testing::controlServer(QStringLiteral("restart")));
        // The restart cut the admin connection. It has to be back before any comparison can leave
        // the test, since cleanup and the tests after it use it.
        m_admin.reconnect(true);
        QVERIFY(m_admin.ok());
        QCOMPARE(check.failure, store::ServerFailure::NotAccepting);
        const QString message = store::serverFailureMessage(desk, check);
        QVERIFY2(message.contains(QStringLiteral("正在关闭，暂不接受连接")), qPrintable(message));
    }

    // The password in lib/tessera.ini reaches the server as IT wrote it, whatever its characters;
    // one that QSettings wrote in quotes reads back the same.
    void readsThePasswordAsWritten_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("bySettings"); // written by QSettings, not by hand
        QTest::newRow("comma") << "alpha,beta" << false;
        QTest::newRow("semicolon") << "alpha;beta" << false;
        QTest::newRow("equals") << "a=b==c" << false;
        QTest::newRow("quote") << "say\"so\"" << false;
        QTest::newRow("spaces inside") << "two words  here" << false;
        QTest::newRow("percent") << "100%sure%20" << false;
        QTest::newRow("backslash") << "C:\\x\\n\\t" << false;
        QTest::newRow("all of them") << "a, b; c=\"d\" 50% \\e" << false;
        QTest::newRow("quoted by QSettings") << "alpha, beta; gamma" << true;
        QTest::newRow("quoted by QSettings, with quotes") << "\"a, b\" \\ c" << true;
    }
    void readsThePasswordAsWritten()
    {
        QFETCH(QString, password);
        QFETCH(bool, bySettings);
        QString literal = password;
        // A single quote is doubled inside an SQL literal. Backslashes go through unchanged, as
        // PostgreSQL treats them as ordinary characters there by default.
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        // Giving the role this very password makes the login test the whole way, from the text in
        // the file to the server.
        QCOMPARE(m_admin.run("alter role tessera_desk password '" + literal.toUtf8() + "'"), QString());
        const QString path = store::AppConfig::filePath();
        if (bySettings) {
            QFile::remove(path);
            QSettings settings(path, QSettings::IniFormat);
            // QSettings writes the file when it is destroyed at the end of this block, before
            // AppConfig reads it. It puts a value with commas or semicolons in quotes.
            settings.setValue(QStringLiteral("database/password"), password);
        } else {
            QFile ini(path);
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The comment line, the spaces around the equals sign and the section that follows are
            // part of the test: the value has to begin after the space and end with its line.
            ini.write("; written by hand\n[database]\npassword = " + password.toUtf8() + "\n[web]\nserve=0\n");
        }
        store::AppConfig::reset();
        store::ServerAddress desk = address(m_database, QStringLiteral("tessera_desk"));
        desk.password = store::AppConfig::current().databasePassword;
        const store::ServerCheck check = store::checkServer(desk, 3);
        // Put back before the comparisons, because the role outlives this test and others log in
        // with the usual password.
        m_admin.run("alter role tessera_desk password 'right-one'");
        // Compares the text first, so a reading mistake is told apart from a refused login.
        QCOMPARE(desk.password, password);
        QVERIFY2(check.ok(), qPrintable(store::serverFailureMessage(desk, check)));
    }

    // Every table of the file goes over whole: the fixed tables, an item table with texts that
    // COPY must escape, numbers, blobs and NULLs, its index and its numbering.
    void copiesEveryTable()
    {
        const QString file = store::DBHelper::defaultFile();
        QVERIFY(QFile::exists(file)); // every fixed table, made by the work folder
        const store::DBHelper db(file);
        exec(db,
             QStringLiteral("create table item ([id] integer primary key autoincrement not null, [档号] varchar(30), "
                            "[页数] integer, [金额] float, [扫描件] blob, [备注] text)"));
        exec(db, QStringLiteral("create index idx_item_档号 on item (档号)"));
        // Holds what COPY's text format treats specially: tab, line feed, carriage return,
        // backslash, and \N, which unescaped in a field of its own would stand for NULL.
        const QString awkward = QStringLiteral("一\t二\n三\\N 四\r\\x");
        // The length is given because the first byte is zero and would end a C string. The bytes
        // are 00 01 5c ff 0a.
        const QByteArray blob("\x00\x01\\\xff\n", 5);
        exec(db, QStringLiteral("insert into item (档号, 页数, 金额, 扫描件, 备注) values (?, ?, ?, ?, ?)"),
             {QStringLiteral("A-1"), 12, 0.1, blob, awkward});
        // Row 2 has NULLs beside an empty text; the copy must keep the two apart.
        exec(db, QStringLiteral("insert into item (档号, 页数, 金额, 扫描件, 备注) values (?, ?, ?, ?, ?)"),
             {QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("")});
        store::Batch many;
        // These rows get the ids 3 to 2502, so B-2499 is row 2502.
        for (int i = 0; i < 2500; ++i)
            many.append({QStringLiteral("B-%1").arg(i), i});
        bool inserted = false;
        db.unit([&](store::Unit &unit) {
            return inserted = unit.execMany(QStringLiteral("insert into item (档号, 页数) values (?, ?)"), many).ok();
        });
        QVERIFY(inserted);
        // Leaves 2501 as the largest id in the table while the file's own numbering stands at
        // 2502. Numbering taken from the remaining rows would hand out 2502 again, and collide
        // with the row put back below.
        exec(db, QStringLiteral("delete from item where 档号 = 'B-2499'"));
        exec(db, QStringLiteral("create table deleted_rows (id integer primary key autoincrement, table_name text, "
                                "row_id integer, identifier text, row_json text, deleted_by text, deleted_at text)"));
        exec(db,
             QStringLiteral("insert into deleted_rows (table_name, row_id, identifier, row_json) values (?, ?, ?, ?)"),
             {QStringLiteral("item"), 2502, QStringLiteral("B-2499"),
              QStringLiteral(R"({"id": 2502, "档号": "B-2499", "页数": 2499, "备注": "甲\t乙", "扫描件": null})")});

        QStringList progressTables;
        const store::CopyOutcome outcome =
            store::copyToServer(file, address(m_database), [&](const QString &table, qint64 done, qint64 total) {
                // Reports come while a table is under way too; the one where done reaches total
                // marks its end. A table without rows can only get there as 0 of 0.
                if (done == total)
                    progressTables << table;
            });
        QVERIFY2(outcome.ok, qPrintable(outcome.error));

        QStringList copied;
        for (const store::CopiedTable &table : outcome.tables) {
            copied << table.name;
            QCOMPARE(table.checksum.size(), 64);
        }
        const QStringList expected = store::Schema::fixedTables() + QStringList{QStringLiteral("item")};
        // Only these tables must be present. Others may be copied too, such as deleted_rows made
        // above.
        for (const QString &table : expected)
            QVERIFY2(copied.contains(table), qPrintable(table));
        // Each copied table must have reported its end exactly once, in the order of the outcome's
        // list.
        QCOMPARE(progressTables, copied);

        Database server(m_database);
        // 2 single rows and 2500 from the batch, less the one deleted.
        QCOMPARE(m_admin.run("select count(*) from item", server.connection), QStringLiteral("2501"));
        QCOMPARE(m_admin.run("select 备注 from item where 档号 = 'A-1'", server.connection), awkward);
        // Compared as hexadecimal digits, since the answer is read as text: 00015cff0a.
        QCOMPARE(m_admin.run("select encode(扫描件, 'hex') from item where 档号 = 'A-1'", server.connection),
                 QString::fromLatin1(blob.toHex()));
        // The server compares the float itself, so digits lost on the way could not be hidden by
        // rounding in its text form.
        QCOMPARE(m_admin.run("select 金额 = 0.1::float8 and 页数 = 12 from item where 档号 = 'A-1'", server.connection),
                 QStringLiteral("t"));
        QCOMPARE(
            m_admin.run("select 档号 is null and 页数 is null and 备注 = '' from item where id = 2", server.connection),
            QStringLiteral("t"));
        QCOMPARE(m_admin.run("select data_type from information_schema.columns where table_name = 'item' and "
                             "column_name = '扫描件'",
                             server.connection),
                 QStringLiteral("bytea"));
        QCOMPARE(m_admin.run("select count(*) from pg_indexes where indexname = 'idx_item_档号'", server.connection),
                 QStringLiteral("1"));
        // The kept rows of deletions are documents the server can take apart.
        QCOMPARE(m_admin.run("select data_type from information_schema.columns where table_name = 'deleted_rows' and "
                             "column_name = 'row_json'",
                             server.connection),
                 QStringLiteral("jsonb"));
        // The number 2499 plus 1, joined to the text, gives "2500甲" and what follows. The \t in
        // the stored JSON is an escape that the server turns into a real tab.
        QCOMPARE(m_admin.run("select (row_json->>'页数')::int + 1 || (row_json->>'备注') from deleted_rows",
                             server.connection),
                 QStringLiteral("2500甲\t乙"));
        // The README's way of putting a kept row back works on the server.
        const QString putBack =
            m_admin.run("select format('INSERT INTO %I SELECT * FROM jsonb_populate_record(NULL::%I, "
                        "(SELECT row_json FROM deleted_rows WHERE id = %s))', table_name, table_name, id) "
                        "from deleted_rows where row_id = 2502",
                        server.connection);
        // The query before this one only built the statement, with names quoted by %I; here its
        // text is run. An insert without "returning" gives no row, hence the empty answer.
        QCOMPARE(m_admin.run(putBack.toUtf8(), server.connection), QString());
        QCOMPARE(m_admin.run("select 档号 || '/' || 页数 from item where id = 2502", server.connection),
                 QStringLiteral("B-2499/2499"));
        // The server numbers on after the largest number the file gave.
        QCOMPARE(m_admin.run("insert into item (档号) values ('new') returning id", server.connection),
                 QStringLiteral("2503"));
        QCOMPARE(m_admin.run("select count(*) from users", server.connection),
                 QString::number(db.selecttop(QStringLiteral("select count(*) from users")).toLongLong()));
    }

    // A database that holds anything is refused, and stays as it was.
    void refusesADatabaseThatIsNotEmpty()
    {
        const QString file = store::DBHelper::defaultFile();
        QVERIFY(QFile::exists(file)); // every fixed table, made by the work folder
        Database server(m_database);
        QCOMPARE(m_admin.run("create table kept (a int)", server.connection), QString());
        QCOMPARE(m_admin.run("insert into kept values (7)", server.connection), QString());
        const store::CopyOutcome outcome = store::copyToServer(file, address(m_database));
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(QStringLiteral("不是空的")), qPrintable(outcome.error));
        QVERIFY(outcome.tables.isEmpty());
        // Still one table, the one made here: the refusal must come without leaving any of the
        // file's tables behind.
        QCOMPARE(m_admin.run("select count(*) from pg_tables where schemaname = 'public'", server.connection),
                 QStringLiteral("1"));
        QCOMPARE(m_admin.run("select a from kept", server.connection), QStringLiteral("7"));
    }

    // A value the server's column cannot hold stops the copy by name, and nothing is kept.
    void stopsAtAValueTheServerCannotHold()
    {
        const QString file = store::DBHelper::defaultFile();
        QVERIFY(QFile::exists(file)); // every fixed table, made by the work folder
        const store::DBHelper db(file);
        exec(db, QStringLiteral("create table item ([id] integer primary key autoincrement not null, [页数] integer)"));
        exec(db, QStringLiteral("insert into item (页数) values (3)"));
        // SQLite keeps text that is no number even in an integer column, so the file accepts what
        // the server's integer column will not.
        exec(db, QStringLiteral("insert into item (页数) values ('三页')"));
        const store::CopyOutcome outcome = store::copyToServer(file, address(m_database));
        QVERIFY(!outcome.ok);
        // Rows are counted from 1: the 3 is row 1 and 三页 row 2.
        QVERIFY2(outcome.error.contains(QStringLiteral("表 item 第 2 行的列 页数")), qPrintable(outcome.error));
        Database server(m_database);
        // Zero covers the fixed tables as well as item, so a failure in one table undoes the whole
        // copy.
        QCOMPARE(m_admin.run("select count(*) from pg_tables where schemaname = 'public'", server.connection),
                 QStringLiteral("0"));
    }

    // The server restarts in the middle of a table: the copy says the connection was lost and that
    // nothing was kept, and the database on the server is left empty.
    void copyCutByARestartOfTheServer()
    {
        if (qEnvironmentVariableIsEmpty("PGVERSION"))
            QSKIP("the test server is not pg_virtualenv's cluster");
        const QString file = store::DBHelper::defaultFile();
        QVERIFY(QFile::exists(file)); // every fixed table, made by the work folder
        const store::DBHelper db(file);
        exec(db, QStringLiteral("create table item ([id] integer primary key autoincrement not null, [档号] text)"));
        store::Batch many;
        // Enough rows for a progress report before the end of the table; the restart below waits
        // for one where done is still less than total.
        for (int i = 0; i < 5000; ++i)
            many.append({QStringLiteral("R-%1").arg(i)});
        bool inserted = false;
        db.unit([&](store::Unit &unit) {
            return inserted = unit.execMany(QStringLiteral("insert into item (档号) values (?)"), many).ok();
        });
        QVERIFY(inserted);
        bool restarted = false;
        const store::CopyOutcome outcome =
            store::copyToServer(file, address(m_database), [&](const QString &table, qint64 done, qint64 total) {
                // The restart happens inside the progress callback, so it falls in the middle of
                // this table's copy. The flag keeps later reports from restarting the server
                // again.
                if (table == QLatin1String("item") && done < total && !restarted)
                    restarted = testing::controlServer(QStringLiteral("restart"));
            });
        // This test's restart cut the admin connection too, and cleanup needs it to drop the
        // database even when a check below fails.
        m_admin.reconnect(true);
        QVERIFY(restarted);
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.tables.isEmpty());
        QVERIFY2(outcome.error.contains(QStringLiteral("复制表 item 时与数据库服务器")) &&
                     outcome.error.contains(QStringLiteral("连接中断")) &&
                     outcome.error.contains(QStringLiteral("没有保留任何复制的内容")),
                 qPrintable(outcome.error));
        // Opened only now, because a connection made before the restart would be dead.
        Database server(m_database);
        QCOMPARE(m_admin.run("select count(*) from pg_tables where schemaname = 'public'", server.connection),
                 QStringLiteral("0"));
    }

    // The server cannot be reached: said in its own words, nothing read or written.
    void copyNamesAnUnreachableServer()
    {
        const QString file = store::DBHelper::defaultFile();
        QVERIFY(QFile::exists(file)); // every fixed table, made by the work folder
        store::ServerAddress target = address(m_database);
        // Only the port is changed, so host, user and database stay valid and the failure can come
        // from nothing but the missing listener.
        target.port = closedPort();
        const store::CopyOutcome outcome = store::copyToServer(file, target);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(QStringLiteral("无法连接数据库服务器")), qPrintable(outcome.error));
    }

private:
    // Lives as long as the test object, while the name and the work folder below are replaced by
    // init for each test.
    Admin m_admin;
    QString m_database;
    std::unique_ptr<testing::TestWorkDir> m_work;
};

QTEST_GUILESS_MAIN(TestServerDatabase)

#include "tst_serverdatabase.moc"
