/*
 * Drives the loan-records tab of the desk window through its widgets and checks the grid, the
 * prompt, the count label and the exported workbook. A test stores its loans, opens the tab, sets
 * options and boxes, then clicks or enters and reads the result back from the same widgets. Loans
 * go in before the tab is opened, and the department checks count on that order. Dialogs are
 * scripted: answers and paths are queued before the click that uses them, and what was shown is
 * read back afterwards.
 */
#include "DeskWindow.h"

#include "formats/workbook/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

using testing::child;
using testing::gridColumn;

// Qt Test runs the private slots as tests, with init() and cleanup() around each of them, and
// around each data row of searches(). No test can therefore see the loans or widget settings of
// another.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searches_data();
    void searches();
    void refusals();
    void pickersAndClear();
    void rankings();
    void exportWritesWhatTheGridShows();
    void longStoredTextsKeepTheWidth();

private:
    // Owns the window, the database handle and the scripted dialogs of the running test. The
    // helpers below dereference it unchecked, so they work only between init() and cleanup().
    std::unique_ptr<testing::DeskWindow> m_desk;
    QWidget &w() { return m_desk->w(); }
    // Looks the view up on each call. Its model is null once the results are cleared, so model()
    // may be dereferenced only after a query has filled the grid.
    QTableView &grid() { return *child<QTableView>(w(), "dataGridJilu"); }
    QString prompt() { return m_desk->elided("lbJiluTishi"); }
    QString count() { return child<QLabel>(w(), "lbNumJilu")->text(); }
    void click(const char *name) { child<QPushButton>(w(), name)->click(); }
    // Stores four loans whose ids are expected to be 1 to 4 in this order, which the id lists in
    // searches_data() and pickersAndClear() rely on. State 1 is an open loan, 0 a returned one. A
    // failed QVERIFY returns from this helper only, not from the calling test.
    void addLoans()
    {
        const store::DBHelper &db = m_desk->db;
        // The arguments are item quick-search value, reader name, lending time, state, reader
        // quick-search value, summary and department.
        QVERIFY(testing::addLoan(db, QStringLiteral("A-000000001"), QStringLiteral("王伟"),
                                 QStringLiteral("2024-05-01 08:00:00"), QStringLiteral("1"), QStringLiteral("R1"),
                                 QStringLiteral("会议纪要"), QStringLiteral("办公室")));
        // The name has one more character between the two of the first reader, so a wildcard
        // search finds both and an exact search tells them apart.
        QVERIFY(testing::addLoan(db, QStringLiteral("B-000000002"), QStringLiteral("王小伟"),
                                 QStringLiteral("2024-05-02 09:00:00"), QStringLiteral("0"), QStringLiteral("R2"),
                                 QStringLiteral("工作总结"), QStringLiteral("人事处")));
        // Same item and summary as the first loan but another reader and already returned, so an
        // item search must give 1 and 3.
        QVERIFY(testing::addLoan(db, QStringLiteral("A-000000001"), QStringLiteral("李娜"),
                                 QStringLiteral("2024-05-03 10:00:00"), QStringLiteral("0"), QStringLiteral("R3"),
                                 QStringLiteral("会议纪要"), QStringLiteral("财务处")));
        // Reader and department repeat those of the first loan. The blank inside the summary is
        // stored text, not a wildcard.
        QVERIFY(testing::addLoan(db, QStringLiteral("NODB-0000001"), QStringLiteral("王伟"),
                                 QStringLiteral("2024-05-04 11:00:00"), QStringLiteral("1"), QStringLiteral("R1"),
                                 QStringLiteral("外借 样书"), QStringLiteral("办公室")));
    }
};

void TestRecords::init()
{
    // A new window for each data row keeps the loan ids starting at 1. If ok is false, Qt Test
    // skips the test function.
    m_desk = std::make_unique<testing::DeskWindow>();
    QVERIFY(m_desk->ok);
}

void TestRecords::cleanup()
{
    m_desk.reset();
}

// A row with a box types the text there and enters it; a row without one clicks the button.
// Options holds a single word or "window:start|end", and searches() compares the whole string, so
// two words cannot be combined in one row.
void TestRecords::searches_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("ids");
    // The ids are strings because gridColumn() is compared as a list of strings. An empty list
    // means that the search must find nothing.
    const auto ids = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *id : list)
            out << QString::fromLatin1(id);
        return out;
    };
    QTest::newRow("no field") << ""
                              << ""
                              << "btNoZDSel"
                              << "" << ids({"1", "2", "3", "4"});
    // Without the option the order is by ascending id, as the row above expects.
    QTest::newRow("no field, newest first") << ""
                                            << ""
                                            << "btNoZDSel"
                                            << "desc" << ids({"4", "3", "2", "1"});
    QTest::newRow("open") << ""
                          << ""
                          << "btNoZDSel"
                          << "open" << ids({"1", "4"});
    QTest::newRow("returned") << ""
                              << ""
                              << "btNoZDSel"
                              << "returned" << ids({"2", "3"});
    // The blank in front and the line break behind must be dropped before the comparison, or R1
    // would not be found.
    QTest::newRow("reader quick-search value") << "txtRSCJl"
                                               << " R1\n"
                                               << ""
                                               << "" << ids({"1", "4"});
    // The blank stands for a run of characters, including none: loans 1 and 4 have nothing between
    // the two characters, loan 2 has one more.
    QTest::newRow("name contains, blanks as wildcards") << "txtRNameJl"
                                                        << "王 伟"
                                                        << ""
                                                        << "" << ids({"1", "2", "4"});
    // Loan 2, found by the wildcard row above, must drop out here.
    QTest::newRow("name exact") << "txtRNameJl"
                                << "王伟"
                                << ""
                                << "exact" << ids({"1", "4"});
    // The box stays empty because the text goes to the department combo box and the button starts
    // the search.
    QTest::newRow("department") << ""
                                << "人事处"
                                << "btRDepartJl"
                                << "" << ids({"2"});
    QTest::newRow("item quick-search value") << "txtISCJl"
                                             << "A-000000001"
                                             << ""
                                             << "" << ids({"1", "3"});
    // addLoans() passes no separate identifier, so this row relies on the quick-search value of
    // loan 4 also being found through the identifier box.
    QTest::newRow("identifier") << "txtIBiaoshiJl"
                                << "NODB-0000001"
                                << ""
                                << "" << ids({"4"});
    // Matches the stored summary across its own blank and the character after it, so the typed
    // blank is not compared literally.
    QTest::newRow("summary contains") << "txtIZhaiyaoJl"
                                      << "外借 书"
                                      << ""
                                      << "" << ids({"4"});
    // The percent sign must be matched as itself. Passed on as a wildcard it would list all four
    // loans.
    QTest::newRow("summary, wildcard typed") << "txtIZhaiyaoJl"
                                             << "%"
                                             << ""
                                             << "" << ids({});
    // Both bounds are excluded; a time typed without leading zeros counts as the same time.
    QTest::newRow("window") << ""
                            << ""
                            << "btNoZDSel"
                            << "window:2024-05-01 08:00:00|2024-05-03 10:00:00" << ids({"2"});
    // The start equals the time of loan 1 and leaves it out. The end is one second after loan 3,
    // which therefore comes in, while loan 4 is a day later. Compared as plain text, "2024-5-1"
    // would sort after "2024-05-03" and give another result.
    QTest::newRow("window, no leading zeros") << ""
                                              << ""
                                              << "btNoZDSel"
                                              << "window:2024-5-1 8:00:00|2024-5-3 10:0:1" << ids({"2", "3"});
    // The name alone would find 1, 2 and 4; the end of the window removes loan 4. Both conditions
    // have to hold together.
    QTest::newRow("window and name") << "txtRNameJl"
                                     << "王"
                                     << ""
                                     << "window:2024-05-01 00:00:00|2024-05-02 23:00:00" << ids({"1", "2"});
}

void TestRecords::searches()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, options);
    QFETCH(QStringList, ids);
    // Stored before the tab is opened, so that the department row finds its entry in the combo
    // box.
    addLoans();
    QVERIFY(m_desk->open(app::TabRecords));
    if (options == QStringLiteral("desc"))
        child<QRadioButton>(w(), "rbJiangxuJl")->setChecked(true);
    if (options == QStringLiteral("open"))
        child<QRadioButton>(w(), "rbWeihuanJilu")->setChecked(true);
    if (options == QStringLiteral("returned"))
        child<QRadioButton>(w(), "rbYihuanJilu")->setChecked(true);
    if (options == QStringLiteral("exact"))
        child<QRadioButton>(w(), "rbRNjingqueJl")->setChecked(true);
    if (options.startsWith(QStringLiteral("window:"))) {
        // The prefix "window:" is seven characters long, so mid(7) leaves "start|end", and the
        // split gives the start at 0 and the end at 1.
        const QStringList bounds = options.mid(7).split(QLatin1Char('|'));
        // The bounds count only while this box is unchecked. The other rows leave it checked and
        // search with both bounds empty.
        child<QCheckBox>(w(), "cbNolimitRiqiJl")->setChecked(false);
        m_desk->box("txtJhStartValue")->setText(bounds.at(0));
        m_desk->box("txtJhEndValue")->setText(bounds.at(1));
    }
    // Must come before the click, since the department search takes its value from the combo box.
    if (button == QStringLiteral("btRDepartJl"))
        child<QComboBox>(w(), "cbRDepartJl")->setCurrentText(text);
    // The temporary byte array lives until the end of the full statement, so the pointer stays
    // valid for the whole call.
    if (box.isEmpty())
        click(button.toUtf8().constData());
    else
        m_desk->enter(box.toUtf8().constData(), text);
    // A refused search would open a dialog. Checking this first separates a refusal from a search
    // that ran and found the wrong rows.
    QVERIFY(m_desk->dialogs->shown.isEmpty());
    QCOMPARE(gridColumn(grid(), QStringLiteral("id")), ids);
    QCOMPARE(count(), QString::number(ids.size()));
    // An empty result has its own wording instead of a count of 0.
    QCOMPARE(prompt(),
             ids.isEmpty() ? QStringLiteral("没查到记录。") : QStringLiteral("查到%1条记录。").arg(ids.size()));
    if (!ids.isEmpty())
        QCOMPARE(grid().model()->columnCount(), 13);
}

void TestRecords::refusals()
{
    // No loans at all: the department list is empty.
    QVERIFY(m_desk->open(app::TabRecords));
    // Focus may arrive only after events have been processed, so this polls instead of checking
    // once.
    QTRY_VERIFY(m_desk->box("txtRSCJl")->hasFocus());
    QCOMPARE(child<QComboBox>(w(), "cbRDepartJl")->count(), 0);
    // Pairs each search button with the message it must show while its box is empty.
    const QList<QPair<const char *, QString>> empty = {
        {"btRSCJl", QStringLiteral("读者速查字段 不能为空。")},
        {"btRNameJl", QStringLiteral("[姓名]不能为空。")},
        {"btRDepartJl", QStringLiteral("[部门]不能为空。")},
        {"btISCJl", QStringLiteral("[项目速查字段]不能为空。")},
        {"btIBiaoshiJl", QStringLiteral("[项目标识]不能为空。")},
        {"btIZhaiyaoJl", QStringLiteral("[项目摘要]不能为空。")},
    };
    // The messages differ from button to button, so a dialog left over from the previous round
    // cannot pass for the expected one.
    for (const auto &[button, message] : empty) {
        click(button);
        QCOMPARE(m_desk->dialogs->last().title, QStringLiteral("错误"));
        QCOMPARE(m_desk->dialogs->last().text, message);
    }
    // With the time window on, an empty or malformed bound refuses every search.
    child<QCheckBox>(w(), "cbNolimitRiqiJl")->setChecked(false);
    m_desk->box("txtJhStartValue")->setText(QStringLiteral("2024-05-01 00:00:00"));
    // Four bad ends: empty, a day that February does not have, a date without a time, and a valid
    // time followed by more text. The whole text must be a valid time, not just its beginning.
    for (const QString &end : {QString(), QStringLiteral("2024-02-30 00:00:00"), QStringLiteral("2024-05-01"),
                               QStringLiteral("2024-05-01 00:00:00' or '1'='1")}) {
        m_desk->box("txtJhEndValue")->setText(end);
        click("btNoZDSel");
        QCOMPARE(m_desk->dialogs->last().text, QStringLiteral("起始日期或截止日期无效。"));
    }
    // With a valid end the same click runs the search. Finding nothing is reported in the prompt
    // and the count.
    m_desk->box("txtJhEndValue")->setText(QStringLiteral("2024-05-02 00:00:00"));
    click("btNoZDSel");
    QCOMPARE(prompt(), QStringLiteral("没查到记录。"));
    QCOMPARE(count(), QStringLiteral("0"));
}

void TestRecords::pickersAndClear()
{
    addLoans();
    QVERIFY(m_desk->open(app::TabRecords));
    // Four loans but three entries, because two of them share a department.
    QCOMPARE(child<QComboBox>(w(), "cbRDepartJl")->count(), 3);
    // This department was stored third, so the list does not follow the order of insertion.
    QCOMPARE(child<QComboBox>(w(), "cbRDepartJl")->itemText(0), QStringLiteral("财务处"));
    QCOMPARE(m_desk->box("txtJhStartValue")->text(), QString());
    // Setting the picker must fill the text box in the full form with leading zeros, so that 8:30
    // becomes 08:30:00.
    child<QDateTimeEdit>(w(), "datepickerJlStart")->setDateTime(QDateTime(QDate(2024, 5, 2), QTime(8, 30, 0)));
    QCOMPARE(m_desk->box("txtJhStartValue")->text(), QStringLiteral("2024-05-02 08:30:00"));
    child<QDateTimeEdit>(w(), "datepickerJlEnd")->setDateTime(QDateTime(QDate(2024, 5, 9), QTime(0, 0, 0)));
    QCOMPARE(m_desk->box("txtJhEndValue")->text(), QStringLiteral("2024-05-09 00:00:00"));
    child<QCheckBox>(w(), "cbNolimitRiqiJl")->setChecked(false);
    click("btNoZDSel");
    // Loan 2 was lent at 09:00 on 2 May, half an hour after the start, and stays in; loan 1, lent
    // a day earlier, drops out.
    QCOMPARE(gridColumn(grid(), QStringLiteral("id")), (QStringList{"2", "3", "4"}));
    click("btJlClearEnd");
    QCOMPARE(m_desk->box("txtJhEndValue")->text(), QString());

    // Fills the five boxes without entering them, so no search runs and the clearing below has
    // something to remove.
    for (const char *box : {"txtRSCJl", "txtRNameJl", "txtISCJl", "txtIBiaoshiJl", "txtIZhaiyaoJl"})
        m_desk->box(box)->setText(QStringLiteral("x"));
    click("btQuxiaoJilu");
    QCOMPARE(prompt(), QStringLiteral(" 清除查询结果"));
    QCOMPARE(count(), QStringLiteral("0"));
    // Clearing takes the model away altogether instead of leaving an empty table.
    QCOMPARE(grid().model(), nullptr);
    for (const char *box : {"txtRSCJl", "txtRNameJl", "txtISCJl", "txtIBiaoshiJl", "txtIZhaiyaoJl"})
        QCOMPARE(m_desk->box(box)->text(), QString());
}

void TestRecords::rankings()
{
    // B is lent first, A as often later; a null quick-search value counts as one value.
    const store::DBHelper &db = m_desk->db;
    // By item this gives B 3, A 3, the null value 2 and C 1; by reader it gives 3, 3, 2 and 1 over
    // the same nine loans. Both rankings contain a tie for first place.
    const QList<QPair<QVariant, QString>> loans = {
        {QStringLiteral("B"), QStringLiteral("王伟")}, {QStringLiteral("A"), QStringLiteral("李娜")},
        {QVariant(), QStringLiteral("李娜")},          {QStringLiteral("A"), QStringLiteral("王伟")},
        {QStringLiteral("C"), QStringLiteral("张三")}, {QStringLiteral("B"), QStringLiteral("李娜")},
        {QStringLiteral("A"), QStringLiteral("陈静")}, {QVariant(), QStringLiteral("王伟")},
        {QStringLiteral("B"), QStringLiteral("陈静")},
    };
    // The lending time is the same in every row, so it cannot decide a tie; only the order of
    // insertion tells B from A. State 0 shows that returned loans are counted too.
    for (const auto &[item, name] : loans)
        QCOMPARE(db.insert(QStringLiteral("insert into jieyue (项目速查字段, 姓名, 状态, 借出时间) values (?,?,'0',?)"),
                           {item, name, QStringLiteral("2024-05-01 08:00:00")}),
                 1);
    QVERIFY(m_desk->open(app::TabRecords));
    click("btReduJl");
    QCOMPARE(prompt(), QStringLiteral("查到4条。"));
    QCOMPARE(count(), QStringLiteral("4"));
    QCOMPARE(grid().model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("项目速查字段"));
    QCOMPARE(gridColumn(grid(), QStringLiteral("次序")), (QStringList{"1", "2", "3", "4"}));
    // The two loans with a null item value form one group, shown as an empty string in third
    // place.
    QCOMPARE(gridColumn(grid(), QStringLiteral("项目速查字段")), (QStringList{"B", "A", "", "C"}));
    QCOMPARE(gridColumn(grid(), QStringLiteral("数量")), (QStringList{"3", "3", "2", "1"}));

    child<QRadioButton>(w(), "rbReduFirstJl")->setChecked(true);
    // The limit cuts the list after ranking: of the two items with three loans both remain, in the
    // same order.
    child<QSpinBox>(w(), "spinBoxReduFirstJl")->setValue(2);
    click("btReduJl");
    QCOMPARE(gridColumn(grid(), QStringLiteral("项目速查字段")), (QStringList{"B", "A"}));
    QCOMPARE(prompt(), QStringLiteral("查到2条。"));
    // A limit above the number of groups simply gives the full list of four.
    child<QSpinBox>(w(), "spinBoxReduFirstJl")->setValue(999);
    click("btReduJl");
    QCOMPARE(count(), QStringLiteral("4"));

    // The reader ranking keeps its own "全部", whatever the item ranking is set to.
    click("btReduJl_2");
    QCOMPARE(grid().model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("借还数"));
    // The first two readers both have three loans, and the one lent to first leads.
    QCOMPARE(gridColumn(grid(), QStringLiteral("姓名")), (QStringList{"王伟", "李娜", "陈静", "张三"}));
    QCOMPARE(gridColumn(grid(), QStringLiteral("借还数")), (QStringList{"3", "3", "2", "1"}));
    child<QRadioButton>(w(), "rbReduFirstJl_2")->setChecked(true);
    child<QSpinBox>(w(), "spinBoxReduFirstJl_2")->setValue(1);
    click("btReduJl_2");
    QCOMPARE(gridColumn(grid(), QStringLiteral("姓名")), QStringList{"王伟"});
}

void TestRecords::exportWritesWhatTheGridShows()
{
    const store::DBHelper &db = m_desk->db;
    // Two loans of one item and one of another give a ranking of two lines, the first with a count
    // of 2.
    QVERIFY(testing::addLoan(db, QStringLiteral("9780000000001"), QStringLiteral("王伟"),
                             QStringLiteral("2024-05-01 08:00:00")));
    QVERIFY(testing::addLoan(db, QStringLiteral("9780000000001"), QStringLiteral("李娜"),
                             QStringLiteral("2024-05-02 08:00:00")));
    QVERIFY(
        testing::addLoan(db, QStringLiteral("12.5"), QStringLiteral("李娜"), QStringLiteral("2024-05-03 08:00:00")));
    QVERIFY(m_desk->open(app::TabRecords));
    QTemporaryDir out;
    auto &dialogs = *m_desk->dialogs;

    // No answer is queued, so the question counts as declined and the export stops there.
    click("btDaochuJl");
    QCOMPARE(dialogs.last().kind, QStringLiteral("question"));
    QCOMPARE(dialogs.last().title, QStringLiteral("确认输出"));
    QCOMPARE(prompt(), QStringLiteral("输出xlsx取消。"));
    // Once confirmed, the export finds no data. The check comes after the question, not before it.
    dialogs.answers.enqueue(true);
    click("btDaochuJl");
    QCOMPARE(dialogs.last().title, QStringLiteral("不能输出"));
    QCOMPARE(dialogs.last().text, QStringLiteral("没有数据，不能输出。"));

    click("btReduJl");
    const QString path = out.filePath(QStringLiteral("热度.xlsx"));
    // The click runs the whole export, so the answer to the question and the path for the save
    // dialog must both be queued beforehand.
    dialogs.answers.enqueue(true);
    dialogs.paths.enqueue(path);
    click("btDaochuJl");
    QCOMPARE(dialogs.saveDialogs.last().caption, QStringLiteral("借还记录查询结果保存为xlsx"));
    // The digits in the name are 2024-05-10 10:00:00 followed by six zeros, so this holds only
    // while the test window runs on that fixed time.
    QCOMPARE(dialogs.saveDialogs.last().proposed,
             QStringLiteral("C:/Users/Administrator/Desktop/借还记录查询结果20240510100000000000.xlsx"));
    QCOMPARE(dialogs.saveDialogs.last().filter, QStringLiteral("Excel文件(*.xlsx)"));
    QCOMPARE(dialogs.last().title, QStringLiteral("借还记录查询结果保存为xlsx"));
    QCOMPARE(dialogs.last().text, QStringLiteral("已保存为：") + path);
    QString error;
    const formats::Workbook book = formats::readFirstSheet(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One header row plus the two ranked items.
    QCOMPARE(book.rowCount, 3);
    QCOMPARE(book.cell(0, 0).text, QStringLiteral("次序"));
    QCOMPARE(book.cell(0, 2).text, QStringLiteral("数量"));
    // Ranks and counts are numbers; a 13-digit quick-search value stays text.
    QCOMPARE(book.cell(1, 0).type, formats::Cell::Number);
    QCOMPARE(book.cell(1, 0).number, 1.0);
    QCOMPARE(book.cell(1, 1).type, formats::Cell::Text);
    QCOMPARE(book.cell(1, 1).text, QStringLiteral("9780000000001"));
    QCOMPARE(book.cell(1, 2).number, 2.0);
    // In the same column a short numeric value becomes a number cell, so the type is chosen cell
    // by cell and not by column.
    QCOMPARE(book.cell(2, 1).type, formats::Cell::Number);
    QCOMPARE(book.cell(2, 1).number, 12.5);

    // A search exports every column; an existing file is replaced.
    click("btNoZDSel");
    // Uses the same path again. The ranking had three rows, so four rows and 13 columns prove that
    // the old content is gone.
    dialogs.answers.enqueue(true);
    dialogs.paths.enqueue(path);
    click("btDaochuJl");
    const formats::Workbook records = formats::readFirstSheet(path, &error);
    QCOMPARE(records.rowCount, 4);
    QCOMPARE(records.columnCount, 13);
    QCOMPARE(records.cell(0, 10).text, QStringLiteral("借出时间"));
    // Row 0 is the header, so row 3 is the third loan, and column 6 holds the reader name.
    QCOMPARE(records.cell(3, 6).text, QStringLiteral("李娜"));

    // A file that cannot be written says why.
    dialogs.answers.enqueue(true);
    // The folder does not exist in the new temporary directory, so the file cannot be created
    // there.
    dialogs.paths.enqueue(out.filePath(QStringLiteral("missing/folder/x.xlsx")));
    click("btDaochuJl");
    QCOMPARE(dialogs.last().title, QStringLiteral("错误"));
    QVERIFY(!dialogs.last().text.isEmpty());
    // Cancelling the save dialog stops silently.
    const qsizetype shown = dialogs.shown.size();
    // The question is confirmed but no path is queued, which the save dialog treats as cancelled.
    // The one new entry is the question itself; an error message would make it two.
    dialogs.answers.enqueue(true);
    click("btDaochuJl");
    QCOMPARE(dialogs.shown.size(), shown + 1);
}

void TestRecords::longStoredTextsKeepTheWidth()
{
    // 10,001 characters, used for name, reader quick-search value, summary and department alike,
    // so that each place showing one of them is put under strain.
    const QString huge = QStringLiteral("部") + QString(10000, QChar(0x95E8));
    QVERIFY(testing::addLoan(m_desk->db, QStringLiteral("A-000000001"), huge, QStringLiteral("2024-05-01 08:00:00"),
                             QStringLiteral("1"), huge, huge, huge));
    QVERIFY(m_desk->open(app::TabRecords));
    // Taken after opening and before the searches, to be compared once the long text has passed
    // through the grid and the boxes.
    const int width = m_desk->window->width();
    QCOMPARE(child<QComboBox>(w(), "cbRDepartJl")->itemText(0), huge);
    // The only department is already the current entry, so the click needs no selection first.
    click("btRDepartJl");
    QCOMPARE(count(), QStringLiteral("1"));
    click("btReduJl_2");
    QCOMPARE(gridColumn(grid(), QStringLiteral("姓名")), QStringList{huge});
    m_desk->enter("txtIZhaiyaoJl", huge);
    QCOMPARE(count(), QStringLiteral("1"));
    QCOMPARE(m_desk->window->width(), width);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it; without that the meta-object code would be missing at link time.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
