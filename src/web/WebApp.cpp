/*
 * Turns HTTP requests into calls of page handlers, each with a session and form fields, and sets
 * up the server they run on. A route made by App::get or App::post checks the Host; dispatch()
 * then loads the session from the cookie, runs the handler on a Context and stores a changed
 * session unless another site's page sent the request. Handlers answer through the Context or
 * throw Abort, and the error handler set in WebApp's constructor fills in a page where the body is
 * empty. Requests share one App with its server, sessions and templates. A port must be bound
 * before listen() is called.
 */
#include "web/WebApp.h"

#include "web/Routes.h"

#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/AppConfig.h"
#include "store/RuntimePaths.h"
#include "store/WebRights.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

namespace web {

namespace {

// Upper-case O, lower-case l and o and the digits are absent, which leaves 25 + 24 = 49
// characters.
const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz");

QString randomCaptcha()
{
    QString text;
    // bounded() excludes its upper limit, so the index runs from 0 to 48 and at() stays inside the
    // string.
    for (int i = 0; i < 6; ++i)
        text += kAlphabet.at(int(QRandomGenerator::system()->bounded(kAlphabet.size())));
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A plus becomes a space, and %41 becomes 4 * 16 + 1 = 65, the letter A. An escape that is cut
// short or has other digits is kept as it stands, so "100%" stays "100%".
std::string decodeFormText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Pairs are split before they are decoded, so an & or = sent as %26 or %3D stays part of its name
// or value. Empty pairs are skipped, and a name without = gets an empty value.
Form parseUrlEncoded(const std::string &body)
{
    Form form;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first = separates: "a=b=c" gives the name a and the value "b=c".
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos)
                form.emplace(decodeFormText(pair), std::string());
            else
                form.emplace(decodeFormText(pair.substr(0, eq)), decodeFormText(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return form;
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string lower(std::string text)
{
    // The lambda takes an unsigned char because tolower() is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A parameter of a header value such as name="x" in Content-Disposition (quotes removed).
std::string headerParameter(const std::string &header, const std::string &name)
{
    std::size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        // The match has to begin a parameter. In form-data; filename="a"; name="b" a search for
        // name first hits the end of filename, which follows an e and is passed over, and then
        // finds b.
        if (at == 0 || header[at - 1] == ';' || header[at - 1] == ' ') {
            std::size_t start = at + name.size() + 1;
            if (start < header.size() && header[start] == '"') {
                const std::size_t end = header.find('"', start + 1);
                // A quote that is never closed gives an empty value, the same result as a missing
                // parameter.
                return end == std::string::npos ? std::string() : header.substr(start + 1, end - start - 1);
            }
            const std::size_t end = header.find(';', start);
            std::string value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            return value;
        }
        at += name.size();
    }
    return {};
}

// The text fields of a multipart/form-data body; file parts are skipped. Nothing when the body
// does not follow the form.
std::optional<Form> parseMultipart(const std::string &contentType, const std::string &body)
{
    const std::string boundary = headerParameter(contentType, "boundary");
    // An empty boundary would leave a delimiter of just two dashes, which ordinary text can
    // contain.
    if (boundary.empty() || boundary.size() > 200)
        return std::nullopt;
    const std::string delimiter = "--" + boundary;
    Form form;
    std::size_t at = body.find(delimiter);
    if (at == std::string::npos)
        return std::nullopt;
    for (;;) {
        // On each pass at stands on the dashes of a delimiter that was found in the body. Moving
        // past it can reach the end of the body but not go beyond, so compare() does not throw.
        // Two more dashes close the form, and a line break opens the next part.
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0)
            return form;
        if (body.compare(at, 2, "\r\n") != 0)
            return std::nullopt;
        at += 2;
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            return std::nullopt;
        std::string name;
        bool isFile = false;
        for (std::size_t line = at; line < headEnd;) {
            std::size_t lineEnd = body.find("\r\n", line);
            // The last header line ends where the blank line begins, so the search must not run on
            // into the content.
            if (lineEnd == std::string::npos || lineEnd > headEnd)
                lineEnd = headEnd;
            const std::string header = body.substr(line, lineEnd - line);
            if (startsWith(lower(header), "content-disposition:")) {
                name = headerParameter(header, "name");
                isFile = header.find("filename=") != std::string::npos;
            }
            line = lineEnd + 2;
        }
        const std::size_t content = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the value. An empty
        // field has it right at content, which gives a length of 0.
        const std::size_t next = body.find("\r\n" + delimiter, content);
        if (next == std::string::npos)
            return std::nullopt;
        if (!isFile && !name.empty())
            form.emplace(name, body.substr(content, next - content));
        // Skips that line break, so that at stands on the dashes again as the top of the loop
        // expects.
        at = next + 2;
    }
}

// Looks through the Cookie headers in order and returns the first match as sent, without decoding.
// A missing cookie and an empty one both give "".
std::string cookieValue(const httplib::Request &req, const std::string &name)
{
    for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < header.size()) {
            std::size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(start, end - start);
            const std::size_t first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            // The = has to follow the name directly, otherwise a search for id would also accept
            // id2=x.
            if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
                return pair.substr(name.size() + 1);
            start = end + 1;
        }
    }
    return {};
}

bool loopback(const std::string &address)
{
    QHostAddress host(QString::fromStdString(address));
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    return host.isLoopback();
}

// The client address: the peer, or the last address a proxy on this machine forwarded.
std::string clientAddressOf(const httplib::Request &req)
{
    // The header counts only when the peer is on this machine, since a client elsewhere could
    // write whatever it likes into it.
    if (!loopback(req.remote_addr) || !req.has_header("X-Forwarded-For"))
        return req.remote_addr;
    const std::string forwarded = req.get_header_value("X-Forwarded-For");
    const std::size_t comma = forwarded.rfind(',');
    const QString last =
        QString::fromStdString(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1)).trimmed();
    QHostAddress parsed;
    // Text that does not parse as an address falls back to the peer, so callers get either that or
    // a normalised address.
    if (last.isEmpty() || last.size() > 64 || !parsed.setAddress(last))
        return req.remote_addr;
    return parsed.toString().toStdString();
}

nlohmann::json flashesOf(Session &session)
{
    return session.takeFlashes();
}

// Converts a JSON tree into mustache data by calling itself for members and elements.
Data toData(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        Data object;
        for (auto it = value.begin(); it != value.end(); ++it)
            object[it.key()] = toData(*it);
        return object;
    }
    case nlohmann::json::value_t::array: {
        // The list type is given explicitly, so that an empty array is still a list and not an
        // object.
        Data list(Data::type::list);
        for (const auto &element : value)
            list.push_back(toData(element));
        return list;
    }
    case nlohmann::json::value_t::string:
        return Data(value.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return Data(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        // Mustache data has no number type, so 12 is passed as the text "12".
        return Data(value.dump());
    default:
        // Null ends up here, and false makes a template leave out a section on that value.
        return Data(false);
    }
}

const char *kErrorPage = "<!DOCTYPE html><html lang=\"zh\"><head><meta charset=\"utf-8\"><title>%1</title></head>"
                         "<body><h3>%1</h3></body></html>";

std::string errorText(int status)
{
    switch (status) {
    case 400:
        return "请求无效";
    case 404:
        return "未找到";
    case 405:
        return "不允许的请求方法";
    case 408:
        return "请求超时";
    case 413:
        return "请求内容过大";
    case 421:
        return "此服务不接受该主机名的请求，请使用服务器的地址访问";
    case 429:
        return "请求过于频繁，请稍后再试";
    case 431:
        return "请求头过大";
    case 503:
        return "服务器繁忙，请稍后再试";
    default:
        // Statuses without a text of their own are split at 500: 403 gives the refusal, 502 the
        // server error.
        return status >= 500 ? "服务器内部错误" : "请求被拒绝";
    }
}

} // namespace

// ---- App ----------------------------------------------------------------------------------------

namespace {
// Fills in only what the caller left empty. An unset clock stays unset here, because now() deals
// with that case.
WebOptions withDefaults(WebOptions options)
{
    if (options.databaseFile.isEmpty())
        options.databaseFile = store::DBHelper::defaultFile();
    if (options.pycssDir.isEmpty())
        options.pycssDir = store::RuntimePaths::pycssDir();
    if (options.staticDir.isEmpty())
        options.staticDir = store::RuntimePaths::staticDir();
    if (!options.captchaText)
        options.captchaText = randomCaptcha;
    return options;
}
} // namespace

// The other members are initialised from options, so options has to be declared before them in the
// class. throttle and captchas ask now() on each use and therefore follow the same clock as the
// rest of App.
App::App(WebOptions opts)
    : options(withDefaults(std::move(opts))), sessions(options.sessionKey, options.clock, options.sessionLimits),
      templates(QDir(options.pycssDir).filePath(QStringLiteral("pyask.zip"))), throttle([this] { return now(); }),
      hostNames(options.hostNames), captchas(options.sessionKey, [this] { return now(); })
{
    // On a database server the statement routes log in as their own role; it gets its rights as
    // the tables are now.
    QString rightsError;
    // A failure is only logged; the constructor carries on and the service can still start.
    if (store::grantWebRights(options.databaseFile, &rightsError) != store::Status::Ok)
        log(rightsError);
    QStringList refused;
    dataClients = ClientRanges::parse(options.dataClients, &refused);
    if (!refused.isEmpty())
        log(QStringLiteral("数据接口不接受这些客户端地址（只接受本机和内网地址）：") +
            refused.join(QStringLiteral(", ")));
    // The canonical path is empty when the directory does not exist, and staticFile() then finds
    // nothing.
    staticRoot = QFileInfo(options.staticDir).canonicalFilePath();
    // The parent is worked out on the text of the path: /srv/app/pycss/.. becomes /srv/app.
    webRoot = QDir::cleanPath(QFileInfo(options.pycssDir).absoluteFilePath() + QStringLiteral("/.."));
}

std::int64_t App::now() const
{
    return options.clock ? options.clock() : QDateTime::currentSecsSinceEpoch();
}

void App::log(const QString &line) const
{
    if (options.log)
        options.log(line);
}

// Returns the real path of a file below staticRoot, or an empty string when there is none to
// serve.
QString App::staticFile(const QString &relative) const
{
    if (relative.isEmpty() || staticRoot.isEmpty())
        return {};
    const QFileInfo file(staticRoot + QLatin1Char('/') + relative);
    if (!file.isFile())
        return {};
    // Resolves links and .. segments first, so that the comparison below is made on the file that
    // would really be read.
    const QString target = file.canonicalFilePath();
    // The slash matters: without it /srv/static2/a would pass as lying inside /srv/static.
    if (!target.startsWith(staticRoot + QLatin1Char('/')))
        return {};
    return target;
}

namespace {

// An error answer in place of whatever the handler had prepared (the error handler fills the page).
void failWith(httplib::Response &res, int status)
{
    res.status = status;
    // The error handler leaves a body alone if there is one, so it must be empty to get the error
    // page. A Location or Set-Cookie left behind would still act on the browser despite the error.
    res.body.clear();
    for (const char *header : {"Set-Cookie", "Location", "Content-Type"})
        res.headers.erase(header);
}

// Whether the request names this service in its Host header; otherwise it is answered 421 and
// nothing else (the error handler fills the page).
bool hostAllowed(App &app, const httplib::Request &req, httplib::Response &res)
{
    if (app.hostNames.allowed(req.get_header_value("Host")))
        return true;
    res.status = 421;
    return false;
}

// The host and port of an absolute address ("" when it has none).
std::string authorityOf(const std::string &url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Whether a page of another site (or another port of this host) sent the request, as the browser
// says (Sec-Fetch-Site) or, from browsers that do not say (plain HTTP to a network address), its
// Origin or Referer shows. Such a request may read what the session allows but never changes it:
// no link or form elsewhere can log a user out, in, or replace the session. Sec-Fetch-Site comes
// first, as a proxy in front may rewrite the Host.
bool foreignPage(const httplib::Request &req)
{
    const std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
    // "none" stands for an address the user typed or a bookmark. "same-site" is treated as
    // foreign, since it includes other ports of this host.
    if (!site.empty())
        return site != "same-origin" && site != "none";
    const std::string host = lower(req.get_header_value("Host"));
    // One header that disagrees is enough. A request with neither of them, as programs usually
    // send, is not foreign.
    for (const char *header : {"Origin", "Referer"})
        if (req.has_header(header) && authorityOf(req.get_header_value(header)) != host)
            return true;
    return false;
}

// Runs a handler with the session loaded before and stored after; an Abort or any exception ends
// the request with an error answer and leaves the session as it was.
void dispatch(App &app, const App::Handler &handler, const httplib::Request &req, httplib::Response &res,
              std::string body)
{
    const std::string cookie = cookieValue(req, SessionStore::kCookieName);
    // Without a cookie the session is loaded from an empty string. The client address is settled
    // once here, so the handler and save() work with the same one.
    Context ctx{app, req, res, app.sessions.load(cookie), std::move(body), {}, clientAddressOf(req)};
    const std::string type = lower(req.get_header_value("Content-Type"));
    if (startsWith(type, "application/x-www-form-urlencoded"))
        ctx.form = parseUrlEncoded(ctx.body);
    try {
        handler(ctx);
    } catch (const Abort &abort) {
        // An Abort is a status the handler chose, so unlike other exceptions it is not logged.
        failWith(res, abort.status);
        return;
    } catch (const std::exception &error) {
        app.log(QStringLiteral("请求失败 %1 %2: %3")
                    .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                         QString::fromUtf8(error.what())));
        failWith(res, 500);
        return;
    }
    // A foreign request still gets its answer; only the changes to the session are dropped.
    if (ctx.session.modified() && !foreignPage(req)) {
        const std::string signed_ = app.sessions.save(ctx.session, ctx.clientAddress);
        // An empty result means there is no cookie value to hand out. A browser that sent a cookie
        // is then told to drop it through Max-Age=0, and one that sent none gets no header.
        if (!signed_.empty())
            res.set_header("Set-Cookie",
                           std::string(SessionStore::kCookieName) + "=" + signed_ + "; Path=/; HttpOnly; SameSite=Lax");
        else if (!cookie.empty())
            res.set_header("Set-Cookie",
                           std::string(SessionStore::kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
    }
}

} // namespace

void App::get(const std::string &pattern, Handler handler)
{
    // The handler is copied into the route, because the route lives on in the server after get()
    // has returned.
    server.Get(pattern, [this, handler](const httplib::Request &req, httplib::Response &res) {
        if (hostAllowed(*this, req, res))
            dispatch(*this, handler, req, res, {});
    });
}

void App::post(const std::string &pattern, Handler handler, Lane lane)
{
    // The server has read the whole body (at most maxBodyBytes; beyond that it answers 413).
    const auto route = [this, handler](const httplib::Request &req, httplib::Response &res) {
        if (!hostAllowed(*this, req, res))
            return;
        // Other bodies are passed on whole; dispatch() parses them as a form only if they are
        // URL-encoded.
        if (!req.is_multipart_form_data())
            return dispatch(*this, handler, req, res, req.body);
        std::optional<Form> fields = parseMultipart(req.get_header_value("Content-Type"), req.body);
        // A malformed multipart body is refused before the session is loaded or the handler runs.
        if (!fields) {
            res.status = 400;
            return;
        }
        // dispatch() builds the Context itself, so the parsed fields are put in from a wrapper. It
        // may refer to local variables because dispatch() runs it before returning. For multipart
        // posts ctx.body stays empty and only the form is filled.
        Handler withFields = [&fields, &handler](Context &ctx) {
            ctx.form = std::move(*fields);
            handler(ctx);
        };
        dispatch(*this, withFields, req, res, {});
    };
    server.Post(pattern, route, lane);
}

// ---- Context ------------------------------------------------------------------------------------

std::string Context::field(const std::string &name) const
{
    // For fields a request must have: a missing one ends it with 400, while an empty one is
    // returned as "". Optional fields go through fieldOr().
    const auto it = form.find(name);
    if (it == form.end())
        throw Abort{400};
    return it->second;
}

std::string Context::cookie(const std::string &name) const
{
    return cookieValue(req, name);
}

std::string Context::fieldOr(const std::string &name, const std::string &fallback) const
{
    const auto it = form.find(name);
    return it == form.end() ? fallback : it->second;
}

void Context::render(const std::string &name, Data extra, int status)
{
    // Members are moved in: a plain insert would copy the whole tree.
    Data data = std::move(extra);
    // These values are written after extra, so they replace a handler's entries of the same name.
    // extra must be an object, since members are set on it.
    data["title"] = Data(utf8(records::SharedState::xinxi()->档案类型));
    data["flashes"] = toData(flashesOf(session));
    data["session"] = toData(session.data());
    // Flags for the pages, which cannot compare values themselves.
    const std::string level = session.text("权限");
    const bool loggedIn = !session.text("username").empty();
    data["logged_in"] = Data(loggedIn);
    // Levels are compared as text. A logged-in session with level 3 gets is_staff, one with 4 gets
    // is_reader, and one with 1 gets neither; without a username both are false.
    data["is_reader"] = Data(loggedIn && level == "4");
    data["is_staff"] = Data(loggedIn && (level == "2" || level == "3"));
    data["fuzzy_allowed"] = Data(session.text("isfuzzy") == "1");
    data["return_allowed"] = Data(session.text("webguihuan") == "1");
    // Forms have to send this value back in the token field, where tokenRequired() checks it.
    data["form_token"] = Data(session.token());
    const std::optional<std::string> page = app.templates.render(name, data);
    if (!page) {
        app.log(QStringLiteral("模板不可用: ") + qtext(name));
        // dispatch() turns this into a 500 answer and does not store the session.
        throw Abort{500};
    }
    res.status = status;
    // Return links carry the form token: addresses of pages are never sent to other sites.
    res.set_header("Referrer-Policy", "same-origin");
    res.set_content(*page, "text/html; charset=utf-8");
}

void Context::redirect(const std::string &location)
{
    // After a 302 browsers fetch the new address with GET, so reloading that page does not post
    // the form again.
    res.set_redirect(location, 302);
}

void Context::text(const std::string &body, const std::string &type)
{
    res.set_content(body, type);
}

void Context::json(const nlohmann::json &value)
{
    // The replace mode puts a substitute character where text is not valid UTF-8; by default
    // dump() would throw and the request would end in a 500.
    res.set_content(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

// ---- helpers ------------------------------------------------------------------------------------

App::Handler loginRequired(App::Handler handler)
{
    // The wrapper owns its handler, so wrappers can be nested, and the outermost check runs first.
    return [handler = std::move(handler)](Context &ctx) {
        if (ctx.session.text("username").empty()) {
            ctx.session.flash("danger", "请先登录");
            // The path carries no query, so the user comes back to the bare page. Encoding keeps
            // an & or ? in the path from being read as part of the login address.
            ctx.redirect("/login?next=" + httplib::detail::encode_query_param(ctx.req.path));
            return;
        }
        handler(ctx);
    };
}

App::Handler tokenRequired(App::Handler handler)
{
    return [handler = std::move(handler)](Context &ctx) {
        // fieldOr() is used rather than field(), so that a missing token is put to tokenMatches()
        // like a wrong one instead of ending in a 400.
        if (!ctx.session.tokenMatches(ctx.fieldOr(kTokenField))) {
            ctx.session.flash("danger", "页面已过期，请重新提交。");
            // Leads back to the same path with GET, so a path that uses this check for posts also
            // needs a GET route.
            return ctx.redirect(ctx.req.path);
        }
        handler(ctx);
    };
}

QString cellText(const QVariant &value)
{
    // Binary content is not shown; the cell only says that there is some.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("有");
    return records::valueText(value);
}

// Backslashes are turned first, so that they are stripped at the ends as well: "\docs\a\" becomes
// "/docs/a/" and then "docs/a". Segments of .. are kept, and binary values give an empty path.
QString normalisedPath(const QVariant &value)
{
    QString path = value.typeId() == QMetaType::QByteArray ? QString() : records::valueText(value);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = path.trimmed();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void addServedFile(Session &session, const QString &path)
{
    // The list is bounded so that a client cannot grow its session without end.
    constexpr std::size_t kMaxServedFiles = Session::kMaxServedFiles;
    nlohmann::json list = session.value("lstfile");
    // A missing value or one of another type is replaced by a new list.
    if (!list.is_array())
        list = nlohmann::json::array();
    const std::string entry = utf8(path);
    // A path already listed keeps its place, and the session is not set again.
    if (std::find(list.begin(), list.end(), entry) != list.end())
        return;
    // New entries go to the end, so the first one is the oldest and makes room.
    if (list.size() >= kMaxServedFiles)
        list.erase(list.begin());
    list.push_back(entry);
    session.set("lstfile", std::move(list));
}

// Accepts plain digits only, so signs and spaces are refused, while "007" gives 7. At most 15
// digits always fit in 64 bits, which keeps stoll() from throwing. On failure out is left
// unchanged.
bool parseCount(const std::string &text, qint64 &out)
{
    if (text.empty() || text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoll(text);
    return true;
}

// ---- WebApp -------------------------------------------------------------------------------------

struct WebApp::Impl {
    explicit Impl(WebOptions options) : app(std::move(options)) {}
    // The routes hold references to this object, so it has to stay at one address; the unique_ptr
    // to Impl sees to that even if the pointer changes hands.
    App app;
};

WebApp::WebApp(WebOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
    App &app = d->app;
    HttpServer &server = app.server;
    HttpLimits limits;
    // The lower bounds keep the server able to work with zero or negative options: 0 threads still
    // gives 2 workers, and a time of 0 becomes 1 ms. maxBodyBytes is taken as it is.
    limits.workers = std::max(2, app.options.threads);
    limits.head = std::chrono::milliseconds(std::max(1, app.options.headMs));
    limits.body = std::chrono::milliseconds(std::max(1, app.options.bodyMs));
    limits.idle = std::chrono::milliseconds(std::max(1, app.options.idleMs));
    limits.maxConnections = std::max(1, app.options.maxConnections);
    limits.maxPerClient = std::max(1, app.options.maxClientConnections);
    limits.maxBodyBytes = app.options.maxBodyBytes;
    limits.statementWorkers = std::max(1, app.options.statementThreads);
    limits.statementsPerClient = std::max(1, app.options.statementsPerClient);
    // Zero is allowed here, unlike for the limits above.
    limits.statementsWaitingPerClient = std::max(0, app.options.statementsWaitingPerClient);
    // At least 1024 * 1024 = 1048576 bytes. The comparison is made on signed values, so a negative
    // option is raised before the cast could turn it into a huge size.
    limits.answerMemory = std::size_t(std::max<qint64>(1024 * 1024, app.options.answerMemoryBytes));
    server.set_limits(limits);
    // No page of another site may use this service: no cross-origin headers, and preflights are
    // refused (the companion client is a program and sends none). Nor may one show it in a frame
    // (clicks lured onto its buttons) or have a file taken for a script or style.
    server.set_default_headers({{"X-Frame-Options", "DENY"},
                                {"Content-Security-Policy", "frame-ancestors 'none'"},
                                {"X-Content-Type-Options", "nosniff"}});
    server.Options(".*", [&app](const httplib::Request &req, httplib::Response &res) {
        if (!hostAllowed(app, req, res))
            return;
        res.set_header("Allow", "GET, POST");
        res.status = 405;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([&app](const httplib::Request &req, httplib::Response &res) {
            // Paths without a route are refused alike when the Host is foreign.
            if (res.status != 421 && !hostAllowed(app, req, res)) {
                // hostAllowed() has just set 421, and the body has to be empty for the error page
                // to be written below.
                res.body.clear();
                for (const char *header : {"Set-Cookie", "Location", "Content-Type", "Allow"})
                    res.headers.erase(header);
            }
            // An answer that already has its own text is sent as it is, whatever its status.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 403) {
                // The forbidden page, rendered without any variables.
                const std::optional<std::string> page = app.templates.render("forbidden.html", Data());
                // If the template cannot be rendered, the plain page below is used.
                if (page) {
                    res.set_content(*page, "text/html; charset=utf-8");
                    return httplib::Server::HandlerResponse::Handled;
                }
            }
            Q_UNUSED(req);
            // One arg() call fills both %1 marks, title and heading. The text goes in without
            // escaping, so errorText() must keep returning fixed strings only.
            const QString text = QString::fromUtf8(kErrorPage).arg(qtext(errorText(res.status)));
            res.set_content(utf8(text), "text/html; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    // dispatch() already answers standard exceptions from handlers; this covers what is thrown
    // outside its try block, for example while the session is loaded.
    server.set_exception_handler([&app](const httplib::Request &req, httplib::Response &res, std::exception_ptr) {
        app.log(QStringLiteral("请求失败 %1 %2").arg(qtext(req.method), qtext(req.path)));
        res.status = 500;
    });

    addFrameRoutes(app);
    addLendingRoutes(app);
    addDataRoutes(app);
    addVoteRoutes(app);
}

WebApp::~WebApp()
{
    // d is destroyed after this body, so the server is told to stop while the App that its routes
    // refer to still exists.
    stop();
}

bool WebApp::bind(const QString &host, int port)
{
    return d->app.server.bind_to_port(utf8(host), port);
}

int WebApp::bindAnyPort(const QString &host)
{
    return d->app.server.bind_to_any_port(utf8(host));
}

bool WebApp::listen()
{
    return d->app.server.listen_after_bind();
}

void WebApp::stop()
{
    d->app.server.stop();
}

bool WebApp::running() const
{
    return d->app.server.is_running();
}

SessionStore &WebApp::sessions()
{
    return d->app.sessions;
}

std::size_t WebApp::heldAnswerBytes() const
{
    return d->app.server.answerBytes();
}

const QString &WebApp::captchaAlphabet()
{
    return kAlphabet;
}

} // namespace web
