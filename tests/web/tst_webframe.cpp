// The frame of the web service over real HTTP on 127.0.0.1: captcha, login branches, sessions,
// password change, file serving, diagnostics, throttling, bodies, cross-origin refusal and the template store.

#include "WebFixture.h"

#include "formats/images/CaptchaImage.h"
#include "records/Password.h"
#include "records/SharedState.h"
#include "store/DBHelper.h"
#include "web/Session.h"
#include "web/WebService.h"

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QtTest>

using testing::Browser;
using testing::kCaptcha;
using testing::kPassword;

namespace {

// Logged in exactly when a page behind the login answers.
bool loggedIn(Browser &browser)
{
    // The guard answers 302 for a browser without a login, so only 200 counts. A refusal also
    // queues the flash 请先登录 for the next login page (see everyLoginVisitLogsOut), so alerts under
    // test are read before this probe.
    const auto result = browser.get("/reader");
    return result && result->status == 200;
}

// Reads the counter 登陆次数 straight from the database, past the web service. For a name without a
// row, such as nobody, callers only compare the values before and after, so both reads just have
// to agree.
qint64 loginCount(const char *name)
{
    return store::DBHelper()
        .selecttop2(QStringLiteral("select 登陆次数 from users where 用户名 = ?"), {QString::fromUtf8(name)})
        .toLongLong();
}

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init and cleanup around each row. Failure counts, sessions, the moved clock and
// database edits therefore start anew for each row, and no test may rely on one before it.
class TestWebFrame : public QObject {
    Q_OBJECT

private slots:
    // The office is set up before the server, which answers from its data. Tests build their
    // Browser from port(), so a port of 0 is caught here and not in the first request.
    void init()
    {
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
        m_server = std::make_unique<testing::WebServer>();
        QVERIFY(m_server->port() > 0);
    }
    // The reverse of init: the server goes first, so that it no longer answers requests when the
    // data under it is taken away. reset() on an empty pointer does nothing, so a half-finished
    // init is fine too.
    void cleanup()
    {
        m_server.reset();
        m_office.reset();
    }

    void captchaPicture()
    {
        Browser browser(m_server->port());
        const auto result = browser.get("/captcha");
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->get_header_value("Content-Type"), std::string("image/png"));
        QCOMPARE(result->get_header_value("Cache-Control"), std::string("no-cache, no-store, must-revalidate"));
        QCOMPARE(result->get_header_value("Pragma"), std::string("no-cache"));
        QCOMPARE(result->get_header_value("Expires"), std::string("0"));
        QImage image;
        QVERIFY(image.loadFromData(QByteArray::fromStdString(result->body), "PNG"));
        QCOMPARE(image.size(), QSize(150, 40));
        // Something dark was drawn on the white ground.
        int dark = 0;
        // Each comparison adds 0 or 1. White has a gray value of 255, so the count covers only
        // drawn pixels; more than 50 of the 150 x 40 = 6000 must be darker than 160, whatever
        // letters were drawn.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 160;
        QVERIFY(dark > 50);
        // The captcha's cookie is not readable by scripts and not sent on cross-site posts.
        const std::string cookie = result->get_header_value("Set-Cookie");
        // rfind with position 0 can only match at the very start, so this is a prefix test: 0 when
        // the header begins with captcha=, npos otherwise.
        QCOMPARE(cookie.rfind("captcha=", 0), std::size_t(0));
        QVERIFY(cookie.find("HttpOnly") != std::string::npos);
        QVERIFY(cookie.find("SameSite=Lax") != std::string::npos);
    }

    void captchaFontFallsBack()
    {
        // Only a non-empty family is asked for, so the test holds whether or not the first font is
        // installed. An unknown file name and one that climbs out of the folder must also end in
        // some usable family.
        QVERIFY(!formats::captchaFontFamily(QStringLiteral("wqy-microhei.ttc")).isEmpty());
        QVERIFY(!formats::captchaFontFamily(QStringLiteral("no-such-font.ttf")).isEmpty());
        QVERIFY(!formats::captchaFontFamily(QStringLiteral("../../etc/passwd")).isEmpty());
        // The random alphabet has no O, l, o and no digits.
        const QString alphabet = web::WebApp::captchaAlphabet();
        // The 26 letters in two cases make 52; without O, l and o that leaves 49. Adding or
        // dropping a letter means changing this number too.
        QCOMPARE(alphabet.size(), 49);
        for (QChar c : QStringLiteral("Olo0123456789"))
            QVERIFY(!alphabet.contains(c));
    }

    void captchaIsCaseBlindAndSingleUse()
    {
        // The test server puts a known text in its pictures, kCaptcha, which the plain forms below
        // write out as ABCDEF. Browser::login gets by without a separate fetch, while a bare post
        // needs its own get of /captcha first.
        Browser browser(m_server->port());
        // Lower case matches.
        auto result = browser.login(QStringLiteral("guanli"), kPassword, kCaptcha.toLower());
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/query"));

        // No picture fetched: no captcha in the session.
        Browser fresh(m_server->port());
        result = fresh.post("/login",
                            {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "ABCDEF"}});
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        // The message of a redirect waits in the session and appears on the page it leads to, so
        // it takes a second request to read it.
        QCOMPARE(testing::alerts(fresh.get("/login")->body), QStringList{"danger:验证码错误"});

        // A wrong answer uses the picture up: the right text no longer matches without a new one.
        fresh.get("/captcha");
        result = fresh.post("/login",
                            {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "XXXXXX"}});
        // A wrong captcha redirects to the login, while a wrong password shows the form again with
        // 200. The Location therefore tells which of the two checks refused the try.
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        result = fresh.post("/login",
                            {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "ABCDEF"}});
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        QVERIFY(!loggedIn(fresh));

        // After a password check the old captcha no longer matches either.
        fresh.get("/captcha");
        result = fresh.post("/login", {{"username", "guanli"}, {"password", "wrong"}, {"captcha", "ABCDEF"}});
        // Status 200 proves that the captcha was accepted and the password was really compared.
        // The next post has the right password and the same captcha text, so only the used-up
        // captcha can refuse it.
        QCOMPARE(result->status, 200);
        result = fresh.post("/login",
                            {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "ABCDEF"}});
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        QVERIFY(!loggedIn(fresh));
    }

    // One row for each way a login can end. Staff are redirected with 302, whereas a reader gets
    // the result page directly with 200, so location stays empty there. An alert is written as
    // category:text.
    void loginBranches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("alert"); // the message shown on the answer or the page it leads to
        QTest::addColumn<bool>("loggedIn");
        // Tells whether 登陆次数 goes up by one and an event row is written. It is apart from loggedIn
        // because some readers get a session without a counted login.
        QTest::addColumn<bool>("counted");

        const QString pw = kPassword;
        QTest::newRow("item administrator") << "guanli" << pw << 302 << "/query"
                                            << "success:用户[guanli]登录成功" << true << true;
        QTest::newRow("assistant") << "fuzhu" << pw << 302 << "/query"
                                   << "success:用户[fuzhu]登录成功" << true << true;
        QTest::newRow("system setter") << "admin" << pw << 302 << "/login"
                                       << "danger:系统设置员不能登录web。" << false << false;
        // Staff who are no longer valid get the same answer as an unknown name, while a reader in
        // that state, further down, is told so and redirected.
        QTest::newRow("staff no longer valid") << "old" << pw << 200 << ""
                                               << "danger:没有此用户名的用户!" << false << false;
        QTest::newRow("unknown name") << "nobody" << pw << 200 << ""
                                      << "danger:没有此用户名的用户!" << false << false;
        QTest::newRow("wrong password") << "guanli"
                                        << "wrong" << 200 << ""
                                        << "danger:密码错误!" << false << false;
        // Names are matched with their case, unlike the captcha.
        QTest::newRow("name differs in case") << "GUANLI" << pw << 200 << ""
                                              << "danger:没有此用户名的用户!" << false << false;
        QTest::newRow("reader no longer valid") << "gone" << pw << 302 << "/login"
                                                << "danger:该读者已失效。不能登录。" << false << false;
        // The session is opened although the login is not counted, because /change_password itself
        // needs a login.
        QTest::newRow("reader with initial password")
            << "chu" << testing::kInitialPassword << 302 << "/change_password"
            << "danger:读者密码不能与初始密码相同。需更改密码再登录。" << true << false;
        QTest::newRow("reader without scope") << "noscope" << pw << 200 << ""
                                              << "danger:您没有授权查阅信息，请联系资料员" << true << false;
        QTest::newRow("reader with invalid scope")
            << "badscope" << pw << 200 << ""
            << "danger:您授权的查阅范围[责任者]无效 ，请联系资料员" << true << false;
        QTest::newRow("reader") << "zhang" << pw << 200 << ""
                                << "success:读者[zhang]登录成功" << true << true;
    }

    void loginBranches()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, alert);
        QFETCH(bool, loggedIn);
        QFETCH(bool, counted);

        // Taken before the login, so the check below works on the difference and does not depend
        // on the count the fixture starts with.
        const qint64 before = loginCount(name.toUtf8().constData());
        Browser browser(m_server->port());
        const auto result = browser.login(name, password);
        QVERIFY(result);
        QCOMPARE(result->status, status);
        std::string shown = result->body;
        // With 302 the message is on the page behind the Location, with 200 in the answer itself.
        // The browser does not follow redirects on its own, so the test does.
        if (status == 302) {
            QCOMPARE(QString::fromStdString(result->get_header_value("Location")), location);
            shown = browser.get(location.toStdString())->body;
        }
        // The alert only has to be among those shown; on a failure the whole list is printed,
        // joined with slashes.
        QVERIFY2(testing::alerts(shown).contains(alert), qPrintable(testing::alerts(shown).join(" / ")));
        // The leading :: is needed because the fetched bool of the same name hides the helper
        // function here.
        QCOMPARE(::loggedIn(browser), loggedIn);
        QCOMPARE(loginCount(name.toUtf8().constData()), before + (counted ? 1 : 0));
        const QStringList events = testing::eventRows();
        // Of the counted rows only zhang is a reader. His row becomes web登录|读者(zhang)|读者已web登录。
        // with the level and address after it, while guanli and fuzhu get 用户. Comparing the whole
        // list also proves that one login writes exactly one event.
        if (counted) {
            const bool reader = name == QStringLiteral("zhang");
            QCOMPARE(events, QStringList{QStringLiteral("web登录|%1(%2)|%3|3|127.0.0.1")
                                             .arg(reader ? QStringLiteral("读者") : QStringLiteral("用户"), name,
                                                  reader ? QStringLiteral("读者已web登录。")
                                                         : QStringLiteral("用户已web登录。"))});
        } else {
            QVERIFY(events.isEmpty());
        }
    }

    // A valid scope has exactly one equals sign with something other than blanks on both sides.
    // Blanks around the two parts are ignored, so a right part of a single blank counts as empty.
    void readerScopes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("valid");
        QTest::newRow("blanks around the parts") << " 责任者 = 姓名 " << true;
        QTest::newRow("empty left part") << "=姓名" << false;
        QTest::newRow("empty right part") << "责任者= " << false;
        QTest::newRow("two signs") << "责任者=姓名=x" << false;
    }

    void readerScopes()
    {
        QFETCH(QString, scope);
        QFETCH(bool, valid);
        // The scope is changed before the login, since it is judged while the login is answered.
        store::DBHelper().update2(QStringLiteral("update users set 查阅范围 = ? where 用户名 = 'zhang'"), {scope});
        Browser browser(m_server->port());
        const auto result = browser.login(QStringLiteral("zhang"), kPassword);
        QCOMPARE(result->status, 200);
        // The message quotes the scope as stored, blanks included, so the untrimmed value goes
        // into the expected text.
        const QString expected = valid ? QStringLiteral("success:读者[zhang]登录成功")
                                       : QStringLiteral("danger:您授权的查阅范围[%1]无效 ，请联系资料员").arg(scope);
        QCOMPARE(testing::alerts(result->body), QStringList{expected});
        // The fixture gives zhang 3 earlier logins: a valid scope makes it 4, an invalid one
        // leaves 3. The session is open in both cases, as the last check shows.
        QCOMPARE(loginCount("zhang"), valid ? 4 : 3);
        QVERIFY(loggedIn(browser));
    }

    void everyLoginVisitLogsOut()
    {
        Browser browser(m_server->port());
        browser.login(QStringLiteral("zhang"), kPassword);
        QVERIFY(loggedIn(browser));
        // A plain get of the login page is enough to end the session's login, without a call of
        // /logout.
        QCOMPARE(browser.get("/login")->status, 200);
        QVERIFY(!loggedIn(browser));

        browser.login(QStringLiteral("zhang"), kPassword);
        auto result = browser.get("/logout");
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        // The flash outlives the logout and also the login visit that shows it: both drop the user
        // but keep waiting messages until they are displayed.
        QCOMPARE(testing::alerts(browser.get("/login")->body), QStringList{"info:您已成功登出"});
        // Flashes show once.
        QVERIFY(testing::alerts(browser.get("/login")->body).isEmpty());

        // A guarded page sends the browser to the login with the page as next.
        result = browser.get("/reader");
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/login?next=/reader"));
        QCOMPARE(testing::alerts(browser.get("/login")->body), QStringList{"danger:请先登录"});
    }

    // A leading slash alone does not make an address local: browsers read two slashes as the start
    // of a host name and treat a backslash like a slash. Such values fall back to /query, the
    // usual page for staff.
    void staffFollowsOnlyLocalNext_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("location");
        QTest::newRow("local page") << "/guihuan"
                                    << "/guihuan";
        QTest::newRow("other host") << "//evil.example/x"
                                    << "/query";
        QTest::newRow("absolute address") << "http://evil.example/"
                                          << "/query";
        QTest::newRow("backslash") << "/\\evil.example"
                                   << "/query";
    }

    void staffFollowsOnlyLocalNext()
    {
        QFETCH(QString, next);
        QFETCH(QString, location);
        Browser browser(m_server->port());
        browser.get("/captcha");
        // Encoding keeps the colon, slashes and backslash inside the value of next, so the server
        // decodes exactly the text of the row. The form is posted by hand because the path carries
        // next, hence the captcha fetch before it.
        const std::string path = "/login?next=" + httplib::detail::encode_query_param(next.toStdString());
        const auto result = browser.post(
            path, {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", kCaptcha.toStdString()}});
        QCOMPARE(result->status, 302);
        QCOMPARE(QString::fromStdString(result->get_header_value("Location")), location);
    }

    void passwordChange()
    {
        Browser browser(m_server->port());
        auto result = browser.login(QStringLiteral("chu"), testing::kInitialPassword);
        QCOMPARE(result->get_header_value("Location"), std::string("/change_password"));
        QCOMPARE(browser.get("/change_password")->status, 200);

        const auto change = [&](const char *old, const char *fresh, const char *confirm) {
            return browser.post("/change_password",
                                {{"old_password", old}, {"new_password", fresh}, {"confirm_password", confirm}});
        };
        // Each refused try breaks one rule only: here the new passwords agree and the old one is
        // wrong, next it is the other way round. Both show the form again with 200 and keep the
        // login.
        result = change("bad", "neu-1", "neu-1");
        QCOMPARE(result->status, 200);
        QCOMPARE(testing::alerts(result->body), QStringList{"danger:原密码错误"});
        // The old password written out here is the text of testing::kInitialPassword, with which
        // chu logged in above; the two have to change together.
        result = change("573916", "neu-1", "neu-2");
        QCOMPARE(testing::alerts(result->body), QStringList{"danger:新密码不一致"});
        // A missing field is a bad request and changes nothing.
        QCOMPARE(browser.post("/change_password", {{"old_password", "573916"}, {"new_password", "x"}})->status, 400);
        // That the old password still works here proves that the refused tries and the incomplete
        // form changed nothing.
        result = change("573916", "neu-1", "neu-1");
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/login"));
        QCOMPARE(testing::alerts(browser.get("/login")->body), QStringList{"success:密码修改成功。请重新登录。"});
        QVERIFY(!loggedIn(browser));
        // The column holds the digest and not the password, so the expected value goes through the
        // same function as the service uses.
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select 密码 from users where 用户名 = 'chu'")).toString(),
                 records::passwordDigest(QStringLiteral("neu-1")));
        // With a password other than the initial one, chu is no longer sent to /change_password
        // and gets the normal reader page.
        result = browser.login(QStringLiteral("chu"), QStringLiteral("neu-1"));
        QCOMPARE(testing::alerts(result->body), QStringList{"success:读者[chu]登录成功"});

        // The page needs a login.
        Browser stranger(m_server->port());
        QCOMPARE(
            stranger
                .post("/change_password", {{"old_password", "a"}, {"new_password", "b"}, {"confirm_password", "b"}})
                ->status,
            302);
    }

    void staticFiles()
    {
        Browser browser(m_server->port());
        // The two style files need no session.
        auto result = browser.get("/static/pycss/bootstrap.min.css");
        QCOMPARE(result->status, 200);
        // The size guards against an empty or cut-off style file being served with 200.
        QVERIFY(result->body.size() > 100000);
        QCOMPARE(browser.get("/static/pycss/bootstrap.bundle.min.js")->status, 200);
        QVERIFY(browser.cookie.empty());

        // Anything else only after a page listed it for this browser.
        result = browser.get("/static/files/a.pdf");
        // The refusal is a page with status 200, so the status cannot tell it from a served file.
        // The text of the body has to be checked.
        QCOMPARE(result->status, 200);
        QVERIFY(result->body.find("无权访问") != std::string::npos);
        browser.login(QStringLiteral("guanli"), kPassword);
        // The result of this search lists a.pdf, and answering it records the file in the session.
        // Without this step the next request would be refused although guanli is logged in.
        result = browser.post(
            "/query",
            {{"search_type", "精确"}, {"order_type", ""}, {"ziduan", "档号"}, {"shownum", "0"}, {"jsci", "WS-001"}});
        QCOMPARE(result->status, 200);
        result = browser.get("/static/files/a.pdf");
        QCOMPARE(result->status, 200);
        QCOMPARE(result->body, std::string("%PDF-1.4 a\n"));
        QCOMPARE(result->get_header_value("Content-Type"), std::string("application/pdf"));
        // Another browser without that page gets nothing.
        Browser other(m_server->port());
        // Being logged in is not enough: the list of allowed files belongs to one session and not
        // to all staff.
        other.login(QStringLiteral("fuzhu"), kPassword);
        QVERIFY(other.get("/static/files/a.pdf")->body.find("无权访问") != std::string::npos);

        // Paths out of the folder never serve what lies outside.
        for (const char *path :
             {"/static/../outside.txt", "/static/%2e%2e/outside.txt", "/static/files/../../outside.txt",
              "/static/%2E%2E%2Foutside.txt", "/static/..%5coutside.txt", "/static/files/a.pdf%00"}) {
            // The paths climb out of the folder plainly and in encoded forms: %2e is a dot, %2F a
            // slash, %5c a backslash, and %00 a zero byte, which ends a C string early. Only the
            // content is judged, so any kind of refusal will do.
            result = browser.get(path);
            QVERIFY(result);
            QVERIFY2(result->body.find("outside") == std::string::npos, path);
        }
        // The listed file is still served after those attempts; a post gets the error answer.
        QCOMPARE(browser.get("/static/files/a.pdf")->status, 200);
        QCOMPARE(browser.post("/static/files/a.pdf", {})->status, 500);
    }

    void diagnostics()
    {
        Browser browser(m_server->port());
        auto result = browser.get("/hello_world");
        QCOMPARE(result->body, std::string("Hello World，123456!"));
        result = browser.get("/test");
        // The answer carries the working directory of the process, so the expected text is built
        // at run time.
        QCOMPARE(QString::fromStdString(result->body),
                 QStringLiteral("/opt/tessera   [%1]").arg(QDir::current().absolutePath()));
        result = browser.get("/index");
        QCOMPARE(result->status, 200);
        // The title is the value 档案类型 from the shared settings, which templateStore changes to see
        // it move.
        QVERIFY(result->body.find("<title>测试档案</title>") != std::string::npos);
        result = browser.get("/");
        QCOMPARE(result->status, 200);
        QVERIFY(result->body.find("name=\"captcha\"") != std::string::npos);
        QCOMPARE(browser.get("/no/such/page")->status, 404);
    }

    void forgedAndAgedCookies()
    {
        Browser browser(m_server->port());
        browser.login(QStringLiteral("zhang"), kPassword);
        QVERIFY(loggedIn(browser));
        const std::string good = browser.cookie;
        // The cookie reads id.time.signature, with an id of 32 characters. The cases below are cut
        // from this layout, so a change of it means changing them too.
        const std::string id = good.substr(0, 32);

        // The swapped last character is chosen so that it always differs from the real one. Twenty
        // nines exceed any 64-bit number, so reading the time must cope with overflow. The last
        // cookie is well formed and carries the current time; only its key is wrong.
        const std::vector<std::string> bad = {
            "",
            "garbage",
            good.substr(0, good.size() - 1) + (good.back() == '0' ? "1" : "0"), // signature changed
            std::string(32, 'a') + good.substr(32),                             // another id, old signature
            id + ".99999999999999999999." + good.substr(good.rfind('.') + 1),   // huge time
            std::string(5000, 'x'),
            web::SessionStore("another-key").sign(id, m_server->clock.load()), // wrong key
        };
        // A new browser for each cookie keeps an answer to one from affecting the next.
        for (const std::string &cookie : bad) {
            Browser forged(m_server->port());
            forged.cookie = cookie;
            QVERIFY(!loggedIn(forged));
        }

        // A signature older than an hour counts as no session; a change renews it.
        m_server->clock += 50 * 60;
        QVERIFY(loggedIn(browser));
        // A change of the session signs the cookie again.
        browser.post("/change_password", {{"old_password", "x"}, {"new_password", "y"}, {"confirm_password", "y"}});
        // The old password in the post is wrong, so zhang's password and login stay; handling it
        // still changes the session, and that is enough for a new signature.
        QVERIFY(browser.cookie != good);
        m_server->clock += 20 * 60;
        QVERIFY(loggedIn(browser));
        Browser old(m_server->port());
        old.cookie = good;
        QVERIFY(!loggedIn(old));
        m_server->clock += 61 * 60;
        QVERIFY(!loggedIn(browser));
    }

    void blankSessionsAreNotKept()
    {
        // Pages that leave only an empty user name keep nothing on the server.
        for (int i = 0; i < 20; ++i) {
            Browser browser(m_server->port());
            QCOMPARE(browser.get("/login")->status, 200);
            QCOMPARE(browser.get("/static/files/a.pdf")->status, 200);
            QVERIFY(browser.cookie.empty());
        }
        // Otherwise each visitor without a cookie would leave a session behind: 20 browsers with
        // two requests each must add none.
        QCOMPARE(m_server->app().sessions().size(), std::size_t(0));
    }

    void repeatedFailuresWait()
    {
        Browser browser(m_server->port());
        // All ten failures are answered as a wrong password; the waiting starts with the eleventh
        // try. That one has the right password and is refused all the same.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(testing::alerts(browser.login(QStringLiteral("guanli"), QStringLiteral("bad"))->body),
                     QStringList{"danger:密码错误!"});
        const QStringList waiting{"danger:登录失败次数过多，请30秒后再试。"};
        auto result = browser.login(QStringLiteral("guanli"), kPassword);
        QCOMPARE(result->status, 302);
        QCOMPARE(testing::alerts(browser.get("/login")->body), waiting);
        // The address counts too: another name from the same place waits as well.
        browser.login(QStringLiteral("fuzhu"), kPassword);
        QCOMPARE(testing::alerts(browser.get("/login")->body), waiting);
        QVERIFY(!loggedIn(browser));
        // Still the 3 logins of the fixture: a try refused for waiting is not counted, even with
        // the right password.
        QCOMPARE(loginCount("guanli"), 3);

        // One second past the 30 seconds the message asks for.
        m_server->clock += 31;
        result = browser.login(QStringLiteral("guanli"), kPassword);
        QCOMPARE(result->get_header_value("Location"), std::string("/query"));
        // The failures are forgotten once ten minutes have passed.
        Browser later(m_server->port());
        // The new browser still comes from the same address, so only time clears the count. Nine
        // failures stay one below the limit of ten; if the earlier ones still counted, the tenth
        // try would have to wait.
        m_server->clock += 11 * 60;
        for (int i = 0; i < 9; ++i)
            later.login(QStringLiteral("fuzhu"), QStringLiteral("bad"));
        QCOMPARE(later.login(QStringLiteral("fuzhu"), kPassword)->get_header_value("Location"), std::string("/query"));
    }

    void forwardedAddressOnlyFromLocalProxy()
    {
        Browser browser(m_server->port());
        // The picture is fetched by hand because the login post needs an extra header. The header
        // lists two addresses: the last was added by the nearest proxy, while those before it are
        // only what the sender claimed.
        browser.get("/captcha");
        browser.post("/login", {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "abcdef"}},
                     {{"X-Forwarded-For", "203.0.113.9, 192.168.1.23"}});
        // The test client is on this machine, so it acts as the proxy: the address it added counts.
        QCOMPARE(testing::eventRows(), QStringList{"web登录|用户(guanli)|用户已web登录。|3|192.168.1.23"});
        Browser junk(m_server->port());
        junk.get("/captcha");
        junk.post("/login", {{"username", "fuzhu"}, {"password", kPassword.toStdString()}, {"captcha", "abcdef"}},
                  {{"X-Forwarded-For", "<script>"}});
        // A header value that is not an address is dropped, and the address of the connection
        // itself is recorded, so no markup gets into the event log.
        QCOMPARE(testing::eventRows().last(), QStringLiteral("web登录|用户(fuzhu)|用户已web登录。|3|127.0.0.1"));
    }

    void largeBodies()
    {
        Browser browser(m_server->port());
        browser.get("/captcha");
        // Larger than the server library's 8 KB form limit, within the 1 MB one: read and handled.
        const std::string filler(200 * 1024, 'x');
        // The unknown field pad is ignored; the login works only if the whole body of over 200 KB
        // was read.
        auto result = browser.post(
            "/login",
            {{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", "abcdef"}, {"pad", filler}});
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/query"));
        // Above 1 MB: refused.
        result =
            browser.postRaw("/login", "pad=" + std::string(1024 * 1024 + 10, 'x'), "application/x-www-form-urlencoded");
        // The refusal has to arrive as an answer; a connection that is just dropped would give an
        // empty result. The body is 1024 * 1024 + 14 bytes with its pad= prefix, 14 over the
        // limit.
        QVERIFY(result);
        QCOMPARE(result->status, 413);
        // A multipart form is read as well.
        Browser multi(m_server->port());
        multi.get("/captcha");
        // The members are name, content, file name and content type. An empty file name makes the
        // part an ordinary field.
        httplib::MultipartFormDataItems items = {{"username", "fuzhu", "", ""},
                                                 {"password", kPassword.toStdString(), "", ""},
                                                 {"captcha", "ABCDEF", "", ""}};
        // The request goes through the inner client, which does not add the browser's cookies, so
        // the captcha cookie is passed by hand.
        result = multi.client.Post("/login", {{"Cookie", "captcha=" + multi.captchaCookie}}, items);
        QCOMPARE(result->status, 302);
        QCOMPARE(result->get_header_value("Location"), std::string("/query"));
        // A form without its fields is a bad request.
        QCOMPARE(browser.post("/login", {{"username", "guanli"}})->status, 400);
    }

    void noCrossOriginAnswers()
    {
        // Pages of other sites get no permission to read answers, and no preflight is answered.
        Browser browser(m_server->port());
        auto preflight = browser.client.Options("/select2", {{"Origin", "http://client.example"},
                                                             {"Access-Control-Request-Method", "POST"},
                                                             {"Access-Control-Request-Headers", "content-type"}});
        QVERIFY(preflight);
        QCOMPARE(preflight->status, 405);
        std::vector<httplib::Result> answers;
        answers.push_back(browser.get("/xinxi"));
        answers.push_back(browser.get("/login"));
        answers.push_back(browser.get("/captcha"));
        answers.push_back(browser.post("/select2", {}));
        // A httplib::Result can only be moved, which is why the list is filled with push_back.
        // preflight is empty from here on, so its status is checked before.
        answers.push_back(std::move(preflight));
        for (const httplib::Result &result : answers) {
            QVERIFY(result);
            // Header names ignore case in HTTP, so the prefix is compared that way. Any header of
            // this family fails the test, whatever its value.
            for (const auto &header : result->headers)
                QVERIFY2(!QString::fromStdString(header.first)
                              .startsWith(QStringLiteral("Access-Control-"), Qt::CaseInsensitive),
                         header.first.c_str());
        }
    }

    void templateStore()
    {
        Browser browser(m_server->port());
        // Despite its ending, the file is opened as a database; its table temp holds the page
        // templates with name, content and last_updated.
        const store::DBHelper store(QStringLiteral("pycss/pyask.zip"));
        // This first request makes the service read and keep the template; without it the
        // unchanged stamp below would prove nothing.
        QVERIFY(browser.get("/index")->body.find("欢迎使用") != std::string::npos);
        // A new content under the same stamp is not read again; a new stamp is.
        store.update(QStringLiteral("update temp set content = '<p>{{title}} neu</p>' where name = 'index.html'"));
        QVERIFY(browser.get("/index")->body.find("欢迎使用") != std::string::npos);
        // The stamp is only compared for being different, so a value that is no date, such as x,
        // works as well.
        store.update(QStringLiteral("update temp set last_updated = 'x' where name = 'index.html'"));
        QCOMPARE(browser.get("/index")->body, std::string("<p>测试档案 neu</p>"));
        // Values are escaped unless the page asks for them raw.
        QVERIFY(store.update(QStringLiteral("update temp set content = '{{title}}|{{{title}}}', last_updated = 'y' "
                                            "where name = 'index.html'")) == 1);
        // The value holds the characters that need escaping in markup. Double braces turn it into
        // entities, triple braces pass it through, and the running server shows the new setting
        // without a restart.
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.档案类型 = QStringLiteral("<b>&'x"); });
        QCOMPARE(browser.get("/index")->body, std::string("&lt;b&gt;&amp;&apos;x|<b>&'x"));
        // A missing template is the error answer, and that request leaves the session as it was.
        store.update(QStringLiteral("delete from temp where name = 'reader.html'"));
        QCOMPARE(browser.login(QStringLiteral("zhang"), kPassword)->status, 500);
        // Name and password were right, but the page could not be built, so the login was not
        // saved. 302 means that the guard turned the browser away; with a login the request would
        // have got past it.
        QCOMPARE(browser.get("/reader")->status, 302);
        // Its captcha is used up like any other; a new picture logs in.
        QCOMPARE(browser.login(QStringLiteral("guanli"), kPassword)->get_header_value("Location"),
                 std::string("/query"));
    }

    void serviceStartRules()
    {
        QTcpServer taken;
        // Without a port number the system picks a free one. This socket keeps it busy, so the
        // service must fail to start and name the port in its error.
        QVERIFY(taken.listen(QHostAddress::Any));
        web::WebService service;
        auto started = service.start(QString::number(taken.serverPort()));
        QVERIFY(!started.ok);
        QVERIFY(started.error.contains(QString::number(taken.serverPort())));
        QVERIFY(!service.running());
        // The port is a text setting. A conversion that stops at the first letter would take this
        // as 30, so the whole text has to be a number.
        started = service.start(QStringLiteral("30x"));
        QVERIFY(!started.ok);
        QCOMPARE(started.error, QStringLiteral("端口[30x]不是有效的端口号。"));
        taken.close();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        // The probe only finds out a free port and must let go of it before the service can bind
        // it.
        probe.close();
        started = service.start(port, QStringLiteral("127.0.0.1"));
        QVERIFY2(started.ok, qPrintable(started.error));
        QVERIFY(service.running());
        // A second start while running is refused and leaves the first one alone, as the request
        // below shows.
        QVERIFY(!service.start(port, QStringLiteral("127.0.0.1")).ok);
        Browser browser(port.toInt());
        QCOMPARE(browser.get("/hello_world")->status, 200);
        service.stop();
        QVERIFY(!service.running());
    }

private:
    // Members are destroyed in reverse order, so even without cleanup the server would go before
    // the office. Keep the two in this order.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included here, after the class.
QTEST_MAIN(TestWebFrame)
#include "tst_webframe.moc"
