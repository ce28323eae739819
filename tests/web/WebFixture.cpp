/*
 * Sets up a small archive office for the web tests and plays both server and browser on the local
 * machine. The database gets items, users, loans and settings first; prepareWebFolder() then
 * copies the page assets and publishes those settings, and only after that should a WebServer
 * start. The server listens on a free port in its own thread, and a Browser given that port keeps
 * its cookies between requests. Both sides share a map of running servers, guarded by a mutex,
 * through which a browser looks up the form token of its session.
 */
#include "WebFixture.h"

#include "ItemFixture.h"
#include "StoredRows.h"

#include "formats/images/CaptchaImage.h"
#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "search/FieldModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

namespace testing {

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

FieldDef fieldDef(const char *name, const char *role = "", const char *web = "", const char *order = "")
{
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.role = QString::fromUtf8(role);
    f.web = QString::fromUtf8(web);
    f.order = QString::fromUtf8(order);
    return f;
}

// The servers running in this test, by port, for the browsers that ask for their form token.
std::mutex g_serversMutex;
// The pointers are not owned. A WebServer enters itself once it listens and removes itself before
// it stops, so an entry found under the lock can be used while the lock is held.
std::map<int, web::WebApp *> g_servers;

} // namespace

void fillOffice(const store::DBHelper &db)
{
    // 题名 is searched first (order 1), 档号 second.
    createItemTable(db, {fieldDef("档号", "标识", "检索", "2"), fieldDef("题名", "", "检索", "1"), fieldDef("责任者"),
                         fieldDef("电子文件", "链接")});
    const QStringList columns = {QStringLiteral("档号"), QStringLiteral("题名"), QStringLiteral("责任者"),
                                 QStringLiteral("电子文件")};
    const QVariant null;
    // The rows cover special cases: WS-001 has a path with a backslash, WS-002 names a file that
    // is not written below, WS-004 leads out of the static folder, and WS-012 has markup in its
    // title. WS-003 and WS-011 have a blank inside or before the title. Nine of the twelve titles
    // contain 年度, enough for searches with many hits.
    const QList<QVariantList> items = {
        {"WS-001", "年度工作总结报告", "张三", "files\\a.pdf"},
        {"WS-002", "会议纪要", "李四", "files/missing.pdf"},
        {"WS-003", "工作 计划", "张三", null},
        {"WS-004", "年度预算", "王五", "../outside.txt"},
        {"WS-005", "年度安全工作方案", "赵六", null},
        {"WS-006", "年度人事工作安排", "赵六", null},
        {"WS-007", "年度信息化工作要点", "钱七", null},
        {"WS-008", "年度档案工作总结", "孙八", null},
        {"WS-009", "年度财务工作报告", "周九", null},
        {"WS-010", "年度党建工作计划", "吴十", null},
        {"WS-011", " 会议纪要", "郑一", null},
        {"WS-012", "<b>年度</b>工作", "张三", "files/a.pdf"},
    };
    for (const QVariantList &item : items)
        insertItem(db, columns, item);
    writeFile(QStringLiteral("static/files/a.pdf"), "%PDF-1.4 a\n");
    writeFile(QStringLiteral("outside.txt"), "outside\n");
    writeFile(QStringLiteral("static/photos/zhang.png"), "png");

    const QString digest = records::passwordDigest(kPassword);
    const QString initial = records::passwordDigest(kInitialPassword);
    struct User {
        const char *name, *fullName;
        int level;
        const char *valid, *scope, *photo;
        bool initialPassword;
    };
    // Level, validity and scope vary so that each kind of login has an account. chu still has the
    // initial password as the current one, and badscope has a scope without the "=姓名" part and a
    // photo that does not exist.
    const User users[] = {
        {"admin", "系统设置员", 1, "1", "", "", false},
        {"guanli", "管理员", 2, "1", "", "", false},
        {"fuzhu", "辅助员", 3, "1", "", "", false},
        {"old", "旧管理员", 2, "0", "", "", false},
        {"zhang", "张三", 4, "1", "责任者=姓名", "photos\\zhang.png", false},
        {"chu", "初始", 4, "1", "责任者=姓名", "", true},
        {"noscope", "无范围", 4, "1", "", "", false},
        {"badscope", "坏范围", 4, "1", "责任者", "photos/none.png", false},
        {"gone", "失效读者", 4, "0", "责任者=姓名", "", false},
    };
    store::Batch rows;
    // Numbers the users from R001 to R009, padded with zeros to three digits.
    int number = 0;
    for (const User &u : users)
        rows << QVariantList{QStringLiteral("R%1").arg(++number, 3, 10, QLatin1Char('0')),
                             QString::fromUtf8(u.name),
                             u.initialPassword ? initial : digest,
                             initial,
                             QString::fromUtf8(u.fullName),
                             qint64(u.level),
                             QString::fromUtf8(u.valid),
                             QString::fromUtf8(u.scope),
                             QString::fromUtf8(u.photo),
                             qint64(3)};
    db.insertmany(QStringLiteral("insert into users (编号,用户名,密码,初始密码,姓名,权限,有效,查阅范围,图片,登陆次数) "
                                 "values (?,?,?,?,?,?,?,?,?,?)"),
                  rows);

    // WS-002 is lent to two users, so a list of loans has to be told apart by user and not by item
    // alone. The loan of WS-003 is the one with 状态 0.
    store::Batch loans = {
        {"WS-001", "WS-001", "年度工作总结报告", "zhang", "zhang", "张三", "1", "2025-01-02 09:00:00"},
        {"WS-002", "WS-002", "会议纪要", "zhang", "zhang", "张三", "1", "2025-01-03 09:00:00"},
        {"WS-002", "WS-002", "会议纪要", "noscope", "noscope", "无范围", "1", "2025-01-04 09:00:00"},
        {"WS-003", "WS-003", "工作 计划", "zhang", "zhang", "张三", "0", "2024-12-01 09:00:00"},
    };
    db.insertmany(
        QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,状态,借出时间) "
                       "values (?,?,?,?,?,?,?,?)"),
        loans);
    // Changes the settings row in the database only. The running program sees the values after
    // prepareWebFolder() has read and published them.
    db.update2(QStringLiteral("update xinxi set 档案类型 = ?, 项目速查字段 = ?, 用户速查字段 = ?, web归还 = '1', "
                              "允许Web模糊 = '1', 允许Web多字段 = '1', 使用Web = '1'"),
               {QStringLiteral("测试档案"), QStringLiteral("档号"), QStringLiteral("用户名")});
}

WebOffice::WebOffice()
{
    if (!m_work.ok())
        return;
    // The order matters: prepareWebFolder() reads the settings and the field model that
    // fillOffice() stores.
    fillOffice(store::DBHelper());
    m_ok = prepareWebFolder();
}

bool prepareWebFolder()
{
    const QDir assets(QStringLiteral(TESSERA_WEB_ASSETS));
    QDir().mkpath(QStringLiteral("pycss"));
    QDir().mkpath(QStringLiteral("static"));
    for (const char *name : {"pyask.zip", "bootstrap.min.css", "bootstrap.bundle.min.js"}) {
        const QString target = QStringLiteral("pycss/") + QString::fromLatin1(name);
        // QFile::copy() does not overwrite, so an earlier copy has to go first.
        QFile::remove(target);
        if (!QFile::copy(assets.filePath(QString::fromLatin1(name)), target))
            return false;
        // The copy takes over the permissions of its source. Making it writable lets a copy of a
        // read-only asset be replaced or deleted later.
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const store::DBHelper db;
    const store::Rows settings = db.select(QStringLiteral("select * from xinxi"));
    // Row 0 holds no settings, so there must be at least two rows before row 1 is read.
    if (settings.size() > 1)
        records::SharedState::publishXinxi(records::settingsFromRow(settings.at(1), records::Xinxi()));
    search::loadFieldModel(db);
    return true;
}

WebServer::WebServer(const std::function<void(web::WebOptions &)> &adjust) : clock(QDateTime::currentSecsSinceEpoch())
{
    web::WebOptions options;
    options.programDir = QStringLiteral("/opt/tessera");
    options.sessionKey = "test-session-key";
    options.captchaText = [] { return kCaptcha; };
    options.captchaFont = formats::captchaFontFamily(QStringLiteral("arial.ttf"));
    // Time comes from the clock member, so a test can move it while the server runs.
    options.clock = [this] { return clock.load(); };
    options.threads = 8;
    // Runs after the defaults and before the app is built, so a test can override each of them.
    if (adjust)
        adjust(options);
    m_app = std::make_unique<web::WebApp>(options);
    m_port = m_app->bindAnyPort(QStringLiteral("127.0.0.1"));
    if (m_port > 0) {
        m_thread = std::thread([this] { m_app->listen(); });
        // Waits at most 500 times 5 ms, about 2.5 seconds, for the thread to start listening, so
        // that the first request does not come too early.
        for (int i = 0; i < 500 && !m_app->running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(g_serversMutex);
        g_servers[m_port] = m_app.get();
    }
}

WebServer::~WebServer()
{
    {
        // Leaves the map first, so no browser can fetch a token from an app that is shutting down.
        // stop() then ends listen(), without which join() would wait forever.
        std::lock_guard lock(g_serversMutex);
        g_servers.erase(m_port);
    }
    m_app->stop();
    if (m_thread.joinable())
        m_thread.join();
}

Browser::Browser(int port) : client("127.0.0.1", port), m_port(port)
{
    client.set_read_timeout(30, 0);
}

httplib::Headers Browser::withCookie(httplib::Headers headers) const
{
    std::string cookies;
    if (!cookie.empty())
        cookies = "session=" + cookie;
    if (!captchaCookie.empty())
        cookies += (cookies.empty() ? "" : "; ") + std::string("captcha=") + captchaCookie;
    if (!cookies.empty())
        headers.emplace("Cookie", cookies);
    return headers;
}

httplib::Result Browser::keep(httplib::Result result)
{
    if (!result)
        return result;
    // A response may set both cookies, each in its own header.
    for (std::size_t i = 0, n = result->get_header_value_count("Set-Cookie"); i < n; ++i) {
        const std::string header = result->get_header_value("Set-Cookie", i);
        const std::size_t eq = header.find('=');
        const std::string name = header.substr(0, eq);
        if (eq == std::string::npos || (name != "session" && name != "captcha"))
            continue;
        // For "session=abc; Path=/" the equals sign is at 7 and the semicolon at 11, so 3
        // characters from position 8 give "abc". Without a semicolon the count becomes huge and
        // substr() runs to the end.
        const std::string value = header.substr(eq + 1, header.find(';') - eq - 1);
        (name == "session" ? cookie : captchaCookie) =
            header.find("Max-Age=0") != std::string::npos ? std::string() : value;
    }
    return result;
}

httplib::Result Browser::get(const std::string &path, const httplib::Headers &headers)
{
    return keep(client.Get(path.c_str(), withCookie(headers)));
}

httplib::Result Browser::post(const std::string &path, const std::map<std::string, std::string> &form,
                              const httplib::Headers &headers)
{
    httplib::Params params(form.begin(), form.end());
    const std::string own = sendToken ? token() : std::string();
    // A token given in the form wins, and sendToken switches the automatic one off, so tests can
    // send a wrong token or none.
    if (!own.empty() && !form.count("form_token"))
        params.emplace("form_token", own);
    return keep(client.Post(path.c_str(), withCookie(headers), params));
}

std::string Browser::token() const
{
    std::lock_guard lock(g_serversMutex);
    const auto server = g_servers.find(m_port);
    // Reads the token straight from the server's session instead of from a page. It is empty if no
    // server is registered for the port.
    return server == g_servers.end() ? std::string() : server->second->sessions().load(cookie).token();
}

std::string Browser::returnLink(qint64 id) const
{
    return "/gh/" + std::to_string(id) + "?form_token=" + token();
}

httplib::Result Browser::postJson(const std::string &path, const nlohmann::json &body)
{
    // Unlike post(), this adds no form token.
    return keep(client.Post(path.c_str(), withCookie({}), body.dump(), "application/json"));
}

httplib::Result Browser::postRaw(const std::string &path, const std::string &body, const std::string &type)
{
    return keep(client.Post(path.c_str(), withCookie({}), body, type.c_str()));
}

httplib::Result Browser::login(const QString &name, const QString &password, const QString &captcha)
{
    get("/captcha");
    return post(
        "/login",
        {{"username", name.toStdString()}, {"password", password.toStdString()}, {"captcha", captcha.toStdString()}});
}

int statusOf(int port, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    const auto result = client.Get(path.c_str());
    return result ? result->status : 0;
}

QStringList alerts(const std::string &page)
{
    // An element of class "alert alert-danger mt-2" with the text Wrong gives "danger:Wrong". The
    // text ends at the first tag inside the element.
    static const QRegularExpression alert(QStringLiteral("class=\"alert alert-(\\w+)[^\"]*\"[^>]*>([^<]*)<"));
    QStringList found;
    auto it = alert.globalMatch(QString::fromStdString(page));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        found << match.captured(1) + QLatin1Char(':') + match.captured(2);
    }
    return found;
}

QStringList eventRows()
{
    return rowTexts(QStringLiteral("select alarmname, description, jsrecord, level, ip from AlarmInfo order by almid"),
                    QLatin1Char('|'));
}

} // namespace testing
