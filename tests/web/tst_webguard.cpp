// What keeps the web service an office server, over real HTTP on 127.0.0.1: the data interface
// only for the office's programs (web/data_clients, no browser pages), form tokens on every
// change a page makes, sessions that floods of visitors cannot push out, and password checks
// without a captcha that never lock a user's login.

#include "WebFixture.h"

#include "records/Password.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "web/ClientRanges.h"
#include "web/Session.h"
#include "web/WebService.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

using nlohmann::json;
using testing::Browser;
using testing::kCaptcha;
using testing::kPassword;

namespace {

// Taken from a default-constructed AppConfig instead of being written out here, so the "default"
// rows and the missing-key row below follow the built-in value when it changes. It is initialised
// before main, when no test office exists yet.
const QString kDefaultClients = store::AppConfig().webDataClients;

qint64 openLoans()
{
    // State '1' marks an open loan and '0' a closed one. Text that is not a number converts to 0,
    // so a test that relies on loans being there has to check for a count above zero first.
    return store::DBHelper().selecttop(QStringLiteral("select count(*) from jieyue where 状态 = '1'")).toLongLong();
}

QString storedDigest(const char *name)
{
    // Reads the digest straight from the table, so a password test sees what was really stored and
    // not what the page reported.
    return store::DBHelper()
        .selecttop2(QStringLiteral("select 密码 from users where 用户名 = ?"), {QString::fromUtf8(name)})
        .toString();
}

// The state is not part of the condition, so the lookup itself does not say whether the loan is
// open. Tests take the id before acting and then follow that one row with loanState.
qint64 loanId(const char *item, const char *reader)
{
    return store::DBHelper()
        .selecttop2(QStringLiteral("select id from jieyue where 项目速查字段 = ? and 用户速查字段 = ?"),
                    {QString::fromUtf8(item), QString::fromUtf8(reader)})
        .toLongLong();
}

QString loanState(qint64 id)
{
    return store::DBHelper().selecttop2(QStringLiteral("select 状态 from jieyue where id = ?"), {id}).toString();
}

httplib::Headers from(const std::string &address)
{
    return {{"X-Forwarded-For", address}};
}

// A login with the captcha, as a browser at address sends it.
httplib::Result loginFrom(Browser &browser, const std::string &address, const char *name, const QString &password)
{
    // The captcha has to be fetched first and by the same browser: its code is kept in the
    // visitor's session, which the login request must bring back. Both requests carry the same
    // address, so they count as one client.
    browser.get("/captcha", from(address));
    return browser.post("/login",
                        {{"username", name}, {"password", password.toStdString()}, {"captcha", kCaptcha.toStdString()}},
                        from(address));
}

// Every route of the data interface, with a request that changes something or reads the users.
struct DataCall {
    const char *path;
    bool post;
    // For a GET entry the body is not looked at; nullptr there just fills the field.
    json body; // a JSON body; null: a form
};

const std::vector<DataCall> &dataCalls()
{
    // The order matters to dataRoutesRefuseOtherClients: /update2 closes all open loans before
    // /insert2 adds one, which leaves exactly one open. In the bodies, nested braces become a JSON
    // object because each element is a pair that starts with a string; the parameter list needs
    // json::array() to be an empty array.
    static const std::vector<DataCall> calls = {
        {"/xinxi", false, nullptr},
        {"/loadzhiweis", false, nullptr},
        {"/selectusers", true, nullptr},
        {"/select2", true, {{"selStr", "select 用户名, 身份证 from users"}, {"selParams", json::array()}}},
        {"/selectisexit2", true, {{"selStr", "select * from users"}, {"selParams", json::array()}}},
        {"/selecttop2", true, {{"selStr", "select 身份证 from users"}, {"selParams", json::array()}}},
        {"/update2", true, {{"selStr", "update jieyue set 状态 = '0' where 状态 = '1'"}, {"selParams", json::array()}}},
        {"/insert2",
         true,
         {{"selStr", "insert into jieyue (项目速查字段, 状态) values ('X', '1')"}, {"selParams", json::array()}}},
    };
    return calls;
}

// Sends one entry in the form its route expects: GET, form post or JSON post. The result is empty
// when the connection fails, so callers test it before reading the status.
httplib::Result call(Browser &browser, const DataCall &c, const httplib::Headers &headers)
{
    if (!c.post)
        return browser.get(c.path, headers);
    // Among the entries this is the case of /selectusers, which takes form fields and not a
    // statement.
    if (c.body.is_null())
        return browser.post(c.path, {{"username", "zhang"}}, headers);
    // Goes to the httplib client directly to give headers, body and content type together. The
    // type must be JSON, since a statement sent as anything else is not run.
    return browser.client.Post(c.path, headers, c.body.dump(), "application/json");
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot with the suffix _data first to fill the
// rows for its namesake. init and cleanup surround each row, not just each function, so changed
// loans, passwords or settings do not reach the next row. Tests start their own server because
// they need different options.
class TestWebGuard : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_office = std::make_unique<testing::WebOffice>();
        // A failed check in init makes Qt Test skip the test body, so no test runs against an
        // office that did not come up.
        QVERIFY(m_office->ok());
    }
    void cleanup()
    {
        // The server goes before the office whose data it serves. cleanup also runs after a failed
        // check has left a test early, so tests need not stop their server themselves.
        m_server.reset();
        m_office.reset();
    }

    // ---- the data interface's clients ----

    void clientRanges_data()
    {
        // Each row gives the setting's text, the client's address and whether that client may use
        // the data interface.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("allowed");
        const QString def = kDefaultClients;
        QTest::newRow("default: loopback") << def << "127.0.0.1" << true;
        QTest::newRow("default: other loopback") << def << "127.8.9.10" << true;
        QTest::newRow("default: IPv6 loopback") << def << "::1" << true;
        QTest::newRow("default: private 10") << def << "10.200.3.4" << true;
        QTest::newRow("default: private 172.16/12 end") << def << "172.31.255.254" << true;
        QTest::newRow("default: just past 172.16/12") << def << "172.32.0.1" << false;
        QTest::newRow("default: private 192.168") << def << "192.168.1.20" << true;
        QTest::newRow("default: IPv4 written as IPv6") << def << "::ffff:192.168.1.20" << true;
        // fd12:3456::7 lies in fc00::/7, the IPv6 counterpart of the private IPv4 ranges.
        QTest::newRow("default: unique local IPv6") << def << "fd12:3456::7" << true;
        QTest::newRow("default: public") << def << "8.8.8.8" << false;
        QTest::newRow("default: public written as IPv6") << def << "::ffff:8.8.8.8" << false;
        QTest::newRow("default: public IPv6") << def << "2a00:1450::1" << false;
        QTest::newRow("default: link-local not listed") << def << "169.254.1.1" << false;
        QTest::newRow("default: peer with a zone") << def << "fe80::1%eth0" << false;
        // Text that does not parse as an address matches no range and is refused.
        QTest::newRow("default: no address") << def << "<script>" << false;
        QTest::newRow("one address") << "192.168.1.20"
                                     << "192.168.1.20" << true;
        QTest::newRow("one address, its neighbour") << "192.168.1.20"
                                                    << "192.168.1.21" << false;
        QTest::newRow("range") << "192.168.5.0/24"
                               << "192.168.5.200" << true;
        QTest::newRow("range, outside") << "192.168.5.0/24"
                                        << "192.168.6.1" << false;
        QTest::newRow("loopback left out") << "10.0.0.0/8"
                                           << "127.0.0.1" << false;
        // The setting chooses among non-public addresses and cannot open the interface to a public
        // one, even when the entry equals the peer exactly.
        QTest::newRow("listed public address never admitted") << "8.8.8.8, 10.0.0.0/8"
                                                              << "8.8.8.8" << false;
        QTest::newRow("range reaching public never admitted") << "0.0.0.0/0"
                                                              << "192.168.1.1" << false;
        QTest::newRow("half private range never admitted") << "172.0.0.0/8"
                                                           << "172.16.0.1" << false;
        QTest::newRow("IPv6 everything never admitted") << "::/0"
                                                        << "::1" << false;
        // One bad entry must not disable the rest: a prefix above 32, a word and an octet above
        // 255 are passed over, and the fourth entry still admits 192.168.1.9.
        QTest::newRow("malformed entries skipped") << "10.0.0.0/33, bogus, 300.1.1.1, 192.168.1.0/24"
                                                   << "192.168.1.9" << true;
        // Ranges are taken with a prefix length. The mask form is dropped as an entry and not read
        // as the single address before the slash or as a /24.
        QTest::newRow("net mask form not taken") << "192.168.1.0/255.255.255.0"
                                                 << "192.168.1.9" << false;
        QTest::newRow("IPv4 range written as IPv6") << "::ffff:192.168.7.0/120"
                                                    << "192.168.7.3" << true;
        // Link-local addresses are absent from the default, yet an office may list them, unlike
        // public ones.
        QTest::newRow("listed link-local") << "169.254.0.0/16"
                                           << "169.254.1.1" << true;
        QTest::newRow("semicolons and blanks") << "127.0.0.1 ; ::1"
                                               << "::1" << true;
        // The word closes the interface to everybody, this machine included.
        QTest::newRow("none") << "none"
                              << "127.0.0.1" << false;
    }
    void clientRanges()
    {
        QFETCH(QString, setting);
        QFETCH(QString, peer);
        QFETCH(bool, allowed);
        QCOMPARE(web::ClientRanges::parse(setting).allows(peer), allowed);
    }

    void refusedEntriesAreNamed()
    {
        QStringList refused;
        const web::ClientRanges ranges = web::ClientRanges::parse(
            QStringLiteral("8.8.8.8, 10.0.0.0/33, bogus, none, 10.1.0.0/16, 0.0.0.0/0, 2001:db8::/32"), &refused);
        QCOMPARE(refused, (QStringList{"8.8.8.8", "10.0.0.0/33", "bogus", "0.0.0.0/0", "2001:db8::/32"}));
        QVERIFY(ranges.allows(QStringLiteral("10.1.2.3")));
        QVERIFY(!ranges.empty());
        // Emptied so that the last check speaks of the default list alone: the built-in setting
        // must not contain an entry that its own parser refuses.
        refused.clear();
        QVERIFY(web::ClientRanges::parse(kDefaultClients, &refused).allows(QStringLiteral("192.168.0.1")));
        QVERIFY(refused.isEmpty());
    }

    void settingFromTheConfigFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("clients");
        QTest::newRow("missing: the default") << QByteArray("[gateway]\nadmin_name=boss\n") << kDefaultClients;
        QTest::newRow("one range") << QByteArray("[web]\ndata_clients=192.168.3.0/24\n")
                                   << QStringLiteral("192.168.3.0/24");
        // QSettings splits an unquoted INI value at its commas into a list. The parts have to be
        // joined again, which is why the expected text has a comma without the blank. Read as a
        // plain string, such a value would be lost.
        QTest::newRow("a list without quotes") << QByteArray("[web]\ndata_clients=192.168.3.0/24, 10.0.0.5\n")
                                               << QStringLiteral("192.168.3.0/24,10.0.0.5");
        // Quotes keep the value one string, so the blank after the comma survives.
        QTest::newRow("a quoted list") << QByteArray("[web]\ndata_clients=\"192.168.3.0/24, ::1\"\n")
                                       << QStringLiteral("192.168.3.0/24, ::1");
    }
    void settingFromTheConfigFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, clients);
        QFile ini(store::AppConfig::filePath());
        // Truncate replaces the office's whole configuration file with the row's text, so nothing
        // from the fixture's settings is left in it.
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(file);
        ini.close();
        // Drops the configuration already read in this process; without it the options could still
        // come from the file as it was before.
        store::AppConfig::reset();
        QCOMPARE(web::WebService::defaultOptions().dataClients, clients);
        // A missing key is written back with its default, for the office to see and edit.
        store::AppConfig::reset();
        QCOMPARE(store::AppConfig::current().webDataClients, clients);
        QVERIFY(
            QSettings(store::AppConfig::filePath(), QSettings::IniFormat).contains(QStringLiteral("web/data_clients")));
    }

    void dataRoutesRefuseOtherClients()
    {
        // The peer in tests is 127.0.0.1; this office admits only its own network.
        m_server = std::make_unique<testing::WebServer>(
            [](web::WebOptions &options) { options.dataClients = QStringLiteral("10.0.0.0/8"); });
        // Counted before the first call. Each route is tried as a refused client and then as an
        // admitted one, so a refused /insert2 that ran anyway would leave two open loans at the
        // end instead of one.
        const qint64 open = openLoans();
        for (const DataCall &c : dataCalls()) {
            Browser browser(m_server->port());
            // A new browser for each route, so no cookie from an earlier call plays a part in the
            // answer.
            const auto refused = call(browser, c, {});
            QVERIFY2(refused && refused->status == 403, c.path);
            QVERIFY2(refused->body.find("无权访问") != std::string::npos, c.path);
            // The refusal must not give away user data, nor echo the column name from the
            // statement it was sent.
            QVERIFY2(refused->body.find("身份证") == std::string::npos, c.path);
            // A local proxy that forwards a client of the office's network: answered.
            const auto admitted = call(browser, c, from("10.1.2.3"));
            QVERIFY2(admitted && admitted->status == 200, c.path);
        }
        // Only the admitted calls changed anything: the update closed the open loans, one insert.
        QCOMPARE(openLoans(), 1);
        // With more than one open loan at the start, the final count of one can only be reached if
        // the admitted update ran.
        QVERIFY(open > 1);

        // The default admits the office's private ranges, never a public address.
        m_server = std::make_unique<testing::WebServer>();
        // Created after the server was replaced, since it takes the port of the server now
        // running.
        Browser browser(m_server->port());
        QCOMPARE(browser.get("/xinxi", from("203.0.113.7"))->status, 403);
        QCOMPARE(browser.get("/xinxi", from("192.168.10.11"))->status, 200);
        QCOMPARE(browser.get("/xinxi")->status, 200);
        // The page routes are not concerned.
        QCOMPARE(browser.get("/login", from("203.0.113.7"))->status, 200);
    }

    void dataRoutesRefuseBrowserPages()
    {
        m_server = std::make_unique<testing::WebServer>();
        const qint64 open = openLoans();
        // Browsers add these headers themselves. Origin is "null" for pages without a usable
        // origin, such as sandboxed frames, and must not pass for a missing header. One header
        // alone has to be enough for the refusal.
        const std::vector<httplib::Headers> pages = {
            {{"Origin", "http://127.0.0.1:9"}},
            {{"Origin", "null"}},
            {{"Sec-Fetch-Site", "cross-site"}},
            {{"Sec-Fetch-Site", "same-site"}}, // another port of the same host
        };
        for (const DataCall &c : dataCalls()) {
            for (const httplib::Headers &headers : pages) {
                Browser browser(m_server->port());
                const auto result = call(browser, c, headers);
                QVERIFY2(result && result->status == 403, c.path);
            }
        }
        // Had an update or insert slipped through, the count would differ from the one taken at
        // the start.
        QCOMPARE(openLoans(), open);
        // The address typed into the browser itself is no page of another site.
        Browser browser(m_server->port());
        QCOMPARE(browser.get("/xinxi", {{"Sec-Fetch-Site", "none"}})->status, 200);

        // Statements come as JSON only: what a page may post without asking (plain text, forms)
        // is not run.
        const std::string update = R"({"selStr": "update jieyue set 状态 = '0' where 状态 = '1'", "selParams": []})";
        // "application/jsonp" checks that the type is compared whole and not by its beginning; the
        // empty string stands for a request that names no type.
        for (const char *type : {"text/plain", "application/x-www-form-urlencoded", "application/jsonp", ""}) {
            const auto result = browser.postRaw("/update2", update, type);
            // The answer {"i": 0} means no row changed. Parsing without exceptions turns a broken
            // body into a discarded value, which compares unequal, so the check fails with the
            // type's name instead of throwing.
            QVERIFY2(result && json::parse(result->body, nullptr, false) == json({{"i", 0}}), type);
        }
        QCOMPARE(openLoans(), open);
        // Media types ignore case and may carry parameters, so this one still counts as JSON.
        const auto result = browser.postRaw("/update2", update, "Application/JSON; charset=utf-8");
        // "i" is the number of rows changed, here all the loans that were open.
        QCOMPARE(json::parse(result->body), json({{"i", open}}));
        QCOMPARE(openLoans(), 0);
    }

    // ---- form tokens ----

    void formsNeedTheSessionsToken_data()
    {
        QTest::addColumn<QString>("token"); // "own", "none", "wrong", "other" (another session's)
        QTest::addColumn<bool>("changed");
        QTest::newRow("its own token") << "own" << true;
        QTest::newRow("without") << "none" << false;
        QTest::newRow("wrong") << "wrong" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("another session's") << "other" << false;
    }
    void formsNeedTheSessionsToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, changed);
        m_server = std::make_unique<testing::WebServer>();
        // A second logged-in user supplies a token that is genuine but belongs to another session.
        // It must not be empty, or the "other" row would merely repeat the "empty" one.
        Browser other(m_server->port());
        other.login(QStringLiteral("fuzhu"), kPassword);
        QVERIFY(!other.token().empty());

        Browser staff(m_server->port());
        staff.login(QStringLiteral("guanli"), kPassword);
        Browser reader(m_server->port());
        reader.login(QStringLiteral("zhang"), kPassword);
        // Builds the form fields for the row's kind of token. The last return leaves the field out
        // entirely, which differs from "empty", where it is sent without a value.
        const auto tokenOf = [&](Browser &browser) -> std::map<std::string, std::string> {
            if (token == QStringLiteral("own"))
                return {{"form_token", browser.token()}};
            if (token == QStringLiteral("wrong"))
                return {{"form_token", std::string(32, 'a')}};
            if (token == QStringLiteral("empty"))
                return {{"form_token", ""}};
            if (token == QStringLiteral("other"))
                return {{"form_token", other.token()}};
            return {};
        };
        // Switched off because the browser helper otherwise adds its own session's token to a
        // post, and the rows without a valid token would then succeed.
        staff.sendToken = reader.sendToken = false;

        // The page's form carries the token.
        const std::string page = reader.get("/change_password")->body;
        QVERIFY(page.find("name=\"form_token\" value=\"" + reader.token() + "\"") != std::string::npos);

        // The map holds at most form_token so far, and insert does not overwrite existing keys, so
        // the token under test stays as tokenOf made it.
        std::map<std::string, std::string> form = tokenOf(reader);
        form.insert({{"old_password", kPassword.toStdString()}, {"new_password", "neu"}, {"confirm_password", "neu"}});
        auto result = reader.post("/change_password", form);
        // Accepted and refused posts both answer with a redirect, so the status proves nothing
        // here; the stored digest below tells them apart.
        QCOMPARE(result->status, 302);
        QCOMPARE(storedDigest("zhang") == records::passwordDigest(QStringLiteral("neu")), changed);
        if (!changed) {
            QCOMPARE(result->get_header_value("Location"), std::string("/change_password"));
            // The message is kept in the session and shown on the next page, hence the extra
            // request.
            QCOMPARE(testing::alerts(reader.get("/change_password")->body),
                     QStringList{"danger:页面已过期，请重新提交。"});
        }

        // The same rule for a staff action. Posting WS-001 closes the loan at once and renders the
        // page with 200, while a refused token redirects with 302 and leaves the state at '1'.
        const qint64 id = loanId("WS-001", "zhang");
        form = tokenOf(staff);
        form["itemjsci"] = "WS-001";
        result = staff.post("/guihuan", form);
        QCOMPARE(result->status, changed ? 200 : 302);
        QCOMPARE(loanState(id), changed ? QStringLiteral("0") : QStringLiteral("1"));
    }

    void returnLinksNeedTheSessionsToken()
    {
        m_server = std::make_unique<testing::WebServer>();
        Browser staff(m_server->port());
        staff.login(QStringLiteral("guanli"), kPassword);
        Browser other(m_server->port());
        other.login(QStringLiteral("fuzhu"), kPassword);
        // Posting WS-002 below does not close a loan by itself but offers links to choose from, so
        // the loan is still open when the links are tried.
        const qint64 first = loanId("WS-002", "zhang");
        const std::string id = std::to_string(first);

        // The return page's links carry the token.
        const std::string page = staff.post("/guihuan", {{"itemjsci", "WS-002"}})->body;
        QVERIFY(page.find("href=\"/gh/" + id + "?form_token=" + staff.token() + "\"") != std::string::npos);

        // A link from anywhere else changes nothing: without a token, a wrong one, another
        // session's, or the one of this session before its login was renewed.
        const std::string before = staff.token();
        for (const std::string &link :
             {"/gh/" + id, "/gh/" + id + "?form_token=", "/gh/" + id + "?form_token=x", other.returnLink(first)}) {
            // Unlike the refused forms, a refused link answers with a page directly, so its
            // message stands in this same body.
            const auto result = staff.get(link);
            QCOMPARE(result->status, 200);
            QCOMPARE(loanState(first), QStringLiteral("1"));
            QCOMPARE(testing::alerts(result->body), QStringList{"danger:归还链接已失效，请在归还页面重新查询后归还。"});
        }
        // Logging in again in the same browser gives the session a new token. A link taken from a
        // page shown before that must stop working, though user and browser are the same.
        staff.login(QStringLiteral("guanli"), kPassword);
        QVERIFY(staff.token() != before && !staff.token().empty());
        staff.get("/query");
        staff.get("/gh/" + id + "?form_token=" + before);
        QCOMPARE(loanState(first), QStringLiteral("1"));

        // The link of its own page closes the loan.
        const auto result = staff.get(staff.returnLink(first));
        QCOMPARE(testing::alerts(result->body), QStringList{"success:已归还:[WS-002] 会议纪要,张三"});
        QCOMPARE(loanState(first), QStringLiteral("0"));
    }

    // ---- sessions under a flood ----

    void storeKeepsUsersApartFromVisitors()
    {
        // The store reads its time from this variable, and save advances it by one each time. No
        // two sessions are equally old, so which one gives way is certain.
        std::int64_t now = 1'000'000;
        // The limits in order: 3 users, 5 visitors in all, 2 visitors for one address. They are
        // small so that a few saves reach them.
        web::SessionStore store(
            "k", [&now] { return now; }, web::SessionLimits{3, 5, 2});
        // Saves a new session and returns its cookie. An empty user name makes it a visitor, who
        // gets a captcha so that a session still kept can be told from one pushed out, which loads
        // empty.
        const auto save = [&store, &now](const std::string &user, const std::string &address) {
            web::Session session;
            session.set("username", user);
            if (user.empty())
                session.set("captcha", "ABCDEF");
            ++now;
            return store.save(session, address);
        };
        std::vector<std::string> users;
        for (const char *name : {"a", "b", "c"})
            users.push_back(save(name, "10.0.0.1"));
        // Many visitors from many addresses: the users stay.
        std::string visitor;
        // 500 visitors spread over 50 addresses. Two for each address would still allow 100, so it
        // is the total of 5 that limits them here.
        for (int i = 0; i < 500; ++i)
            visitor = save("", "10.0.1." + std::to_string(i % 50));
        for (const std::string &cookie : users)
            QVERIFY(!store.load(cookie).text("username").empty());
        QCOMPARE(store.userCount(), std::size_t(3));
        QCOMPARE(store.anonymousCount(), std::size_t(5));
        QCOMPARE(store.load(visitor).text("captcha"), std::string("ABCDEF"));
        // One address keeps at most two visitors: its third pushes out its first, not others.
        const std::string quiet = save("", "10.0.2.1");
        // Older visitors from the loop are still in the store and would go first under the total
        // limit. That busy1 is the one missing shows the limit for its address at work.
        const std::string busy1 = save("", "10.0.2.2");
        save("", "10.0.2.2");
        save("", "10.0.2.2");
        QVERIFY(store.load(busy1).data().empty());
        QCOMPARE(store.load(quiet).text("captcha"), std::string("ABCDEF"));
        // Users give way only to users, the one signed longest ago first.
        save("d", "10.0.0.1");
        // Age counts from the save: the users were all loaded above in the meantime, and "a" still
        // goes first.
        QVERIFY(store.load(users[0]).data().empty());
        QVERIFY(!store.load(users[1]).data().empty());
        QCOMPARE(store.userCount(), std::size_t(3));
        // A visitor who logs in moves over; one who logs out moves back.
        web::Session session = store.load(quiet);
        // The loaded session becomes a user's by its name alone. With three users already kept,
        // "e" takes a place from one of them, so the count stays at 3.
        session.set("username", "e");
        const std::string loggedIn = store.save(session, "10.0.2.1");
        QCOMPARE(store.load(loggedIn).text("username"), std::string("e"));
        QCOMPARE(store.userCount(), std::size_t(3));
        QCOMPARE(store.size(), store.userCount() + store.anonymousCount());
    }

    void captchaFloodKeepsTheStaffLoggedIn()
    {
        // Room for 20000 users, 40 visitors in all and 8 for one address, so that a few hundred
        // requests are enough to overrun both visitor limits.
        m_server = std::make_unique<testing::WebServer>([](web::WebOptions &options) {
            options.sessionLimits = web::SessionLimits{20000, 40, 8};
        });
        Browser staff(m_server->port());
        QCOMPARE(staff.login(QStringLiteral("guanli"), kPassword)->get_header_value("Location"), std::string("/query"));
        // A visitor who fetched a captcha and is still typing.
        Browser typing(m_server->port());
        typing.get("/captcha", from("192.168.1.50"));

        // Far more captcha pictures than the store keeps for visitors: one client alone, then
        // many clients.
        for (int i = 0; i < 60; ++i)
            QCOMPARE(Browser(m_server->port()).get("/captcha", from("192.168.1.66"))->status, 200);
        // Each of the 60 requests came from a new browser without a cookie and made a new session,
        // but their address may hold only 8. With this visitor that makes 9 of 40, so the captcha
        // fetched earlier is still valid.
        QCOMPARE(typing
                     .post("/login",
                           {{"username", "fuzhu"}, {"password", kPassword.toStdString()}, {"captcha", "abcdef"}},
                           from("192.168.1.50"))
                     ->get_header_value("Location"),
                 std::string("/query"));
        // One request from each of 200 addresses stays below the limit of 8, so now the total of
        // 40 does the pushing out. The typing visitor has logged in by this time and counts as a
        // user.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(Browser(m_server->port()).get("/captcha", from("10.9.0." + std::to_string(i)))->status, 200);

        const auto result = staff.get("/query");
        QCOMPARE(result->status, 200);
        // The search field shows that the staff member got the query page itself and not merely
        // some page with status 200.
        QVERIFY(result->body.find("name=\"ziduan\"") != std::string::npos);
        QVERIFY(typing.get("/query")->status == 200);
        // The two are the staff member and the visitor who logged in during the flood.
        QCOMPARE(m_server->app().sessions().userCount(), std::size_t(2));
        QVERIFY(m_server->app().sessions().anonymousCount() <= 40);
    }

    // ---- password checks without a captcha ----

    void passwordChecksWithoutCaptchaCountAgainstTheAddressOnly()
    {
        m_server = std::make_unique<testing::WebServer>();
        Browser client(m_server->port());
        // Posts a ready-made digest for one fixed user, so the address is the only other thing
        // that varies between the checks.
        const auto check = [&client](const std::string &digest, const std::string &address) {
            return client.post("/selectusers", {{"username", "guanli"}, {"pwdmd5", digest}}, from(address));
        };
        for (int i = 0; i < 15; ++i)
            check("wrong", "10.0.0.5");
        const std::string right = records::passwordDigest(kPassword).toStdString();
        // Even the right digest is turned away once the address has failed too often; otherwise
        // the answer would still tell a right guess from a wrong one.
        QCOMPARE(check(right, "10.0.0.5")->status, 429);
        // The user's own login from elsewhere is not locked, nor are checks from elsewhere.
        Browser browser(m_server->port());
        QCOMPARE(loginFrom(browser, "10.0.0.6", "guanli", kPassword)->get_header_value("Location"),
                 std::string("/query"));
        // The same client object, cookie included, is answered again as soon as the address
        // differs, so the count hangs on the address and not on the session.
        QCOMPARE(json::parse(check(right, "10.0.0.6")->body).size(), std::size_t(2));
        // The guessing address itself waits for its browser login too.
        Browser guesser(m_server->port());
        // Another user with the right password, in a new browser: what blocks this login is the
        // address alone. The message is then read from the login page under the same address.
        loginFrom(guesser, "10.0.0.5", "fuzhu", kPassword);
        QCOMPARE(testing::alerts(guesser.get("/login", from("10.0.0.5"))->body),
                 QStringList{"danger:登录失败次数过多，请30秒后再试。"});
    }

private:
    // Declared before the server, so that it is destroyed after it if cleanup did not run.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
};

// Supplies main with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWebGuard)
#include "tst_webguard.moc"
