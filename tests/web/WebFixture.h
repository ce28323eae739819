#pragma once

#include "TestWorkDir.h"

#include "store/DBHelper.h"
#include "web/WebApp.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace testing {

// The captcha every test server draws.
inline const QString kCaptcha = QStringLiteral("AbCdEf");

// Passwords of the office below.
inline const QString kPassword = QStringLiteral("Geheim-7");
inline const QString kInitialPassword = QStringLiteral("573916");

// A small office in the work folder's database: item fields 档号 (identifier, searchable),
// 题名 (searchable), 责任者, 电子文件 (link); twelve items; users of every level and reader
// scope; open and closed loans; the settings with web returns and fuzzy multi-field search on.
//   users: admin (1), guanli (2), fuzhu (3), old (2, not valid), zhang (4, scope 责任者=姓名,
//   姓名 张三), chu (4, password still the initial one), noscope (4), badscope (4, scope 责任者),
//   gone (4, not valid); every password kPassword (chu: kInitialPassword).
//   files: static/files/a.pdf and static/photos/zhang.png exist; the items also name a missing
//   file and one outside the static folder.
void fillOffice(const store::DBHelper &db);

// The work folder of a web test: a fresh folder with the small office above in its database and
// the web files in place.
class WebOffice {
public:
    WebOffice();
    bool ok() const { return m_ok; }

private:
    TestWorkDir m_work;
    bool m_ok = false;
};

// A web application on 127.0.0.1 at a free port, serving the current work folder, with the
// fixed captcha kCaptcha and a clock the test can move.
class WebServer {
public:
    explicit WebServer(const std::function<void(web::WebOptions &)> &adjust = {});
    ~WebServer();

    int port() const { return m_port; }
    web::WebApp &app() { return *m_app; }
    // Seconds since the epoch as the server sees them.
    std::atomic<std::int64_t> clock;

private:
    std::unique_ptr<web::WebApp> m_app;
    std::thread m_thread;
    int m_port = -1;
};

// Copies the built template store and Bootstrap files into pycss/ of the work folder and
// publishes the settings and field model of the database, as the program's start does.
bool prepareWebFolder();

// A browser talking to a WebServer: keeps the session cookie between requests.
class Browser {
public:
    explicit Browser(int port);

    httplib::Result get(const std::string &path, const httplib::Headers &headers = {});
    // A form post; like a page's form it carries the session's form token (when the browser
    // has one and the form names none), unless sendToken is false.
    httplib::Result post(const std::string &path, const std::map<std::string, std::string> &form,
                         const httplib::Headers &headers = {});
    httplib::Result postJson(const std::string &path, const nlohmann::json &body);
    httplib::Result postRaw(const std::string &path, const std::string &body, const std::string &type);
    // GET of /captcha, then the login form with that captcha.
    httplib::Result login(const QString &name, const QString &password, const QString &captcha = kCaptcha);

    // The form token of this browser's session on the server at its port ("" when none).
    std::string token() const;
    // A return link of the return page: /gh/<id> with the session's form token.
    std::string returnLink(qint64 id) const;

    // The session cookie value ("" when none).
    std::string cookie;
    // The captcha cookie value ("" when none).
    std::string captchaCookie;
    bool sendToken = true;
    httplib::Client client;

private:
    int m_port;
    httplib::Result keep(httplib::Result result);
    httplib::Headers withCookie(httplib::Headers headers) const;
};

// A fresh client's GET on 127.0.0.1 at port; status 0 when nothing came back in time.
int statusOf(int port, const std::string &path);

// The text of the flashed messages and visible alerts of a page, in order.
QStringList alerts(const std::string &page);
// Rows of AlarmInfo as "alarmname|description|jsrecord|level|ip".
QStringList eventRows();

} // namespace testing
