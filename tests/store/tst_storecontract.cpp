/*
 * Puts the store's calls to work on real databases and compares the answers, statuses and stored
 * rows with what callers rely on. A data slot names the engine at the start of each row's tag,
 * open() turns that tag into an embedded file or a fresh PostgreSQL database, and the test body
 * then works the same way on both. Tests of behaviour that exists on the server alone make their
 * own ServerDatabase instead. init() and cleanup() give each row its own work directory and take
 * both homes away again. The busy timeout and the statement budget hold for the whole process, so
 * a test that shortens one depends on its being put back.
 */
#include "TestServer.h"
#include "TestWorkDir.h"

#include "store/AppConfig.h"
#include "store/Backup.h"
#include "store/DBHelper.h"
#include "store/DailyBackup.h"
#include "store/DatabaseCheck.h"
#include "store/GuardedStatement.h"
#include "store/Restore.h"
#include "store/Schema.h"
#include "store/ServerDialect.h"
#include "store/ServiceLock.h"
#include "store/Session.h"
#include "store/WebRights.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QtConcurrent>
#include <QtTest>

#include <memory>
#include <thread>

using store::DBHelper;
using store::Status;

// What the store promises its callers, held to on both homes of the office's database: the
// embedded file and a database on the server. Each test runs once per engine.
class TestStoreContract : public QObject {
    Q_OBJECT

    // The office's database of the running row, with every fixed table.
    DBHelper open()
    {
        // The start of the tag decides, so "server" and "server: committed" both open a server
        // database, and a tag that begins otherwise opens the file. Rows of a test that uses
        // ON_EACH_ENGINE therefore have to begin with the engine's name.
        if (QByteArray(QTest::currentDataTag()).startsWith("server")) {
            if (!testing::serverAtHand()) {
                // Without a server the row is skipped by way of the empty dbfile returned below.
                // With this variable set the run aborts instead, so that a run meant to cover the
                // server cannot pass by skipping it.
                if (qEnvironmentVariableIsSet("TESSERA_REQUIRE_POSTGRESQL"))
                    qFatal("no PostgreSQL test server: PGHOST/PGPORT are not set");
                return DBHelper(QString());
            }
            // Kept in a member because the helper returned below gets no more than the url: the
            // database has to last for the whole test, until cleanup() resets it, and not end with
            // this function.
            m_server = std::make_unique<testing::ServerDatabase>();
            if (!m_server->ok() || !store::Schema::createDatabase(m_server->url()))
                return DBHelper(QString());
            return DBHelper(m_server->url());
        }
        // The file's dbfile must not be empty, since ON_EACH_ENGINE takes an empty one to mean
        // that there is no server.
        return DBHelper();
    }
    // The tags carry all the information. The int column has no reader; it is there because Qt
    // Test wants a column before it accepts a row. Standing outside the private slots, this
    // function is not run as a test itself.
    static void engines()
    {
        QTest::addColumn<int>("unused");
        QTest::newRow("file") << 0;
        QTest::newRow("server") << 0;
    }
// Declares the helper under the given name in the test's own scope. QSKIP returns from the
// function it stands in, so the macro must be used directly in the test function; inside a helper
// or a lambda it would leave that one and the test would go on.
#define ON_EACH_ENGINE(db)                                                                                             \
    const DBHelper db = open();                                                                                        \
    if (db.dbfile.isEmpty())                                                                                           \
        QSKIP("no PostgreSQL test server (scripts/test starts one)");

private slots:
    // Qt Test calls this before each data row, not once per test, so every row starts with a new
    // directory. If the check fails, the row's test function is not run.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
    }
    void cleanup()
    {
        // Several tests shorten the timeout to 200 or 300 ms, and a failed comparison returns from
        // a test before it could restore it. Setting it here, where Qt Test also comes after a
        // failed row, keeps the next row from giving up too early. The two homes then go in the
        // reverse order of their making.
        DBHelper::setBusyTimeout(10000);
        m_server.reset();
        m_work.reset();
    }

    // Statement text in the server's words: names, placeholders, LIKE and table definitions.
    void serverDialect_data()
    {
        // Each row pairs a statement with its exact translation. The comparison covers every
        // blank, so a change of the translator that merely moves spacing shows up here as well.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("server");
        // Numbers run from left to right through the whole statement, the three marks becoming $1,
        // $2 and $3, so values bound in their written order still meet their places.
        QTest::newRow("placeholders") << "select * from t where a = ? and b in (?, ?)"
                                      << "select * from t where a = $1 and b in ($2, $3)";
        // PostgreSQL folds unquoted names to lower case but keeps quoted ones as they are.
        // Lowering the ASCII letters of a bracketed name makes [Confirmed] and a bare Confirmed
        // meet in the same column; the Chinese name has no case to change.
        QTest::newRow("bracketed names") << "select [姓名], [Confirmed] from [AlarmInfo]"
                                         << "select \"姓名\", \"confirmed\" from \"alarminfo\"";
        // A name in double quotes is copied whole, with its bracket and its doubled quote, while
        // backticks are handled like brackets: `T` becomes "t".
        QTest::newRow("quoted names keep quotes") << "select \"a]\"\"b\" from `T`"
                                                  << "select \"a]\"\"b\" from \"t\"";
        // The literal holds look-alikes of a bracketed name, a placeholder, a doubled quote and
        // LIKE, and must come through unchanged. Outside it LIKE becomes ILIKE, because the
        // embedded engine ignores ASCII case there, and the first real mark becomes $1. The result
        // column is named by the literal's own source text.
        QTest::newRow("literals untouched")
            << "select '[x] ? it''s LIKE' from t where n like ? escape '\\'"
            << "select '[x] ? it''s LIKE' AS \"'[x] ? it''s LIKE'\" from t where n ILIKE $1 escape '\\'";
        // A dollar-quoted string ends at its own tag and nowhere else: the $$ inside $q$ ... $q$
        // does not close it. The marks in both strings are passed over, so the one after LIKE is
        // the first to be numbered.
        QTest::newRow("dollar-quoted strings untouched")
            << "select a from t where b = $$[x] ? it's \\ LIKE$$ and c = $q$ $$ ? [y] $q$ and n like ?"
            << "select a from t where b = $$[x] ? it's \\ LIKE$$ and c = $q$ $$ ? [y] $q$ and n ILIKE $1";
        // In an E string a backslash can escape a quote, so the first string goes on past \' and
        // ends after the escaped backslash. Ending it too early would swap text and code for the
        // rest of the statement, and the last mark would not become $1.
        QTest::newRow("escape strings untouched")
            << "select a from t where b = E'it\\'s [x] ? \\\\' and c = e'''?' and n = ?"
            << "select a from t where b = E'it\\'s [x] ? \\\\' and c = e'''?' and n = $1";
        // Reading $b$ here as an opening tag would turn the rest of the statement into a string
        // and leave its placeholder unnumbered.
        QTest::newRow("a $ inside a name") << "select a$b$ from t where c = ?"
                                           << "select a$b$ from t where c = $1";
        // The server has no == operator. The bare 1 gets the alias "1" so that the result column
        // is called what the embedded engine calls it.
        QTest::newRow("double equals") << "select 1 where a == ?"
                                       << "select 1 AS \"1\" where a = $1";
        // PostgreSQL would call these columns "count" or "?column?", so an expression gets its
        // source text as alias. Plain and qualified names, u.* and columns that already have AS
        // get none. The alias of [a]+1 keeps the brackets although the expression itself is
        // rewritten.
        QTest::newRow("expressions named as written")
            << "select [id], t.名, u.*, 登陆次数 * 1.5, count(*), x AS y, [a]+1 from t"
            << "select \"id\", t.名, u.*, 登陆次数 * 1.5 AS \"登陆次数 * 1.5\", count(*) AS \"count(*)\", x AS y, "
               "\"a\"+1 AS \"[a]+1\" from t";
        // The first subquery has no name and gets a numbered one; the second already has "as v"
        // and is left as it is.
        QTest::newRow("subqueries in FROM named")
            << "select a from (select a from t) where a > 0 union select b from (select b from u) as v"
            << "select a from (select a from t) AS \"unnamed 1\" where a > 0 union select b from (select b from u) "
               "as v";
        // string_agg takes text and insists on a separator, so the joined value is cast as a
        // whole, which is why a || ':' || b gets parentheses, and a missing separator becomes the
        // comma that group_concat uses by default. The blob literal becomes a bytea literal with
        // the same hex digits.
        QTest::newRow("blob literals and joined texts")
            << "select group_concat(a || ':' || b, ' ') AS j, group_concat(c) AS k from t where d = X'0A01'"
            << "select string_agg((a || ':' || b)::text, ' ') AS j, string_agg((c)::text, ',') AS k from t where d = "
               "'\\x0A01'::bytea";
        // The embedded engine's cast takes the leading number and gives 0 where there is none,
        // while the server's would raise an error. The pattern takes blanks, a sign and at most 18
        // digits, which a bigint holds: "12abc" gives 12, and "x" gives a null that coalesce turns
        // into 0.
        QTest::newRow("lenient whole numbers") << "select a from t order by CAST(b AS INTEGER), id"
                                               << "select a from t order by coalesce(substring((b)::text from "
                                                  "'^\\s*[+-]?[0-9]{1,18}')::bigint, 0), id";
        // A cast to text is written the same way for both engines, so it gains nothing but the
        // column's name.
        QTest::newRow("other casts stay") << "select cast(b as text) from t"
                                          << "select cast(b as text) AS \"cast(b as text)\" from t";
        // Integers become bigint because the embedded engine stores up to 64 bits, and varchar(50)
        // becomes plain text because that engine does not enforce the length. The two blanks after
        // PRIMARY KEY are where AUTOINCREMENT was taken out; numbering comes from the identity
        // clause instead.
        QTest::newRow("table definition")
            << "CREATE TABLE [Item] ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL, [题名] varchar(50), "
               "[Pages] INT, [价格] real, [图] blob, [x] datetime, UNIQUE([题名]))"
            << "CREATE TABLE \"item\" (\"id\" bigint generated by default as identity PRIMARY KEY  NOT NULL, "
               "\"题名\" text , \"pages\" bigint , \"价格\" double precision , \"图\" bytea , \"x\" text , "
               "UNIQUE(\"题名\"))";
        // Here row_json is expected as jsonb and not as the text other text columns get. An
        // integer primary key without AUTOINCREMENT becomes an identity column too, since the
        // embedded engine numbers such a key by itself.
        QTest::newRow("kept rows are documents")
            << "create table if not exists deleted_rows (id integer primary key, row_json text)"
            << "create table if not exists \"deleted_rows\" (\"id\" bigint generated by default as identity primary "
               "key, \"row_json\" jsonb )";
    }
    void serverDialect()
    {
        QFETCH(QString, sql);
        QFETCH(QString, server);
        QCOMPARE(QString::fromUtf8(store::dialect::toServer(sql).text), server);
    }

    // The server's own string forms mean on the server what they say, with values beside them.
    void serverStringForms_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        QTest::newRow("dollar-quoted") << "select $$it's [x] ? \\$$ || ?"
                                       << "it's [x] ? \\v";
        QTest::newRow("tagged") << "select $q$a $$ ? $q$ || ?"
                                << "a $$ ? v";
        QTest::newRow("escapes") << "select E'it\\'s\\t[x] ?' || ?"
                                 << "it's\t[x] ?v";
    }
    void serverStringForms()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        // These rows are about how the server reads a string, which comparing translated text
        // cannot show, so the statement is really run and there is no row for the file.
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok());
        // One value is bound for the one mark outside the string. Were a mark inside the string
        // counted as well, the statement would want two values and fail. In the first row the
        // backslash before the closing $$ is plain text, hence the expected ending \v.
        const store::Checked<QVariant> read = DBHelper(m_server->url()).selecttopChecked(sql, {QStringLiteral("v")});
        QCOMPARE(read.status, Status::Ok);
        QCOMPARE(read.value.toString(), value);
    }

    // The embedded engine's functions give the same answers on the server.
    void enginesFunctions_data()
    {
        engines();
    }
    // The heading row is cut off with mid(1) before comparing, because an expression's name is not
    // part of what is promised here.
    void enginesFunctions()
    {
        ON_EACH_ENGINE(db);
        // Here and in the tests below, -1 is the answer creatTable() gives for a definition that
        // was carried out, not a failure.
        QCOMPARE(db.creatTable(QStringLiteral("create table f (id integer primary key, t text, n integer, r real)")),
                 -1);
        // The texts cover the lenient cast: a leading number (12), an empty text (0), a blank and
        // a sign (-3) and no number at all (0). The second row's nulls show that typeof() says
        // "null" whatever the column's declared type.
        QCOMPARE(db.insertmany(QStringLiteral("insert into f (t, n, r) values (?, ?, ?)"),
                               {{QStringLiteral("12abc"), qint64(1), 1.5},
                                {QStringLiteral(""), QVariant(), QVariant()},
                                {QStringLiteral(" -3"), qint64(2), 0.25},
                                {QStringLiteral("x"), qint64(3), 2.0}}),
                 4);
        // (Result names of expressions are the engine's own.)
        QCOMPARE(
            db.select(QStringLiteral("select cast(t as integer), typeof(t), typeof(n), typeof(r) from f order by id"))
                .mid(1),
            (store::Rows{{qint64(12), QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("real")},
                         {qint64(0), QStringLiteral("text"), QStringLiteral("null"), QStringLiteral("null")},
                         {qint64(-3), QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("real")},
                         {qint64(0), QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("real")}}));
    }

    void valuesKeepTheirKinds_data()
    {
        engines();
    }
    void valuesKeepTheirKinds()
    {
        ON_EACH_ENGINE(db);
        QCOMPARE(db.creatTable(QStringLiteral("create table [Kinds] ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                              "[Name] text, [n] integer, [r] real, [b] blob)")),
                 -1);
        // The length is given because the first byte is zero, and a constructor without it would
        // stop there. It counts three raw bytes and the six characters of " bytes".
        const QByteArray bytes("\x00\x01\xff bytes", 9);
        // Two values are bound in the wrong kind on purpose: a number for the text column and the
        // string "12" for the integer column. The column decides, so they read back as "7" and 12.
        QCOMPARE(db.insert(QStringLiteral("insert into kinds (name, n, r, b) values (?,?,?,?)"),
                           {qint64(7), QStringLiteral("12"), 2.5, bytes}),
                 1);
        // Leaves the key and the other columns out: the key has to come from the engine as 2, and
        // the name has to stay null and not become an empty text.
        QCOMPARE(db.insert(QStringLiteral("insert into [KINDS] ([Name]) values (?)"), {QVariant()}), 1);
        const store::Rows rows = db.select(QStringLiteral("select id, Name, n, r, b from Kinds order by id"));
        // The heading row counts too, so this is two stored rows.
        QCOMPARE(rows.size(), 3);
        // Names as the statement wrote them; the engine numbers the rows.
        QCOMPARE(rows.at(0), (QVariantList{QStringLiteral("id"), QStringLiteral("Name"), QStringLiteral("n"),
                                           QStringLiteral("r"), QStringLiteral("b")}));
        QCOMPARE(rows.at(1), (QVariantList{qint64(1), QStringLiteral("7"), qint64(12), 2.5, bytes}));
        QCOMPARE(rows.at(2).at(0), QVariant(qint64(2)));
        QVERIFY(rows.at(2).at(1).isNull());
        // Sums of integers stay integers.
        QCOMPARE(db.selecttop(QStringLiteral("select sum(n) from kinds")), QVariant(qint64(12)));
        // Counts both rows, the one whose values are null included, because count(*) does not look
        // at columns.
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from kinds")), QVariant(qint64(2)));
        // No row and a null value.
        QCOMPARE(db.selecttop2(QStringLiteral("select n from kinds where id = ?"), {qint64(99)}), QVariant(QString()));
        QVERIFY(db.selecttopChecked(QStringLiteral("select n from kinds where id = ?"), {qint64(2)}).value.isNull());
        // Columns and their kinds.
        bool read = false;
        // columnInfo() is asked inside a unit, and the finding leaves through the captured flag.
        // The work returns false because there is nothing to keep; a rollback the work asks for
        // itself still counts as Ok.
        QCOMPARE(db.unit([&](store::Unit &unit) {
            const auto info = unit.columnInfo(QStringLiteral("KINDS"));
            QStringList seen;
            for (const store::ColumnInfo &c : info.value)
                seen << QStringLiteral("%1:%2").arg(c.name.toLower()).arg(int(c.affinity));
            // The numbers are the kinds as integers: 0 for the text column, 1 for whole and real
            // numbers alike, and 2 for bytes.
            read = seen == QStringList{QStringLiteral("id:1"), QStringLiteral("name:0"), QStringLiteral("n:1"),
                                       QStringLiteral("r:1"), QStringLiteral("b:2")};
            if (!read)
                qWarning() << seen;
            return false;
        }),
                 Status::Ok);
        QVERIFY(read);
        QVERIFY(db.tableExists(QStringLiteral("kinds")));
        QCOMPARE(db.columnNames(QStringLiteral("Kinds")).size(), 5);
        QVERIFY(!db.tableExistsChecked(QStringLiteral("nothere")).value);
        // Asking for the columns of a table that does not exist is an answer, not a failure, so
        // the status stays ok.
        QVERIFY(db.columnNamesChecked(QStringLiteral("nothere")).ok());
    }

    // A column made with capital letters is named so in results and listings, also where no
    // statement names it (select *) and when another desk has added it since this one looked.
    void namesKeepTheirSpelling_data()
    {
        engines();
    }
    void namesKeepTheirSpelling()
    {
        ON_EACH_ENGINE(db);
        // The translated definition holds lower-case names on the server, so the capitals of ISBN
        // and 题名Web have to be remembered apart from the table's own columns.
        QCOMPARE(db.creatTable(QStringLiteral("create table [Books] ([id] integer primary key, [ISBN] text, "
                                              "[题名Web] text, [plain] text)")),
                 -1);
        QCOMPARE(db.insert(QStringLiteral("insert into books (isbn, 题名web, plain) values (?, ?, ?)"),
                           {QStringLiteral("978"), QStringLiteral("书"), QStringLiteral("p")}),
                 1);
        const QVariantList spelled{QStringLiteral("id"), QStringLiteral("ISBN"), QStringLiteral("题名Web"),
                                   QStringLiteral("plain")};
        QCOMPARE(db.select(QStringLiteral("select * from books")).first(), spelled);
        QCOMPARE(db.columnNames(QStringLiteral("books")), (QStringList{"id", "ISBN", "题名Web", "plain"}));
        // Where the statement writes a name itself, its spelling wins over the table's: the alias
        // Code keeps its capital, and the stored ISBN does not appear.
        QCOMPARE(db.select(QStringLiteral("select isbn as Code, plain from books")).first(),
                 (QVariantList{QStringLiteral("Code"), QStringLiteral("plain")}));
        // Another desk (another connection) adds a column and renames one.
        std::thread desk([db] {
            db.creatTable(QStringLiteral("alter table books add column [Pages] integer"));
            db.creatTable(QStringLiteral("alter table books rename column [ISBN] to [isbn13]"));
        });
        // Joined before the next read, so both changes are complete and whatever this thread's
        // connection remembered of the table is out of date.
        desk.join();
        QCOMPARE(db.select(QStringLiteral("select * from books")).first(),
                 (QVariantList{QStringLiteral("id"), QStringLiteral("isbn13"), QStringLiteral("题名Web"),
                               QStringLiteral("plain"), QStringLiteral("Pages")}));
        // The streaming call hands its names to a callback of its own, so it is checked beside
        // select(). The renamed column keeps its place and the new one comes last.
        QStringList streamed;
        QVERIFY(db.selectEach(
            QStringLiteral("select * from books"), {}, [&](const QStringList &names) { streamed = names; },
            [](const DBHelper::RawValue *, int) {}));
        QCOMPARE(streamed, (QStringList{"id", "isbn13", "题名Web", "plain", "Pages"}));
    }

    // A text column keeps a number bound to it as text, and LIKE finds ASCII in either case.
    void textComparisons_data()
    {
        engines();
    }
    void textComparisons()
    {
        ON_EACH_ENGINE(db);
        // The first row binds the integer 7 to a text column, the second has both wildcard
        // characters in its name, and the third has no code at all.
        QCOMPARE(db.insertmany(QStringLiteral("insert into departs (单位名称, 单位代码) values (?, ?)"),
                               {{QStringLiteral("Office 办公室"), qint64(7)},
                                {QStringLiteral("50%_off"), QStringLiteral("8")},
                                {QStringLiteral("档案室"), QVariant()}}),
                 3);
        // Small letters in the pattern have to find "Office 办公室", and the code comes back as the
        // string "7".
        QCOMPARE(db.selecttop2(QStringLiteral("select 单位代码 from departs where 单位名称 like ?"),
                               {QStringLiteral("office%")}),
                 QVariant(QStringLiteral("7")));
        // The other direction: an integer in a comparison has to match the stored text "7".
        QCOMPARE(db.countChecked(QStringLiteral("select * from departs where 单位代码 = ?"), {qint64(7)}).value, 1);
        // With the escapes the pattern looks for the two characters %_ and finds "50%_off" alone.
        // Without them it would match any name of at least one character, which is all three rows.
        QCOMPARE(db.countChecked(QStringLiteral("select * from departs where 单位名称 like ? escape '\\'"),
                                 {QStringLiteral("%\\%\\_%")})
                     .value,
                 1);
        // The null was stored as null. Had it become an empty text, this count would be 0.
        QCOMPARE(db.countChecked(QStringLiteral("select * from departs where 单位代码 is null")).value, 1);
    }

    void failuresAreNeverAnswers_data()
    {
        engines();
    }
    void failuresAreNeverAnswers()
    {
        ON_EACH_ENGINE(db);
        // An empty table still answers with its heading row, so an empty list from select() can
        // stand for a failure without being mistaken for "no rows".
        QCOMPARE(db.selectChecked(QStringLiteral("select * from departs")).value.size(), 1); // names alone
        // A missing table, two statements in one text and a syntax error must all behave alike.
        // The checked calls say Error, while the plain ones fold the failure into an empty list or
        // an empty string, so a caller who needs to know has to use the checked form.
        for (const QString &bad : {QStringLiteral("select * from nosuchtable"), QStringLiteral("select 1; select 2"),
                                   QStringLiteral("select bad syntax from")}) {
            QCOMPARE(db.selectChecked(bad).status, Status::Error);
            QVERIFY(db.select(bad).isEmpty());
            QCOMPARE(db.countChecked(bad).status, Status::Error);
            QCOMPARE(db.selecttop(bad), QVariant(QString()));
        }
        // A batch with one failing row keeps none of its rows.
        QCOMPARE(db.creatTable(QStringLiteral("create table t (k text unique)")), -1);
        // The third row repeats the first and breaks the unique column after two rows have gone
        // in, so the answer 0 and the empty table mean that those two were undone as well.
        const store::Batch batch{{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("a")}};
        QCOMPARE(db.insertmany(QStringLiteral("insert into t (k) values (?)"), batch), 0);
        QCOMPARE(db.selecttop(QStringLiteral("select count(*) from t")).toLongLong(), 0);
        // The same batch without its repeated row. It would fail if "a" or "b" had been left
        // behind by the first attempt.
        QCOMPARE(db.insertmany(QStringLiteral("insert into t (k) values (?)"), batch.mid(0, 2)), 2);
        // Values follow the marks in the statement, the new key first and the old one second:
        // {"c", "a"} turns a into c.
        QCOMPARE(
            db.updatemany(QStringLiteral("update t set k = ? where k = ?"),
                          {{QStringLiteral("c"), QStringLiteral("a")}, {QStringLiteral("d"), QStringLiteral("b")}}),
            2);
        QCOMPARE(db.select(QStringLiteral("select k from t order by k")),
                 (store::Rows{{QStringLiteral("k")}, {QStringLiteral("c")}, {QStringLiteral("d")}}));
        // A wrong number of values is refused, not half bound.
        QCOMPARE(db.insert(QStringLiteral("insert into t (k) values (?)"), {}), 0);
    }

    void unitCommitsOrKeepsNothing_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::addColumn<bool>("failLate");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("kept");
        // Three rows per engine. The committed case keeps three rows, one from exec() and two from
        // execMany(). Work that returns false keeps none but is still Ok, because giving up is the
        // work's own choice. A failed statement gives Error although commit is true.
        for (const char *engine : {"file", "server"}) {
            QTest::addRow("%s: committed", engine) << true << false << int(Status::Ok) << qint64(3);
            QTest::addRow("%s: work rolls back", engine) << false << false << int(Status::Ok) << qint64(0);
            QTest::addRow("%s: late failure", engine) << true << true << int(Status::Error) << qint64(0);
        }
    }
    void unitCommitsOrKeepsNothing()
    {
        QFETCH(bool, commit);
        QFETCH(bool, failLate);
        QFETCH(int, status);
        QFETCH(qint64, kept);
        ON_EACH_ENGINE(db);
        const Status result = db.unit([&](store::Unit &unit) {
            unit.exec(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("甲")});
            unit.execMany(QStringLiteral("insert into departs (单位名称) values (?)"),
                          {{QStringLiteral("乙")}, {QStringLiteral("丙")}});
            // The unit sees its own writes before it commits.
            if (unit.count(QStringLiteral("select * from departs")).value != 3)
                return false;
            // In the late failure rows the work still returns true after its failed statement. The
            // unit itself has to turn that into Error and drop the three rows written before.
            if (failLate) {
                unit.exec(QStringLiteral("insert into nosuchtable values (1)"));
                if (unit.select(QStringLiteral("select * from departs")).ok())
                    return true; // after the first failure the unit refuses everything
            }
            return commit;
        });
        QCOMPARE(int(result), status);
        // selectisexit() gives the number of rows, read here after the unit has ended and so
        // showing what was really kept.
        QCOMPARE(db.selectisexit(QStringLiteral("select * from departs")), kept);
    }

    // One writer at a time: a unit that has begun keeps every other writer out until it ends,
    // and one kept out past the busy timeout says busy and changes nothing.
    void oneWriterAtATime_data()
    {
        engines();
    }
    void oneWriterAtATime()
    {
        ON_EACH_ENGINE(db);
        // Two signals between the threads: inside says that the holder's unit has begun and
        // written, release lets it end. Without the first, the test thread could reach its own
        // unit before the holder had the writer's turn.
        QSemaphore inside;
        QSemaphore release;
        auto holder = QtConcurrent::run([&] {
            return db.unit([&](store::Unit &unit) {
                unit.exec(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("先")});
                inside.release();
                release.acquire();
                return true;
            });
        });
        // Waits at most ten seconds, so a holder that never gets in fails the test instead of
        // hanging it.
        QVERIFY(inside.tryAcquire(1, 10000));
        // Shortened after the holder is in, so that the attempts below give up after 200 ms.
        DBHelper::setBusyTimeout(200);
        // Shows that a unit kept out never calls its work: Busy is found before the work starts,
        // so there are no side effects to undo.
        bool ran = false;
        QCOMPARE(db.unit([&](store::Unit &) { return ran = true; }), Status::Busy);
        QVERIFY(!ran);
        // A plain insert outside a unit waits for the same turn. It has no status to give back and
        // answers 0 rows.
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("后")}), 0);
        // Reads go on meanwhile, and see nothing uncommitted.
        QCOMPARE(db.countChecked(QStringLiteral("select * from departs")).value, 0);
        // A writer that waits within the timeout gets in once the first has ended.
        DBHelper::setBusyTimeout(10000);
        auto waiter = QtConcurrent::run([&] {
            return db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("后")});
        });
        // Gives the second writer time to arrive and wait while the first still holds its turn;
        // 100 ms is far below the ten seconds it may wait. The order of the ids at the end shows
        // who went first.
        QTest::qWait(100);
        release.release();
        // result() blocks until the task has ended, so both writes are finished before the table
        // is read.
        QCOMPARE(holder.result(), Status::Ok);
        QCOMPARE(waiter.result(), 1);
        QCOMPARE(db.select(QStringLiteral("select 单位名称 from departs order by id")),
                 (store::Rows{{QStringLiteral("单位名称")}, {QStringLiteral("先")}, {QStringLiteral("后")}}));
    }

    void rowsStreamInOrder_data()
    {
        engines();
    }
    void rowsStreamInOrder()
    {
        ON_EACH_ENGINE(db);
        store::Batch rows;
        // Names count from 0 while the engine's ids count from 1, so id 1 belongs to 单位0 and id
        // 3000 to 单位2999.
        for (int i = 0; i < 3000; ++i)
            rows.append({QStringLiteral("单位%1").arg(i), qint64(i)});
        QCOMPARE(db.insertmany(QStringLiteral("insert into departs (单位名称, 单位代码) values (?, ?)"), rows), 3000);
        QStringList names;
        qint64 seen = 0;
        bool ordered = true;
        // The row callback notes its findings in ordered and seen. QCOMPARE inside it would return
        // from the callback and not from the test, so the checks follow once the stream has ended.
        QVERIFY(db.selectEach(
            QStringLiteral("select id, 单位名称 from departs order by id"), {},
            [&](const QStringList &heading) { names = heading; },
            [&](const DBHelper::RawValue *values, int count) {
                // ordered cannot become true again after one wrong row. Text arrives as UTF-8
                // bytes with a length, and the length is passed on because the view need not end
                // in a zero. In the first round seen is 0, so id 1 and 单位0 are expected.
                ordered = ordered && count == 2 && values[0].type == DBHelper::RawValue::Integer &&
                          values[0].integer == seen + 1 &&
                          QString::fromUtf8(values[1].data, values[1].size) == QStringLiteral("单位%1").arg(seen);
                ++seen;
            }));
        QCOMPARE(names, (QStringList{QStringLiteral("id"), QStringLiteral("单位名称")}));
        QCOMPARE(seen, 3000);
        QVERIFY(ordered);
    }

    // The fixed tables are made once; a second start finds them made and changes nothing.
    void fixedTablesMadeOnce_data()
    {
        engines();
    }
    void fixedTablesMadeOnce()
    {
        ON_EACH_ENGINE(db);
        // A new database already holds one settings row, with 7 in this column.
        QCOMPARE(db.selecttop(QStringLiteral("select 限借天数 from xinxi")), QVariant(qint64(7)));
        for (const QString &table : store::Schema::fixedTables())
            QVERIFY2(db.tableExists(table), qPrintable(table));
        // On a database that is already made createDatabase() answers false, so a caller cannot
        // read that as "newly made". The single row in xinxi afterwards shows that the starting
        // row was not put in twice.
        QVERIFY(!store::Schema::createDatabase(db.dbfile));
        QCOMPARE(db.selectisexit(QStringLiteral("select * from xinxi")), 1);
    }

    // Statements from outside do what their scope allows and nothing else, on the server as the
    // web role with only those rights.
    void guardedStatements_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        // Scopes travel through the data table as integers, since the enum is not declared to Qt's
        // type system here, and are turned back in the test.
        const int read = int(store::StatementScope::Read);
        const int insert = int(store::StatementScope::InsertLoan);
        const int update = int(store::StatementScope::UpdateCounter);
        // Refusals come from the kind of statement, the table and the column. "select *" on users
        // is refused because it would include the password columns. The same update of 状态 is
        // refused under InsertLoan and allowed under UpdateCounter, so the scope has to decide it,
        // not the role's rights, which are the same for both.
        const struct {
            const char *tag;
            int scope;
            const char *sql;
            bool allowed;
        } cases[] = {
            {"read names", read, "select 用户名, 姓名 from users", true},
            {"read a password", read, "select 密码 from users", false},
            {"read every column", read, "select * from users", false},
            {"read the first password", read, "select 初始密码 from users where id = 1", false},
            {"write in a read", read, "insert into jieyue (姓名) values ('x')", false},
            {"delete in a read", read, "delete from jieyue", false},
            {"loan", insert, "insert into jieyue (姓名, 状态) values ('读者', '借出')", true},
            {"alarm", insert, "insert into AlarmInfo (ip) values ('10.0.0.9')", true},
            {"new user", insert, "insert into users (用户名) values ('mallory')", false},
            {"update in an insert", insert, "update jieyue set 状态 = '归还'", false},
            {"counter", update, "update users set 查阅次数 = 查阅次数 + 1", true},
            {"return", update, "update jieyue set 状态 = '归还'", true},
            {"password", update, "update users set 密码 = 'x'", false},
            {"rights", update, "update users set 权限 = 1", false},
            {"table drop", update, "drop table jieyue", false},
        };
        // Fifteen cases on two engines make thirty rows. The engine's name comes first in the tag
        // because open() reads it there.
        for (const char *engine : {"file", "server"})
            for (const auto &c : cases)
                QTest::addRow("%s: %s", engine, c.tag) << c.scope << QString::fromUtf8(c.sql) << c.allowed;
    }
    void guardedStatements()
    {
        QFETCH(int, scope);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        ON_EACH_ENGINE(db);
        QString why;
        // Has to come before the first guarded statement, which runs on the server as the web
        // role. It must answer Ok for a file as well, so that callers need not ask which engine
        // they have.
        QCOMPARE(store::grantWebRights(db.dbfile, &why), Status::Ok);
        // Gives the refused updates something to change: had one gone through, this user's
        // password, rights or counter would differ from the copy taken next.
        QCOMPARE(db.insert(QStringLiteral("insert into users (用户名, 密码, 查阅次数) values (?, ?, ?)"),
                           {QStringLiteral("reader"), QStringLiteral("digest"), qint64(0)}),
                 1);
        const auto before = db.select(QStringLiteral("select * from users"));
        const store::GuardedStatement guarded(db.dbfile);
        const auto s = store::StatementScope(scope);
        // Reads and writes have separate entries, and the scope is passed to the write alone. Both
        // end in a status, which is all that is compared.
        const Status status =
            s == store::StatementScope::Read ? guarded.select(sql, {}).status : guarded.write(s, sql, {}).status;
        QCOMPARE(status == Status::Ok, allowed);
        // Beyond the status, a refused statement must have left nothing: users is as before,
        // jieyue has no row from the refused insert, and it still exists after the refused drop.
        if (!allowed) {
            QCOMPARE(db.select(QStringLiteral("select * from users")), before);
            QCOMPARE(db.selectisexit(QStringLiteral("select * from jieyue")), 0);
            QVERIFY(db.tableExists(QStringLiteral("jieyue")));
        }
    }

    // A read from outside that the caller stops early (an answer at its cap) ends there: the rest
    // of a result of a hundred million rows is never made.
    void guardedReadStopsWhereTheCallerStops_data()
    {
        engines();
    }
    void guardedReadStopsWhereTheCallerStops()
    {
        ON_EACH_ENGINE(db);
        QCOMPARE(store::grantWebRights(db.dbfile), Status::Ok);
        const store::GuardedStatement guarded(db.dbfile);
        // The rows are computed one from the other, so the statement needs no table. Fetching the
        // whole result before handing it on would take very long and show at once.
        const QString endless = QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000000) select i from n");
        for (int round = 0; round < 2; ++round) { // the connection serves the next read as well
            int seen = 0;
            // Unlike the row callback of DBHelper::selectEach(), this one returns whether to go
            // on. The tenth row makes ++seen < 10 false, so seen ends at exactly 10, and stopping
            // early counts as Ok.
            const Status status = guarded.selectEach(
                endless, {}, [](const QStringList &) {},
                [&seen](const DBHelper::RawValue *, int) { return ++seen < 10; });
            QCOMPARE(status, Status::Ok);
            QCOMPARE(seen, 10);
            // An ordinary read straight after the stopped one: whatever was left of the long
            // result must not stand in its way.
            QCOMPARE(guarded.select(QStringLiteral("select 用户名 from users"), {}).status, Status::Ok);
        }
    }

    // A statement from outside cannot run past its budget, nor lift the budget for the next one.
    void guardedStatementsKeepTheirBudget()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok() && store::Schema::createDatabase(m_server->url()));
        QCOMPARE(store::grantWebRights(m_server->url()), Status::Ok);
        // The tables' own user is never made the web role.
        QVERIFY(store::AppConfig::store(QStringLiteral("database/web_user"), qEnvironmentVariable("PGUSER")));
        // Web user and table owner are now the same name, so the grant has to be refused, with a
        // reason to show. Going on would have applied the web role's narrow rights to the owner.
        QString why;
        QCOMPARE(store::grantWebRights(m_server->url(), &why), Status::Error);
        QVERIFY2(why.contains(QStringLiteral("不能是")), qPrintable(why));
        // The usual role is set again before any guarded statement runs, since those connect as
        // the configured web user.
        QVERIFY(store::AppConfig::store(QStringLiteral("database/web_user"), QStringLiteral("tessera_web")));
        // The refused grant has taken nothing from the owner, who still reads the settings row.
        QCOMPARE(store::DBHelper(m_server->url()).selectisexit(QStringLiteral("select * from xinxi")), 1);
        // Set before the first guarded connection is opened, so the short budget applies from its
        // first statement.
        store::GuardedStatement::setTimeBudget(300);
        const store::GuardedStatement guarded(m_server->url());
        // With false as its last argument the setting would last for the whole session, and 0
        // switches the server's timeout off. Passing it would free every later statement on this
        // connection from the budget.
        QCOMPARE(guarded.select(QStringLiteral("select set_config('statement_timeout', '0', false)"), {}).status,
                 Status::Error);
        // The sleep asks for five seconds and the budget allows 300 ms. The limit of three seconds
        // lies between them: wide enough for a slow machine, yet too short for the sleep to have
        // run to its end.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!guarded.select(QStringLiteral("select pg_sleep(5)"), {}).ok());
        QVERIFY(clock.elapsed() < 3000);
        // cleanup() resets the busy timeout but not this budget, so the usual ten seconds are
        // restored here for the tests that follow.
        store::GuardedStatement::setTimeBudget(10000);
    }

    // A connection the web role keeps between requests starts the next one with nothing of the
    // last: no lock and no setting of its session.
    void keptWebConnectionStartsAfresh()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok() && store::Schema::createDatabase(m_server->url()));
        QCOMPARE(store::grantWebRights(m_server->url()), Status::Ok);
        // A separate connection to the same database, so the web role's lock is seen from outside
        // its session.
        const testing::ServerClient admin(m_server->name());
        QVERIFY(admin.ok());
        // openGuardedServerSession() is called directly here, without GuardedStatement in between,
        // so the url has to name the web role itself. The pattern swaps everything before the @
        // and leaves host and database alone.
        const QString web = QString(m_server->url())
                                .replace(QRegularExpression(QStringLiteral("^postgresql://[^@]*@")),
                                         QStringLiteral("postgresql://tessera_web@"));
        // Only this test's lock: other tests on the same server may hold advisory locks of their own.
        const QByteArray held =
            "select count(*) from pg_locks where locktype = 'advisory' and classid = 0 and objid = 42 and objsubid = 1";
        Status status = Status::Error;
        store::Rows rows;
        {
            // The block ends this session object while the connection behind it is kept. That is
            // what the test needs: a connection with leftovers, waiting for its next user.
            const auto session =
                store::engine::openGuardedServerSession(web, store::engine::GuardedUse::Read, 10000, status);
            QVERIFY(session);
            QCOMPARE(session->query(QStringLiteral("select pg_advisory_lock(42), set_config('application_name', "
                                                   "'left over', false)"),
                                    {}, -1, rows),
                     Status::Ok);
            // Committing makes the application name last beyond the transaction. The advisory lock
            // belongs to the session, so the commit does not release it either.
            QCOMPARE(session->commit(), Status::Ok);
        }
        QCOMPARE(admin.run(held), QStringLiteral("1")); // kept, with its lock
        // The next session asks for the other use, Write, so the clearing must not depend on the
        // use staying the same.
        const auto session =
            store::engine::openGuardedServerSession(web, store::engine::GuardedUse::Write, 10000, status);
        QVERIFY(session);
        QCOMPARE(admin.run(held), QStringLiteral("0"));
        QCOMPARE(session->query(QStringLiteral("select current_setting('application_name')"), {}, -1, rows),
                 Status::Ok);
        // Two rows are the heading and the value; the value may be anything but what the last
        // session set.
        QVERIFY(rows.size() == 2 && rows.at(1).value(0).toString() != QStringLiteral("left over"));
    }

    // On a database made before the writers' lock was a row, the first writer makes it: the web
    // role takes it through its function, for its own writes only, and has no rights on its table.
    void writersLockMadeOnAnOlderDatabase()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok() && store::Schema::createDatabase(m_server->url()));
        QCOMPARE(store::grantWebRights(m_server->url()), Status::Ok);
        const testing::ServerClient admin(m_server->name());
        QVERIFY(admin.ok());
        // Takes the lock's table and function away to get the older state back. An empty answer
        // means that both drops went through.
        QCOMPARE(admin.run("drop function tessera_writers_turn(); drop table tessera_locks"), QString());
        const DBHelper db(m_server->url());
        // An ordinary insert by a desk, not a special upgrade call, has to bring the lock back,
        // and the insert itself must succeed as well.
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("新")}), 1);
        QCOMPARE(admin.run("select count(*) from tessera_locks"), QStringLiteral("1"));
        // Given several rights in one text, has_table_privilege() is true if the role has any one
        // of them, so "f" means that it has none of those listed.
        QCOMPARE(admin.run("select has_table_privilege('tessera_web', 'tessera_locks', 'select, update, insert, "
                           "delete, truncate')"),
                 QStringLiteral("f"));
        const store::GuardedStatement guarded(m_server->url());
        // The web role could not have written without its function, so this shows that the first
        // writer made the function again along with the table, and that the role may call it.
        QCOMPARE(
            guarded
                .write(store::StatementScope::InsertLoan, QStringLiteral("insert into jieyue (状态) values ('1')"), {})
                .status,
            Status::Ok);
        // The web role's write waits for a desk's unit as another desk's would.
        DBHelper::setBusyTimeout(200);
        // The same two signals as in oneWriterAtATime(). This unit writes nothing: beginning it is
        // enough to hold the writer's turn.
        QSemaphore inside;
        QSemaphore release;
        auto holder = QtConcurrent::run([&] {
            return db.unit([&](store::Unit &) {
                inside.release();
                release.acquire();
                return true;
            });
        });
        QVERIFY(inside.tryAcquire(1, 10000));
        // The answer is Busy and not Error, so the web side can tell "try again" from a statement
        // that was refused.
        QCOMPARE(
            guarded
                .write(store::StatementScope::InsertLoan, QStringLiteral("insert into jieyue (状态) values ('1')"), {})
                .status,
            Status::Busy);
        release.release();
        QCOMPARE(holder.result(), Status::Ok);
        // One row, from the web write before the unit; the one kept out left nothing.
        QCOMPARE(db.selectisexit(QStringLiteral("select * from jieyue")), 1);
    }

    // A connection kept from before a server restart is replaced without a failure: the work had
    // not begun.
    void lostConnectionIsReplaced()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok() && store::Schema::createDatabase(m_server->url()));
        const DBHelper db(m_server->url());
        // Connects without naming the test's database. Its own connection would otherwise be
        // counted by the second query, which then could never reach 0.
        const testing::ServerClient admin;
        const QByteArray others = "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = '" +
                                  m_server->name().toUtf8() + "' and pid <> pg_backend_pid()";
        const QByteArray left =
            "select count(*) from pg_stat_activity where datname = '" + m_server->name().toUtf8() + "'";
        // One round per way of working: a single read finds the dead connection first, then a
        // whole unit does.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(db.selectChecked(QStringLiteral("select * from departs")).ok()); // a connection is kept
            QCOMPARE(admin.run(others), QStringLiteral("1"));
            // pg_terminate_backend() sends a signal and does not wait, so the count is asked again
            // until the connection is really gone. Going on at once could still find it alive and
            // prove nothing.
            QTRY_COMPARE(admin.run(left), QStringLiteral("0"));
            if (round == 0) {
                QCOMPARE(db.selectChecked(QStringLiteral("select * from departs")).status, Status::Ok);
            } else {
                QCOMPARE(db.unit([](store::Unit &unit) {
                    return unit.exec(QStringLiteral("insert into departs (单位名称) values ('新')")).ok();
                }),
                         Status::Ok);
                // One row: replacing the connection did not run the unit's insert twice.
                QCOMPARE(db.selectisexit(QStringLiteral("select * from departs")), 1);
            }
        }
    }

    // The lock of the serving process outlives a lost connection (the server restarted): it is
    // taken again at the next ask, unless another process took it meanwhile, which the first one
    // then learns.
    void serviceLockOutlivesALostConnection()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok());
        const testing::ServerClient admin(m_server->name());
        QVERIFY(admin.ok());
        // Ends the connection that holds the service lock, as a restart of the server does.
        const auto cutHolder = [&] {
            // The second argument makes the server wait up to five seconds for the connection to
            // end, so the lock is free when this returns. pg_locks shows a 64-bit advisory key as
            // two halves, which are joined again to compare with the key, and the database is
            // checked because advisory locks are kept per database.
            return admin.run(
                "select count(pg_terminate_backend(pid, 5000)) from pg_locks where locktype = 'advisory' and "
                "database = (select oid from pg_database where datname = current_database()) and "
                "(classid::bigint << 32 | objid::bigint) = 7308604897068083202");
        };
        QString why;
        auto serving = store::ServiceLock::take(m_server->url(), &why);
        QVERIFY2(serving, qPrintable(why));
        QCOMPARE(serving->keep(), store::ServiceLock::Kept::Held);
        // A second take is refused even within the same process: what counts is the connection
        // that holds the lock.
        QVERIFY(!store::ServiceLock::take(m_server->url()));

        // The first cut, with nobody else asking: keep() notices the lost connection, takes the
        // lock again and says Held. The refused take after it shows that the lock is really held
        // and not merely reported so.
        QCOMPARE(cutHolder(), QStringLiteral("1"));
        QCOMPARE(serving->keep(), store::ServiceLock::Kept::Held);
        QVERIFY(!store::ServiceLock::take(m_server->url(), &why));

        // The second cut, and now the order matters: the other holder has to take the lock before
        // the first one asks, or keep() would simply win it back as above.
        QCOMPARE(cutHolder(), QStringLiteral("1"));
        auto second = store::ServiceLock::take(m_server->url(), &why);
        QVERIFY2(second, qPrintable(why));
        QCOMPARE(serving->keep(&why), store::ServiceLock::Kept::TakenByAnother);
        QVERIFY(why.contains(QStringLiteral("本机的Web服务停止")));
        // The first one's question must not have cost the new holder its lock.
        QCOMPARE(second->keep(), store::ServiceLock::Kept::Held);
    }

    // Copies of a server database are the server's own archives, named and kept as the file's
    // copies are; a restore of the file refuses to touch a server database.
    void serverBackups()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok() && store::Schema::createDatabase(m_server->url()));
        const DBHelper db(m_server->url());
        QCOMPARE(db.insert(QStringLiteral("insert into departs (单位名称) values (?)"), {QStringLiteral("留存")}), 1);
        // The copy is made by take(), and result() then tells its path or the reason for a
        // failure.
        store::BackupOnce before(db.dbfile);
        QVERIFY2(before.take(), qPrintable(store::backupFailedMessage(before.result())));
        const QString archive = before.result().path;
        QVERIFY(QFileInfo(archive).fileName().startsWith(m_server->name() + QLatin1Char('-')));
        QVERIFY(archive.endsWith(QLatin1String(".dump")));
        // The archive holds the office's whole database, so the read bits for group and others
        // must both be off.
        QCOMPARE(QFileInfo(archive).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // pg_restore reads it back, with the row in it.
        QProcess list;
        // Needs pg_restore on the path. With --file=- it prints the table's rows as SQL instead of
        // loading them into a database, so the archive is checked without touching anything.
        list.start(QStringLiteral("pg_restore"), {QStringLiteral("--data-only"), QStringLiteral("--table=departs"),
                                                  QStringLiteral("--file=-"), archive});
        QVERIFY(list.waitForFinished(60000));
        QCOMPARE(list.exitCode(), 0);
        QVERIFY(QString::fromUtf8(list.readAllStandardOutput()).contains(QStringLiteral("留存")));
        const store::BackupResult daily = store::dailyBackupIfDue(db.dbfile);
        QVERIFY(daily.ok() && daily.path.contains(m_server->name() + QStringLiteral("-daily-")));
        QVERIFY(store::dailyBackupIfDue(db.dbfile).path.isEmpty()); // one a day
        // The archive is a good one, so the refusal comes from the target being a server database.
        // The message names the tool to use instead.
        const store::RestoreResult restored = store::restoreDatabase(db.dbfile, archive);
        QVERIFY(!restored.ok);
        QVERIFY(restored.message.contains(QStringLiteral("pg_restore")));
        // A server that cannot be dumped refuses the change the copy was for.
        const DBHelper gone(QStringLiteral("postgresql://nobody@127.0.0.1:1/office"));
        // take() must answer false, because its callers go ahead with their change on true. The
        // message has to begin by saying that nothing was changed.
        store::BackupOnce failing(gone.dbfile);
        QVERIFY(!failing.take());
        QVERIFY(store::backupFailedMessage(failing.result())
                    .startsWith(QStringLiteral("无法备份数据库，没有做任何修改。")));
        // A table another program holds (a change of the field definitions) is waited for no
        // longer than the busy timeout, and the database is busy.
        DBHelper::setBusyTimeout(300);
        // The dump needs a shared lock on each table, which an access exclusive lock keeps out
        // until its transaction ends. The open transaction belongs to this client, so the lock
        // lasts until the rollback below.
        const testing::ServerClient holder(m_server->name());
        QVERIFY(holder.run("begin; lock table departs in access exclusive mode") != QLatin1String("error"));
        QElapsedTimer waited;
        waited.start();
        const store::BackupResult busy = store::backupDatabase(db.dbfile);
        // The bound is far above the 300 ms because starting the dump takes time of its own; it
        // catches a dump that waits without end.
        QVERIFY2(waited.elapsed() < 60000, qPrintable(QString::number(waited.elapsed())));
        holder.run("rollback");
        QCOMPARE(busy.status, Status::Busy);
        QVERIFY(store::backupFailedMessage(busy).contains(store::busyMessage()));
    }

    // The start-up check of a server database: what it finds, in its own words, changing nothing.
    void startUpCheckOfTheServer()
    {
        TESSERA_REQUIRE_SERVER();
        m_server = std::make_unique<testing::ServerDatabase>();
        QVERIFY(m_server->ok());
        const QString url = m_server->url();
        // The server already has the database but none of the store's tables, and that counts as
        // Missing, not as MissingTables.
        QCOMPARE(store::checkDatabase(url).kind, store::DatabaseState::Missing);
        QVERIFY(store::Schema::createDatabase(url));
        QCOMPARE(store::checkDatabase(url).kind, store::DatabaseState::Ready);
        // Takes away a single table so that the check has to name exactly this one.
        QVERIFY(DBHelper(url).creatTable(QStringLiteral("drop table zhiwens")) == -1);
        const store::DatabaseState missing = store::checkDatabase(url);
        QCOMPARE(missing.kind, store::DatabaseState::MissingTables);
        QCOMPARE(missing.missingTables, QStringList{QStringLiteral("zhiwens")});
        QVERIFY(missing.message(url).contains(m_server->name()));
        QVERIFY(!DBHelper(url).tableExists(QStringLiteral("zhiwens"))); // nothing made
        // A server without a free connection for the desk is no database another program holds.
        QByteArray password = qgetenv("PGPASSWORD");
        // A quote in the password is doubled so that it stays inside the SQL string it is put into
        // below.
        password.replace('\'', "''");
        // A connection limit of 0 has the server turn this role away at once, without the test
        // using up real connections. Roles belong to the whole server and outlast the test's
        // database, so the exception block lets a role left by an earlier run pass.
        testing::ServerClient().run("do $$ begin create role tessera_no_slot login connection limit 0 password '" +
                                    password + "'; exception when others then null; end $$");
        const QString full = QStringLiteral("postgresql://tessera_no_slot@%1:%2/%3")
                                 .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"), m_server->name());
        const store::DatabaseState noSlot = store::checkDatabase(full);
        QCOMPARE(noSlot.kind, store::DatabaseState::Unavailable);
        QVERIFY2(noSlot.message(full).contains(QStringLiteral("连接数已达上限")), qPrintable(noSlot.message(full)));
        // Listening for a moment gets a free port from the system; once closed, nothing answers
        // there and the connection is refused quickly.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nowhere = QStringLiteral("postgresql://desk@127.0.0.1:%1/office").arg(closed.serverPort());
        closed.close();
        const store::DatabaseState unreachable = store::checkDatabase(nowhere);
        QCOMPARE(unreachable.kind, store::DatabaseState::Unavailable);
        QVERIFY(unreachable.message(nowhere).contains(QStringLiteral("无法连接数据库服务器")));
        // A url that carries a password is turned down, and the message points at the setting to
        // correct, not at an unreachable server.
        const store::DatabaseState bad = store::checkDatabase(QStringLiteral("postgresql://desk:secret@db/office"));
        QCOMPARE(bad.kind, store::DatabaseState::Unavailable);
        QVERIFY(
            bad.message(QStringLiteral("postgresql://desk:secret@db/office")).contains(QStringLiteral("database/url")));
    }

    // A server that does not answer is told apart from a failed statement.
    void unreachableServerIsOffline()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const DBHelper db(QStringLiteral("postgresql://nobody@127.0.0.1:%1/office").arg(port));
        const auto read = db.selectChecked(QStringLiteral("select * from departs"));
        // Offline and not Error, so a caller can blame the connection and not the statement, as
        // the message then does.
        QCOMPARE(read.status, Status::Offline);
        QVERIFY(store::failureMessage(read.status).contains(QStringLiteral("无法连接数据库服务器")));
        // A unit says the same although its work would have returned true: without a server there
        // is nothing to commit.
        QCOMPARE(db.unit([](store::Unit &) { return true; }), Status::Offline);
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Declared after m_work, so that if both are still set when the test object ends, the server
    // database goes first, in the same order as in cleanup().
    std::unique_ptr<testing::ServerDatabase> m_server;
};

QTEST_GUILESS_MAIN(TestStoreContract)
#include "tst_storecontract.moc"
