// Web voting over real HTTP on 127.0.0.1: the ballot page, the voting modes, the no-repeat rule,
// repeat and replay refusals, forged fields, concurrent submissions and the quiz entry.

#include "VotingFixture.h"
#include "WebFixture.h"

#include "records/Password.h"
#include "records/SharedState.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

using testing::Browser;
using testing::kPassword;
using votingtest::count;

using Form = std::map<std::string, std::string>;

namespace {

// Logs clients in over HTTP, submits ballot forms and compares the replies with the rows stored in
// votejieguo (answers) and voteuser (who has voted). init() rebuilds the same state before a test:
// three readers, two zones, and a candidate ballot and a names ballot, both started in the first
// zone. Form fields are named by iid, vid and column position, so key() builds them from the row
// ids read back after the ballots are added. vote() fetches the page and then submits; tests that
// change something between these two steps call get() and post() themselves.
const QString kZone = QStringLiteral("一区");
// The clock is pinned to this time in init(), so stored vote times can be compared as fixed text.
const char *kTime = "2025-03-04 10:11:12";

// A reader of the office with the password kPassword and that scope; its id.
qint64 addReader(const QString &name, const QString &scope)
{
    // The id is looked up by 用户名 after the insert, so a name must be used once per test or the id
    // may belong to another reader.
    const store::DBHelper db;
    db.insert(
        QStringLiteral("insert into users (用户名,密码,初始密码,姓名,权限,有效,查阅范围) values (?,?,?,?,4,'1',?)"),
        {name, records::passwordDigest(kPassword), records::passwordDigest(QStringLiteral("x")),
         name + QStringLiteral("姓名"), scope});
    return db.selecttop2(QStringLiteral("select id from users where 用户名 = ?"), {name}).toLongLong();
}

// Row ids of a ballot in sheet order: index 0 is the first data row of the sheet. fullForm() and
// the forged fields rely on this order.
QList<qint64> iids(qint64 vid)
{
    QList<qint64> list;
    const store::Rows rows =
        store::DBHelper().select2(QStringLiteral("select iid from voteitems where vid = ? order by hang"), {vid});
    // Row 0 of a store::Rows holds the headings, so data starts at 1 and a ballot without rows
    // gives an empty list.
    for (qsizetype r = 1; r < rows.size(); ++r)
        list << rows.at(r).value(0).toLongLong();
    return list;
}

// Result rows of a ballot: uid, 投票人, 投票时间, then A1 … An, ordered by row.
QList<QStringList> results(qint64 vid, int columns)
{
    // The answer columns are spelled out by number: columns = 3 selects uid,投票人,投票时间,A1,A2,A3.
    // Only the count goes into the SQL text; vid is bound.
    QStringList answers;
    for (int i = 1; i <= columns; ++i)
        answers << QStringLiteral("A%1").arg(i);
    const store::Rows rows = store::DBHelper().select2(
        QStringLiteral("select uid,投票人,投票时间,%1 from votejieguo where vid = ? order by iid")
            .arg(answers.join(',')),
        {vid});
    QList<QStringList> list;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QStringList cells;
        // toString() turns a database null into an empty string, so the expected lists cannot tell
        // a null cell from an empty one.
        for (const QVariant &v : rows.at(r))
            cells << v.toString();
        list << cells;
    }
    return list;
}

// The row part of a field name, iid first: iid 7 of ballot 2 gives "7_2". A radio group is then
// QRadio_7_2, while text fields and tick boxes add the position, as in QTextarea_7_2_9.
std::string key(qint64 iid, qint64 vid)
{
    return std::to_string(iid) + "_" + std::to_string(vid);
}

// A request that got no reply gives an empty page. A check that some text is absent passes on such
// a page, so pair it with a check for text that must be there.
QString page(const httplib::Result &result)
{
    return result ? QString::fromStdString(result->body) : QString();
}

} // namespace

// QtTest runs the private slots as tests, with init() and cleanup() around each data row. A slot
// ending in _data only supplies the rows for the test of the same name.
class TestWebVote : public QObject {
    Q_OBJECT

private:
    // Declared before the server, so that destruction, which runs in reverse, also takes the
    // server down first.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
    // Id of voter1, the reader that voter() logs in by default.
    qint64 m_voter = 0;
    qint64 m_candidates = 0; // vid of the candidate ballot
    qint64 m_names = 0;      // vid of the ballot of recommended names
    // Row ids of the two ballots in sheet order, three each; fullForm() indexes 0 to 2 without
    // checking.
    QList<qint64> m_candidateRows;
    QList<qint64> m_nameRows;

    // A new client with its own login, so two calls with one name give two sessions of the same
    // reader. The outcome of the login is not looked at here; a refused one shows in the requests
    // that follow.
    Browser voter(const QString &name = QStringLiteral("voter1"))
    {
        Browser browser(m_server->port());
        browser.login(name, kPassword);
        return browser;
    }
    // The page shown, then a submission of form.
    httplib::Result vote(Browser &browser, const Form &form)
    {
        // When the page does not come with status 200, its reply is returned and nothing is
        // posted, so the caller's check sees the page's answer. A refusal shown with status 200
        // still leads to the submission.
        auto shown = browser.get("/vote");
        if (!shown || shown->status != 200)
            return shown;
        return browser.post("/vote", form);
    }
    // Every answer of the page given: row 1 "反对", rows 2 and 3 "同意"; row 2 ticked; names.
    Form fullForm(const QStringList &names = {"赵六", "钱七", ""}) const
    {
        Form form;
        for (int r = 0; r < 3; ++r) {
            const std::string k = key(m_candidateRows.at(r), m_candidates);
            form["QRadio_" + k] = r == 0 ? "反对" : "同意";
            // Position 9 is the candidates' no-repeat column, so its text differs by row; position
            // 10 has no such rule and gets equal text on purpose.
            form["QTextarea_" + k + "_9"] = "意见" + std::to_string(r);
            form["QTextarea_" + k + "_10"] = "一样";
        }
        form["QCheckbox_" + key(m_candidateRows.at(1), m_candidates) + "_8"] = "优秀";
        // value(r) gives an empty string past the end, so a list of fewer than three names leaves
        // the remaining rows blank.
        for (int r = 0; r < 3; ++r)
            form["QTextarea_" + key(m_nameRows.at(r), m_names) + "_4"] = names.value(r).toStdString();
        return form;
    }
    // Starts both ballots again in the given mode. Tests call it after init() to change the mode
    // under the same ballots and row ids.
    void restart(const QString &mode) { votingtest::startZone(kZone, {m_candidates, m_names}, mode); }

private slots:
    void init()
    {
        // The office comes first because the readers, zones and ballots below are written through
        // its database. The server starts last, when the ballots are already open.
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
        store::Clock::setSource([] { return QDateTime::fromString(QString::fromLatin1(kTime), Qt::ISODate); });
        m_voter = addReader(QStringLiteral("voter1"), QStringLiteral("投票=一区"));
        // The blanks around the scope are deliberate: whoMayVote() expects this reader to get the
        // ballot all the same.
        addReader(QStringLiteral("voter2"), QStringLiteral(" 投票 = 一区 "));
        // A reader of a zone that exists but has no ballot, for the case of nothing to vote on.
        addReader(QStringLiteral("voter3"), QStringLiteral("投票=二区"));
        votingtest::addZone(kZone);
        votingtest::addZone(QStringLiteral("二区"));
        // Candidates: 序号 候选人 计数 同意 反对 弃权 优秀 另选他人(no repeat) 意见, at positions 2 … 10.
        QList<QStringList> candidates = votingtest::candidateSheet();
        // A plain column at position 11, stored as A10. It is never answered, so it shows that
        // label cells are copied into the result rows.
        candidates.first() << QStringLiteral("备注");
        for (int r = 1; r < candidates.size(); ++r)
            candidates[r] << QStringLiteral("备注%1").arg(r);
        m_candidates =
            votingtest::addBallot(kZone, QStringLiteral("民主测评"), candidates, 1, QStringLiteral("请认真填写"));
        // Positions here are 序号 2, 计数 3 and 推荐人 4. The N in the heading's marker sets the
        // no-repeat rule, and the page shows the heading without the marker.
        m_names = votingtest::addBallot(
            kZone, QStringLiteral("推荐人选"),
            {{"序号", "计数", "推荐人〖文本N〗"}, {"1", "", ""}, {"2", "", ""}, {"3", "", ""}}, 2);
        // The ids exist only once the ballots are stored, and restart() and the forms depend on
        // them.
        m_candidateRows = iids(m_candidates);
        m_nameRows = iids(m_names);
        restart(voting::kAnonymous);
        m_server = std::make_unique<testing::WebServer>();
        QVERIFY(m_server->port() > 0);
    }
    void cleanup()
    {
        // Undoes init() in reverse, so no request can reach an office that is already gone. The
        // empty source withdraws the fixed time.
        m_server.reset();
        store::Clock::setSource({});
        m_office.reset();
    }

    void ballotPage()
    {
        Browser browser = voter();
        const QString shown = page(browser.get("/vote"));
        // alerts() gives one "kind:text" entry per message, so comparing the whole list also
        // proves that no other message is shown.
        QCOMPARE(testing::alerts(shown.toStdString()), QStringList{"success:欢迎您参加[一区]的投票活动！"});
        const QString row1 = QString::fromStdString(key(m_candidateRows.at(0), m_candidates));
        // Every row's radio buttons form one group, each written checked, valued by its column.
        for (const auto &[position, column] : {std::pair{5, "同意"}, {6, "反对"}, {7, "弃权"}})
            QVERIFY2(shown.contains(QStringLiteral("<input type=\"radio\" name=\"QRadio_%1\" id=\"QRadio_%1_%2\" "
                                                   "value=\"%3\" checked>")
                                        .arg(row1)
                                        .arg(position)
                                        .arg(QString::fromUtf8(column))),
                     qPrintable(shown));
        // Unlike a radio button, a tick box carries its position in its name, because it is
        // answered apart from the others in the row.
        QVERIFY(shown.contains(QStringLiteral("name=\"QCheckbox_%1_8\" value=\"优秀\"").arg(row1)));
        QVERIFY(shown.contains(QStringLiteral("<textarea name=\"QTextarea_%1_9\" rows=\"3\" cols=\"12\">").arg(row1)));
        QVERIFY(shown.contains(QStringLiteral("<td>王伟</td>")));
        // iid and vid are the first two headings, which is why 序号 has position 2 in the field
        // names.
        QVERIFY(shown.contains(QStringLiteral("<th>iid</th><th>vid</th><th>序号</th>")));
        QVERIFY(shown.contains(QStringLiteral("本选票中的[另选他人]填写内容不能重复。")));
        QVERIFY(shown.contains(QStringLiteral("本选票中的[推荐人]填写内容不能重复。")));
        QVERIFY(shown.contains(QStringLiteral("请认真填写")));
        QVERIFY(shown.indexOf(QStringLiteral("民主测评")) < shown.indexOf(QStringLiteral("推荐人选")));
        // Anonymous: no name field; a submit button.
        QVERIFY(!shown.contains(QStringLiteral("name=\"votername\"")));
        QVERIFY(shown.contains(QStringLiteral("id=\"vote-submit\"")));

        // The mode changes while the reader stays logged in, so the next page must show the new
        // mode without another login.
        restart(voting::kNameRequired);
        const QString named = page(browser.get("/vote"));
        QVERIFY(named.contains(QStringLiteral("name=\"votername\" maxlength=\"50\" autocomplete=\"off\" required")));
        QVERIFY(named.contains(QStringLiteral("投票方式：需记名投票")));
    }

    void submissionNeedsTheFormToken()
    {
        Browser browser = voter();
        const QString shown = page(browser.get("/vote"));
        QVERIFY(shown.contains(QString::fromStdString("name=\"form_token\" value=\"" + browser.token() + "\"")));
        // Stops the client from adding the token by itself, so that only the form decides what is
        // sent.
        browser.sendToken = false;
        // Two tries: first a form without a form_token field, then one with a token the page did
        // not give. Both must be turned away in the same manner.
        for (const std::string &token : {std::string(), std::string(32, '0')}) {
            Form form = fullForm();
            if (!token.empty())
                form["form_token"] = token;
            const auto refused = browser.post("/vote", form);
            QCOMPARE(refused->status, 302);
            QCOMPARE(refused->get_header_value("Location"), std::string("/vote"));
        }
        // The redirect alone would not prove that the vote was dropped, so both tables are
        // checked.
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select count(*) from votejieguo")).toInt(), 0);
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select count(*) from voteuser")).toInt(), 0);
        // The reason is shown on the next page fetched, next to the usual welcome, hence
        // contains() and not a comparison of the whole list.
        QVERIFY(testing::alerts(browser.get("/vote")->body).contains("danger:页面已过期，请重新提交。"));
        // The same session can vote once the token is sent again, so a refused form does not use
        // up the vote.
        browser.sendToken = true;
        QCOMPARE(testing::alerts(vote(browser, fullForm())->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        QVERIFY(store::DBHelper().selecttop(QStringLiteral("select count(*) from votejieguo")).toInt() > 0);
    }

    // Markup is placed in the five texts an office can type: zone name, ballot title, column
    // heading, cell and note. Each must reach the page as text.
    void builtHtmlIsEscaped()
    {
        const QString zone = QStringLiteral("<i>区</i>");
        votingtest::addZone(zone);
        const qint64 vid = votingtest::addBallot(
            zone, QStringLiteral("<img src=x onerror=alert(1)>"),
            {{"序号", "计数", "<b>名</b>〖单选按钮〗", "人"}, {"1", "", "", "<script>alert(2)</script>"}}, 1,
            QStringLiteral("</form><form action=\"//evil\">"));
        // No mode is passed, and the result row below has no voter, so the default records
        // anonymously.
        votingtest::startZone(zone, {vid});
        addReader(QStringLiteral("voter4"), QStringLiteral("投票=") + zone);
        Browser browser = voter(QStringLiteral("voter4"));
        const QString shown = page(browser.get("/vote"));
        for (const char *raw : {"<img src=x", "<script>alert(2)", "<b>名</b>", "<i>区</i>", "action=\"//evil\""})
            QVERIFY2(!shown.contains(QString::fromUtf8(raw)), raw);
        for (const char *escaped : {"&lt;img src=x onerror=alert(1)&gt;", "&lt;script&gt;alert(2)&lt;/script&gt;",
                                    "value=\"&lt;b&gt;名&lt;/b&gt;\"", "[&lt;i&gt;区&lt;/i&gt;]",
                                    "&lt;/form&gt;&lt;form action=&quot;//evil&quot;&gt;"})
            QVERIFY2(shown.contains(QString::fromUtf8(escaped)), escaped);
        // The escaped choice value still names its column.
        const std::string k = key(iids(vid).first(), vid);
        // The raw heading is posted because a browser decodes the entities of a value attribute
        // before it submits the form.
        const auto sent = browser.post("/vote", {{"QRadio_" + k, "<b>名</b>"}});
        QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        // The cell is stored as typed, without entities: escaping belongs to writing the page, not
        // to the data. The choice is the 1 in A3.
        QCOMPARE(results(vid, 4), (QList<QStringList>{{"", "", "", "1", "", "1", "<script>alert(2)</script>"}}));
    }

    void recorded()
    {
        Browser browser = voter();
        // Row 2 answers 同意 and is ticked 优秀, so A4 and A7 are both 1: the radio group excludes
        // only its own columns, A4 to A6. Row 1 answers 反对, giving 0, 1, 0 there.
        const auto sent = vote(browser, fullForm());
        QVERIFY(sent);
        QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        // The reply to a recorded vote is a closing page: it says that the vote cannot be repeated
        // and offers no button to submit again.
        QVERIFY(sent->body.find("不能重复投票。") != std::string::npos);
        QVERIFY(sent->body.find("id=\"vote-submit\"") == std::string::npos);
        // Anonymous: no voter on the result rows; every cell as the page had it or as answered.
        QCOMPARE(results(m_candidates, 10),
                 (QList<QStringList>{{"", "", "", "1", "王伟", "", "0", "1", "0", "0", "意见0", "一样", "备注1"},
                                     {"", "", "", "2", "李娜", "", "1", "0", "0", "1", "意见1", "一样", "备注2"},
                                     {"", "", "", "3", "张敏", "", "1", "0", "0", "0", "意见2", "一样", "备注3"}}));
        QCOMPARE(results(m_names, 3),
                 (QList<QStringList>{
                     {"", "", "", "1", "", "赵六"}, {"", "", "", "2", "", "钱七"}, {"", "", "", "3", "", ""}}));
        // One voter row per ballot, with the reader's id even though the vote is anonymous.
        const store::Rows voters =
            store::DBHelper().select(QStringLiteral("select 选区,vid,标题,uid,投票人,时间 from voteuser order by id"));
        // Two ballots plus the heading row make 3.
        QCOMPARE(voters.size(), 3);
        // uid is compared as text, the form in which the column gives it back, while vid is
        // compared as a number.
        QCOMPARE(voters.at(1), (QVariantList{kZone, m_candidates, QStringLiteral("民主测评"), QString::number(m_voter),
                                             QString(), QString::fromLatin1(kTime)}));
        QCOMPARE(voters.at(2).value(2).toString(), QStringLiteral("推荐人选"));
        // Votes are not events.
        QVERIFY(!votingtest::events().join('\n').contains(QStringLiteral("投票成功")));
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("who"); // uid, 投票人, 投票时间 of the result rows

        // The reader's id is unknown here because QtTest calls this slot before init() adds the
        // reader, so a placeholder is stored and modes() fills it in.
        const QString id = QStringLiteral("%1");
        QTest::newRow("anonymous ignores a name") << voting::kAnonymous << "张三" << QStringList{"", "", ""};
        // Two blanks count as no name, and without a name the id and the time are left out of the
        // result rows too.
        QTest::newRow("name optional, none given") << voting::kNameOptional << "  " << QStringList{"", "", ""};
        // The blanks around the name are trimmed before it is stored.
        QTest::newRow("name optional, given")
            << voting::kNameOptional << " 张三 " << QStringList{id, "张三", QString::fromLatin1(kTime)};
        QTest::newRow("name required") << voting::kNameRequired << "李四"
                                       << QStringList{id, "李四", QString::fromLatin1(kTime)};
    }

    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        QFETCH(QStringList, who);
        // Filled in only where the placeholder stands; arg() on a text without one would print a
        // warning.
        if (!who.first().isEmpty())
            who.first() = who.first().arg(m_voter);
        restart(mode);
        Browser browser = voter();
        Form form = fullForm();
        form["votername"] = name.toStdString();
        const auto sent = vote(browser, form);
        QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        for (const QStringList &row : results(m_candidates, 1))
            QCOMPARE(row.mid(0, 3), who);
        // The voter rows always name the reader.
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser where uid = ?"), {QString::number(m_voter)}), 2);
    }

    void noRepeat_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("refusal"); // empty: recorded

        QTest::newRow("different names") << QStringList{"赵六", "钱七", "孙八"} << QString();
        // An empty text and a single blank are both nothing once blanks are removed, and two such
        // entries do not count as a repeat.
        QTest::newRow("blanks are skipped") << QStringList{"", " ", "赵六"} << QString();
        QTest::newRow("same name twice") << QStringList{"赵六", "钱七", "赵六"} << QStringLiteral("[赵六]");
        // Names are compared with blanks and line breaks removed, including the wide space U+3000.
        // All three entries become 赵六, and the refusal quotes that cleaned form.
        QTest::newRow("differing only in blanks and line breaks")
            << QStringList{"赵 六", "赵六\r\n", "\u3000赵六"} << QStringLiteral("[赵六]");
    }

    void noRepeat()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, refusal);
        Browser browser = voter();
        // The candidates' 意见 column, without the rule, holds the same text in every row.
        const auto sent = vote(browser, fullForm(names));
        // An accepted form gives 6 result rows, 3 candidates and 3 names.
        if (refusal.isEmpty()) {
            QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
            QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 6);
            return;
        }
        QCOMPARE(testing::alerts(sent->body),
                 QStringList{QStringLiteral("danger:提交的投票中有不允许重复的内容：%1。请重新投票。").arg(refusal)});
        QVERIFY(sent->body.find("href=\"/vote\"") != std::string::npos); // the reader page
        // The repeat is in the names ballot alone, yet the candidate answers are not stored
        // either: a submission is recorded whole or not at all.
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 0);
        // Nothing was recorded, so the reader may vote again.
        QCOMPARE(testing::alerts(vote(browser, fullForm())->body), QStringList{"success:您已投票成功，感谢您的参与！"});
    }

    void votingTwice()
    {
        Browser browser = voter();
        // The first vote must succeed, or the refusals below would prove nothing.
        QVERIFY(vote(browser, fullForm()));
        const QString again = page(browser.get("/vote"));
        QCOMPARE(testing::alerts(again.toStdString()), QStringList{"danger:不能再次投票。请咨询相关管理人员。"});
        QVERIFY(again.contains(
            QStringLiteral("您已对[一区]的下列选票进行过投票，不能再次投票。<br>民主测评<br>推荐人选<br>")));
        QVERIFY(!again.contains(QStringLiteral("id=\"vote-submit\"")));
        // A replayed form is refused the same way, from another browser too.
        const auto replay = browser.post("/vote", fullForm());
        QCOMPARE(testing::alerts(replay->body), QStringList{"danger:不能再次投票。请咨询相关管理人员。"});
        // A second login of the same reader: the refusal follows the reader's id, not the session.
        Browser other = voter();
        QCOMPARE(testing::alerts(vote(other, fullForm())->body),
                 QStringList{"danger:不能再次投票。请咨询相关管理人员。"});
        // Still the counts of one vote, 3 + 3 result rows and one voter row per ballot, after two
        // more submissions.
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 6);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 2);
    }

    void closedBetweenPageAndSubmission_data()
    {
        // When false, the stored state changes but the dictionaries are left as they were, so the
        // submission must be checked against the stored state.
        QTest::addColumn<bool>("published"); // the desktop published the pause (else only stored it)
        QTest::addColumn<bool>("stop");
        QTest::newRow("paused") << true << false;
        QTest::newRow("stopped") << true << true;
        QTest::newRow("paused, dictionaries not yet rebuilt") << false << false;
    }

    void closedBetweenPageAndSubmission()
    {
        QFETCH(bool, published);
        QFETCH(bool, stop);
        Browser browser = voter();
        // The ballot has to be open at this point, otherwise the refusal below would not come from
        // closing it.
        QVERIFY(browser.get("/vote")->body.find("vote-submit") != std::string::npos);
        const store::DBHelper db;
        if (stop)
            voting::endZone(db, kZone, false, QStringLiteral("guanli"));
        else
            voting::pauseZone(db, kZone, voting::kAnonymous, -1, QStringLiteral("guanli"));
        if (published)
            voting::rebuildDictionaries(db);
        // post() and not vote(), which would fetch the page again after the closing and end the
        // case under test.
        const auto sent = browser.post("/vote", fullForm());
        QCOMPARE(testing::alerts(sent->body),
                 QStringList{"danger:你所在选区暂时没有可供投票的选票，请咨询相关管理人员。"});
        QVERIFY(sent->body.find("没有选区选票可以投票。或者您提交的选票可能已结束投票，请咨询管理人员。") !=
                std::string::npos);
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 0);
        // The page is checked only after a rebuild; in the other case only the submission is
        // required to notice the pause.
        if (published) {
            const auto shown = browser.get("/vote");
            QCOMPARE(testing::alerts(shown->body),
                     QStringList{"danger:你所在选区暂时没有可供投票的选票，请咨询相关管理人员。"});
        }
    }

    void forgedAndMissingFields()
    {
        // Fields that fit no cell of the ballot are ignored and do not spoil the vote. Missing
        // answers are stored as 0 for choices and as empty text, and labels come from the ballot,
        // never from the form.
        Browser browser = voter();
        QVERIFY(browser.get("/vote"));
        const std::string row1 = key(m_candidateRows.at(0), m_candidates);
        const std::string row2 = key(m_candidateRows.at(1), m_candidates);
        const Form form = {
            {"QRadio_" + row1, "候选人"},                             // a label column is no choice
            {"QRadio_" + row2, "弃权\" or 1=1"},                      // no such column
            {"QCheckbox_" + row1 + "_3", "1"},                        // a label cell is not a tick box
            {"QTextarea_" + row1 + "_5", "文本"},                     // a choice cell is not a text
            {"QRadio_99999_" + std::to_string(m_candidates), "同意"}, // a row not on the page
            {"QTextarea_" + key(m_nameRows.at(0), m_names) + "_4", std::string(5000, 'x')},
        };
        const auto sent = browser.post("/vote", form);
        QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        QCOMPARE(results(m_candidates, 10),
                 (QList<QStringList>{{"", "", "", "1", "王伟", "", "0", "0", "0", "0", "", "", "备注1"},
                                     {"", "", "", "2", "李娜", "", "0", "0", "0", "0", "", "", "备注2"},
                                     {"", "", "", "3", "张敏", "", "0", "0", "0", "0", "", "", "备注3"}}));
        // A long text is stored in full. first().last() is the A3 cell of row 1, the one name that
        // was sent.
        QCOMPARE(results(m_names, 3).first().last().size(), 5000);
        // Result rows are made from the ballot's own rows, so a field with an invented iid creates
        // none.
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo where iid = 99999")), 0);
    }

    void concurrentSubmissionsOfOneReader()
    {
        Browser browser = voter();
        QVERIFY(browser.get("/vote"));
        constexpr int kTries = 8;
        std::atomic<int> recorded{0};
        std::atomic<int> refused{0};
        // The threads use the locals above by reference, so they must be joined before the
        // function returns. Put no QVERIFY or QCOMPARE between start and join: a failing one
        // returns at once, and destroying a running std::thread ends the program.
        std::vector<std::thread> threads;
        const Form form = fullForm();
        for (int i = 0; i < kTries; ++i) {
            threads.emplace_back([&] {
                Browser copy(m_server->port());
                // Each thread has its own connection, but the shared cookie makes all eight the
                // same login.
                copy.cookie = browser.cookie;
                const auto sent = copy.post("/vote", form);
                // A try without a reply is counted in neither total, so the comparison with kTries
                // - 1 below fails and shows it.
                if (!sent)
                    return;
                if (sent->body.find("您已投票成功") != std::string::npos)
                    ++recorded;
                else if (sent->body.find("不能再次投票") != std::string::npos)
                    ++refused;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // One recorded and seven refused: checking for an earlier vote and writing the new one
        // must act as a single step, or two tries could both pass the check.
        QCOMPARE(recorded.load(), 1);
        QCOMPARE(refused.load(), kTries - 1);
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 6);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 2);
    }

    // Readers submitting together share recording transactions: each is checked against the
    // votes written before it in the same transaction, so every reader is recorded exactly once.
    void concurrentSubmissionsOfSeveralReaders()
    {
        // voter3 is left out because that reader's zone has no ballot. The first two exist from
        // init(), so only the names from index 2 on are added.
        const QStringList names = {"voter1", "voter2", "voter4", "voter5", "voter6"};
        for (const QString &name : names.mid(2))
            addReader(name, QStringLiteral("投票=一区"));
        std::vector<Browser> browsers;
        for (const QString &name : names) {
            browsers.push_back(voter(name));
            QVERIFY(browsers.back().get("/vote"));
        }
        constexpr int kTries = 4;
        std::atomic<int> recorded{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        const Form form = fullForm();
        for (int i = 0; i < kTries * int(names.size()); ++i) {
            // i is copied because the loop goes on changing it while the thread runs; the rest is
            // shared by reference.
            threads.emplace_back([&, i] {
                Browser copy(m_server->port());
                // The tries are dealt out in turn, so different readers overlap: with 5 readers, i
                // = 7 uses index 2, voter4, and each reader gets 4 of the 20 threads.
                copy.cookie = browsers.at(size_t(i) % browsers.size()).cookie;
                const auto sent = copy.post("/vote", form);
                if (!sent)
                    return;
                if (sent->body.find("您已投票成功") != std::string::npos)
                    ++recorded;
                else if (sent->body.find("不能再次投票") != std::string::npos)
                    ++refused;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // With 5 readers and 4 tries each, 5 are recorded and 15 refused, leaving 30 result rows
        // and 10 voter rows.
        QCOMPARE(recorded.load(), int(names.size()));
        QCOMPARE(refused.load(), int(names.size()) * (kTries - 1));
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 6 * names.size());
        // Distinct ids show that each reader was recorded; the total alone could also come from
        // one reader recorded twice and another missed.
        QCOMPARE(count(QStringLiteral("select count(distinct uid) from voteuser")), names.size());
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 2 * names.size());
    }

    void largeBallot()
    {
        // Positions run from 序号 at 2 to 理由 at 7, so 选 at position 5 is stored in A4 and the
        // candidate's name in A3.
        QList<QStringList> sheet{{"序号", "计数", "候选人", "选〖单选按钮〗", "不选〖单选按钮〗", "理由〖文本〗"}};
        for (int i = 1; i <= 200; ++i)
            sheet << QStringList{QString::number(i), "", QStringLiteral("候选人%1").arg(i), "", "", ""};
        votingtest::addZone(QStringLiteral("大区"));
        const qint64 vid = votingtest::addBallot(QStringLiteral("大区"), QStringLiteral("二百人"), sheet);
        votingtest::startZone(QStringLiteral("大区"), {vid});
        addReader(QStringLiteral("voter5"), QStringLiteral("投票=大区"));
        Browser browser = voter(QStringLiteral("voter5"));
        QVERIFY(browser.get("/vote")->body.find("候选人200") != std::string::npos);
        Form form;
        std::size_t size = 0;
        for (qint64 iid : iids(vid)) {
            form["QRadio_" + key(iid, vid)] = "选";
            // The text is 23 characters of 3 bytes in UTF-8, so 200 rows give 13,800 bytes before
            // names and radio values are added.
            form["QTextarea_" + key(iid, vid) + "_7"] = "这是一段较长的推荐理由，说明候选人的工作表现。";
        }
        for (const auto &[name, value] : form)
            size += name.size() + value.size();
        QVERIFY(size > 8192); // past what the server library reads of a form by itself
        const auto sent = browser.post("/vote", form);
        QCOMPARE(testing::alerts(sent->body), QStringList{"success:您已投票成功，感谢您的参与！"});
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo where vid = ? and A4 = '1'"), {vid}), 200);
        // Hang 10 comes after 9: rows keep their numeric order.
        QCOMPARE(votingtest::text(
                     QStringLiteral("select A3 from votejieguo where vid = ? order by iid limit 1 offset 9"), {vid}),
                 QStringLiteral("候选人10"));

        // Past the limit of a form body the request is refused before anything is read into a vote.
        Browser other = voter(QStringLiteral("voter5"));
        // The body is about 1.07 MiB in one field. This reader has already voted, so status 413 in
        // place of the usual refusal shows that the size is judged first.
        const auto huge =
            other.postRaw("/vote", "votername=" + std::string(1100 * 1024, 'x'), "application/x-www-form-urlencoded");
        QVERIFY(huge);
        QCOMPARE(huge->status, 413);
    }

    void whoMayVote()
    {
        // Staff get no ballot page, and no quiz page.
        Browser staff(m_server->port());
        staff.login(QStringLiteral("guanli"), kPassword);
        // Staff are refused on submission as well as on the page, so hiding the page is not the
        // only barrier.
        QCOMPARE(staff.get("/vote")->status, 500);
        QCOMPARE(staff.post("/vote", fullForm())->status, 500);
        QCOMPARE(staff.get("/qiangda")->status, 500);
        // Nobody logged in: to the login.
        Browser nobody(m_server->port());
        const auto anonymous = nobody.get("/vote");
        QCOMPARE(anonymous->status, 302);
        // The address asked for is passed along in next.
        QCOMPARE(anonymous->get_header_value("Location"), std::string("/login?next=/vote"));
        // A zone with nothing to vote on.
        Browser elsewhere = voter(QStringLiteral("voter3"));
        const QString idle = page(elsewhere.get("/vote"));
        QCOMPARE(testing::alerts(idle.toStdString()),
                 QStringList{"danger:你所在选区暂时没有可供投票的选票，请咨询相关管理人员。"});
        QVERIFY(!idle.contains(QStringLiteral("vote-submit")));
        // The form names real rows of the first zone's ballots, yet a reader of another zone
        // cannot vote on them.
        QCOMPARE(testing::alerts(elsewhere.post("/vote", fullForm())->body),
                 QStringList{"danger:你所在选区暂时没有可供投票的选票，请咨询相关管理人员。"});
        // The quiz entry only says there is nothing.
        QCOMPARE(testing::alerts(elsewhere.get("/qiangda")->body), QStringList{"danger:没有找到vote查阅信息。"});
        // A scope changed after the login, before the page and before the submission.
        Browser moved = voter(QStringLiteral("voter2"));
        QVERIFY(moved.get("/vote")->body.find("vote-submit") != std::string::npos);
        // The scope is changed directly in the table while the session still has the old one. The
        // comparison must therefore be made on each request, not only at login.
        store::DBHelper().update2(QStringLiteral("update users set 查阅范围 = '投票=二区' where 用户名 = 'voter2'"),
                                  {});
        QCOMPARE(testing::alerts(moved.post("/vote", fullForm())->body),
                 QStringList{"danger:你的授权已改变，请重新登录以确认新的授权。"});
        QCOMPARE(testing::alerts(moved.get("/vote")->body),
                 QStringList{"danger:你的授权已改变，请重新登录以确认新的授权。"});
        // Covers all the cases above: none of the refused submissions left a row.
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 0);
    }
};

QTEST_MAIN(TestWebVote)
#include "tst_webvote.moc"
