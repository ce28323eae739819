// The frame of the web service: start page, login with captcha, logout, password change, reader
// page, file serving and the diagnostic routes.

#include "web/Routes.h"

#include "eventlog/EventLog.h"
#include "formats/images/CaptchaImage.h"
#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace web {

namespace {

// serveStatic compares whole names with this list before it looks at the session, so these two
// load on the login page too. Other names below pycss/ go through the session's list.
const char *kBootstrapFiles[] = {"pycss/bootstrap.min.css", "pycss/bootstrap.bundle.min.js"};

// Fills in an empty name only where the key is absent, so a visit to "/" or "/test" leaves a
// logged-in name as it is.
void ensureUserName(Session &session)
{
    if (!session.has("username"))
        session.set("username", "");
}

// A path on this server ("/query"), never another host ("//host", "http://…").
bool localPath(const std::string &path)
{
    // The length test comes first because path[0] needs at least one character.
    if (path.size() < 1 || path.size() > 512 || path[0] != '/')
        return false;
    // Browsers read "//host" and "/\host" as another host. The size test lets a plain "/" pass
    // without reading path[1].
    if (path.size() > 1 && (path[1] == '/' || path[1] == '\\'))
        return false;
    // Control characters could break the redirect header. The cast matters where char is signed:
    // UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

nlohmann::json jsonOf(const QVariant &value)
{
    if (value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    // A blob becomes null, since its bytes need not be valid UTF-8, which JSON text requires.
    case QMetaType::QByteArray:
        return nullptr;
    default:
        return utf8(value.toString());
    }
}

// The stored login count as a number; anything that is not a whole number counts as 0.
qint64 loginCount(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    qint64 number = 0;
    // Counts stored as text are accepted too: " 12 " gives 12, while "abc" falls through to 0.
    if (value.typeId() == QMetaType::QString && parseCount(utf8(value.toString().trimmed()), number))
        return number;
    return 0;
}

// Throws when the file can't be opened instead of answering by itself, so a caller that wants the
// forbidden page has to catch it.
void sendFile(Context &ctx, const QString &path)
{
    // The content provider runs after this function has returned and must be copyable, so the open
    // file is held by a shared pointer that each copy keeps alive.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error("unreadable file");
    static const QMimeDatabase mimes;
    // The type comes from the file name alone; the content is not read for it.
    const std::string type = utf8(mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
    ctx.res.set_content_provider(
        std::size_t(file->size()), type, [file](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            // The offset is set on every call because a range request may start in the middle of
            // the file.
            if (!file->seek(qint64(offset)))
                return false;
            // At most 64 KiB go out per call and httplib asks again for the rest: 150000 bytes
            // leave as 65536, 65536 and 18928.
            const QByteArray chunk = file->read(qint64(std::min<std::size_t>(length, 64 * 1024)));
            // An empty read means an error or a file that has shrunk since its size was announced.
            // Returning false ends the transfer, which could otherwise never reach that size.
            if (chunk.isEmpty())
                return false;
            sink.write(chunk.constData(), std::size_t(chunk.size()));
            return true;
        });
}

void forbidden(Context &ctx)
{
    // Emptying the list means that links on an item page already shown stop working too, until
    // setItemTable builds a new list.
    ctx.session.set("lstfile", nlohmann::json::array());
    ctx.render("forbidden.html");
}

void serveStatic(Context &ctx)
{
    const std::string filename = ctx.req.matches[1];
    for (const char *fixed : kBootstrapFiles) {
        if (filename == fixed) {
            // Drops the leading "pycss/": "pycss/bootstrap.min.css" is looked up as
            // "bootstrap.min.css" in the configured directory.
            const QString path = QDir(ctx.app.options.pycssDir).filePath(qtext(filename).section(QLatin1Char('/'), 1));
            if (!QFileInfo(path).isFile())
                return forbidden(ctx);
            return sendFile(ctx, path);
        }
    }
    // setItemTable fills this list, so a file can be fetched only after an item page of the same
    // session has linked to it.
    const nlohmann::json &served = ctx.session.value("lstfile");
    if (ctx.session.data().empty() || !served.is_array() || served.empty())
        return forbidden(ctx);
    // Unlike forbidden(), this refusal keeps the list, so one wrong name does not disable the
    // other links of the page.
    if (std::find(served.begin(), served.end(), filename) == served.end()) {
        ctx.render("forbidden.html");
        return;
    }
    // Being listed is not enough: the name is resolved again, as the file may have gone since the
    // page was built.
    const QString path = ctx.app.staticFile(qtext(filename));
    if (path.isEmpty())
        return forbidden(ctx);
    try {
        sendFile(ctx, path);
    } catch (const std::runtime_error &) {
        forbidden(ctx);
    }
}

// Counts a login in users and writes the "web登录" event.
void countLogin(Context &ctx, const QString &userName, const QVariant &stored, const QString &description,
                const QString &record)
{
    // A stored 7 or "7" becomes 8; an empty or unreadable count starts again at 1.
    const qint64 count = loginCount(stored) + 1;
    const store::DBHelper db = ctx.app.db();
    db.update2(QStringLiteral("update users set 登陆次数 = ? where 用户名 = ?"), {count, userName});
    ctx.session.set("登陆次数", count);
    eventlog::write(db, QStringLiteral("web登录"), description, record, 3, qtext(ctx.clientAddress));
}

// Ends a user's session on a visit of the login page: the data goes and the session continues
// under a new id, so that the old cookie opens nothing; messages for the login page stay.
void logOut(Session &session)
{
    // The messages are taken out before clear() and put back after renew(), so they land in the
    // emptied session.
    const nlohmann::json flashes = session.takeFlashes();
    session.clear();
    session.renew();
    // Entries without a text category and message are dropped, because get<std::string>() throws
    // on other types.
    for (const nlohmann::json &flash : flashes)
        if (flash.is_object() && flash.value("category", nlohmann::json()).is_string() &&
            flash.value("message", nlohmann::json()).is_string())
            session.flash(flash["category"].get<std::string>(), flash["message"].get<std::string>());
}

// Shared by the header that sets the captcha cookie and the one that removes it: a browser removes
// a cookie only if the path matches.
const std::string kCaptchaCookieEnd = "; Path=/; HttpOnly; SameSite=Lax";

// Also called by login() after a refused attempt. The name is empty by then, so logOut is skipped
// and the message just flashed stays in place.
void loginPage(Context &ctx)
{
    // Every visit of the login page logs out.
    if (!ctx.session.text("username").empty())
        logOut(ctx.session);
    ctx.session.set("username", "");
    Data data;
    const std::string next = ctx.req.get_param_value("next");
    // A target that is not local is dropped silently. login() tests it again, because it comes
    // back from the browser.
    if (localPath(next))
        data.set("next_query", "?next=" + httplib::detail::encode_query_param(next));
    ctx.render("login.html", data);
}

void login(Context &ctx)
{
    if (ctx.req.method != "POST")
        return loginPage(ctx);
    const std::string name = ctx.field("username");
    const std::string password = ctx.field("password");
    // Raised to upper case, so "ab3k" and "AB3K" are redeemed alike.
    const QString typed = qtext(ctx.fieldOr("captcha")).toUpper();

    // A captcha answers one attempt only, right or wrong.
    const std::string sealed = ctx.cookie(CaptchaSeal::kCookieName);
    // Redeemed before anything else, so an attempt with a wrong captcha reaches neither the
    // throttle nor the users table.
    const bool captchaOk = ctx.app.captchas.redeem(sealed, typed);
    if (!sealed.empty())
        ctx.res.set_header("Set-Cookie", std::string(CaptchaSeal::kCookieName) + "=; Max-Age=0" + kCaptchaCookieEnd);
    if (!captchaOk) {
        ctx.session.flash("danger", "验证码错误");
        return ctx.redirect("/login");
    }
    // Tested before the password is looked at: during a block even the right one is refused.
    if (ctx.app.throttle.blocked(name, ctx.clientAddress)) {
        ctx.session.clear();
        ctx.session.set("username", "");
        ctx.session.flash("danger", "登录失败次数过多，请30秒后再试。");
        return ctx.redirect("/login");
    }

    // Whatever comes of the attempt, the session goes on under a new id: an id handed out before
    // the login (a cookie planted on a shared computer) never becomes a user's.
    ctx.session.clear();
    ctx.session.renew();
    ctx.session.set("username", "");

    const QString userName = qtext(name);
    // The column numbers used below follow this select list, from 0 for id to 10 for 有效; a column
    // added in the middle shifts those after it. Row 0 of the result holds the names, so a match
    // gives two rows.
    const store::Checked<store::Rows> found = ctx.app.db().selectChecked(
        QStringLiteral("select id,用户名,密码,初始密码,姓名,权限,角色,查阅范围,查阅次数,登陆次数,有效 from users "
                       "where 用户名 = ? order by id limit 1"),
        {userName});
    // A failed read ends in an error and is not reported as an unknown user.
    if (!found.ok())
        throw Abort{500};
    const QString digest = records::passwordDigest(qtext(password));
    const bool known = found.value.size() > 1;
    const QVariantList row = known ? found.value.at(1) : QVariantList();
    // value(i) gives an invalid QVariant outside the row, so the empty row of an unknown user can
    // be read without a crash.
    const auto column = [&row](int i) { return row.value(i); };

    if (!known || records::valueText(column(2)) != digest) {
        // Unknown names count as failed attempts just like wrong passwords.
        ctx.app.throttle.failed(name, ctx.clientAddress);
        ctx.session.flash("danger", known ? "密码错误!" : "没有此用户名的用户!");
        return loginPage(ctx);
    }
    const qint64 level = column(5).toLongLong();
    // Refused in spite of the right password; the throttle hears of neither a failure nor a
    // success.
    if (level == 1) {
        ctx.session.flash("danger", "系统设置员不能登录web。");
        return ctx.redirect("/login");
    }
    // A reader (level 4) who is no longer valid passes the next test and gets a separate message
    // further down.
    const bool valid = records::valueText(column(10)) == QStringLiteral("1");
    if (level != 4 && !valid) {
        // Staff no longer valid are refused like an unknown name.
        ctx.session.flash("danger", "没有此用户名的用户!");
        return loginPage(ctx);
    }
    ctx.app.throttle.succeeded(name, ctx.clientAddress);

    const auto xinxi = records::SharedState::xinxi();
    const auto searchFields = records::SharedState::webSearchFields();
    nlohmann::json fields = nlohmann::json::array();
    // The first field is offered in any case and the others only if the setting is "1": of a, b
    // and c, another setting leaves just a. query() accepts no field outside this list.
    for (const QString &field : *searchFields) {
        fields.push_back(utf8(field));
        if (xinxi->允许Web多字段 != QStringLiteral("1"))
            break;
    }
    const QString scope = records::valueText(column(7));
    Session &s = ctx.session;
    s.set("iidtypes", nlohmann::json::object());
    s.set("iidtxts", nlohmann::json::object());
    s.set("id", jsonOf(column(0)));
    s.set("username", name);
    s.set("权限", level);
    s.set("姓名", utf8(records::valueText(column(4))));
    s.set("查阅范围", utf8(scope));
    // These two stay empty except for a reader whose scope proves usable below.
    s.set("检索字段", "");
    s.set("检索词", "");
    s.set("查阅次数", jsonOf(column(8)));
    s.set("ip", ctx.clientAddress);
    s.set("isfuzzy", utf8(xinxi->允许Web模糊));
    s.set("jsziduan", fields);
    s.set("webguihuan", utf8(xinxi->web归还));
    s.set("项目字段", utf8(xinxi->项目速查字段));
    s.set("读者字段", utf8(xinxi->用户速查字段));
    // A new token for the new session; guihuanById compares the one in its link with it.
    s.newToken();

    // Staff are finished in this branch; everything after it concerns readers.
    if (level != 4) {
        countLogin(ctx, userName, column(9), QStringLiteral("用户(%1)").arg(userName),
                   QStringLiteral("用户已web登录。"));
        s.flash("success", "用户[" + name + "]登录成功");
        const std::string next = ctx.req.get_param_value("next");
        return ctx.redirect(localPath(next) ? next : "/query");
    }
    if (!valid) {
        // The session already carries the reader's name and rights, so it is emptied before the
        // refusal.
        s.clear();
        s.set("username", "");
        s.flash("danger", "该读者已失效。不能登录。");
        return ctx.redirect("/login");
    }
    // The session stays filled because changePassword needs its "id"; the login is not counted.
    if (digest == records::valueText(column(3))) {
        s.flash("danger", "读者密码不能与初始密码相同。需更改密码再登录。");
        return ctx.redirect("/change_password");
    }
    if (scope.isEmpty()) {
        s.flash("danger", "您没有授权查阅信息，请联系资料员");
        return ctx.render("reader.html");
    }
    // A scope has the form "item column=user column". "a=b" gives two parts; "a", "a=b=c" and "a="
    // are reported as invalid.
    const QStringList parts = scope.split(QLatin1Char('='));
    if (parts.size() != 2 || parts.at(0).trimmed().isEmpty() || parts.at(1).trimmed().isEmpty()) {
        s.flash("danger", "您授权的查阅范围[" + utf8(scope) + "]无效 ，请联系资料员");
        return ctx.render("reader.html");
    }
    s.set("检索字段", utf8(parts.at(0).trimmed()));
    s.set("检索词", utf8(parts.at(1).trimmed()));
    s.flash("success", "读者[" + name + "]登录成功");
    // Counted last, so logins that ended in one of the messages above leave the count and the
    // event log alone.
    countLogin(ctx, userName, column(9), QStringLiteral("读者(%1)").arg(userName), QStringLiteral("读者已web登录。"));
    ctx.render("reader.html");
}

void changePassword(Context &ctx)
{
    if (ctx.req.method != "POST")
        return ctx.render("change_password.html");
    const std::string old = ctx.field("old_password");
    const std::string fresh = ctx.field("new_password");
    const std::string confirm = ctx.field("confirm_password");
    const store::DBHelper db = ctx.app.db();
    const QVariant id = QVariant::fromValue(qtext(ctx.session.text("id")));
    const store::Checked<QVariant> stored =
        db.selecttopChecked(QStringLiteral("select 密码 from users where id = ?"), {id});
    if (!stored.ok())
        throw Abort{500};
    // The old password is tested first, so a wrong one is reported even when the new ones differ
    // as well.
    if (records::passwordDigest(qtext(old)) != records::valueText(stored.value)) {
        ctx.session.flash("danger", "原密码错误");
    } else if (fresh != confirm) {
        ctx.session.flash("danger", "新密码不一致");
    } else if (db.update2(QStringLiteral("update users set 密码 = ? where id = ?"),
                          {records::passwordDigest(qtext(fresh)), id}) > 0) {
        ctx.session.flash("success", "密码修改成功。请重新登录。");
        // The login page ends the session, since it still has a name; logOut carries the success
        // message across.
        return ctx.redirect("/login");
    }
    ctx.render("change_password.html");
}

void captcha(Context &ctx)
{
    const QString text = ctx.app.options.captchaText();
    // The expected text travels sealed in the cookie and is not kept in the session; login() hands
    // it to redeem().
    ctx.res.set_header("Set-Cookie", std::string(CaptchaSeal::kCookieName) + "=" + ctx.app.captchas.seal(text) +
                                         "; Max-Age=" + std::to_string(CaptchaSeal::kLifetimeSeconds) +
                                         kCaptchaCookieEnd);
    const QByteArray png = formats::drawCaptcha(text, ctx.app.options.captchaFont);
    // A cached picture would show a text that no longer belongs to the newest cookie.
    ctx.res.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
    ctx.res.set_header("Pragma", "no-cache");
    ctx.res.set_header("Expires", "0");
    ctx.res.set_content(png.toStdString(), "image/png");
}

} // namespace

void addFrameRoutes(App &app)
{
    app.get("/", [](Context &ctx) {
        ensureUserName(ctx.session);
        ctx.render("login.html");
    });
    app.get("/index", [](Context &ctx) { ctx.render("index.html"); });
    app.get("/login", login);
    app.post("/login", login);
    app.get("/captcha", captcha);
    app.get("/logout", [](Context &ctx) {
        // The message has to follow clear(), which would remove it.
        ctx.session.clear();
        ctx.session.renew();
        ctx.session.flash("info", "您已成功登出");
        ctx.redirect("/login");
    });
    app.get("/change_password", loginRequired(changePassword));
    // Only the POST asks for the token, as the GET merely shows the form. The login check is the
    // outer wrapper and comes first.
    app.post("/change_password", loginRequired(tokenRequired(changePassword)));
    app.get("/reader", loginRequired([](Context &ctx) { ctx.render("reader.html"); }));
    // The group takes in slashes as well, so serveStatic sees names with directories.
    app.get(R"(/static/(.+))", serveStatic);
    app.post(R"(/static/(.+))", [](Context &) { throw Abort{500}; });
    app.get("/hello_world", [](Context &ctx) { ctx.text("Hello World，123456!"); });
    app.get("/test", [](Context &ctx) {
        ensureUserName(ctx.session);
        ctx.text(utf8(ctx.app.options.programDir + QStringLiteral("   [") + ctx.app.webRoot + QStringLiteral("]")));
    });
}

} // namespace web
