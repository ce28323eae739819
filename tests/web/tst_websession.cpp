// Sessions, logins and the names the service answers under, over real HTTP on 127.0.0.1: a
// session stays small whatever a client asks, its id changes at login and logout, captchas
// survive floods and are used once, one place's failed logins never lock a user out elsewhere,
// requests naming another host are refused, no answer can be framed, and pages of other sites
// never change a session.

#include "WebFixture.h"

#include "web/CaptchaSeal.h"
#include "web/HostNames.h"
#include "web/Session.h"

#include <QHostInfo>
#include <QtTest>

using nlohmann::json;
using testing::Browser;
using testing::kCaptcha;
using testing::kPassword;

namespace {

httplib::Headers from(const std::string &address)
{
    return {{"X-Forwarded-For", address}};
}

// /reader is a guarded page: a visitor is redirected to the login, so only a plain 200 counts as
// logged in. The probe is a real request and can change the browser's cookie or leave a message in
// its session.
bool loggedIn(Browser &browser, const httplib::Headers &headers = {})
{
    const auto result = browser.get("/reader", headers);
    return result && result->status == 200;
}

// A login with the captcha, as a browser at address sends it.
httplib::Result loginFrom(Browser &browser, const std::string &address, const char *name, const std::string &password)
{
    // The picture has to be fetched first, since it gives the browser the captcha cookie that the
    // login is checked against. A captcha is good for one try, so each login needs a new one.
    browser.get("/captcha", from(address));
    return browser.post("/login", {{"username", name}, {"password", password}, {"captcha", kCaptcha.toStdString()}},
                        from(address));
}

// With no answer the returned text matches no expected path, so a comparison fails readably
// instead of reading an absent result. An answer that is not a redirect gives an empty string.
std::string location(const httplib::Result &result)
{
    return result ? result->get_header_value("Location") : std::string("(no answer)");
}

} // namespace

class TestWebSession : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the sessions or failed logins of another. The server is left to the tests, because some need
    // their own options and some need none.
    void init()
    {
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
    }
    void cleanup()
    {
        // The server goes first, in reverse order of creation, so it never runs without its
        // office. Tests that started no server leave the pointer null, and resetting that does
        // nothing.
        m_server.reset();
        m_office.reset();
    }

    // ---- a session's size ----

    void guardedPagesDoNotPileUpMessages()
    {
        m_server = std::make_unique<testing::WebServer>();
        Browser visitor(m_server->port());
        // The two guarded pages alternate so that the message repeats across different targets.
        // Comparing rfind from position 0 with 0 is a test for the prefix, since the rest of the
        // address differs per page.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(location(visitor.get(i % 2 ? "/query" : "/reader")).rfind("/login?next=", 0), std::size_t(0));
        // Reading the stored session directly leaves the message in place, so the login page
        // requested next can still show it.
        QCOMPARE(m_server->app().sessions().load(visitor.cookie).value("_flashes").size(), std::size_t(1));
        QCOMPARE(testing::alerts(visitor.get("/login")->body), QStringList{"danger:请先登录"});
    }

    void storedSessionsKeepTheirBounds()
    {
        web::SessionStore store("k");
        web::Session session;
        // Messages: the latest few, a repeated one once, at the place of its last showing.
        for (int i = 0; i < 20; ++i)
            session.flash("danger", "m" + std::to_string(i));
        // The category is part of what makes a message a repeat: this m17 stands beside the
        // earlier danger one instead of replacing it.
        session.flash("info", "m17");
        // This one is a true repeat, so the old entry goes and the new one is put last. The tail
        // is then m16, m18, m19, info m17, danger m17, which is why m16 is expected at the front
        // and the info message at index 3.
        session.flash("danger", "m17");
        // A long message quoting a form is cut at a character's start.
        const std::string quoted = "没查到[" + std::string(3000, 'x') + "]未还记录。";
        web::Session cut;
        // The filler leaves one byte of room and the next character takes three in UTF-8. It has
        // to be dropped whole, leaving kMaxFlashBytes - 1 bytes; half a character would be invalid
        // UTF-8, which the JSON library by default refuses to write out.
        cut.flash("danger", std::string(web::Session::kMaxFlashBytes - 1, 'x') + "查" + quoted);
        QCOMPARE(cut.takeFlashes()[0]["message"].get<std::string>(),
                 std::string(web::Session::kMaxFlashBytes - 1, 'x'));
        // The served-file list: the latest entries, by count and by size.
        json served = json::array();
        for (int i = 0; i < 30000; ++i)
            served.push_back("files/" + std::to_string(i) + ".pdf");
        session.set("lstfile", served);
        // The bounds are checked after a round trip through the store, because what matters is the
        // size of what is kept between requests.
        web::Session loaded = store.load(store.save(session, "10.0.0.1"));
        // The messages are taken out here, so later saves of the same session no longer contain
        // them.
        const json flashes = loaded.takeFlashes();
        QCOMPARE(flashes.size(), web::Session::kMaxFlashes);
        QCOMPARE(flashes.front()["message"].get<std::string>(), std::string("m16"));
        QCOMPARE(flashes[3], json({{"category", "info"}, {"message", "m17"}}));
        QCOMPARE(flashes.back(), json({{"category", "danger"}, {"message", "m17"}}));
        QCOMPARE(loaded.value("lstfile").size(), web::Session::kMaxServedFiles);
        QCOMPARE(loaded.value("lstfile").back().get<std::string>(), std::string("files/29999.pdf"));

        // Long paths: fewer of them, within the size.
        const std::string longPath = "files/" + std::string(1000, 'x');
        json big = json::array();
        for (int i = 0; i < 2000; ++i)
            big.push_back(longPath + std::to_string(i));
        // The loaded session is used again, which also shows that a list already cut can be
        // replaced and saved once more.
        loaded.set("lstfile", big);
        // Each path is 1007 to 1010 bytes long, so the 2000 paths come to about 2 MB and the limit
        // on bytes has to cut them.
        const json kept = store.load(store.save(loaded, "10.0.0.1")).value("lstfile");
        std::size_t bytes = 0;
        for (const json &path : kept)
            bytes += path.get<std::string>().size();
        QVERIFY(bytes <= web::Session::kMaxServedBytes);
        // A lower bound, so that dropping nearly everything does not pass: more than 200 of these
        // paths means at least about 200 KB is still kept.
        QVERIFY(kept.size() > 200);
        QCOMPARE(kept.back().get<std::string>(), longPath + "1999");
    }

    // ---- the session id ----

    void loginAndLogoutGiveANewSession()
    {
        m_server = std::make_unique<testing::WebServer>();
        web::SessionStore &sessions = m_server->app().sessions();
        // A cookie taken on a shared computer before the staff member logs in there.
        Browser desk(m_server->port());
        // A visit to a guarded page is enough to give the visitor a session cookie, because the
        // message for the login page has to be stored.
        desk.get("/query", from("10.0.0.20"));
        const std::string planted = desk.cookie;
        QVERIFY(!planted.empty());
        QCOMPARE(location(loginFrom(desk, "10.0.0.20", "guanli", kPassword.toStdString())), std::string("/query"));
        // Both halves are needed: the browser gets a new id, and the old id must lead to nothing.
        // A new id alone would leave the planted cookie usable.
        QVERIFY(desk.cookie != planted);
        // Loading an id the store does not know gives an empty session rather than an error, so
        // empty data means the old one is gone.
        QVERIFY(sessions.load(planted).data().empty());
        Browser elsewhere(m_server->port());
        elsewhere.cookie = planted;
        QVERIFY(!loggedIn(elsewhere, from("10.0.0.99")));

        // Logging out, by the link or by a visit of the login page: the cookie of the logged-in
        // session opens nothing any more.
        for (const char *out : {"/logout", "/login"}) {
            // The check runs before the cookie is copied, so the copy is the one in use after the
            // latest request and is known to open the guarded page.
            QVERIFY(loggedIn(desk));
            const std::string inside = desk.cookie;
            desk.get(out);
            QVERIFY2(sessions.load(inside).data().empty(), out);
            // A second browser holds the old cookie, as desk itself may already have been given a
            // new one by the logout.
            Browser copy(m_server->port());
            copy.cookie = inside;
            QVERIFY2(!loggedIn(copy), out);
            // Logging in again gives the next pass, and the logout after the loop, a session to
            // end.
            loginFrom(desk, "10.0.0.20", "guanli", kPassword.toStdString());
        }
        // The farewell is still shown once.
        desk.get("/logout");
        // The message has to reach the session that replaces the ended one, or it would be lost
        // with it. The whole list is compared, so no other message may appear beside it.
        QCOMPARE(testing::alerts(desk.get("/login")->body), QStringList{"info:您已成功登出"});
    }

    // ---- captchas ----

    void captchasOutliveFloodsAndAreUsedOnce()
    {
        m_server = std::make_unique<testing::WebServer>([](web::WebOptions &options) {
            // The limits are set low so that the 120 pictures fetched below go well past them.
            options.sessionLimits = web::SessionLimits{20000, 40, 8};
        });
        Browser typing(m_server->port());
        typing.get("/captcha", from("192.168.1.50"));
        const std::string picture = typing.captchaCookie;
        QVERIFY(!picture.empty());
        // Twelve addresses fetch far more pictures than the store keeps for visitors.
        for (int i = 0; i < 12 * 10; ++i)
            QCOMPARE(Browser(m_server->port()).get("/captcha", from("10.7.0." + std::to_string(i % 12)))->status, 200);
        // The first browser still logs in after the flood, using the picture it fetched before it.
        // The answer is typed in lower case here and in capitals below, as case does not count.
        QCOMPARE(location(typing.post(
                     "/login", {{"username", "fuzhu"}, {"password", kPassword.toStdString()}, {"captcha", "abcdef"}},
                     from("192.168.1.50"))),
                 std::string("/query"));

        // The same picture again, from a copy of the cookie: used up, whether it was right or wrong.
        const auto replay = [this](const std::string &sealed, const char *answer) {
            Browser again(m_server->port());
            again.captchaCookie = sealed;
            again.post("/login", {{"username", "fuzhu"}, {"password", kPassword.toStdString()}, {"captcha", answer}});
            return testing::alerts(again.get("/login")->body);
        };
        const QStringList wrongCaptcha{"danger:验证码错误"};
        QCOMPARE(replay(picture, "ABCDEF"), wrongCaptcha);
        Browser guessing(m_server->port());
        guessing.get("/captcha");
        // The wrong answer comes first and spends the picture, so the right answer on the
        // following line is refused too. Otherwise one picture could be tried with many answers.
        QCOMPARE(replay(guessing.captchaCookie, "XXXXXX"), wrongCaptcha);
        QCOMPARE(replay(guessing.captchaCookie, "ABCDEF"), wrongCaptcha);
        // A picture left too long is no longer taken.
        guessing.get("/captcha");
        // The server reads its time from this clock, so the test passes the end of the lifetime by
        // one second without waiting.
        m_server->clock += web::CaptchaSeal::kLifetimeSeconds + 1;
        QCOMPARE(replay(guessing.captchaCookie, "ABCDEF"), wrongCaptcha);
    }

    void captchaCookiesCannotBeMadeUpOrKeptBeyondTheirBound()
    {
        std::int64_t now = 1'000'000;
        // The seal calls back for the time and the lambda refers to now, so raising now moves the
        // seal's clock. The last argument is small so that the six captchas redeemed below exceed
        // it.
        web::CaptchaSeal seal(
            "key", [&now] { return now; }, 3);
        // All the forgeries below are derived from this cookie before it is redeemed. That it is
        // still accepted afterwards shows that a refused forgery does not use up the real captcha.
        const std::string good = seal.seal(QStringLiteral("AbCdEf"));
        const QStringList parts = QString::fromStdString(good).split(QLatin1Char('.'));
        const QStringList other = QString::fromStdString(seal.seal(QStringLiteral("QQQQQQ"))).split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 4);
        // Changed parts: the answer seal of another captcha, a later expiry.
        QStringList swapped = parts;
        // The answer given matches the transplanted part, so this is refused only if the parts are
        // bound to each other and not merely valid one by one.
        swapped[2] = other[2];
        QVERIFY(!seal.redeem(swapped.join(QLatin1Char('.')).toStdString(), QStringLiteral("QQQQQQ")));
        QStringList later = parts;
        // The answer is right and only the expiry was moved an hour on, so accepting it would let
        // anyone extend a captcha's life.
        later[1] = QString::number(later[1].toLongLong() + 3600);
        QVERIFY(!seal.redeem(later.join(QLatin1Char('.')).toStdString(), QStringLiteral("abcdef")));
        // The same cookie and the right answer under another key: a cookie is worth something only
        // to the seal that issued it.
        QVERIFY(!web::CaptchaSeal("other", [&now] { return now; }).redeem(good, QStringLiteral("abcdef")));
        QVERIFY(!seal.redeem("", QStringLiteral("abcdef")));
        QVERIFY(seal.redeem(good, QStringLiteral("abcdef")));
        QVERIFY(!seal.redeem(good, QStringLiteral("abcdef")));

        // More redeemed captchas than are remembered: those forgotten first count as used, not
        // as new, and a fresh one still works.
        std::vector<std::string> issued;
        // Raising now after each one gives the six captchas different times of issue, 1000000 to
        // 1000005, so the seal can tell older ones from newer ones.
        for (int i = 0; i < 6; ++i) {
            issued.push_back(seal.seal(QStringLiteral("AAAAAA")));
            ++now;
        }
        for (const std::string &cookie : issued)
            QVERIFY(seal.redeem(cookie, QStringLiteral("aaaaaa")));
        // A separate loop, because the second tries must come after all six were redeemed. By then
        // the earliest are past the bound of three, and they must still be refused.
        for (const std::string &cookie : issued)
            QVERIFY(!seal.redeem(cookie, QStringLiteral("aaaaaa")));
        QVERIFY(seal.redeem(seal.seal(QStringLiteral("BBBBBB")), QStringLiteral("bbbbbb")));
    }

    // ---- failed logins ----

    void failuresFromOnePlaceDoNotLockTheNameElsewhere()
    {
        m_server = std::make_unique<testing::WebServer>();
        // Every try uses a new browser, so no cookie links them. Only the address and the name are
        // the same, and the failures must be counted by those.
        for (int i = 0; i < 10; ++i) {
            Browser guesser(m_server->port());
            loginFrom(guesser, "10.0.0.7", "guanli", "wrong");
        }
        const QStringList waiting{"danger:登录失败次数过多，请30秒后再试。"};
        Browser guesser(m_server->port());
        // The right password is refused as well while the wait lasts; otherwise the answer would
        // tell a guesser which guess was right.
        loginFrom(guesser, "10.0.0.7", "guanli", kPassword.toStdString());
        QCOMPARE(testing::alerts(guesser.get("/login", from("10.0.0.7"))->body), waiting);
        // One wrong try every 31 seconds keeps the guesser waiting, never the owner elsewhere.
        for (int round = 0; round < 3; ++round) {
            // One second more than the 30 the message names, so the earlier wait is over and the
            // next wrong try starts a new one.
            m_server->clock += 31;
            loginFrom(guesser, "10.0.0.7", "guanli", "wrong");
            Browser owner(m_server->port());
            QCOMPARE(location(loginFrom(owner, "10.0.0.8", "guanli", kPassword.toStdString())), std::string("/query"));
        }
        loginFrom(guesser, "10.0.0.7", "guanli", kPassword.toStdString());
        QCOMPARE(testing::alerts(guesser.get("/login", from("10.0.0.7"))->body), waiting);
    }

    // ---- pages of other sites ----

    void pagesOfOtherSitesNeverChangeTheSession_data()
    {
        // Each row holds a single header, which on its own has to be enough to recognise a request
        // as coming from another site's page.
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        QTest::newRow("another site") << "Sec-Fetch-Site"
                                      << "cross-site";
        // Browsers leave the port out when they compare sites, so a page on another port of the
        // same host is reported as same-site. Only same-origin may therefore count as the
        // service's own.
        QTest::newRow("another port") << "Sec-Fetch-Site"
                                      << "same-site";
        QTest::newRow("foreign origin") << "Origin"
                                        << "http://evil.example";
        // Browsers send the word null as the origin of, for example, a sandboxed frame. It must
        // not be treated like a missing header.
        QTest::newRow("opaque origin") << "Origin"
                                       << "null";
        // Browsers send Sec-Fetch-Site only to destinations they consider secure. Over plain HTTP
        // to an ordinary host, a followed link may carry nothing but the Referer.
        QTest::newRow("link on another site, plain HTTP") << "Referer"
                                                          << "http://evil.example/page.html";
    }
    void pagesOfOtherSitesNeverChangeTheSession()
    {
        QFETCH(QString, header);
        QFETCH(QString, value);
        m_server = std::make_unique<testing::WebServer>();
        const httplib::Headers page = {{header.toStdString(), value.toStdString()}};
        Browser staff(m_server->port());
        QCOMPARE(location(staff.login(QStringLiteral("guanli"), kPassword)), std::string("/query"));
        // One more page is loaded before the cookie and data are noted, so that anything it
        // changes falls before the comparison.
        staff.get("/query");
        const std::string cookie = staff.cookie;
        const json before = m_server->app().sessions().load(cookie).data();
        // A page of another site cannot read the token of the service's own pages, so its requests
        // come without one.
        staff.sendToken = false;
        std::vector<httplib::Result> answers;
        answers.push_back(staff.get("/logout", page));
        // Visiting the login page logs a user out when it comes from the service itself, so a
        // foreign link to it has to be checked like the logout.
        answers.push_back(staff.get("/login", page));
        answers.push_back(staff.post("/change_password",
                                     {{"old_password", "x"}, {"new_password", "y"}, {"confirm_password", "y"}}, page));
        answers.push_back(staff.post("/guihuan", {{"itemjsci", "WS-001"}}, page));
        answers.push_back(staff.post(
            "/login", {{"username", "fuzhu"}, {"password", kPassword.toStdString()}, {"captcha", "x"}}, page));
        for (const httplib::Result &answer : answers) {
            QVERIFY(answer);
            // Only a new session cookie is forbidden, since it would replace the staff member's
            // own. Cookies of other names may be set.
            QVERIFY2(!answer->has_header("Set-Cookie") ||
                         answer->get_header_value("Set-Cookie").rfind("session=", 0) != 0,
                     answer->get_header_value("Set-Cookie").c_str());
        }
        QCOMPARE(staff.cookie, cookie);
        QCOMPARE(m_server->app().sessions().load(cookie).data(), before);
        staff.sendToken = true;
        QVERIFY(loggedIn(staff));
        // The service's own pages still log out.
        const std::string own = "http://127.0.0.1:" + std::to_string(m_server->port());
        // The counterpart to the refusals: the same kind of header with the service's own value.
        // Without it the test would also pass if logging out never worked.
        staff.get("/logout", header == QLatin1String("Referer") ? httplib::Headers{{"Referer", own + "/query"}}
                                                                : httplib::Headers{{"Sec-Fetch-Site", "same-origin"}});
        QVERIFY(!loggedIn(staff));

        // A visitor's session is not replaced either, and the guarded page still sends to the login.
        Browser visitor(m_server->port());
        visitor.get("/reader");
        const std::string visitorCookie = visitor.cookie;
        const auto guarded = visitor.get("/query", page);
        QCOMPARE(location(guarded), std::string("/login?next=/query"));
        // The visitor is redirected as usual, but the answer must not write a session, so the
        // cookie from the first visit stays valid.
        QVERIFY(!guarded->has_header("Set-Cookie"));
        QCOMPARE(m_server->app().sessions().load(visitorCookie).value("_flashes").size(), std::size_t(1));
    }

    // ---- the Host header and framing ----

    void hostNameParts_data()
    {
        // An empty expected host means the header is malformed. The other rows show the normal
        // form: lower case, without port, final dot or brackets.
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("host");
        QTest::newRow("name and port") << "Office.Example:8080"
                                       << "office.example";
        QTest::newRow("final dot") << "office.example."
                                   << "office.example";
        QTest::newRow("IPv4") << "192.168.1.5:80"
                              << "192.168.1.5";
        QTest::newRow("IPv6") << "[::1]:8080"
                              << "::1";
        QTest::newRow("IPv6 without port") << "[FE80::1]"
                                           << "fe80::1";
        // Without brackets the last colon could begin a port or belong to the address, so the form
        // is refused instead of guessed at.
        QTest::newRow("IPv6 without brackets") << "::1"
                                               << "";
        QTest::newRow("unclosed bracket") << "[::1:80"
                                          << "";
        QTest::newRow("name in brackets") << "[office.example]"
                                          << "";
        QTest::newRow("port with letters") << "office.example:80x"
                                           << "";
    }
    void hostNameParts()
    {
        QFETCH(QString, header);
        QFETCH(QString, host);
        QCOMPARE(web::HostNames::hostPart(header.toStdString()), host);
    }

    void onlyOwnHostNamesAreAnswered_data()
    {
        // The port is known only once the server runs, so the rows carry a placeholder that the
        // test fills in.
        QTest::addColumn<QString>("host"); // %1: the server's port
        QTest::addColumn<int>("status");   // of /test
        QTest::newRow("loopback address") << "127.0.0.1:%1" << 200;
        QTest::newRow("another loopback address") << "127.0.0.2:%1" << 200;
        QTest::newRow("localhost") << "LocalHost:%1" << 200;
        QTest::newRow("IPv6 loopback") << "[::1]:%1" << 200;
        QTest::newRow("configured name") << "archive.office.lan:%1" << 200;
        QTest::newRow("configured name, other case, final dot") << "Archive.Office.LAN." << 200;
        QTest::newRow("second configured name") << "dangan" << 200;
        QTest::newRow("the machine's name") << QHostInfo::localHostName() + QStringLiteral(":%1") << 200;
        QTest::newRow("foreign name") << "evil.example:%1" << 421;
        QTest::newRow("foreign name without port") << "evil.example" << 421;
        // This row and the next show that names are compared whole: a known name at the start of a
        // foreign one proves nothing, as anyone can create such a subdomain under their own
        // domain.
        QTest::newRow("own name below a foreign one") << "localhost.evil.example:%1" << 421;
        QTest::newRow("configured name as a prefix") << "archive.office.lan.evil.example" << 421;
        QTest::newRow("public address") << "203.0.113.9:%1" << 421;
        QTest::newRow("malformed") << "[::1:%1" << 421;
    }
    void onlyOwnHostNamesAreAnswered()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        // The spaces and capitals are deliberate: the list is split at commas, trimmed and
        // compared without regard to case, so the row dangan matches DANGAN.
        m_server = std::make_unique<testing::WebServer>(
            [](web::WebOptions &options) { options.hostNames = QStringLiteral(" archive.office.lan, DANGAN "); });
        // QString::arg prints a warning when the text has no placeholder, so rows without a port
        // skip it.
        const QString named = host.contains(QLatin1String("%1")) ? host.arg(m_server->port()) : host;
        // Only the header changes; the connection still goes to 127.0.0.1. This is also what a
        // browser sends after a foreign name has been pointed at the local address.
        const httplib::Headers headers = {{"Host", named.toStdString()}};
        Browser browser(m_server->port());
        // The data interface and diagnostics a rebound page would read, the pages, a path
        // without a route, and a preflight.
        const std::vector<std::pair<std::string, int>> paths = {
            {"/test", status},
            {"/xinxi", status},
            {"/loadzhiweis", status},
            {"/login", status},
            {"/no-such-page", status == 200 ? 404 : 421},
        };
        // A foreign host gets 421 even for a path without a route, where an own host gets 404. The
        // host is thus judged before the path, and the answer does not reveal which paths exist.
        for (const auto &[path, expected] : paths) {
            const auto result = browser.get(path, headers);
            QVERIFY2(result, path.c_str());
            QVERIFY2(result->status == expected, (path + ": " + std::to_string(result->status)).c_str());
            if (expected == 421) {
                QVERIFY(result->body.find("此服务不接受该主机名的请求") != std::string::npos);
                QVERIFY(result->body.find("/opt/tessera") == std::string::npos);
                QVERIFY(!result->has_header("Set-Cookie"));
            }
        }
        const auto posted = browser.post("/select2", {}, headers);
        QCOMPARE(posted->status, status == 200 ? 200 : 421);
        const auto preflight = browser.client.Options("/select2", headers);
        // An own host answers a preflight with 405. Browsers need a success status before they
        // send the real cross-origin request, so it is never sent.
        QCOMPARE(preflight->status, status == 200 ? 405 : 421);
    }

    void noAnswerCanBeFramed()
    {
        m_server = std::make_unique<testing::WebServer>();
        Browser browser(m_server->port());
        std::vector<httplib::Result> answers;
        // The paths differ in kind, among them a page, a picture, data, a stylesheet, a redirect
        // and a missing route, because the headers must not depend on which handler answers.
        for (const char *path : {"/login", "/captcha", "/xinxi", "/static/pycss/bootstrap.min.css", "/query",
                                 "/no-such-page", "/static/files/a.pdf"})
            answers.push_back(browser.get(path));
        // Refused hosts and preflights are answered without the normal page handling, so they are
        // checked separately.
        answers.push_back(browser.get("/test", {{"Host", "evil.example"}}));
        answers.push_back(browser.client.Options("/select2"));
        for (const httplib::Result &result : answers) {
            QVERIFY(result);
            QCOMPARE(result->get_header_value("X-Frame-Options"), std::string("DENY"));
            // Both framing headers are required: current browsers follow frame-ancestors, while
            // older ones know only X-Frame-Options.
            QCOMPARE(result->get_header_value("Content-Security-Policy"), std::string("frame-ancestors 'none'"));
            QCOMPARE(result->get_header_value("X-Content-Type-Options"), std::string("nosniff"));
            // Reading a header returns just one value, so a header set twice is noticed only by
            // counting.
            QCOMPARE(result->get_header_value_count("X-Content-Type-Options"), std::size_t(1));
        }
    }

private:
    // Members are destroyed in reverse order of declaration, so keeping the office above the
    // server gives the same order as cleanup.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
};

QTEST_MAIN(TestWebSession)
#include "tst_websession.moc"
