/*
 * Drives the returns tab of the desk window and checks prompt, sounds, grid and the stored loan
 * rows. An item query that finds one open loan closes it at once. With several hits the loans are
 * listed and the query is kept, to be narrowed by reader or finished with a return button in the
 * grid. The tests also cover loans closed elsewhere in the meantime and a locked database.
 * Expected return times rely on the window running at the fixed time 2024-05-10 10:00:00.
 */
#include "DeskWindow.h"
#include "HeldLock.h"

#include "lending/Loans.h"
#include "records/LoanClose.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

using testing::clickCell;
using testing::gridColumn;

namespace {
// The item lent in most of these tests. Some expected prompts and the log line spell the digits
// out, so a change here has to be made there too.
const QString kCode = QStringLiteral("978000000001");
}

class TestReturns : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void itemLentTwiceNarrowedByReader();
    void readerQueriesWithinTheItemQuery();
    void oneOpenLoanIsClosedAtOnce_data();
    void oneOpenLoanIsClosedAtOnce();
    void nothingToReturn();
    void loanReturnedElsewhereMeanwhile();
    void busyDatabase();

private:
    // Rebuilt for each test and each data row, so loans, the saved item query and the list of
    // played sounds start afresh.
    std::unique_ptr<testing::DeskWindow> m_desk;
    QWidget &w() { return m_desk->w(); }
    // Yields the whole message even where the label has room for only part of it;
    // nothingToReturn() compares a prompt of more than 10,000 characters this way.
    QString prompt() { return m_desk->elided("lbguihuanTishi"); }
    QString count() { return testing::child<QLabel>(w(), "lbItemNumgh")->text(); }
    QTableView &grid() { return *testing::child<QTableView>(w(), "dataGridSelItemgh"); }
    // Reads the stored state, "1" for open and "0" for returned, past the window, so a prompt that
    // claims success is checked against the database.
    QString state(qint64 id)
    {
        return m_desk->db.selecttop2(QStringLiteral("select 状态 from jieyue where id = ?"), {id}).toString();
    }
};

void TestReturns::init()
{
    m_desk = std::make_unique<testing::DeskWindow>();
    QVERIFY(m_desk->ok);
}

void TestReturns::cleanup()
{
    m_desk.reset();
}

void TestReturns::itemLentTwiceNarrowedByReader()
{
    // Two open loans of one item to different readers: the item query alone is ambiguous, and only
    // the reader value decides which loan is closed.
    const qint64 first =
        testing::addLoan(m_desk->db, kCode, QStringLiteral("王伟"), QStringLiteral("2024-05-01 09:00:00"),
                         QStringLiteral("1"), QStringLiteral("R1"), QStringLiteral("BH-001◇会议纪要"));
    const qint64 second =
        testing::addLoan(m_desk->db, kCode, QStringLiteral("李娜"), QStringLiteral("2024-05-02 09:00:00"),
                         QStringLiteral("1"), QStringLiteral("R2"), QStringLiteral("BH-001◇会议纪要"));
    QVERIFY(m_desk->open(app::TabReturns));
    QTRY_VERIFY(m_desk->box("txtItemSCZDgh")->hasFocus());

    m_desk->enter("txtItemSCZDgh", kCode);
    QCOMPARE(prompt(), QStringLiteral("此项目查到2条未还记录。"));
    QCOMPARE(count(), QStringLiteral("2"));
    // With two hits nothing is returned yet, so the request to choose is the only sound so far.
    QCOMPARE(m_desk->sound->played, QStringList{QStringLiteral("qingxuanze.mp3")});
    QCOMPARE(grid().model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("选择"));
    // The return button is not a widget of its own: column 0 carries its caption under
    // Qt::UserRole + 1. After the return below, the same role is empty.
    QCOMPARE(grid().model()->index(1, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("归还"));
    QCOMPARE(gridColumn(grid(), QStringLiteral("姓名")), (QStringList{QStringLiteral("王伟"), QStringLiteral("李娜")}));
    QTRY_VERIFY(m_desk->box("txtUserSCZDgh")->hasFocus());

    // R2 fits only the second loan of the saved item query, and a single remaining loan is closed
    // without a further click.
    m_desk->enter("txtUserSCZDgh", QStringLiteral("R2"));
    QCOMPARE(prompt(), QStringLiteral("1条未还项目+读者，已归还。"));
    QCOMPARE(state(first), QStringLiteral("1"));
    QCOMPARE(state(second), QStringLiteral("0"));
    const store::Rows closed =
        m_desk->db.select2(QStringLiteral("select 归还管理员, 归还时间 from jieyue where id = ?"), {second});
    // The record is at index 1 of the result, not at 0. It must hold the logged-in administrator
    // and the fixed time.
    QCOMPARE(closed.at(1), (QVariantList{QStringLiteral("fuzhu"), QStringLiteral("2024-05-10 10:00:00")}));
    QCOMPARE(m_desk->sound->played.last(), QStringLiteral("guihuan.mp3"));
    QCOMPARE(testing::child<QLabel>(w(), "tbJiluId")->text(), QString::number(second));
    // The log line is built from return time, item quick-search value, summary and reader name.
    QCOMPARE(testing::child<QPlainTextEdit>(w(), "txtGuihuanJilu")->toPlainText(),
             QStringLiteral("归还：[2024-05-10 10:00:00]978000000001,BH-001◇会议纪要,李娜"));
    // The grid shows the closed row, without return buttons; the boxes are ready for the next item.
    QCOMPARE(grid().model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(gridColumn(grid(), QStringLiteral("状态")), QStringList{QStringLiteral("0")});
    QCOMPARE(grid().model()->index(0, 0).data(Qt::UserRole + 1).toString(), QString());
    // After a return the count is blank, unlike a query without hits, which shows 0.
    QCOMPARE(count(), QString());
    QCOMPARE(m_desk->box("txtItemSCZDgh")->text(), QString());
    QTRY_VERIFY(m_desk->box("txtItemSCZDgh")->hasFocus());
    // Every return clears the saved item query.
    m_desk->enter("txtUserSCZDgh", QStringLiteral("R1"));
    QCOMPARE(prompt(), QStringLiteral("请先查询项目未还记录。"));
    QCOMPARE(state(first), QStringLiteral("1"));
}

void TestReturns::readerQueriesWithinTheItemQuery()
{
    QVERIFY(m_desk->open(app::TabReturns));
    // No item has been queried yet, so a reader query has nothing to narrow and is refused.
    m_desk->enter("txtUserNamegh", QStringLiteral("王"));
    QCOMPARE(prompt(), QStringLiteral("请先查询项目未还记录。"));
    QCOMPARE(count(), QStringLiteral("0"));

    QList<qint64> ids;
    for (const QString &name : {QStringLiteral("张小伟"), QStringLiteral("李伟"), QStringLiteral("张大伟")})
        ids << testing::addLoan(m_desk->db, kCode, name, QStringLiteral("2024-05-01 09:00:00"));
    // Loans of another item and a returned loan stay out of every list.
    testing::addLoan(m_desk->db, QStringLiteral("978000000002"), QStringLiteral("张三伟"),
                     QStringLiteral("2024-05-01 09:00:00"));
    testing::addLoan(m_desk->db, kCode, QStringLiteral("张四伟"), QStringLiteral("2024-05-01 09:00:00"),
                     QStringLiteral("0"));
    m_desk->enter("txtItemSCZDgh", kCode);
    QCOMPARE(count(), QStringLiteral("3"));

    // The blank stands for the character in the middle, so two of the three readers match. With
    // two hits nothing is closed.
    m_desk->enter("txtUserNamegh", QStringLiteral("张 伟"));
    QCOMPARE(prompt(), QStringLiteral("此项目查到2名读者的未还记录。"));
    QCOMPARE(gridColumn(grid(), QStringLiteral("姓名")),
             (QStringList{QStringLiteral("张小伟"), QStringLiteral("张大伟")}));
    QTRY_VERIFY(m_desk->box("txtUserSCZDgh")->hasFocus());

    // An empty name is accepted here and lifts the narrowing: all three loans of the item are
    // listed again.
    m_desk->enter("txtUserNamegh", QString());
    QCOMPARE(prompt(), QStringLiteral("此项目查到3名读者的未还记录。"));

    m_desk->enter("txtUserSCZDgh", QStringLiteral("R9"));
    QCOMPARE(prompt(), QStringLiteral("此项目没查到读者[用户速查字段][R9]的未还记录。"));
    QCOMPARE(count(), QStringLiteral("0"));
    // The saved item query stays for another reader.
    m_desk->enter("txtUserNamegh", QStringLiteral("李"));
    QCOMPARE(prompt(), QStringLiteral("1条未还项目+读者，已归还。"));
    QCOMPARE(state(ids.at(1)), QStringLiteral("0"));
    QCOMPARE(state(ids.at(0)), QStringLiteral("1"));
}

void TestReturns::oneOpenLoanIsClosedAtOnce_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    // The blank and the line break around the value must be dropped before the search.
    QTest::newRow("quick-search value of an item not in the database") << "txtItemSCZDgh"
                                                                       << " NODB-2024-0001\n";
    // Relies on this text being the value of lending::kNotInDatabase, which the test writes into
    // the row.
    QTest::newRow("identifier") << "txtITEMBIAOSHIgh"
                                << "非库项目";
    // Two blanks in a row work like one: they cover the single character between the typed parts,
    // and the rest of the summary may follow.
    QTest::newRow("summary, blanks as wildcards") << "txtIZhaiyaogh"
                                                  << "外借  样";
}

void TestReturns::oneOpenLoanIsClosedAtOnce()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    const qint64 id = testing::addLoan(m_desk->db, QStringLiteral("NODB-2024-0001"), QStringLiteral("王伟"),
                                       QStringLiteral("2024-05-01 09:00:00"), QStringLiteral("1"), QStringLiteral("R1"),
                                       QStringLiteral("外借的样书"));
    // addLoan() was given no identifier of its own, so it is set here. The result 1 confirms that
    // exactly one row was changed.
    QVERIFY(m_desk->db.update2(QStringLiteral("update jieyue set 项目标识 = ? where id = ?"),
                               {lending::kNotInDatabase, id}) == 1);
    QVERIFY(m_desk->open(app::TabReturns));
    m_desk->enter(box.toUtf8().constData(), typed);
    QCOMPARE(prompt(), QStringLiteral("仅1条未还项目，已归还。"));
    QCOMPARE(state(id), QStringLiteral("0"));
    // The sound for a completed return plays alone, since there was nothing to choose from.
    QCOMPARE(m_desk->sound->played, QStringList{QStringLiteral("guihuan.mp3")});
}

void TestReturns::nothingToReturn()
{
    testing::addLoan(m_desk->db, kCode, QStringLiteral("王伟"), QStringLiteral("2024-05-01 09:00:00"),
                     QStringLiteral("0"));
    QVERIFY(m_desk->open(app::TabReturns));
    // A blank and a tab count as empty. The query is refused before any search, so no sound for a
    // failed search is played.
    m_desk->enter("txtITEMBIAOSHIgh", QStringLiteral(" \t"));
    QCOMPARE(prompt(), QStringLiteral("[项目标识]不能为空。"));
    QVERIFY(m_desk->sound->played.isEmpty());

    // A returned loan is not open any more; a LIKE wildcard matches only itself.
    m_desk->enter("txtItemSCZDgh", kCode);
    QCOMPARE(prompt(), QStringLiteral("没查到[项目速查字段][978000000001]未还记录。"));
    QCOMPARE(m_desk->sound->played, QStringList{QStringLiteral("meichadao.mp3")});
    QCOMPARE(m_desk->box("txtItemSCZDgh")->text(), QString());
    // Taken as a wildcard, the percent sign below would match this one open loan, and a single hit
    // is closed at once. The count of open loans staying at 1 proves that this did not happen.
    testing::addLoan(m_desk->db, QStringLiteral("978000000002"), QStringLiteral("李娜"),
                     QStringLiteral("2024-05-01 09:00:00"), QStringLiteral("1"), QString(), QStringLiteral("样书"));
    m_desk->enter("txtIZhaiyaogh", QStringLiteral("%"));
    QCOMPARE(prompt(), QStringLiteral("没查到[项目摘要][%]未还记录。"));
    QCOMPARE(m_desk->db.selecttop(QStringLiteral("select count(*) from jieyue where 状态 = '1'")).toLongLong(), 1);

    // A scanner gone wild: the prompt shows what fits, the window keeps its width.
    const int width = m_desk->window->width();
    // A query text of 10,000 digits, which the prompt has to repeat in full while the window keeps
    // its size.
    const QString huge(10000, QLatin1Char('7'));
    m_desk->enter("txtItemSCZDgh", huge);
    QCOMPARE(prompt(), QStringLiteral("没查到[项目速查字段][") + huge + QStringLiteral("]未还记录。"));
    QCOMPARE(m_desk->window->width(), width);
    // Three failed searches have played three sounds by now. Removing the last leaves two, the
    // number that must still be there after the silent search below.
    m_desk->sound->played.removeLast();

    // With the state sounds off nothing plays.
    testing::child<QCheckBox>(w(), "cbSounGHState")->setChecked(false);
    m_desk->enter("txtItemSCZDgh", QStringLiteral("nothing"));
    QCOMPARE(m_desk->sound->played.size(), 2);
}

void TestReturns::loanReturnedElsewhereMeanwhile()
{
    const qint64 first =
        testing::addLoan(m_desk->db, kCode, QStringLiteral("王伟"), QStringLiteral("2024-05-01 09:00:00"));
    const qint64 second =
        testing::addLoan(m_desk->db, kCode, QStringLiteral("李娜"), QStringLiteral("2024-05-02 09:00:00"));
    QVERIFY(m_desk->open(app::TabReturns));
    m_desk->enter("txtItemSCZDgh", kCode);
    QCOMPARE(count(), QStringLiteral("2"));

    // The web closes the first loan before its button here is pressed.
    const records::CloseResult web =
        records::closeLoan(m_desk->db, first, QStringLiteral("reader-web"), QStringLiteral("2024-05-10 09:59:00"));
    QCOMPARE(web.outcome, records::CloseResult::Closed);
    // The grid still lists the loan as open, so the refusal must come from the stored state at the
    // moment of the click.
    clickCell(grid(), 0);
    const QString already = QStringLiteral("借还记录id[%1]已归还，不能重复归还。").arg(first);
    QCOMPARE(prompt(), already);
    QCOMPARE(m_desk->dialogs->last().text, already);
    const store::Rows kept =
        m_desk->db.select2(QStringLiteral("select 归还管理员, 归还时间 from jieyue where id = ?"), {first});
    QCOMPARE(kept.at(1), (QVariantList{QStringLiteral("reader-web"), QStringLiteral("2024-05-10 09:59:00")}));
    QVERIFY(!m_desk->sound->played.contains(QStringLiteral("guihuan.mp3")));

    // The refusal leaves the list in place, and the other loan can be returned from it without a
    // new query.
    clickCell(grid(), 1);
    QCOMPARE(prompt(), QStringLiteral("归还成功。"));
    QCOMPARE(state(second), QStringLiteral("0"));
}

void TestReturns::busyDatabase()
{
    // Two loans are needed: with a single one the item query would close it at once and leave no
    // button to press.
    const qint64 id =
        testing::addLoan(m_desk->db, kCode, QStringLiteral("王伟"), QStringLiteral("2024-05-01 09:00:00"));
    testing::addLoan(m_desk->db, kCode, QStringLiteral("李娜"), QStringLiteral("2024-05-01 09:00:00"));
    QVERIFY(m_desk->open(app::TabReturns));
    {
        // Held until the end of this block. The query must fail with the busy message and stay
        // silent, and the same query works once the lock is gone.
        testing::HeldLock lock;
        QVERIFY(lock.held());
        m_desk->enter("txtItemSCZDgh", kCode);
        QCOMPARE(m_desk->dialogs->last().text, store::busyMessage());
        QVERIFY(m_desk->sound->played.isEmpty());
    }
    m_desk->enter("txtItemSCZDgh", kCode);
    QCOMPARE(count(), QStringLiteral("2"));
    {
        // The list was loaded before the lock was taken, so here only the return itself meets the
        // busy database.
        testing::HeldLock lock;
        clickCell(grid(), 0);
    }
    QCOMPARE(m_desk->dialogs->last().text, QStringLiteral("归还失败。") + store::busyMessage());
    // A failed return changes nothing: the loan stays open and the list keeps both entries, so the
    // click can be repeated.
    QCOMPARE(state(id), QStringLiteral("1"));
    QCOMPARE(count(), QStringLiteral("2"));
}

// As the test class is defined in a source file, the moc include below is needed for its signals
// and slots code to be linked.
QTEST_MAIN(TestReturns)
#include "tst_returns.moc"
