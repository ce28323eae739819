// Web voting: the ballot page of a reader's zone and the recording of a submission; the quiz entry.

#include "web/Routes.h"

#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/Clock.h"
#include "store/Schema.h"

#include <QHash>
#include <QSet>

namespace web {

namespace {

const std::string kAnonymous = "无记名投票";
const std::string kNameOptional = "可记名投票";
const std::string kNameRequired = "需记名投票";
// Compared with the stored 投票状态 as a whole, so a zone in any other state counts as closed.
const QString kVoting = QStringLiteral("正在投票中");
// A ballot cell equal to one of these markers becomes an input; any other cell is plain text.
// ballotHtml and answers test the same markers at the same positions; if one changed alone,
// answers would be read from fields the page never had.
const QString kRadio = QStringLiteral("〖单选按钮〗");
const QString kCheck = QStringLiteral("〖多选按钮〗");
const QString kText = QStringLiteral("〖文本〗");

const std::string kNoBallots = "你所在选区暂时没有可供投票的选票，请咨询相关管理人员。";
const std::string kRevoked = "你的授权已改变，请重新登录以确认新的授权。";
const std::string kVotedBefore = "不能再次投票。请咨询相关管理人员。";

std::string html(const QString &text)
{
    return escapeHtml(utf8(text));
}

// Whether a stored reader scope still names this zone: "left=right", both parts non-empty once
// trimmed, the right part the zone.
bool scopeNames(const QVariant &stored, const QString &zone)
{
    const QString scope = records::valueText(stored);
    const QStringList parts = scope.split(QLatin1Char('='));
    // With zone "East", "a = East " passes; "East", "=East" and "a=b=East" fail, the last because
    // it splits into three parts. The zone itself is not trimmed, and an empty one never matches.
    return !zone.isEmpty() && parts.size() == 2 && !parts.at(0).trimmed().isEmpty() && parts.at(1).trimmed() == zone;
}

// Anything but an array gives an empty list, and elements that are not strings are dropped. So the
// "" that showBallots first puts into "lstviding" reads as no ballots.
QStringList textList(const nlohmann::json &value)
{
    QStringList list;
    if (!value.is_array())
        return list;
    for (const auto &element : value) {
        if (element.is_string())
            list << qtext(element.get<std::string>());
    }
    return list;
}

nlohmann::json jsonList(const QStringList &list)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &text : list)
        array.push_back(utf8(text));
    return array;
}

// htmlStr is finished markup. With ballotsShown left at its default the page gets no button and no
// name field, as the refusals and the result page need.
void renderVote(Context &ctx, const std::string &zone, const std::string &htmlStr, const std::string &mode,
                bool firstVote, bool ballotsShown = false)
{
    Data data;
    data.set("xuanquname", zone);
    data.set("htmlStr", htmlStr);
    data.set("votefangshi", mode);
    data.set("isFirstVote", firstVote);
    // The form: a submit button while ballots are shown, a name field for the modes that take one.
    data.set("can_submit", firstVote && ballotsShown);
    data.set("name_field", firstVote && ballotsShown && mode != kAnonymous);
    data.set("name_required", mode == kNameRequired);
    ctx.render("vote.html", data);
}

// The titles of the reader's voter rows for these ballots, oldest first.
store::Checked<QStringList>
votedTitles(const std::function<store::Checked<store::Rows>(const QString &, const store::Params &)> &select,
            const QString &uid, const QStringList &vids)
{
    QStringList titles;
    // Without this return the query would end in "vid in ()".
    if (vids.isEmpty())
        return {titles};
    QStringList marks;
    // The uid comes first because its mark stands first. For ballots 3 and 5 the condition is "uid
    // = ? and vid in (?,?)" with the values uid, 3, 5.
    store::Params params{uid};
    for (const QString &vid : vids) {
        marks << QStringLiteral("?");
        params << QVariant(vid.toLongLong());
    }
    const store::Checked<store::Rows> rows = select(
        QStringLiteral("select 标题 from voteuser where uid = ? and vid in (%1) order by id").arg(marks.join(',')),
        params);
    if (!rows)
        return {titles, rows.status};
    // Row 0 holds no vote; data starts at row 1, as it does for the zone row read in submit.
    for (qsizetype r = 1; r < rows.value.size(); ++r)
        titles << records::valueText(rows.value.at(r).value(0));
    return {titles};
}

std::string votedPage(const QString &zone, const QStringList &titles)
{
    std::string page = "您已对[" + html(zone) + "]的下列选票进行过投票，不能再次投票。<br>";
    for (const QString &title : titles)
        page += html(title) + "<br>";
    return page;
}

// The kind of a ballot column at a position (0 and 1, iid and vid, are plain).
QString kindAt(const records::Vote &vote, int position)
{
    // The stored kinds begin at column 2. With "无,单选,单选", position 3 takes index 1 and is 单选,
    // while position 5 takes index 3, past the end, and falls back to 无.
    if (position < 2)
        return QStringLiteral("无");
    const QStringList kinds = vote.字段类型.split(QLatin1Char(','));
    return kinds.value(position - 2, QStringLiteral("无"));
}

// A table cell of plain text: short texts (ids, names) stay on one line, long ones wrap.
std::string textCell(const char *tag, const QString &text)
{
    constexpr int kShort = 12;
    const std::string open =
        text.size() > kShort ? std::string("<") + tag + " class=\"long\">" : std::string("<") + tag + ">";
    return open + html(text) + "</" + tag + ">";
}

// The ballots as one form's content; fills the session's iidtxts and iidtypes as it goes.
std::string ballotHtml(Session &session, const records::VoteDictionaries &votes, const QStringList &vids)
{
    // These two maps record what the page offers. answers reads the form against them and not
    // against the dictionary, so a dictionary that changes in between does not shift the columns.
    nlohmann::json rowsShown = nlohmann::json::object();
    nlohmann::json radioGroups = nlohmann::json::object();
    std::string out;
    for (const QString &vid : vids) {
        const auto found = votes.dicAllVote.constFind(vid);
        if (found == votes.dicAllVote.constEnd())
            continue;
        const records::Vote &vote = *found;
        out += html(vote.标题) + "<br>";
        if (!vote.不重复名称.isEmpty()) {
            out += "本选票中的";
            for (const QString &name : vote.不重复名称)
                out.append("[").append(html(name)).append("]");
            out += "填写内容不能重复。<br>";
        }
        // Maps each radio column's title to its position, since the browser sends the title back.
        // Columns iid, vid, 姓名, 同意, 反对 with the kinds "无,单选,单选" give {"同意": 3, "反对": 4}.
        nlohmann::json choices = nlohmann::json::object();
        for (int p = 0; p < vote.名称列表.size(); ++p) {
            if (kindAt(vote, p) == QStringLiteral("单选"))
                choices[utf8(vote.名称列表.at(p))] = p;
        }
        out += "<div class=\"ballot-wrap\"><table class=\"ballot\"><thead><tr>";
        for (const QString &name : vote.名称列表)
            out += textCell("th", name);
        out += "</tr></thead><tbody>";
        for (const QStringList &row : vote.选票内容) {
            const std::string iid = utf8(row.value(0));
            // Joins the row to its fields: row 7 of ballot 3 has the key "7_3", the radio group
            // "QRadio_7_3" and, in column 4, the text field "QTextarea_7_3_4". answers and
            // repeatedTexts build the same names again, so the pattern has to change in all three
            // places.
            const std::string key = iid + "_" + utf8(row.value(1));
            // The row is kept whole, iid and vid included, so that positions in the session equal
            // positions on the page.
            rowsShown[iid] = jsonList(row);
            radioGroups["QRadio_" + key] = choices;
            out += "<tr>";
            for (int p = 0; p < row.size(); ++p) {
                const QString &cell = row.at(p);
                const std::string name = html(vote.名称列表.value(p));
                const std::string position = std::to_string(p);
                if (cell == kRadio) {
                    // The radios of a row share a name, which makes them one group; the position
                    // goes into the id to keep ids apart. All are marked checked, and a browser
                    // then keeps the last of them selected.
                    const std::string id = "QRadio_" + html(qtext(key)) + "_" + position;
                    out += "<td class=\"choice\"><label><input type=\"radio\" name=\"QRadio_" + html(qtext(key)) +
                           "\" id=\"" + id + "\" value=\"" + name + "\" checked> " + name + "</label></td>";
                } else if (cell == kCheck) {
                    // The position in the name lets several boxes of a row be ticked. answers
                    // looks at whether the field was sent, not at its value.
                    out += "<td class=\"choice\"><label><input type=\"checkbox\" name=\"QCheckbox_" + html(qtext(key)) +
                           "_" + position + "\" value=\"" + name + "\"> " + name + "</label></td>";
                } else if (cell == kText) {
                    out += "<td class=\"choice\"><textarea name=\"QTextarea_" + html(qtext(key)) + "_" + position +
                           "\" rows=\"3\" cols=\"12\"></textarea></td>";
                } else {
                    out += textCell("td", cell);
                }
            }
            out += "</tr>";
        }
        out += "</tbody></table></div>";
        // Line breaks are replaced after escaping; the other way round the break tags would be
        // escaped too.
        out += utf8(qtext(html(vote.说明)).replace(QLatin1Char('\n'), QStringLiteral("<br>"))) + "<br><br>";
    }
    out += "<hr class=\"ballot-end\">";
    session.set("votes", nlohmann::json::object());
    session.set("iidtypes", std::move(radioGroups));
    session.set("iidtxts", std::move(rowsShown));
    return out;
}

void showBallots(Context &ctx)
{
    const QString uid = qtext(ctx.session.text("id"));
    const QString zone = qtext(ctx.session.text("检索词"));
    const store::DBHelper db = ctx.app.db();
    const store::Checked<QVariant> scope =
        db.selecttopChecked(QStringLiteral("select 查阅范围 from users where id = ?"), {uid});
    if (!scope.ok())
        throw Abort{500};
    if (!scopeNames(scope.value, zone)) {
        ctx.session.flash("danger", kRevoked);
        return ctx.render("reader.html");
    }
    // Reset before the checks that follow, so that the return for a zone without ballots leaves no
    // older list behind that submit would take.
    ctx.session.set("votefangshi", kAnonymous);
    ctx.session.set("lstviding", "");
    const auto votes = records::SharedState::votes();
    const records::ZoneVoting voting = votes->dicXquVidings.value(zone);
    if (voting.isEmpty()) {
        ctx.session.flash("danger", kNoBallots);
        return renderVote(ctx, utf8(zone), kNoBallots, kAnonymous, true);
    }
    ctx.session.set("lstviding", jsonList(voting.vids));
    const store::Checked<QStringList> voted =
        votedTitles([&db](const QString &sql, const store::Params &params) { return db.selectChecked(sql, params); },
                    uid, voting.vids);
    if (!voted.ok())
        throw Abort{500};
    // One voter row for any ballot of the zone is enough to withhold the whole page.
    if (!voted.value.isEmpty()) {
        ctx.session.flash("danger", kVotedBefore);
        return renderVote(ctx, utf8(zone), votedPage(zone, voted.value), kAnonymous, false);
    }
    const std::string mode = utf8(voting.投票方式);
    ctx.session.set("votefangshi", mode);
    // ballotHtml also writes the session maps that submit reads, so it has to get the same vids as
    // "lstviding".
    const std::string page = "[" + html(zone) + "]<br><br>" + ballotHtml(ctx.session, *votes, voting.vids);
    ctx.session.flash("success", "欢迎您参加[" + utf8(zone) + "]的投票活动！");
    renderVote(ctx, utf8(zone), page, mode, true, true);
}

// A text as the no-repeat rule compares it: blanks, full-width blanks and line breaks removed.
QString comparable(const std::string &text)
{
    // "甲 乙" and "甲乙" become the same text; letter case and punctuation still count.
    QString out;
    for (const QChar ch : qtext(text)) {
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t') && ch != QChar(0x3000) && ch != QLatin1Char('\r') &&
            ch != QLatin1Char('\n'))
            out += ch;
    }
    return out;
}

// The rows shown on the page, as kept in the session: iid → [iid, vid, A1 … An].
struct ShownRow {
    QString iid;
    QString vid;
    QStringList cells;
};

QList<ShownRow> shownRows(const Session &session, const QStringList &vids)
{
    QList<ShownRow> rows;
    const nlohmann::json &stored = session.value("iidtxts");
    if (!stored.is_object())
        return rows;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QStringList row = textList(*it);
        if (row.size() < 3 || !vids.contains(row.at(1)))
            continue;
        rows.append({row.at(0), row.at(1), row});
    }
    // The JSON object is ordered by key as text, which puts "10" before "9"; sorting by number
    // restores the order of the ids.
    std::sort(rows.begin(), rows.end(),
              [](const ShownRow &a, const ShownRow &b) { return a.iid.toLongLong() < b.iid.toLongLong(); });
    return rows;
}

// "[a,b]" for each no-repeat column of a ballot where texts repeat; empty when none do.
std::string repeatedTexts(const Context &ctx, const records::VoteDictionaries &votes, const QStringList &vids,
                          const QList<ShownRow> &rows)
{
    std::string found;
    for (const QString &vid : vids) {
        const auto vote = votes.dicAllVote.constFind(vid);
        if (vote == votes.dicAllVote.constEnd())
            continue;
        // Each ballot and column is compared by itself, so the same text in two columns or two
        // ballots is no repeat.
        for (int position : vote->不重复列号) {
            QHash<QString, int> seen;
            QStringList order;
            for (const ShownRow &row : rows) {
                if (row.vid != vid)
                    continue;
                const QString text = comparable(
                    ctx.fieldOr(utf8(QStringLiteral("QTextarea_%1_%2_%3").arg(row.iid, row.vid).arg(position))));
                // Blank answers are not compared, so any number of rows may be left empty.
                if (text.isEmpty())
                    continue;
                // A text enters order when first seen, because a QHash keeps no insertion order.
                // For 甲, 乙, 甲 the counts are 2 and 1 and the result is "[甲]".
                if (seen[text]++ == 0)
                    order << text;
            }
            QStringList repeated;
            for (const QString &text : std::as_const(order)) {
                if (seen.value(text) > 1)
                    repeated << text;
            }
            if (!repeated.isEmpty())
                found.append("[").append(utf8(repeated.join(QLatin1Char(',')))).append("]");
        }
    }
    return found;
}

// The answers of one shown row, A1 … An.
QVariantList answers(const Context &ctx, const ShownRow &row)
{
    // The stored row leads and the form is looked up from it, so sent fields that match no column
    // of the row are ignored.
    const std::string key = utf8(row.iid) + "_" + utf8(row.vid);
    const nlohmann::json &groups = ctx.session.value("iidtypes");
    const std::string group = "QRadio_" + key;
    const nlohmann::json *choices = groups.is_object() && groups.contains(group) ? &groups.at(group) : nullptr;
    const auto sent = ctx.form.find(group);
    QVariantList values;
    for (int p = 2; p < row.cells.size(); ++p) {
        const QString &cell = row.cells.at(p);
        const std::string field = key + "_" + std::to_string(p);
        if (cell == kRadio) {
            bool chosen = false;
            if (sent != ctx.form.end() && choices && choices->is_object()) {
                const auto at = choices->find(sent->second);
                // The sent title is turned into a position, and the column at that position gets
                // "1". With {"同意": 3, "反对": 4} and 反对 sent, column 3 gives "0" and column 4 gives
                // "1". A title that is not in the map gives "0" throughout.
                chosen = at != choices->end() && at->is_number_integer() && at->get<int>() == p;
            }
            values << (chosen ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (cell == kCheck) {
            values << (ctx.hasField("QCheckbox_" + field) ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (cell == kText) {
            values << qtext(ctx.fieldOr("QTextarea_" + field));
        } else {
            // Plain cells are copied from the session, not from the request, so a result row
            // repeats the text the reader was shown.
            values << cell;
        }
    }
    return values;
}

// 3 gives "A1,A2,A3"; 0 gives an empty text, for which submit leaves out the comma as well.
QString answerColumns(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("A%1").arg(i);
    return names.join(QLatin1Char(','));
}

void refuseClosed(Context &ctx, const std::string &zone, const std::string &mode)
{
    ctx.session.flash("danger", kNoBallots);
    renderVote(ctx, zone, "没有选区选票可以投票。或者您提交的选票可能已结束投票，请咨询管理人员。", mode, false);
}

// Works in two stages: the answers are first prepared from session and form, then record runs
// check, which decides and writes. outcome carries the decision back and selects the page at the
// end.
void submit(Context &ctx)
{
    const std::string mode = ctx.session.text("votefangshi");
    const QString zone = qtext(ctx.session.text("检索词"));
    const QString uid = qtext(ctx.session.text("id"));
    QString voterId;
    QString voterName;
    QString time;
    if (mode == kNameOptional) {
        voterName = qtext(ctx.fieldOr("votername")).trimmed();
        // Without a name, id and time stay empty too, as in the anonymous mode.
        if (!voterName.isEmpty()) {
            voterId = uid;
            time = store::nowText();
        }
    } else if (mode == kNameRequired) {
        voterName = qtext(ctx.fieldOr("votername")).trimmed();
        voterId = uid;
        time = store::nowText();
    }

    const auto votes = records::SharedState::votes();
    const records::ZoneVoting voting = votes->dicXquVidings.value(zone);
    const QStringList current = voting.vids;
    const QStringList shown = textList(ctx.session.value("lstviding"));
    // Shown 3,5 against current 3,5,8 passes; against current 3 it fails. all_of is true for an
    // empty list, which is why shown is tested for emptiness separately.
    const bool allCurrent =
        std::all_of(shown.begin(), shown.end(), [&current](const QString &vid) { return current.contains(vid); });
    if (current.isEmpty() || shown.isEmpty() || !allCurrent)
        return refuseClosed(ctx, utf8(zone), mode);

    const QList<ShownRow> rows = shownRows(ctx.session, shown);
    // Worked out here but reported inside check after the other refusals, so a closed ballot or an
    // earlier vote is named first.
    const std::string repeated = repeatedTexts(ctx, *votes, shown, rows);

    // Every answer is made before the lock is taken; the lock then covers only the check and the
    // writes, which run as one transaction.
    QMap<QString, store::Batch> results;
    for (const ShownRow &row : rows) {
        // These five values have to stay in the order vid, iid, uid, 投票人, 投票时间 of the insert
        // below, with the answers after them; the later "- 5" relies on their number.
        QVariantList values{row.vid.toLongLong(), row.iid.toLongLong(), voterId, voterName, time};
        values += answers(ctx, row);
        results[row.vid] << values;
    }
    QHash<QString, QString> titles;
    for (int i = 0; i < voting.vids.size(); ++i)
        titles.insert(voting.vids.at(i), voting.titles.value(i));

    // Starts as Failed, so a check that never gets to run, or ends early on a store error, is
    // reported as a failure.
    enum class Outcome { Recorded, Closed, Revoked, Voted, Repeated, Failed } outcome = Outcome::Failed;
    QStringList votedBefore;
    const std::string now = utf8(store::nowText());
    // Checked and written in the recording transaction: a refusal writes nothing and lets the
    // transaction go on for the submissions that share it; false only when the store failed.
    const auto check = [&](store::Unit &unit) {
        // The zone must still be voting on every ballot of the page, as stored now.
        const store::Checked<store::Rows> zoneRow = unit.select(
            QStringLiteral("select 投票状态, 投票中选票 from votexuanqu where 选区 = ? order by id limit 1"), {zone});
        if (!zoneRow)
            return false;
        const QVariantList stored = zoneRow.value.value(1);
        QStringList storedVids;
        for (const QString &vid : records::valueText(stored.value(1)).split(QLatin1Char(','))) {
            if (!vid.trimmed().isEmpty())
                storedVids << vid.trimmed();
        }
        // Repeats the test made above on the shared dictionary, now on the stored row inside the
        // transaction, because voting can end between the two.
        const bool open = records::valueText(stored.value(0)) == kVoting &&
                          std::all_of(shown.begin(), shown.end(),
                                      [&storedVids](const QString &vid) { return storedVids.contains(vid); });
        if (!open) {
            outcome = Outcome::Closed;
            return true;
        }
        const store::Checked<QVariant> scope =
            unit.selecttop(QStringLiteral("select 查阅范围 from users where id = ?"), {uid});
        if (!scope)
            return false;
        if (!scopeNames(scope.value, zone)) {
            outcome = Outcome::Revoked;
            return true;
        }
        // Votes written earlier in this transaction count too.
        const store::Checked<QStringList> voted =
            votedTitles([&unit](const QString &sql, const store::Params &params) { return unit.select(sql, params); },
                        uid, storedVids);
        if (!voted)
            return false;
        if (!voted.value.isEmpty()) {
            votedBefore = voted.value;
            outcome = Outcome::Voted;
            return true;
        }
        if (!repeated.empty()) {
            outcome = Outcome::Repeated;
            return true;
        }
        // The returns below that give true without writing leave this value: no usable rows, or a
        // ballot wider than the table.
        outcome = Outcome::Failed;
        if (results.isEmpty())
            return true;
        // All widths are tested before the first insert. Returning true after some inserts would
        // let a partial submission be committed.
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            if (int(it.value().first().size()) - 5 > store::Schema::kVoteColumns)
                return true;
        }
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            // A row with three answers has 8 values, so columns is 3: the insert names ",A1,A2,A3"
            // after the five fixed columns and takes 8 marks. The first row's width is used for
            // the whole ballot.
            const int columns = int(it.value().first().size()) - 5;
            QStringList marks(columns + 5, QStringLiteral("?"));
            if (!unit.execMany(QStringLiteral("insert into votejieguo (vid,iid,uid,投票人,投票时间%1) values (%2)")
                                   .arg(columns > 0 ? QLatin1Char(',') + answerColumns(columns) : QString(),
                                        marks.join(QLatin1Char(','))),
                               it.value()))
                return false;
        }
        // One voter row per ballot of the page: the ballots this reader has voted on.
        store::Batch voters;
        // The uid is written here in every mode, since votedTitles finds earlier votes by it;
        // whether the result rows carry it depends on the mode.
        for (const QString &vid : shown)
            voters << QVariantList{zone, vid.toLongLong(), titles.value(vid), uid, voterName, qtext(now)};
        if (!unit.execMany(QStringLiteral("insert into voteuser (选区,vid,标题,uid,投票人,时间) values (?,?,?,?,?,?)"),
                           voters))
            return false;
        outcome = Outcome::Recorded;
        return true;
    };
    // A failed batch turns any decision into Failed, even a refusal. record returns after this
    // callback has run, so the references to local variables in both lambdas stay valid while
    // another thread uses them.
    ctx.app.voteRecording.record(ctx.app.db(), check, [&outcome](bool committed) {
        if (!committed)
            outcome = Outcome::Failed;
    });

    switch (outcome) {
    case Outcome::Closed:
        return refuseClosed(ctx, utf8(zone), mode);
    case Outcome::Revoked:
        ctx.session.flash("danger", kRevoked);
        return ctx.render("reader.html");
    case Outcome::Voted:
        ctx.session.flash("danger", kVotedBefore);
        return renderVote(ctx, utf8(zone), votedPage(zone, votedBefore), kAnonymous, false);
    case Outcome::Repeated:
        ctx.session.flash("danger", "提交的投票中有不允许重复的内容：" + repeated + "。请重新投票。");
        return ctx.render("reader.html");
    case Outcome::Recorded:
        ctx.session.set("lstviding", jsonList(current));
        ctx.session.flash("success", "您已投票成功，感谢您的参与！");
        break;
    case Outcome::Failed:
        ctx.session.flash("success", "未成功投票，请咨询管理员。");
        break;
    }
    renderVote(ctx, utf8(zone), "不能重复投票。", mode, false);
}

// Only readers vote; any other session gets the error answer.
App::Handler readersOnly(App::Handler handler)
{
    return [handler = std::move(handler)](Context &ctx) {
        // Session::text turns a stored number 4 and a stored "4" into the same text, so either
        // form passes.
        if (ctx.session.text("权限") != "4")
            throw Abort{500};
        handler(ctx);
    };
}

} // namespace

// Whoever finds no transaction running writes all waiting submissions, and the rest sleep. If B
// and C arrive while A writes, they queue; when A is done, one of them writes both in a single
// transaction.
void VoteRecorder::record(const store::DBHelper &db, Work work, Finish finish)
{
    // Lives on this thread's stack while other threads may hold its address, so the function must
    // not return before done is set.
    Pending mine{std::move(work), std::move(finish)};
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(&mine);
    while (!mine.done) {
        // Checked again after each wake-up: done may be set, a new writer may be at work, or the
        // wake-up may have been spurious.
        if (m_writing) {
            m_ended.wait(lock);
            continue;
        }
        // No transaction runs: this thread writes every submission waiting now, its own among them.
        m_writing = true;
        std::vector<Pending *> batch;
        batch.swap(m_waiting);
        // Released for the time of the transaction, so that new submissions can queue for the next
        // batch.
        lock.unlock();
        bool written = false;
        try {
            bool stored = true;
            const store::Status status = db.unit([&batch, &stored](store::Unit &unit) {
                for (Pending *pending : batch) {
                    // One store failure ends the batch: later work is not run, and all its
                    // submissions are told they were not written.
                    if (!pending->work(unit)) {
                        stored = false;
                        return false;
                    }
                }
                return true;
            });
            written = stored && status == store::Status::Ok;
        } catch (...) {
            // An exception counts as a failed write. If it left the loop, m_writing would stay
            // true and the waiting threads would sleep on.
            written = false;
        }
        // Runs on the writer's thread before done is set, so each submitter finds its outcome
        // final when it wakes.
        for (Pending *pending : batch)
            pending->finish(written);
        lock.lock();
        // Set under the lock. Once that is released a submitter may return and its Pending be
        // gone, so the batch is not touched after this loop.
        for (Pending *pending : batch)
            pending->done = true;
        m_writing = false;
        m_ended.notify_all();
    }
}

void addVoteRoutes(App &app)
{
    // The two routes depend on each other: the page shown leaves ballots, rows and mode in the
    // session, and the submission is read against them. The writing route asks for the form token
    // as well.
    app.get("/vote", loginRequired(readersOnly(showBallots)));
    app.post("/vote", loginRequired(tokenRequired(readersOnly(submit))));
    app.get("/qiangda", loginRequired(readersOnly([](Context &ctx) {
                ctx.session.flash("danger", "没有找到vote查阅信息。");
                ctx.render("vote.html");
            })));
}

} // namespace web
