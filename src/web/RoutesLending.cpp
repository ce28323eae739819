// Item query, web returns and the reader's own items.

#include "web/Routes.h"

#include "records/LoanClose.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/Clock.h"
#include "store/ReusedReads.h"

#include <QRegularExpression>
#include <QUrl>

namespace web {

namespace {

// A link for a stored path: every byte but the unreserved ones and "/" percent-encoded, then
// escaped for the attribute.
std::string linkHtml(const QString &path)
{
    // "a b/c#1.pdf" becomes "a%20b/c%231.pdf". A bare "#" would cut the path off in the browser,
    // while an encoded "/" would hide the directories.
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    // The link is relative: from /query or /readeritem it leads to /static/, where serveStatic
    // answers.
    return "<a href='static/" + escapeHtml(encoded.toStdString()) + "'  target='_blank'> 查看 </a>";
}

Data textList(const QVariantList &values)
{
    Data list(Data::type::list);
    for (const QVariant &value : values)
        list.push_back(Data(utf8(value.toString())));
    return list;
}

// A link cell: an object whose html the page inserts as it is; every other cell is its text.
Data linkCell(const std::string &html)
{
    Data data;
    data["html"] = Data(html);
    return data;
}

// One result row: its cells, and the first column (the id) and state for the links of a page.
// Members are moved in: the template data copies whole trees on every plain insert.
Data rowData(const QVariantList &values, Data cells, const QVariantList &names)
{
    Data row;
    // The id is taken from the first column, so the rows must come from a select that puts it
    // there.
    row["id"] = Data(utf8(cellText(values.value(0))));
    // indexOf gives -1 for a table without this column, and its rows then count as not lent.
    const qsizetype state = names.indexOf(QStringLiteral("状态"));
    row["lent"] = Data(state >= 0 && cellText(values.value(state)) == QStringLiteral("1"));
    row["cells"] = std::move(cells);
    return row;
}

QString plainCell(const QVariant &value)
{
    QString text = cellText(value);
    // "scans\a.pdf" becomes "scans/a.pdf", so the link, the file lookup and the session's list all
    // use one spelling.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

// lstcolmheader, lstcolms and rownum of item rows; every file shown as a link becomes the
// session's new served-file list.
void setItemTable(Context &ctx, Data &data, const store::Rows &rows)
{
    const auto linkColumns = records::SharedState::linkColumns();
    nlohmann::json served = nlohmann::json::array();
    Data list(Data::type::list);
    // Row 0 holds the column names. rows must not be empty, because first() is read below; both
    // callers make sure of at least one data row.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QVariantList &values = rows.at(r);
        Data cells(Data::type::list);
        for (int c = 0; c < values.size(); ++c) {
            const QString text = plainCell(values.at(c));
            // The numbers in linkColumns are two above the index used here: 2 stands for the first
            // column, and 5 makes values.at(3) a link.
            if (!linkColumns->contains(c + 2)) {
                cells.push_back(Data(utf8(text)));
                continue;
            }
            // A path without a file to serve leaves an empty cell and stays out of the served
            // list.
            if (ctx.app.staticFile(text).isEmpty()) {
                cells.push_back(Data(std::string()));
                continue;
            }
            // A file named in several rows is listed once. The list holds the plain name rather
            // than the encoded one, because httplib decodes the path before serveStatic compares
            // it.
            if (std::find(served.begin(), served.end(), utf8(text)) == served.end())
                served.push_back(utf8(text));
            cells.push_back(linkCell(linkHtml(text)));
        }
        list.push_back(rowData(values, std::move(cells), rows.first()));
    }
    data["lstcolmheader"] = textList(rows.first());
    data["lstcolms"] = std::move(list);
    data["rownum"] = Data(std::to_string(rows.size() - 1));
    // The list is replaced, not extended, so links on an item page opened earlier in the same
    // session stop working.
    ctx.session.set("lstfile", served);
}

// Rows of a table as plain cells.
void setPlainTable(Data &data, const char *header, const char *body, const store::Rows &rows)
{
    // Leaves the session's served files alone and, unlike setItemTable, accepts an empty result.
    Data list(Data::type::list);
    for (qsizetype r = 1; r < rows.size(); ++r) {
        Data cells(Data::type::list);
        for (const QVariant &value : rows.at(r))
            cells.push_back(Data(utf8(plainCell(value))));
        list.push_back(rowData(rows.at(r), std::move(cells), rows.first()));
    }
    // first() must not be called on an empty list, so an empty result gets an empty header.
    data[header] = rows.isEmpty() ? Data(Data::type::list) : textList(rows.first());
    data[body] = std::move(list);
}

// The search form as it was sent, so that the page offers the chosen field, word and ways again.
Data queryForm(const Context &ctx)
{
    const std::string chosen = ctx.fieldOr("ziduan");
    Data fields(Data::type::list);
    const nlohmann::json &offered = ctx.session.value("jsziduan");
    // A session without a field list gives a form without choices.
    for (const nlohmann::json &field : offered.is_array() ? offered : nlohmann::json::array()) {
        if (!field.is_string())
            continue;
        Data option;
        option["name"] = Data(field.get<std::string>());
        option["selected"] = Data(field.get<std::string>() == chosen);
        fields.push_back(std::move(option));
    }
    Data data;
    data["query_fields"] = std::move(fields);
    data["jsci"] = Data(ctx.fieldOr("jsci"));
    data["exact_chosen"] = Data(ctx.fieldOr("search_type") == "精确");
    data["newest_first"] = Data(ctx.fieldOr("order_type") == "逆序");
    // 20 is the suggestion until the form has sent a number of its own.
    data["shownum"] = Data(ctx.fieldOr("shownum", "20"));
    return data;
}

void query(Context &ctx)
{
    if (ctx.req.method != "POST")
        return ctx.render("query.html", queryForm(ctx));
    const std::string searchType = ctx.field("search_type");
    const std::string orderType = ctx.field("order_type");
    const std::string ziduan = ctx.field("ziduan");
    const std::string shownum = ctx.field("shownum");
    const std::string jsci = ctx.field("jsci");

    const nlohmann::json &offered = ctx.session.value("jsziduan");
    qint64 limit = 0;
    // A column name can't be bound as a parameter, so it has to be one of the names offered at
    // login before it goes into the SQL text. A row count that is no number gets the same answer
    // as a search without hits.
    if (!offered.is_array() || std::find(offered.begin(), offered.end(), ziduan) == offered.end() ||
        !parseCount(shownum, limit)) {
        ctx.session.flash("danger", "没查到");
        return ctx.render("query.html", queryForm(ctx));
    }
    QString sql = QStringLiteral("select * from item where ") + store::quoteName(qtext(ziduan));
    QString value = qtext(jsci);
    if (searchType == "模糊") {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // "  foo   bar " becomes "%foo%bar%", which finds both words in this order with anything
        // around them. An empty word becomes "%%" and matches every value that is not null.
        value = QLatin1Char('%') + value.trimmed().replace(blanks, QStringLiteral("%")) + QLatin1Char('%');
        sql += QStringLiteral(" like ?");
    } else {
        // Any search type other than 模糊 compares the whole value, with the blanks as typed.
        sql += QStringLiteral(" = ?");
    }
    if (orderType == "逆序")
        sql += QStringLiteral(" order by id desc");
    // The parameters must follow the order of the question marks: the value first, then the limit.
    store::Params params{value};
    // A count of 0 adds no limit, so all matches are shown.
    if (limit > 0) {
        sql += QStringLiteral(" limit ?");
        params << limit;
    }
    // The page runs a few statements over and over: they stay prepared on the worker's connection.
    const store::Checked<store::Rows> rows = store::ReusedReads(ctx.app.options.databaseFile).select(sql, params);
    if (!rows.ok())
        throw Abort{500};
    // The names alone make one row, so fewer than two rows means no hit.
    if (rows.value.size() < 2) {
        ctx.session.flash("danger", "没查到");
        return ctx.render("query.html", queryForm(ctx));
    }
    // The form goes back in with the results, so the search can be changed from the item page.
    Data data = queryForm(ctx);
    setItemTable(ctx, data, rows.value);
    ctx.render("item.html", data);
}

// The starting data of both return handlers: they overwrite only what their outcome changes, and
// each name they set has an empty value here.
Data emptyReturnPage()
{
    Data data;
    data.set("lstcolmheader", Data(Data::type::list));
    data.set("lstcolms", Data(Data::type::list));
    data.set("lstcolmheader3", Data(Data::type::list));
    data.set("lstcolms3", Data(Data::type::list));
    data.set("rownum", "0");
    data.set("yihuan", "");
    data.set("has_yihuan", false);
    data.set("itemjsci", "");
    data.set("rows_found", false);
    return data;
}

// Closes a loan that is still open, as the desk's returns do, in the session user's name. The loan
// as this call left it (names, then its row) when the call closed it; nothing when it was already
// returned, does not exist or the database failed.
store::Rows closeLoan(Context &ctx, qint64 id)
{
    const records::CloseResult closed =
        records::closeLoan(ctx.app.db(), id, qtext(ctx.session.text("username")), store::nowText());
    // The callers see one empty result for all failures and can't tell an already returned loan
    // from a database error.
    if (closed.outcome != records::CloseResult::Closed)
        return {};
    // Builds the shape of a select result, names first and then the row, so that setPlainTable and
    // column() can read it.
    QVariantList names;
    for (const QString &name : closed.headers)
        names << name;
    return {names, closed.row};
}

QString column(const store::Rows &rows, const char *name)
{
    const qsizetype at = rows.isEmpty() ? -1 : rows.first().indexOf(QString::fromUtf8(name));
    // A missing column or row gives an empty text, which simply leaves a gap in the messages.
    return at < 0 || rows.size() < 2 ? QString() : cellText(rows.at(1).value(at));
}

void guihuan(Context &ctx)
{
    Data data = emptyReturnPage();
    // login() copies this setting into the session, so a changed setting reaches a user at the
    // next login. Without it, or on a plain visit, the page stays empty and no loan is read.
    if (ctx.req.method != "POST" || ctx.session.text("webguihuan") != "1")
        return ctx.render("guihuan.html", data);
    const std::string itemjsci = ctx.field("itemjsci");
    QString sql = QStringLiteral("select * from jieyue where 状态 = '1' and 项目速查字段 = ?");
    store::Params params{qtext(itemjsci)};
    // An empty reader box counts as not sent: a form always sends its boxes.
    if (!ctx.fieldOr("readerjsci").empty()) {
        sql += QStringLiteral(" and 用户速查字段 = ?");
        params << qtext(ctx.fieldOr("readerjsci"));
    }
    // The order is appended last because the reader condition has to stand before it.
    const store::Checked<store::Rows> found = ctx.app.db().selectChecked(sql + QStringLiteral(" order by id"), params);
    if (!found.ok())
        throw Abort{500};
    // Leaves out the row of names; an entirely empty result gives -1, which the next test covers
    // too.
    const qsizetype count = found.value.size() - 1;
    data.set("itemjsci", itemjsci);
    if (count < 1) {
        ctx.session.flash("danger", "没查到[" + ctx.session.text("项目字段") + "][" + itemjsci + "]未还记录。");
        return ctx.render("guihuan.html", data);
    }
    setPlainTable(data, "lstcolmheader", "lstcolms", found.value);
    data.set("rows_found", true);
    data.set("rownum", std::to_string(count));
    // With several open loans none is closed: the page lists them, and guihuanById closes the one
    // chosen.
    if (count > 1) {
        ctx.session.flash("danger", "查到" + std::to_string(count) + "条记录。");
        return ctx.render("guihuan.html", data);
    }
    // A single match is closed at once, without asking. Its id is the first column of the row.
    const store::Rows returned = closeLoan(ctx, found.value.at(1).value(0).toLongLong());
    // If the loan could not be closed, for instance because it was returned in between, the page
    // keeps showing the row found above, without a success message.
    if (!returned.isEmpty()) {
        const std::string message =
            "已归还:[" + itemjsci + "]" + utf8(column(found.value, "项目摘要") + "," + column(found.value, "姓名"));
        ctx.session.flash("success", message);
        data.set("yihuan", message);
        data.set("has_yihuan", true);
        setPlainTable(data, "lstcolmheader3", "lstcolms3", returned);
        // The loan is no longer open, so it leaves the upper table and appears only among the
        // returned ones; the search box is emptied for the next item.
        data.set("lstcolmheader", Data(Data::type::list));
        data.set("lstcolms", Data(Data::type::list));
        data.set("rows_found", false);
        data.set("rownum", "1");
        data.set("itemjsci", "");
    }
    ctx.render("guihuan.html", data);
}

void guihuanById(Context &ctx)
{
    Data data = emptyReturnPage();
    const std::string jlid = ctx.req.matches[1];
    bool isId = false;
    // "12" gives 12 with isId true; "12a" gives 0 with isId false.
    const qint64 id = qtext(jlid).toLongLong(&isId);
    // A loan is closed only from this session's own return page, whose links carry its token; a
    // link or page of another site changes nothing.
    const bool fromOwnPage = ctx.session.tokenMatches(ctx.req.get_param_value(kTokenField));
    // The message is kept for ids that could have worked; a malformed id just shows the empty
    // page.
    if (!fromOwnPage && isId && id != 0)
        ctx.session.flash("danger", "归还链接已失效，请在归还页面重新查询后归还。");
    if (ctx.session.text("webguihuan") == "1" && fromOwnPage && isId && id != 0) {
        const store::Rows row = closeLoan(ctx, id);
        // Following the link again finds the loan already closed, so the page stays empty and
        // nothing is closed twice.
        if (!row.isEmpty()) {
            setPlainTable(data, "lstcolmheader3", "lstcolms3", row);
            data.set("rownum", "1");
            // Taken from the closed row itself, as there was no search here to supply the item's
            // name.
            const std::string message =
                utf8(QStringLiteral("已归还:[") + column(row, "项目速查字段") + QStringLiteral("] ") +
                     column(row, "项目摘要") + QLatin1Char(',') + column(row, "姓名"));
            ctx.session.flash("success", message);
            data.set("yihuan", message);
            data.set("has_yihuan", true);
        }
    }
    ctx.render("guihuan.html", data);
}

QVariant sessionUserId(const Session &session)
{
    const nlohmann::json &id = session.value("id");
    // login() stores an integer id as a number, so it is bound as a number again; any other id is
    // bound as text.
    if (id.is_number_integer())
        return QVariant(qint64(id.get<std::int64_t>()));
    return QVariant(qtext(session.text("id")));
}

void readerItems(Context &ctx)
{
    // Level 4 is the reader level of login(); other users are turned away.
    if (ctx.session.text("权限") != "4")
        throw Abort{500};
    const QString scope = qtext(ctx.session.text("查阅范围"));
    // Tested again here because login() lets readers without a usable scope keep their session.
    if (scope.isEmpty()) {
        ctx.session.flash("danger", "您没有授权查阅信息，请联系资料员");
        return ctx.render("reader.html");
    }
    const auto invalid = [&] {
        ctx.session.flash("danger", "您授权的查阅范围[" + utf8(scope) + "]无效 ，请联系资料员");
        ctx.render("reader.html");
    };
    const QStringList parts = scope.split(QLatin1Char('='));
    // Only the right side is tested for blanks; an empty left side fails at the column lookup
    // below.
    if (parts.size() != 2 || parts.at(1).trimmed().isEmpty())
        return invalid();
    const QString itemColumn = parts.at(0).trimmed();
    const QString userColumn = parts.at(1).trimmed();
    const store::DBHelper db = ctx.app.db();
    // Both names go into SQL text and can't be bound, so each must be a real column of its table
    // first.
    const store::Checked<QStringList> itemColumns = db.columnNamesChecked(QStringLiteral("item"));
    const store::Checked<QStringList> userColumns = db.columnNamesChecked(QStringLiteral("users"));
    if (!itemColumns.ok() || !userColumns.ok())
        throw Abort{500};
    if (!itemColumns.value.contains(itemColumn) || !userColumns.value.contains(userColumn))
        return invalid();
    // With the scope "a=b", this reads the reader's own b, and the next select finds the items
    // whose a has that value.
    const store::Checked<store::Rows> own = db.selectChecked(QStringLiteral("select ") + store::quoteName(userColumn) +
                                                                 QStringLiteral(" from users where id = ?"),
                                                             {sessionUserId(ctx.session)});
    if (!own.ok())
        throw Abort{500};
    // A reader without a row gives a null. A comparison with null is never true in SQL, so no
    // items are found.
    const QVariant value = own.value.size() > 1 ? own.value.at(1).value(0) : QVariant();
    const store::Checked<store::Rows> rows = db.selectChecked(
        QStringLiteral("select * from item where ") + store::quoteName(itemColumn) + QStringLiteral(" = ?"), {value});
    if (!rows.ok())
        throw Abort{500};
    if (rows.value.size() < 2) {
        ctx.session.flash("danger", "没有找到查阅信息。");
        return ctx.render("reader.html");
    }
    Data data;
    // Also makes the files linked here the ones the reader may open through /static/.
    setItemTable(ctx, data, rows.value);
    ctx.render("readeritem.html", data);
}

} // namespace

void addLendingRoutes(App &app)
{
    app.get("/query", loginRequired(query));
    app.post("/query", loginRequired(query));
    app.get("/guihuan", loginRequired(guihuan));
    app.post("/guihuan", loginRequired(tokenRequired(guihuan)));
    // No tokenRequired here: guihuanById checks the token from the link itself and can answer with
    // the return page and a message.
    app.get(R"(/gh/(.+))", loginRequired(guihuanById));
    app.get("/readeritem", loginRequired(readerItems));
}

} // namespace web
