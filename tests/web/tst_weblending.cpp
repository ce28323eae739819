// Item query, web returns and the reader's items over real HTTP on 127.0.0.1.

#include "WebFixture.h"

#include "records/SharedState.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QRegularExpression>
#include <QtTest>

#include <thread>

using testing::Browser;
using testing::kPassword;

using Form = std::map<std::string, std::string>;
// Lets QTest store a Form in its data tables. The macro has to stand outside the anonymous
// namespace, and the alias keeps the comma of the map's type from splitting the arguments of this
// macro and of QFETCH.
Q_DECLARE_METATYPE(Form)

namespace {

// The identifiers (档号) of the item rows of a result page, in page order.
QStringList identifiers(const std::string &page)
{
    // Matches only a cell that holds nothing but an identifier, so an identifier quoted in a
    // message or a link is not counted as a row.
    static const QRegularExpression cell(QStringLiteral("<td>(WS-\\d{3})</td>"));
    QStringList found;
    auto it = cell.globalMatch(QString::fromStdString(page));
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

// Fills all five fields, since a post that lacks some is answered with 400. A count of "0" sets no
// limit, and an empty order leaves the rows ascending by identifier.
Form search(const char *type, const char *field, const char *text, const char *count, const char *order = "")
{
    return {{"search_type", type}, {"order_type", order}, {"ziduan", field}, {"shownum", count}, {"jsci", text}};
}

// State, returner and time of a loan.
QStringList loan(qint64 id)
{
    const store::Rows rows =
        store::DBHelper().select2(QStringLiteral("select 状态, 归还管理员, 归还时间 from jieyue where id = ?"), {id});
    QStringList values;
    // Row 0 holds the column names, so the loan is row 1. An unknown id gives an empty list, on
    // which the callers' first() must not be called.
    for (const QVariant &v : rows.value(1))
        values << v.toString();
    return values;
}

// Looks the loan up by item and reader without regard to its state, so a loan already returned is
// found as well.
qint64 loanId(const char *item, const char *reader)
{
    return store::DBHelper()
        .selecttop2(QStringLiteral("select id from jieyue where 项目速查字段 = ? and 用户速查字段 = ?"),
                    {QString::fromUtf8(item), QString::fromUtf8(reader)})
        .toLongLong();
}

} // namespace

// QtTest runs init() and cleanup() around every test function and every data row, so loans,
// settings and the clock that one case changes are set up anew for the next.
class TestWebLending : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
        // Every return made under this clock is stamped 2025-03-04 10:11:12, which lets the tests
        // compare 归还时间 exactly. It is set before the server starts taking requests.
        store::Clock::setSource([] { return QDateTime(QDate(2025, 3, 4), QTime(10, 11, 12)); });
        m_server = std::make_unique<testing::WebServer>();
        QVERIFY(m_server->port() > 0);
    }
    void cleanup()
    {
        // The reverse of init(): the server goes first, so that no request is still using the
        // clock or the office when they are taken away.
        m_server.reset();
        store::Clock::setSource({});
        m_office.reset();
    }

    void query_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QStringList>("found"); // empty: "没查到"

        // The rows whose title has 年度 and later 工作, in page order; the cases below cut or reverse
        // this list.
        const QStringList yearWork = {"WS-001", "WS-005", "WS-006", "WS-007", "WS-008", "WS-009", "WS-010", "WS-012"};
        QTest::newRow("fuzzy: first word, anything, second word")
            << search("模糊", "题名", "年度 工作", "0") << yearWork;
        QTest::newRow("fuzzy text is trimmed, blank runs joined")
            << search("模糊", "题名", "  年度   工作 ", "0") << yearWork;
        // This case and the next are a pair: two titles differ only in a leading blank, and each
        // search must find just its own.
        QTest::newRow("exact compares untrimmed") << search("精确", "题名", "会议纪要", "0") << QStringList{"WS-002"};
        QTest::newRow("exact with the blank") << search("精确", "题名", " 会议纪要", "0") << QStringList{"WS-011"};
        QTest::newRow("any other type is exact") << search("", "档号", "WS-004", "0") << QStringList{"WS-004"};
        // Eight rows match, and the first five remain: WS-001, WS-005, WS-006, WS-007 and WS-008.
        QTest::newRow("at most five") << search("模糊", "题名", "年度 工作", "5") << yearWork.mid(0, 5);
        // The order is applied before the count. Cutting to three first and then reversing would
        // give WS-006, WS-005, WS-001 instead.
        QTest::newRow("newest first") << search("模糊", "题名", "年度 工作", "3", "逆序")
                                      << QStringList{"WS-012", "WS-010", "WS-009"};
        // 责任者 is a real column of the items and 张三 occurs in it (see readerItems), so the empty
        // result comes from the field not being offered for search.
        QTest::newRow("field not offered") << search("精确", "责任者", "张三", "0") << QStringList();
        // 年度 alone matches rows, so here and in the next case it is the count that turns the
        // search away. "5 or 1=1" must not pass as its leading 5 either.
        QTest::newRow("negative count") << search("模糊", "题名", "年度", "-1") << QStringList();
        QTest::newRow("count not a number") << search("模糊", "题名", "年度", "5 or 1=1") << QStringList();
        QTest::newRow("nothing found") << search("精确", "题名", "年度", "0") << QStringList();
        QTest::newRow("statement text in the search") << search("精确", "题名", "' or '1'='1", "0") << QStringList();
        // A column name cannot be bound as a parameter the way the search text can, so a field has
        // to be one of the known names before it enters a statement.
        QTest::newRow("statement text in the field") << search("精确", "题名] or 1=1 --", "x", "0") << QStringList();
    }

    void query()
    {
        QFETCH(Form, form);
        QFETCH(QStringList, found);
        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        // Opening the page first uses up the login's message; otherwise it would stand among the
        // alerts compared below.
        QCOMPARE(browser.get("/query")->status, 200);
        const auto result = browser.post("/query", form);
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        // An empty expectation stands for the alert, and the identifiers are checked too, so that
        // a page with both the alert and rows fails.
        if (found.isEmpty()) {
            QCOMPARE(testing::alerts(result->body), QStringList{"danger:没查到"});
            QVERIFY(identifiers(result->body).isEmpty());
        } else {
            QCOMPARE(identifiers(result->body), found);
            // The total counts the rows shown, not all that match: the "at most five" case expects
            // 共 5 条 although eight titles fit.
            QVERIFY(result->body.find(QStringLiteral("共 %1 条").arg(found.size()).toStdString()) != std::string::npos);
        }
    }

    void searchFormKeepsItsChoices_data()
    {
        QTest::addColumn<Form>("form");
        QTest::newRow("found") << search("精确", "档号", "WS-003", "5", "逆序");
        // The word closes the value attribute and opens a tag if it is written out raw, and this
        // page must repeat it although nothing was found.
        QTest::newRow("nothing found") << search("精确", "档号", "\"><b>x", "5", "逆序");
    }
    void searchFormKeepsItsChoices()
    {
        QFETCH(Form, form);
        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        std::string page = browser.get("/query")->body;
        // A fresh form marks no choice, so each "selected" found after the post comes from the
        // form sent.
        QVERIFY(page.find(" selected") == std::string::npos);
        page = browser.post("/query", form)->body;
        // The field, the word, the way, the order and the count chosen are offered again.
        const std::string word = QString::fromStdString(form.at("jsci")).toHtmlEscaped().toStdString();
        // The second data row's word is expected as &quot;&gt;&lt;b&gt;x. The plain 题名 option
        // shows that only the chosen field is marked. The std::string wrappers give the braced
        // list a single element type.
        for (const std::string &shown :
             {std::string("<option value=\"档号\" selected>"), std::string("<option value=\"题名\">"),
              "id=\"jsci\" name=\"jsci\" value=\"" + word + "\"", std::string("<option value=\"精确\" selected>"),
              std::string("<option value=\"逆序\" selected>"), std::string("name=\"shownum\" value=\"5\"")})
            QVERIFY2(page.find(shown) != std::string::npos, shown.c_str());
        QVERIFY(page.find("<b>x") == std::string::npos);
    }

    void queryNeedsLoginAndFields()
    {
        Browser browser(m_server->port());
        // Posted before the login, so the answer is a redirect and not a result page.
        QCOMPARE(browser.post("/query", search("模糊", "题名", "年度", "0"))->status, 302);
        browser.login(QStringLiteral("zhang"), kPassword);
        // Readers may search too; a form without its fields is a bad request.
        QCOMPARE(identifiers(browser.post("/query", search("精确", "档号", "WS-003", "0"))->body),
                 QStringList{"WS-003"});
        // The type, order and count are missing here; this is answered with 400 and not treated as
        // a search that finds nothing.
        QCOMPARE(browser.post("/query", {{"ziduan", "题名"}, {"jsci", "x"}})->status, 400);
    }

    void oneFieldUnlessSeveralAllowed()
    {
        // The server runs in this process, so changing the shared state is enough for the requests
        // that follow.
        records::SharedState::updateXinxi([](records::Xinxi &x) {
            x.允许Web多字段 = QStringLiteral("0");
            x.允许Web模糊 = QStringLiteral("0");
        });
        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        // Only the first field in search order is offered, and the page offers no fuzzy search.
        const std::string form = browser.get("/query")->body;
        QVERIFY(form.find("<option value=\"题名\">") != std::string::npos);
        QVERIFY(form.find("<option value=\"档号\">") == std::string::npos);
        QVERIFY(form.find("<option value=\"模糊\">") == std::string::npos);
        // WS-004 exists and query() finds it by 档号; with one field allowed, the same form finds
        // nothing because the posted field is checked against those offered.
        QCOMPARE(testing::alerts(browser.post("/query", search("精确", "档号", "WS-004", "0"))->body),
                 QStringList{"danger:没查到"});
        // A fuzzy search that arrives anyway is honoured.
        QCOMPARE(identifiers(browser.post("/query", search("模糊", "题名", "纪要", "0"))->body),
                 (QStringList{"WS-002", "WS-011"}));
    }

    void linkCellsAndServedFiles()
    {
        // A name with an apostrophe and a blank: the page puts the address in single quotes, so an
        // unescaped apostrophe would end the href early.
        store::DBHelper().insert(
            QStringLiteral("insert into item (档号, 题名, 电子文件) values (?, ?, ?)"),
            {QStringLiteral("WS-013"), QStringLiteral("引号"), QStringLiteral("files/it's a.pdf")});
        // The file has to exist on disk, as the cell of a missing file stays empty. The path is
        // relative to the working folder, like the static folder itself.
        QFile quoted(QStringLiteral("static/files/it's a.pdf"));
        QVERIFY(quoted.open(QIODevice::WriteOnly));
        quoted.write("quoted");
        quoted.close();

        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        std::string page = browser.post("/query", search("模糊", "档号", "WS-0", "0"))->body;
        // The twelve items WS-001 to WS-012 and the one inserted above.
        QCOMPARE(identifiers(page).size(), 13);
        // Existing files inside the static folder become links (backslashes turned round)...
        QVERIFY(page.find("<td><a href='static/files/a.pdf'  target='_blank'> 查看 </a></td>") != std::string::npos);
        QVERIFY(page.find("<a href='static/files/it%27s%20a.pdf'") != std::string::npos);
        // ...a missing file or one outside the folder gives an empty cell, stored text is escaped.
        QVERIFY(page.find("missing.pdf") == std::string::npos);
        QVERIFY(page.find("outside.txt") == std::string::npos);
        QVERIFY(page.find("<td>&lt;b&gt;年度&lt;/b&gt;工作</td>") != std::string::npos);

        // These files can be fetched because the search just made listed them for this browser;
        // the same address is refused at the end of the test, once another list has taken its
        // place.
        QCOMPARE(browser.get("/static/files/a.pdf")->body, std::string("%PDF-1.4 a\n"));
        QCOMPARE(browser.get("/static/files/it%27s%20a.pdf")->body, std::string("quoted"));
        QVERIFY(browser.get("/static/files/missing.pdf")->body.find("无权访问") != std::string::npos);

        // A later search replaces the list.
        page = browser.post("/query", search("精确", "档号", "WS-003", "0"))->body;
        QCOMPARE(identifiers(page), QStringList{"WS-003"});
        QVERIFY(browser.get("/static/files/a.pdf")->body.find("无权访问") != std::string::npos);
    }

    void returnBySearch()
    {
        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        // Without this step the login's message would appear on /guihuan, and the check for no
        // alerts would fail.
        browser.get("/query"); // where the login leads, showing its message
        auto result = browser.get("/guihuan");
        QCOMPARE(result->status, 200);
        QVERIFY2(testing::alerts(result->body).isEmpty(), qPrintable(testing::alerts(result->body).join("/")));

        // An empty reader field does not narrow the search. The message names the field and the
        // word that found no open loan.
        result = browser.post("/guihuan", {{"itemjsci", "WS-009"}, {"readerjsci", ""}});
        QCOMPARE(testing::alerts(result->body), QStringList{"danger:没查到[档号][WS-009]未还记录。"});

        // Two open loans: listed with their return links, nothing returned.
        const qint64 first = loanId("WS-002", "zhang");
        const qint64 second = loanId("WS-002", "noscope");
        result = browser.post("/guihuan", {{"itemjsci", "WS-002"}, {"readerjsci", ""}});
        QCOMPARE(testing::alerts(result->body), QStringList{"danger:查到2条记录。"});
        QVERIFY(result->body.find("href=\"" + browser.returnLink(first) + "\"") != std::string::npos);
        QVERIFY(result->body.find("href=\"" + browser.returnLink(second) + "\"") != std::string::npos);
        // State "1" is an open loan and "0" a returned one. With two matches the choice is left to
        // the user, so both must still be open.
        QCOMPARE(loan(first).first(), QStringLiteral("1"));
        QCOMPARE(loan(second).first(), QStringLiteral("1"));

        // Narrowed by the reader: returned at once; the message shows once.
        result = browser.post("/guihuan", {{"itemjsci", "WS-002"}, {"readerjsci", "noscope"}});
        QCOMPARE(testing::alerts(result->body), QStringList{"success:已归还:[WS-002]会议纪要,无范围"});
        // The account logged in is recorded as the returner, with the time of the fixed clock.
        QCOMPARE(loan(second), (QStringList{"0", "guanli", "2025-03-04 10:11:12"}));
        QCOMPARE(loan(first).first(), QStringLiteral("1"));
        QVERIFY(result->body.find("已归还记录") != std::string::npos);

        // The one left is now the only open loan of that item.
        result = browser.post("/guihuan", {{"itemjsci", "WS-002"}});
        QCOMPARE(testing::alerts(result->body).first(), QStringLiteral("success:已归还:[WS-002]会议纪要,张三"));
        result = browser.post("/guihuan", {{"itemjsci", "WS-002"}});
        QCOMPARE(testing::alerts(result->body), QStringList{"danger:没查到[档号][WS-002]未还记录。"});
        QCOMPARE(browser.post("/guihuan", {{"readerjsci", "zhang"}})->status, 400);
        // Returns write no event row.
        QCOMPARE(testing::eventRows().size(), 1);
    }

    void returnById()
    {
        Browser browser(m_server->port());
        browser.login(QStringLiteral("fuzhu"), kPassword);
        browser.get("/query");
        const qint64 id = loanId("WS-001", "zhang");
        // The handmade links carry the browser's form token, so what turns them away is the id and
        // not a lacking token.
        const std::string token = "?form_token=" + browser.token();
        auto result = browser.get("/gh/0" + token);
        QCOMPARE(result->status, 200);
        QVERIFY(testing::alerts(result->body).isEmpty());
        // Not a number, a number followed by statement text, a negative number and an id with no
        // loan: each shows the plain page. "1 or 1=1" must neither be cut to 1 nor become part of
        // the condition.
        for (const char *odd : {"/gh/abc", "/gh/1%20or%201=1", "/gh/-1", "/gh/99999"}) {
            result = browser.get(odd + token);
            QCOMPARE(result->status, 200);
            QVERIFY(testing::alerts(result->body).isEmpty());
        }
        // One loan is already returned at the start, so a count of 1 means that none of the links
        // above closed another.
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select count(*) from jieyue where 状态 = '0'")).toInt(),
                 1);

        result = browser.get(browser.returnLink(id));
        QCOMPARE(testing::alerts(result->body), QStringList{"success:已归还:[WS-001] 年度工作总结报告,张三"});
        QCOMPARE(loan(id), (QStringList{"0", "fuzhu", "2025-03-04 10:11:12"}));
        // A second return changes nothing and shows no record.
        store::Clock::setSource([] { return QDateTime(QDate(2025, 3, 5), QTime(8, 0, 0)); });
        result = browser.get(browser.returnLink(id));
        QVERIFY(testing::alerts(result->body).isEmpty());
        QVERIFY(result->body.find("已归还记录") == std::string::npos);
        QCOMPARE(loan(id), (QStringList{"0", "fuzhu", "2025-03-04 10:11:12"}));
    }

    void returnsOnlyWhenAllowed()
    {
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.web归还 = QStringLiteral("0"); });
        Browser browser(m_server->port());
        browser.login(QStringLiteral("guanli"), kPassword);
        const qint64 id = loanId("WS-001", "zhang");
        auto result = browser.post("/guihuan", {{"itemjsci", "WS-001"}});
        QCOMPARE(result->status, 200);
        QVERIFY(result->body.find("系统未开放Web归还") != std::string::npos);
        // The link is tried as well as the form, since the setting has to hold on both ways to
        // return an item.
        browser.get(browser.returnLink(id));
        QCOMPARE(loan(id).first(), QStringLiteral("1"));
        Browser stranger(m_server->port());
        // Without a login the link leads to a redirect, and the loan stays open.
        QCOMPARE(stranger.get("/gh/" + std::to_string(id))->status, 302);
        QCOMPARE(loan(id).first(), QStringLiteral("1"));
    }

    void simultaneousReturnsCloseOnce()
    {
        // The id is looked up and all logins are done before any thread starts, so that only the
        // returns themselves run against each other.
        const qint64 id = loanId("WS-001", "zhang");
        std::vector<std::unique_ptr<Browser>> browsers;
        for (int i = 0; i < 6; ++i) {
            browsers.push_back(std::make_unique<Browser>(m_server->port()));
            browsers.back()->login(i % 2 ? QStringLiteral("guanli") : QStringLiteral("fuzhu"), kPassword);
        }
        std::atomic<int> closed{0};
        std::vector<std::thread> threads;
        // Each thread holds a reference to its element of the vector, which must therefore neither
        // grow nor go away until the threads are joined.
        for (auto &browser : browsers)
            threads.emplace_back([&closed, &browser, id] {
                const auto result = browser->get(browser->returnLink(id));
                // Only the request that really closed the loan shows this message, so the counter
                // adds up successful returns and not answers.
                if (result && result->body.find("已归还:[WS-001]") != std::string::npos)
                    ++closed;
            });
        // The desk closes loans with the same condition on the state.
        threads.emplace_back([&closed, id] {
            // update2 gives the number of rows changed: 1 if this thread came first, 0 if a
            // browser had already closed the loan and 状态 = '1' no longer holds.
            closed += int(store::DBHelper().update2(
                QStringLiteral(
                    "update jieyue set 状态 = '0', 归还管理员 = 'desk', 归还时间 = ? where id = ? and 状态 = '1'"),
                {QStringLiteral("2025-03-04 10:11:13"), id}));
        });
        // All threads must be joined before the counter is read and before the locals they refer
        // to are destroyed; destroying a joinable std::thread ends the program.
        for (std::thread &thread : threads)
            thread.join();
        // Seven attempts, six by browsers and one by the desk, must give exactly one success; 2
        // would mean that two of them both took the loan for open.
        QCOMPARE(closed.load(), 1);
        QCOMPARE(loan(id).first(), QStringLiteral("0"));
    }

    // A scope reads "item column=user column" and selects the items whose column equals the
    // reader's own value. With 责任者=姓名 the reader zhang, whose name is 张三, gets the items with 责任者
    // 张三.
    void readerItems_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("alert");
        QTest::newRow("own name") << "责任者=姓名" << QStringList{"WS-001", "WS-003", "WS-012"} << "";
        QTest::newRow("blanks around the names")
            << " 责任者 = 姓名 " << QStringList{"WS-001", "WS-003", "WS-012"} << "";
        QTest::newRow("nothing in scope") << "责任者=编号" << QStringList() << "danger:没有找到查阅信息。";
        QTest::newRow("unknown item column")
            << "作者=姓名" << QStringList() << "danger:您授权的查阅范围[作者=姓名]无效 ，请联系资料员";
        QTest::newRow("unknown user column")
            << "责任者=昵称" << QStringList() << "danger:您授权的查阅范围[责任者=昵称]无效 ，请联系资料员";
        // Both sides of a scope are column names, which cannot be bound as parameters, so an
        // unknown one is refused and the alert repeats the scope as stored.
        QTest::newRow("names with statement text")
            << "责任者=姓名] from users --" << QStringList()
            << "danger:您授权的查阅范围[责任者=姓名] from users --]无效 ，请联系资料员";
    }

    void readerItems()
    {
        QFETCH(QString, scope);
        QFETCH(QStringList, found);
        QFETCH(QString, alert);
        // Written before the login, so that the session starts with the scope under test.
        store::DBHelper().update2(QStringLiteral("update users set 查阅范围 = ? where 用户名 = 'zhang'"), {scope});
        Browser browser(m_server->port());
        browser.login(QStringLiteral("zhang"), kPassword);
        const auto result = browser.get("/readeritem");
        QCOMPARE(result->status, 200);
        QCOMPARE(identifiers(result->body), found);
        const QStringList shown = testing::alerts(result->body);
        if (alert.isEmpty()) {
            // No page was opened between the login and this one, so the login's message may still
            // show here; any other alert is a failure.
            QVERIFY(shown.isEmpty() || shown == QStringList{"success:读者[zhang]登录成功"});
            QVERIFY(result->body.find("href='static/files/a.pdf'") != std::string::npos);
            // The reader's list opens its files to this browser just as a search result does.
            QCOMPARE(browser.get("/static/files/a.pdf")->body, std::string("%PDF-1.4 a\n"));
        } else {
            QVERIFY2(shown.contains(alert), qPrintable(shown.join(" / ")));
        }
    }

    void readerItemsForReadersOnly()
    {
        Browser staff(m_server->port());
        staff.login(QStringLiteral("guanli"), kPassword);
        QCOMPARE(staff.get("/readeritem")->status, 500);
        Browser reader(m_server->port());
        reader.login(QStringLiteral("noscope"), kPassword);
        // contains() and not an exact comparison, because the login's message may stand on the
        // same page.
        QVERIFY(testing::alerts(reader.get("/readeritem")->body).contains("danger:您没有授权查阅信息，请联系资料员"));
        Browser stranger(m_server->port());
        QCOMPARE(stranger.get("/readeritem")->status, 302);
    }

private:
    // Members are destroyed in reverse order, so the server declared last still goes before the
    // office if cleanup() did not run.
    std::unique_ptr<testing::WebOffice> m_office;
    std::unique_ptr<testing::WebServer> m_server;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// file has to be included after it.
QTEST_MAIN(TestWebLending)
#include "tst_weblending.moc"
