// The data interface of the companion client: settings head, fingerprint templates, user lookup
// and statements. Statements run under store::GuardedStatement, so a peer can only read (never
// the passwords), record loans and events, close loans and count.

#include "web/Routes.h"

#include "records/SettingsLoad.h"
#include "store/GuardedStatement.h"

#include <msgpack.hpp>

#include <cmath>

namespace web {

namespace {

// A value of a statement result as JSON; binary values cannot be encoded and fail the request.
// Nothing for a number JSON cannot hold (beyond a double, which JSON would write as null).
std::optional<nlohmann::json> jsonValue(const QVariant &value)
{
    if (value.isNull())
        return nlohmann::json(nullptr);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::Double:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;
        return value.toDouble();
    case QMetaType::QByteArray:
        throw Abort{500};
    default:
        return utf8(value.toString());
    }
}

// A JSON array of a read (column names, then rows) written as text while the rows come, so that
// no copy of the rows is held; it stops growing once it passes the answer caps (rows or bytes) or
// meets a number JSON cannot hold.
class RowsAnswer {
public:
    explicit RowsAnswer(const WebOptions &options) : m_maxRows(options.answerRows), m_maxBytes(options.answerBytes)
    {
        m_text = "[";
    }

    void names(const QStringList &names)
    {
        nlohmann::json list = nlohmann::json::array();
        for (const QString &name : names)
            list.push_back(utf8(name));
        m_text += dump(list);
    }

    // Appends a row; false once the answer is over a cap (the rest is not wanted).
    bool row(const store::DBHelper::RawValue *values, int count)
    {
        if (m_over)
            return false;
        if (++m_rows > m_maxRows) {
            m_over = true;
            return false;
        }
        m_text += ",[";
        for (int c = 0; c < count && !m_over; ++c) {
            if (c > 0)
                m_text += ',';
            appendValue(values[c]);
        }
        m_text += ']';
        if (qint64(m_text.size()) > m_maxBytes)
            m_over = true;
        return !m_over;
    }

    bool over() const { return m_over; }
    qint64 rows() const { return m_rows; }

    // The answer as JSON, sent without a further copy.
    void send(Context &ctx)
    {
        m_text += ']';
        ctx.res.body = std::move(m_text);
        ctx.res.set_header("Content-Type", "application/json");
    }

    // The stored value as the page would show it (for file paths).
    static QVariant variant(const store::DBHelper::RawValue &value)
    {
        using Raw = store::DBHelper::RawValue;
        switch (value.type) {
        case Raw::Integer:
            return value.integer;
        case Raw::Real:
            return value.real;
        case Raw::Text:
            return QString::fromUtf8(value.data, value.size);
        case Raw::Blob:
            return QByteArray(value.data, value.size);
        default:
            return {};
        }
    }

private:
    static std::string dump(const nlohmann::json &value)
    {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    void appendValue(const store::DBHelper::RawValue &value)
    {
        using Raw = store::DBHelper::RawValue;
        switch (value.type) {
        case Raw::Null:
            m_text += "null";
            break;
        case Raw::Integer:
            m_text += std::to_string(value.integer);
            break;
        case Raw::Real:
            if (!std::isfinite(value.real))
                m_over = true;
            else
                m_text += dump(value.real);
            break;
        case Raw::Text:
            m_text += dump(std::string(value.data, std::size_t(value.size)));
            break;
        case Raw::Blob:
            // Binary values cannot be encoded.
            throw Abort{500};
        }
    }

    qint64 m_maxRows;
    qint64 m_maxBytes;
    qint64 m_rows = 0;
    bool m_over = false;
    std::string m_text;
};

// The JSON request of a statement route; nothing when it is not one.
struct StatementRequest {
    QString sql;
    store::Params params;
    QList<int> fileColumns;
};

// The media type of a request ("application/json" of "Application/JSON; charset=utf-8").
std::string mediaType(const httplib::Request &req)
{
    const QString type = qtext(req.get_header_value("Content-Type")).section(QLatin1Char(';'), 0, 0);
    return utf8(type.trimmed().toLower());
}

std::optional<StatementRequest> statementRequest(const Context &ctx)
{
    // Only JSON: a page of another site can post plain text or forms without asking, never JSON.
    if (mediaType(ctx.req) != "application/json")
        return std::nullopt;
    const nlohmann::json body = nlohmann::json::parse(ctx.body, nullptr, false);
    if (!body.is_object() || !body.contains("selStr") || !body["selStr"].is_string() || !body.contains("selParams") ||
        !body["selParams"].is_array())
        return std::nullopt;
    StatementRequest request;
    request.sql = qtext(body["selStr"].get<std::string>());
    for (const nlohmann::json &param : body["selParams"]) {
        if (param.is_null())
            request.params << QVariant();
        else if (param.is_string())
            request.params << qtext(param.get<std::string>());
        else if (param.is_boolean())
            request.params << qint64(param.get<bool>());
        else if (param.is_number_integer())
            request.params << qint64(param.get<std::int64_t>());
        else if (param.is_number())
            request.params << param.get<double>();
        else
            return std::nullopt;
    }
    const auto columns = body.find("colNumFile");
    if (columns != body.end()) {
        if (!columns->is_array())
            return std::nullopt;
        for (const nlohmann::json &column : *columns) {
            if (!column.is_number_integer())
                return std::nullopt;
            request.fileColumns << int(column.get<std::int64_t>());
        }
    }
    return request;
}

void xinxi(Context &ctx)
{
    const store::Checked<store::Rows> rows = ctx.app.db().selectChecked(QStringLiteral(
        "select 单位名称,档案类型,mylogo,用户速查字段,项目速查字段,限借次数,限借天数 from xinxi order by id limit 1"));
    if (!rows.ok())
        throw Abort{500};
    const QVariantList row = rows.value.size() > 1 ? rows.value.at(1) : QVariantList();
    const auto text = [&row](int i) { return utf8(records::valueText(row.value(i)).trimmed()); };
    const QVariant logo = row.value(2);
    ctx.session.set("lstfile", nlohmann::json::array());
    ctx.json({{"danwei", text(0)},
              {"datype", text(1)},
              {"blob", logo.isNull() ? std::string() : logo.toByteArray().toBase64().toStdString()},
              {"userSCZD", text(3)},
              {"itemSCZD", text(4)},
              {"cishu", text(5)},
              {"tianshu", text(6)}});
}

void loadZhiwens(Context &ctx)
{
    const store::Checked<store::Rows> rows =
        ctx.app.db().selectChecked(QStringLiteral("select uid,fingerprint_template from zhiwens order by id"));
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(&buffer);
    if (!rows.ok()) {
        packer.pack_map(1);
        packer.pack(std::string("error"));
        packer.pack(utf8(store::busyMessage()));
    } else {
        std::map<std::string, QByteArray> templates;
        for (qsizetype r = 1; r < rows.value.size(); ++r) {
            const QVariant stored = rows.value.at(r).value(1);
            const QByteArray bytes =
                stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
            if (!bytes.isEmpty())
                templates[utf8(records::valueText(rows.value.at(r).value(0)))] = bytes;
        }
        packer.pack_map(std::uint32_t(templates.size()));
        for (const auto &[uid, bytes] : templates) {
            packer.pack(uid);
            packer.pack_bin(std::uint32_t(bytes.size()));
            packer.pack_bin_body(bytes.constData(), std::uint32_t(bytes.size()));
        }
    }
    ctx.res.set_content(std::string(buffer.data(), buffer.size()), "application/msgpack");
}

const QString kUserColumns = QStringLiteral("id,姓名,编号,部门,用户名,性别,类别,查阅次数,有效,图片,序号,权限,身份证");

void selectUsers(Context &ctx)
{
    const store::DBHelper db = ctx.app.db();
    QStringList conditions;
    store::Params params;
    bool checksPassword = false;
    std::set<std::string> seen;
    for (const auto &[name, value] : ctx.form) {
        if (!seen.insert(name).second)
            continue;
        const QString text = qtext(value);
        if (name == "uid") {
            conditions << QStringLiteral("id = ?");
            params << text;
        } else if (name == "username") {
            conditions << QStringLiteral("用户名 = ?");
            params << text;
        } else if (name == "pwdmd5") {
            conditions << QStringLiteral("密码 = ?");
            params << text;
            checksPassword = true;
        } else if (name == "uname") {
            conditions << QStringLiteral("姓名 like ?");
            params << QLatin1Char('%') + text.trimmed().replace(QLatin1Char(' '), QLatin1Char('%')) + QLatin1Char('%');
        } else if (name == "youxiao") {
            conditions << QStringLiteral("有效 = ?");
            params << text;
        } else if (name == "quanxian") {
            const QStringList levels = text.split(QLatin1Char(','));
            QStringList marks;
            for (const QString &level : levels) {
                marks << QStringLiteral("?");
                params << level.trimmed();
            }
            conditions << QStringLiteral("权限 in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        } else {
            const store::Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("users"));
            if (!columns.ok() || !columns.value.contains(qtext(name)))
                throw Abort{500};
            conditions << store::quoteName(qtext(name)) + QStringLiteral(" = ?");
            params << text;
            checksPassword = checksPassword || name == "密码" || name == "初始密码";
        }
    }
    // A lookup by password hash is a login without a captcha: it is throttled by the caller's
    // address only, so that it never locks the user's own login.
    if (checksPassword && ctx.app.throttle.addressBlocked(ctx.clientAddress))
        throw Abort{429};
    QString sql = QStringLiteral("select ") + kUserColumns + QStringLiteral(" from users");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    // One row past the cap tells that the answer would be too large.
    params << ctx.app.options.answerRows + 1;
    RowsAnswer answer(ctx.app.options);
    QStringList photos;
    const bool read = db.selectEach(
        sql + QStringLiteral(" order by id limit ?"), params,
        [&answer](const QStringList &names) { answer.names(names); },
        [&answer, &photos](const store::DBHelper::RawValue *values, int count) {
            if (answer.row(values, count) && count > 9)
                photos << normalisedPath(RowsAnswer::variant(values[9]));
        });
    if (!read)
        throw Abort{500};
    if (answer.over()) {
        ctx.app.log(QStringLiteral("用户查询结果超出上限，未答复。"));
        throw Abort{500};
    }
    if (checksPassword && answer.rows() == 0)
        ctx.app.throttle.failedFromAddress(ctx.clientAddress);
    for (const QString &photo : photos)
        if (!ctx.app.staticFile(photo).isEmpty())
            addServedFile(ctx.session, photo);
    answer.send(ctx);
}

void select2(Context &ctx)
{
    const std::optional<StatementRequest> request = statementRequest(ctx);
    if (!request)
        return ctx.json(nlohmann::json::array());
    RowsAnswer answer(ctx.app.options);
    QStringList paths;
    const store::Status read =
        store::GuardedStatement(ctx.app.options.databaseFile)
            .selectEach(
                request->sql, request->params, [&answer](const QStringList &names) { answer.names(names); },
                [&](const store::DBHelper::RawValue *values, int count) {
                    if (!answer.row(values, count))
                        return false;
                    for (int column : request->fileColumns)
                        if (column >= 0 && column < count)
                            paths << normalisedPath(RowsAnswer::variant(values[column]));
                    return true;
                });
    if (read != store::Status::Ok || answer.over())
        return ctx.json(nlohmann::json::array());
    for (const QString &path : paths)
        if (!ctx.app.staticFile(path).isEmpty())
            addServedFile(ctx.session, path);
    answer.send(ctx);
}

void selectIsExit2(Context &ctx)
{
    const std::optional<StatementRequest> request = statementRequest(ctx);
    const store::Checked<qint64> count =
        request ? store::GuardedStatement(ctx.app.options.databaseFile).count(request->sql, request->params)
                : store::Checked<qint64>{0, store::Status::Error};
    ctx.json({{"i", count.ok() ? count.value : 0}});
}

void selectTop2(Context &ctx)
{
    const std::optional<StatementRequest> request = statementRequest(ctx);
    if (!request)
        return ctx.json({{"s", ""}});
    // Only the first value is wanted: the read stops at the first row.
    QVariant top = QString();
    const store::Status read = store::GuardedStatement(ctx.app.options.databaseFile)
                                   .selectEach(
                                       request->sql, request->params, [](const QStringList &) {},
                                       [&top](const store::DBHelper::RawValue *values, int count) {
                                           top = count > 0 ? RowsAnswer::variant(values[0]) : QVariant();
                                           return false;
                                       });
    const std::optional<nlohmann::json> found = read == store::Status::Ok ? jsonValue(top) : std::nullopt;
    std::string answer =
        found ? nlohmann::json({{"s", *found}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              : std::string();
    // A value JSON cannot hold, or an answer past the cap, fails the route as a failed statement
    // does.
    if (!found || qint64(answer.size()) > ctx.app.options.answerBytes)
        return ctx.json({{"s", ""}});
    if (!request->fileColumns.contains(0)) {
        ctx.session.set("lstfile", nlohmann::json::array());
    } else if (!(found->is_string() && found->get_ref<const std::string &>().empty())) {
        const QString path = normalisedPath(top);
        nlohmann::json served = nlohmann::json::array();
        if (!ctx.app.staticFile(path).isEmpty())
            served.push_back(utf8(path));
        ctx.session.set("lstfile", served);
    }
    ctx.res.set_content(std::move(answer), "application/json");
}

void write(Context &ctx, store::StatementScope scope)
{
    const std::optional<StatementRequest> request = statementRequest(ctx);
    const store::Checked<qint64> changed =
        request ? store::GuardedStatement(ctx.app.options.databaseFile).write(scope, request->sql, request->params)
                : store::Checked<qint64>{0, store::Status::Error};
    ctx.json({{"i", changed.ok() ? changed.value : 0}});
}

// The data interface answers the office's programs only: clients whose address web/data_clients
// admits, and never a browser page: browsers name the page's origin on such requests (Origin,
// Sec-Fetch-Site), a program sends neither. Anything else gets 403 before the route runs.
App::Handler officeClientsOnly(App::Handler handler)
{
    return [handler = std::move(handler)](Context &ctx) {
        const QString site = qtext(ctx.req.get_header_value("Sec-Fetch-Site")).toLower();
        const bool fromPage =
            ctx.req.has_header("Origin") || site == QStringLiteral("cross-site") || site == QStringLiteral("same-site");
        if (fromPage || !ctx.app.dataClients.allows(qtext(ctx.clientAddress)))
            throw Abort{403};
        handler(ctx);
    };
}

} // namespace

void addDataRoutes(App &app)
{
    app.get("/xinxi", officeClientsOnly(xinxi));
    app.get("/loadzhiweis", officeClientsOnly(loadZhiwens));
    // Every route that runs a statement runs on the statement threads, the user lookup too: its
    // name patterns can make it scan the users as long as a client likes.
    app.post("/selectusers", officeClientsOnly(selectUsers), Lane::Statements);
    app.post("/select2", officeClientsOnly(select2), Lane::Statements);
    app.post("/selectisexit2", officeClientsOnly(selectIsExit2), Lane::Statements);
    app.post("/selecttop2", officeClientsOnly(selectTop2), Lane::Statements);
    app.post("/update2", officeClientsOnly([](Context &ctx) { write(ctx, store::StatementScope::UpdateCounter); }),
             Lane::Statements);
    app.post("/insert2", officeClientsOnly([](Context &ctx) { write(ctx, store::StatementScope::InsertLoan); }),
             Lane::Statements);
    app.get(R"(/seljilu/(.+))", [](Context &ctx) {
        ctx.session.set("lstfile", nlohmann::json::array());
        ctx.render("forbidden.html");
    });
}

} // namespace web
