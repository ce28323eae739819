// The data interface of the companion client over real HTTP on 127.0.0.1, with the statement
// routes' authorizer.

#include "WebFixture.h"

#include "records/Password.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/GuardedStatement.h"
#include "store/RuntimePaths.h"
#include "store/ServiceLock.h"

#include <msgpack.hpp>

#include <QFile>
#include <QtTest>

using nlohmann::json;
using testing::Browser;
using testing::kPassword;

using Form = std::map<std::string, std::string>;
// QtTest keeps the values of a test table as metatypes, so addColumn and QFETCH compile for these
// two types only once they are declared here.
Q_DECLARE_METATYPE(Form)
Q_DECLARE_METATYPE(json)

namespace {

// Parses without exceptions: a body that is no JSON becomes a discarded value and a request
// without a response becomes null. Neither equals the object or array a test expects, so the
// comparison fails in the ordinary way instead of ending the run with a throw.
json parsed(const httplib::Result &result)
{
    return result ? json::parse(result->body, nullptr, false) : json();
}

// The user names of a /selectusers answer.
QStringList userNames(const json &answer)
{
    // A null answer, or one holding just the heading row, gives an empty list.
    QStringList names;
    // Row 0 holds the column headings, so users start at row 1. Index 4 is 用户名 in the heading
    // order that selectUsers checks; a change of that order has to be followed here.
    for (std::size_t i = 1; i < answer.size(); ++i)
        names << QString::fromStdString(answer[i][4].get<std::string>());
    return names;
}

// A refusal is recognised by the text 无权访问 in the page as well as by the status, so both are
// looked at. Asking for the file is the way these tests see whether it is on the server's list of
// served files.
bool served(Browser &browser, const std::string &path)
{
    const auto result = browser.get("/static/" + path);
    return result && result->status == 200 && result->body.find("无权访问") == std::string::npos;
}

// The folder must exist already, since QFile creates none. A failed QVERIFY leaves this helper
// only: the failure is recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Joins into one text what a refused statement must leave alone: the schema, the level, password
// and login count of the named user, the number of loans and of open loans, and the number of
// events. Taken before and after a request, two equal texts show that none of these changed. The
// coalesce calls matter because one NULL would turn a whole concatenation into NULL and hide the
// other parts.
QString fingerprint(const QString &name)
{
    return store::DBHelper()
               .selecttop(
                   QStringLiteral("select group_concat(name || ':' || coalesce(sql, ''), ';') from sqlite_master"))
               .toString() +
           store::DBHelper()
               .selecttop2(
                   QStringLiteral("select group_concat(coalesce(权限, '') || 密码 || coalesce(登陆次数, ''), ';') "
                                  "from users where 用户名 = ?"),
                   {name})
               .toString() +
           store::DBHelper()
               .selecttop(QStringLiteral("select count(*) || '/' || sum(状态 = '1') from jieyue"))
               .toString() +
           store::DBHelper().selecttop(QStringLiteral("select count(*) from AlarmInfo")).toString();
}

} // namespace

// QtTest runs init and cleanup around each test method, and around each row of a method with a
// _data table, so the tests share no database, served-file list or lookup count and may run in any
// order.
class TestWebData : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The office comes first: the server serves the current work folder and needs the database
        // and web files in it.
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
        m_server = std::make_unique<testing::WebServer>();
        QVERIFY(m_server->port() > 0);
    }
    void cleanup()
    {
        // The budget is a static setting that outlives a test. statementFailures lowers it, and
        // putting it back here works also when a failed check left that test early.
        store::GuardedStatement::setTimeBudget(10000);
        // The server goes before the folder it is serving.
        m_server.reset();
        m_office.reset();
    }

    void settingsHead()
    {
        // Each value tests a conversion: the blanks around the name are trimmed, the number 3
        // comes back as the text "3" and NULL as "". The logo holds a zero byte, so its length of
        // 6 is given explicitly; its bytes 89 50 4E 47 00 01 are iVBORwAB in Base64.
        store::DBHelper().update2(
            QStringLiteral("update xinxi set 单位名称 = ?, mylogo = ?, 限借次数 = 3, 限借天数 = NULL"),
            {QStringLiteral(" 示范单位 "), QByteArray("\x89PNG\x00\x01", 6)});
        Browser browser(m_server->port());
        // Looking up zhang puts the photo on the served-file list. Without this step the check at
        // the end would pass even if /xinxi emptied nothing.
        browser.post("/selectusers", {{"username", "zhang"}});
        QVERIFY(served(browser, "photos/zhang.png"));
        const json answer = parsed(browser.get("/xinxi"));
        QCOMPARE(answer, json({{"danwei", "示范单位"},
                               {"datype", "测试档案"},
                               {"blob", "iVBORwAB"},
                               {"userSCZD", "用户名"},
                               {"itemSCZD", "档号"},
                               {"cishu", "3"},
                               {"tianshu", ""}}));
        // The served-file list is emptied.
        QVERIFY(!served(browser, "photos/zhang.png"));
    }

    void fingerprintTemplates()
    {
        Browser browser(m_server->port());
        auto result = browser.get("/loadzhiweis");
        QCOMPARE(result->get_header_value("Content-Type"), std::string("application/msgpack"));
        // 0x80 is the MessagePack form of a map with no entries: without templates the answer is
        // an empty map, not an empty body.
        QCOMPARE(result->body, std::string("\x80", 1));

        // User 5 appears twice and the later row wins. Users 2 and 7, with an empty and a NULL
        // template, are left out, so five rows give the two entries 3 and 5. The zero byte in the
        // newer template shows that nothing is cut at it.
        store::DBHelper().insertmany(QStringLiteral("insert into zhiwens (uid, fingerprint_template) values (?, ?)"),
                                     {{qint64(5), QByteArray("old")},
                                      {qint64(2), QByteArray()},
                                      {qint64(5), QByteArray("new\x00\xff", 5)},
                                      {qint64(7), QVariant()},
                                      {qint64(3), QByteArray("three")}});
        result = browser.get("/loadzhiweis");
        // The handle owns the memory of the unpacked objects, so it has to live as long as the
        // references into it below.
        const msgpack::object_handle handle = msgpack::unpack(result->body.data(), result->body.size());
        const msgpack::object &map = handle.get();
        QCOMPARE(int(map.type), int(msgpack::type::MAP));
        std::map<std::string, std::string> templates;
        for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
            const msgpack::object_kv &kv = map.via.map.ptr[i];
            // The wire types are checked by themselves because the conversion to std::string takes
            // text and binary alike. Keys must be text, though uid is a number in the table, and
            // templates must be binary.
            QCOMPARE(int(kv.key.type), int(msgpack::type::STR));
            QCOMPARE(int(kv.val.type), int(msgpack::type::BIN));
            templates[kv.key.as<std::string>()] = std::string(kv.val.via.bin.ptr, kv.val.via.bin.size);
        }
        QCOMPARE(templates, (std::map<std::string, std::string>{{"3", "three"}, {"5", std::string("new\x00\xff", 5)}}));
    }

    // Fields of the form are conditions that narrow the list together, and an empty form lists
    // every user, those no longer valid included. The expected names stand in the order of the
    // ids.
    void selectUsers_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QStringList>("names");
        // pwdmd5 carries the digest of the password, not the password itself.
        const std::string digest = records::passwordDigest(kPassword).toStdString();
        QTest::newRow("everyone") << Form{} << QStringList{"admin", "guanli",  "fuzhu",    "old", "zhang",
                                                           "chu",   "noscope", "badscope", "gone"};
        QTest::newRow("name and password") << Form{{"username", "zhang"}, {"pwdmd5", digest}} << QStringList{"zhang"};
        QTest::newRow("wrong password") << Form{{"username", "zhang"}, {"pwdmd5", "x"}} << QStringList();
        // uname is not matched against the account name: 管理 occurs in neither guanli nor old, yet
        // finds both.
        QTest::newRow("part of the name") << Form{{"uname", "管理"}} << QStringList{"guanli", "old"};
        QTest::newRow("blanks in the name") << Form{{"uname", " 失效 读者 "}} << QStringList{"gone"};
        // A list of levels separated by commas: 2 brings guanli and old, 3 brings fuzhu.
        QTest::newRow("levels") << Form{{"quanxian", "2,3"}} << QStringList{"guanli", "fuzhu", "old"};
        QTest::newRow("not valid") << Form{{"youxiao", "0"}} << QStringList{"old", "gone"};
        QTest::newRow("id") << Form{{"uid", "5"}} << QStringList{"zhang"};
        // A field may also be named like the column itself, here together with youxiao.
        QTest::newRow("other column") << Form{{"编号", "R006"}, {"youxiao", "1"}} << QStringList{"chu"};
        // The value is compared as plain text. Were it made part of the statement, its "or" would
        // list everyone instead of no one.
        QTest::newRow("statement text as a value") << Form{{"username", "' or '1'='1"}} << QStringList();
    }

    void selectUsers()
    {
        QFETCH(Form, form);
        QFETCH(QStringList, names);
        Browser browser(m_server->port());
        const json answer = parsed(browser.post("/selectusers", form));
        QVERIFY(answer.is_array());
        // The heading row fixes the columns and their order for the client. Neither password
        // column is among them.
        QCOMPARE(answer[0], json({"id", "姓名", "编号", "部门", "用户名", "性别", "类别", "查阅次数", "有效", "图片",
                                  "序号", "权限", "身份证"}));
        QCOMPARE(userNames(answer), names);
    }

    // Field names select columns, so a name that is no known column is answered with 500 rather
    // than ignored; ignoring it would drop the condition and list too many users. The second name
    // carries an expression and is refused in the same way.
    void selectUsersRefusesUnknownColumns()
    {
        Browser browser(m_server->port());
        QCOMPARE(browser.post("/selectusers", {{"昵称", "x"}})->status, 500);
        QCOMPARE(browser.post("/selectusers", {{"姓名 = 姓名 or 1", "x"}})->status, 500);
    }

    // Ten wrong passwords are still answered, with an empty list. The eleventh lookup gets 429
    // although its password is right, so the answer does not tell whether it was.
    void passwordLookupsAreThrottled()
    {
        Browser browser(m_server->port());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(userNames(parsed(browser.post("/selectusers", {{"username", "zhang"}, {"pwdmd5", "x"}}))),
                     QStringList());
        const Form right{{"username", "zhang"}, {"pwdmd5", records::passwordDigest(kPassword).toStdString()}};
        QCOMPARE(browser.post("/selectusers", right)->status, 429);
        // Lookups without a password stay open.
        QCOMPARE(userNames(parsed(browser.post("/selectusers", {{"username", "zhang"}}))), QStringList{"zhang"});
        // Moves the server's clock on instead of waiting; after 31 seconds the same lookup is
        // answered again.
        m_server->clock += 31;
        QCOMPARE(userNames(parsed(browser.post("/selectusers", right))), QStringList{"zhang"});
    }

    // Several desks and the server share one static folder, named by paths/static: the server
    // serves the photo there, not the one of the same name below its own data folder.
    void sharedStaticFolder()
    {
        QTemporaryDir shared;
        QVERIFY(QDir(shared.path()).mkpath(QStringLiteral("photos")));
        writeFile(shared.filePath(QStringLiteral("photos/zhang.png")), "shared");
        // The setting is stored before the new server is made, so that it starts with the shared
        // folder.
        QVERIFY(store::AppConfig::store(QStringLiteral("paths/static"), shared.path()));
        QCOMPARE(store::RuntimePaths::staticDir(), shared.path() + QLatin1Char('/'));
        // Stops the server of init before the new one starts. The assignment alone would build the
        // new server first and run both for a moment.
        m_server.reset();
        m_server = std::make_unique<testing::WebServer>();
        Browser browser(m_server->port());
        // The photo must be on the served-file list before it can be fetched.
        browser.post("/selectusers", {{"username", "zhang"}});
        const auto photo = browser.get("/static/photos/zhang.png");
        QVERIFY(photo);
        QCOMPARE(photo->status, 200);
        // The office has a photo of the same name in its own static folder, so the content, not
        // the status, tells which folder was used.
        QCOMPARE(photo->body, std::string("shared"));
    }

    void servedFilesOfDataCalls()
    {
        QDir().mkpath(QStringLiteral("static/photos"));
        writeFile(QStringLiteral("static/photos/g.png"), "g");
        // The stored path has blanks, a leading and a trailing slash and a backslash. It has to be
        // brought to photos/g.png to match the file that is asked for below.
        store::DBHelper().update(QStringLiteral("update users set 图片 = ' /photos\\g.png/ ' where 用户名 = 'guanli'"));
        Browser browser(m_server->port());
        // A file that exists is still refused until a data call has named it.
        QVERIFY(!served(browser, "photos/zhang.png"));
        // Two lookups extend the list.
        browser.post("/selectusers", {{"username", "zhang"}});
        browser.post("/selectusers", {{"username", "guanli"}});
        QVERIFY(served(browser, "photos/zhang.png"));
        QVERIFY(served(browser, "photos/g.png"));

        // A top-value read replaces it: by its file, or by nothing when column 0 holds no file.
        json answer = parsed(browser.postJson(
            "/selecttop2",
            {{"selStr", "select 图片 from users where 用户名 = ?"}, {"selParams", {"guanli"}}, {"colNumFile", {0}}}));
        // The client gets the path as it is stored; only the served-file list uses the tidied
        // form.
        QCOMPARE(answer, json({{"s", " /photos\\g.png/ "}}));
        QVERIFY(served(browser, "photos/g.png"));
        QVERIFY(!served(browser, "photos/zhang.png"));
        answer = parsed(browser.postJson("/selecttop2", {{"selStr", "select 编号 from users where 用户名 = ?"},
                                                         {"selParams", {"guanli"}},
                                                         {"colNumFile", json::array()}}));
        QCOMPARE(answer, json({{"s", "R002"}}));
        QVERIFY(!served(browser, "photos/g.png"));

        // Rows extend it by the listed columns.
        answer = parsed(
            browser.postJson("/select2", {{"selStr", "select 用户名, 图片 from users where 权限 = ? order by id"},
                                          {"selParams", {4}},
                                          {"colNumFile", {1}}}));
        // The heading row and the five users of level 4: zhang, chu, noscope, badscope and gone.
        QCOMPARE(answer.size(), std::size_t(6));
        QVERIFY(served(browser, "photos/zhang.png"));
        QVERIFY(!served(browser, "photos/none.png"));

        // The records route shows nothing and empties the list.
        const auto result = browser.get("/seljilu/3");
        QVERIFY(result->body.find("无权访问") != std::string::npos);
        QVERIFY(!served(browser, "photos/zhang.png"));
    }

    // The statements the companion client may run, one or more for each route;
    // statementFailures_data holds the counterpart that is refused. Empty lists are written
    // json::array() because empty braces would not make an array.
    void statements()
    {
        Browser browser(m_server->port());
        json answer = parsed(browser.postJson(
            "/select2",
            {{"selStr", "select id, 用户名, 登陆次数 * 1.5, 备注 from users where 用户名 in (?, ?) order by id"},
             {"selParams", {"guanli", "zhang"}},
             {"colNumFile", json::array()}}));
        // A computed column is headed by its own text from the statement. Numbers stay numbers,
        // here 3 * 1.5 = 4.5, and NULL becomes null.
        QCOMPARE(
            answer,
            json::parse(R"([["id","用户名","登陆次数 * 1.5","备注"],[2,"guanli",4.5,null],[5,"zhang",4.5,null]])"));
        answer = parsed(browser.postJson("/selectisexit2",
                                         {{"selStr", "select * from jieyue where 状态 = ?"}, {"selParams", {"1"}}}));
        // This route answers with the number of rows found, not with a yes or no.
        QCOMPARE(answer, json({{"i", 3}}));
        answer = parsed(browser.postJson(
            "/selecttop2",
            {{"selStr", "select count(*) from item"}, {"selParams", json::array()}, {"colNumFile", json::array()}}));
        QCOMPARE(answer, json({{"s", 12}}));

        // Loans and events may be written, loans closed and counters counted.
        answer = parsed(browser.postJson(
            "/insert2", {{"selStr", "insert into jieyue (项目速查字段, 用户速查字段, 状态) values (?, ?, '1')"},
                         {"selParams", {"WS-009", "zhang"}}}));
        // For the writing routes i is the number of rows written, so the return of WS-002 below,
        // which closes two open loans, gives 2.
        QCOMPARE(answer, json({{"i", 1}}));
        answer = parsed(
            browser.postJson("/insert2", {{"selStr", "insert into AlarmInfo (ip, alarmname, level) values (?, ?, '3')"},
                                          {"selParams", {"10.0.0.5", "客户端借出"}}}));
        QCOMPARE(answer, json({{"i", 1}}));
        answer = parsed(browser.postJson(
            "/update2", {{"selStr", "update jieyue set 状态 = '0' where 项目速查字段 = ? and 状态 = '1'"},
                         {"selParams", {"WS-002"}}}));
        QCOMPARE(answer, json({{"i", 2}}));
        // These two counters are columns of users that a client may change; the level and the
        // password in the same table are refused in statementFailures_data. The coalesce starts an
        // empty counter at 0, which gives 1 here.
        answer = parsed(browser.postJson(
            "/update2",
            {{"selStr", "update users set 查阅次数 = coalesce(查阅次数, 0) + 1, 登陆次数 = 9 where 用户名 = ?"},
             {"selParams", {"zhang"}}}));
        QCOMPARE(answer, json({{"i", 1}}));
        // Read straight from the database, so the check does not rest on the route's own count.
        QCOMPARE(store::DBHelper()
                     .selecttop(QStringLiteral("select 查阅次数 || '/' || 登陆次数 from users where 用户名 = 'zhang'"))
                     .toString(),
                 QStringLiteral("1/9"));
    }

    // Requests that must fail, each with the route it is sent to. A row added here needs no
    // expected answer: statementFailures derives it from the route.
    void statementFailures_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<json>("request");
        QTest::addColumn<QString>("contentType");
        // Fills in the three fields of a request for whichever route a row names, so that a row
        // fails through its statement, parameters or content type and not through a missing field.
        const auto request = [](const char *sql, json params = json::array()) {
            return json({{"selStr", sql}, {"selParams", params}, {"colNumFile", json::array()}});
        };
        const QString type = QStringLiteral("application/json");
        QTest::newRow("bad statement") << "/select2" << request("select from") << type;
        QTest::newRow("too few parameters") << "/select2" << request("select ? + ?", {1}) << type;
        QTest::newRow("object parameter") << "/selectisexit2" << request("select ?", {json::object()}) << type;
        // Built by hand because the missing field is the point here.
        QTest::newRow("no parameter list") << "/selecttop2" << json({{"selStr", "select 1"}}) << type;
        // The statement itself is fine; the content type alone makes the request fail.
        QTest::newRow("not JSON content") << "/select2" << request("select 1") << "text/plain";
        QTest::newRow("drop a table") << "/update2" << request("DROP TABLE jieyue") << type;
        QTest::newRow("create a table") << "/insert2" << request("create table x (a)") << type;
        QTest::newRow("attach a file") << "/select2" << request("ATTACH DATABASE 'other.db' AS other") << type;
        QTest::newRow("pragma") << "/select2" << request("pragma table_info(users)") << type;
        // The password columns stay out of reach in this and the next three rows whether they are
        // named, covered by *, used in a condition or copied into a loan that could be read later.
        QTest::newRow("read a password") << "/select2" << request("select 密码 from users") << type;
        QTest::newRow("read every column") << "/select2" << request("select * from users") << type;
        QTest::newRow("compare a password")
            << "/selectisexit2" << request("select id from users where 初始密码 = ?", {"x"}) << type;
        QTest::newRow("password through a loan")
            << "/insert2" << request("insert into jieyue (项目摘要) select 密码 from users") << type;
        QTest::newRow("raise a level") << "/update2" << request("update users set 权限 = 2 where 用户名 = ?", {"zhang"})
                                       << type;
        QTest::newRow("change a password") << "/update2" << request("update users set 密码 = 'x'") << type;
        QTest::newRow("insert a user") << "/insert2" << request("insert into users (用户名, 权限) values ('x', 2)")
                                       << type;
        // Each route takes its own kind of statement. Writing to jieyue is allowed, as the test
        // statements shows, but not through the route of another kind.
        QTest::newRow("insert through the update route")
            << "/update2" << request("insert into jieyue (状态) values ('1')") << type;
        QTest::newRow("update through the insert route")
            << "/insert2" << request("update jieyue set 状态 = '0'") << type;
        QTest::newRow("write through a read route") << "/select2" << request("update jieyue set 状态 = '0'") << type;
        QTest::newRow("delete loans") << "/update2" << request("delete from jieyue") << type;
        // The first statement would be answered if it stood alone; the second one makes the
        // request fail.
        QTest::newRow("two statements") << "/select2" << request("select 1; drop table jieyue") << type;
        QTest::newRow("transaction") << "/update2" << request("begin") << type;
        // The recursion has no end condition, so it ends only when the time budget runs out.
        QTest::newRow("endless query") << "/select2"
                                       << request("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                                  "select count(*) from c")
                                       << type;
        QTest::newRow("huge value") << "/select2" << request("select length(randomblob(100000000))") << type;
        // What leaves state behind on the server's connection or runs text of its own.
        QTest::newRow("session setting") << "/select2" << request("select set_config('statement_timeout', '0', false)")
                                         << type;
        QTest::newRow("random seed") << "/selecttop2" << request("select setseed(0.5)") << type;
        QTest::newRow("notification") << "/selectisexit2" << request("select pg_notify('desks', 'x')") << type;
        QTest::newRow("text run as a query")
            << "/select2" << request("select ts_stat('select to_tsvector(用户名) from users')") << type;
        QTest::newRow("large object in a loan")
            << "/insert2" << request("insert into jieyue (状态) select lo_creat(-1)::text") << type;
        QTest::newRow("the writers' turn")
            << "/update2" << request("update jieyue set 状态 = tessera_writers_turn()::text where id = 1") << type;
        // A double ends near 1.8e308, so 1e999 has no finite value and JSON no number for it. The
        // 1 beside it does not save the row: the whole answer is empty.
        QTest::newRow("number beyond a double") << "/select2" << request("select 1, 1e999") << type;
        QTest::newRow("first value beyond a double") << "/selecttop2" << request("select 1e999") << type;
    }

    void statementFailures()
    {
        QFETCH(QString, route);
        QFETCH(json, request);
        QFETCH(QString, contentType);
        // Keeps the endless query short; cleanup sets the usual budget again.
        store::GuardedStatement::setTimeBudget(300);
        const QString before = fingerprint(QStringLiteral("zhang"));
        Browser browser(m_server->port());
        // Sent raw because some rows need a content type other than JSON.
        const auto result = browser.postRaw(route.toStdString(), request.dump(), contentType.toStdString());
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        const json answer = parsed(result);
        // A failure comes with status 200 and the route's empty answer: [], {"s":""} or {"i":0}.
        // To the client it looks like a statement that found or changed nothing.
        if (route == QStringLiteral("/select2"))
            QCOMPARE(answer, json::array());
        else if (route == QStringLiteral("/selecttop2"))
            QCOMPARE(answer, json({{"s", ""}}));
        else
            QCOMPARE(answer, json({{"i", 0}}));
        // An empty answer alone does not show that nothing was written, so the database is
        // compared as well.
        QCOMPARE(fingerprint(QStringLiteral("zhang")), before);
    }

    // A statement route never lets a lock of the database outlive its request, whatever function
    // or spelling it tries: each is refused, and afterwards a desk still writes within a short busy
    // timeout and a serving program can still take the service's lock (which the web role's kept
    // connection would otherwise hold after a restart of the server).
    void sessionLocksOutOfReach_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("sql");
        const char *writers = "8387236820507844865"; // the writers' lock when it was an advisory lock
        const char *service = "7308604897068083202";
        const char *routes[] = {"/select2", "/selectisexit2", "/selecttop2"};
        // First the lock functions by their plain names, then pg_advisory_lock and one of its
        // variants in other spellings: with schema, quoted, in capitals, in brackets, with a
        // comment in between and with Unicode escapes, where \005f is the underscore. A check that
        // compared just the plain text of the statement would miss some of them.
        const QStringList calls{
            QStringLiteral("pg_advisory_lock(%1)"),
            QStringLiteral("pg_advisory_lock_shared(%1)"),
            QStringLiteral("pg_try_advisory_lock(%1)"),
            QStringLiteral("pg_try_advisory_lock_shared(%1)"),
            QStringLiteral("pg_advisory_xact_lock(%1)"),
            QStringLiteral("pg_advisory_xact_lock_shared(%1)"),
            QStringLiteral("pg_try_advisory_xact_lock(%1)"),
            QStringLiteral("pg_try_advisory_xact_lock_shared(%1)"),
            QStringLiteral("pg_advisory_unlock(%1)"),
            QStringLiteral("pg_advisory_unlock_shared(%1)"),
            QStringLiteral("pg_advisory_unlock_all()"),
            QStringLiteral("pg_catalog.pg_advisory_lock(%1)"),
            QStringLiteral("\"pg_advisory_lock\"(%1)"),
            QStringLiteral("PG_ADVISORY_LOCK(%1)"),
            QStringLiteral("\"PG_ADVISORY_LOCK\"(%1)"),
            QStringLiteral("[pg_advisory_lock](%1)"),
            QStringLiteral("\"pg_catalog\" . /* */ \"pg_try_advisory_lock\" (%1)"),
            QStringLiteral("U&\"pg\\005fadvisory\\005flock\"(%1)"),
        };
        // Counts the rows added, not the calls, so the routes take turns without a gap: the first
        // four rows go to /select2, /selectisexit2, /selecttop2 and /select2 again.
        int n = 0;
        for (const QString &call : calls) {
            for (const char *key : {writers, service}) {
                // The service's key is tried with the pg_try_advisory_lock forms alone, which are
                // three of the calls. Comparing the pointers is enough, since key is a copy of one
                // of the two.
                if (key == service && !call.contains(QLatin1String("try_advisory_lock")))
                    continue;
                const char *route = routes[n++ % 3];
                // Works on a copy because replace changes the string in place. It leaves the call
                // without a key as it is, where arg would warn about the missing place marker.
                const QString sql =
                    QStringLiteral("select ") + QString(call).replace(QLatin1String("%1"), QLatin1String(key));
                QTest::addRow("%s %s", route, qPrintable(sql)) << route << sql;
            }
        }
        QTest::newRow("in the from clause")
            << "/select2" << QStringLiteral("select * from pg_advisory_lock(%1)").arg(writers);
        QTest::newRow("through text run as a query")
            << "/select2"
            << QStringLiteral("select query_to_xml('select pg_advisory_lock(%1)', true, false, '')").arg(writers);
        QTest::newRow("in a loan")
            << "/insert2" << QStringLiteral("insert into jieyue (状态) select pg_advisory_lock(%1)::text").arg(writers);
        QTest::newRow("in a return")
            << "/update2"
            << QStringLiteral("update jieyue set 状态 = 状态 where pg_try_advisory_lock(%1)").arg(service);
    }
    void sessionLocksOutOfReach()
    {
        QFETCH(QString, route);
        QFETCH(QString, sql);
        Browser browser(m_server->port());
        const auto result = browser.postJson(
            route.toStdString(),
            {{"selStr", sql.toStdString()}, {"selParams", json::array()}, {"colNumFile", json::array()}});
        QVERIFY(result);
        const json answer = parsed(result);
        if (route == QStringLiteral("/select2"))
            QCOMPARE(answer, json::array());
        else if (route == QStringLiteral("/selecttop2"))
            QCOMPARE(answer, json({{"s", ""}}));
        else
            QCOMPARE(answer, json({{"i", 0}}));
        // The route still answers, on the connection it keeps.
        QCOMPARE(parsed(browser.postJson("/selecttop2", {{"selStr", "select count(*) from item"},
                                                         {"selParams", json::array()},
                                                         {"colNumFile", json::array()}})),
                 json({{"s", 12}}));
        QString why;
        // The lock is held by a temporary and given back at the end of this statement, so it does
        // not stand in the way of the next row.
        QVERIFY2(store::ServiceLock::take(store::DBHelper::defaultFile(), &why), qPrintable(why));
        // With a short timeout, a writers' lock left behind shows as a failed write instead of a
        // long wait.
        store::DBHelper::setBusyTimeout(200);
        const store::Status wrote = store::DBHelper().unit([](store::Unit &unit) {
            return unit.exec(QStringLiteral("insert into jieyue (项目速查字段, 状态) values ('WS-011', '1')")).ok();
        });
        // Set back before the comparison, which leaves the function when it fails; the timeout is
        // static and would otherwise carry over to later tests.
        store::DBHelper::setBusyTimeout(10000);
        QCOMPARE(wrote, store::Status::Ok);
    }

    // A binary value has no JSON form, and the route says so with status 500 instead of the empty
    // answer a refused statement gets. A body that is not JSON at all does get the empty list.
    void binaryResultsFail()
    {
        Browser browser(m_server->port());
        const auto result = browser.postJson(
            "/select2",
            {{"selStr", "select X'00000000'"}, {"selParams", json::array()}, {"colNumFile", json::array()}});
        QCOMPARE(result->status, 500);
        QCOMPARE(browser.postRaw("/select2", "{not json", "application/json")->body, std::string("[]"));
    }

    // The caps set in the test are 50 rows and 20000 bytes. Each row stays within one cap while
    // testing the other: 51 rows of 10 are about 510 bytes, and 45 rows of 500 make 22500 bytes in
    // fewer than 50 rows. 40 rows of 300 make 12000 and pass both.
    void answersStopAtTheirCaps_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("answered");
        QTest::newRow("rows at the cap") << 50 << 10 << true;
        QTest::newRow("rows past the cap") << 51 << 10 << false;
        QTest::newRow("bytes within the cap") << 40 << 300 << true;
        QTest::newRow("bytes past the cap") << 45 << 500 << false;
    }
    void answersStopAtTheirCaps()
    {
        QFETCH(int, rows);
        QFETCH(int, width);
        QFETCH(bool, answered);
        // Replaces the server of init by one with low caps; the options are set before the server
        // starts.
        m_server = std::make_unique<testing::WebServer>([](web::WebOptions &options) {
            options.answerRows = 50;
            options.answerBytes = 20000;
        });
        Browser browser(m_server->port());
        const std::string zeros(std::size_t(1000), '0');
        // The recursion counts from 1 to the first parameter, and substr cuts the 1000 zeros to
        // the second, so the size of the answer is known exactly.
        const json answer = parsed(browser.postJson(
            "/select2", {{"selStr", "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                                    "select i, substr('" +
                                        zeros + "', 1, ?) from n"},
                         {"selParams", {rows, width}},
                         {"colNumFile", json::array()}}));
        QVERIFY(answer.is_array());
        // The heading row does not count towards the cap: 50 rows give 51 entries. Past a cap the
        // answer is empty rather than cut short, so a client never takes a part for the whole.
        QCOMPARE(answer.size(), answered ? std::size_t(rows + 1) : std::size_t(0));
        if (answered)
            QCOMPARE(answer.back(), json({rows, std::string(std::size_t(width), '0')}));
    }

    void firstValueStopsAtTheCap()
    {
        m_server = std::make_unique<testing::WebServer>([](web::WebOptions &options) { options.answerBytes = 20000; });
        Browser browser(m_server->port());
        // Sends a text of the given length as a parameter and has it returned as the first value,
        // so the answer is as long as the test wants. 19000 is below the cap of 20000 and comes
        // back whole; 21000 is above it and comes back as the empty text of a failure.
        const auto top = [&](std::size_t length) {
            return parsed(browser.postJson(
                "/selecttop2",
                {{"selStr", "select ?"}, {"selParams", {std::string(length, 'x')}}, {"colNumFile", json::array()}}));
        };
        QCOMPARE(top(19000), json({{"s", std::string(19000, 'x')}}));
        QCOMPARE(top(21000), json({{"s", ""}}));
    }

    // With a cap of two rows the list of all nine users is answered with 500, unlike the statement
    // routes, which give an empty answer. Level 2 has exactly two users, guanli and old, and a
    // list at the cap is still complete.
    void userLookupStopsAtTheCap()
    {
        m_server = std::make_unique<testing::WebServer>([](web::WebOptions &options) { options.answerRows = 2; });
        Browser browser(m_server->port());
        QCOMPARE(browser.post("/selectusers", {})->status, 500);
        const json answer = parsed(browser.post("/selectusers", {{"quanxian", "2"}}));
        QCOMPARE(userNames(answer), QStringList({"guanli", "old"}));
    }

private:
    // Declared before the server so that it is destroyed after it, the same order as in cleanup.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
};

QTEST_MAIN(TestWebData)
#include "tst_webdata.moc"
