/*
 * Drives the lending desk through its widgets and compares what the screen shows, what was said or
 * played and which rows reached jieyue. Each test starts on a fresh DeskWindow from init(),
 * prepares rows or settings through m_db and then calls openDesk(). A loan takes two steps,
 * queryReader() and then queryItem(); a finished loan clears the reader, so the next one starts
 * with a reader again, while a refused item leaves the reader in place. The clock stands at
 * 2024-05-10 10:00:00 until a test moves it.
 */
#include "DeskWindow.h"
#include "FullDisk.h"
#include "HeldLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "Controls.h"

using testing::child;

using testing::clickCell;

namespace {

// Twelve characters each, so these codes pass the desk's nine-character minimum.
// firstRowOrChosenRow() builds the same three values from a pattern.
const QString kCode1 = QStringLiteral("978000000001");
const QString kCode2 = QStringLiteral("978000000002");
const QString kCode3 = QStringLiteral("978000000003");

} // namespace

// Qt Test runs the private slots in the order of declaration, with init() and cleanup() around
// each test and around each row of a data-driven one. A slot ending in _data only supplies the
// rows for the slot of the same name.
class TestLendingDesk : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void studentUpToTheLimitThenRefused();
    void overdueRule_data();
    void overdueRule();
    void readersWithOneNameShareTheirLoans();
    void readerByNameAndFromTheList();
    void firstRowOrChosenRow();
    void shortQueriesAndItemsNotInTheDatabase();
    void summaryLeavesNoTrailingSeparator();
    void storedCheckBoxes();
    void scannerInput_data();
    void scannerInput();
    void hostileTextsWriteNothing();
    void speechEngineFailure();
    void speechNeverHoldsUpTheDesk();
    void busyDatabase();
    void anotherDeskLentMeanwhile();
    void readerPicture();

private:
    // Owns the desk. The three pointers below are borrowed from it and are meant for use between
    // init() and cleanup() only.
    std::unique_ptr<testing::DeskWindow> m_desk;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    testing::RecordingSpeech *m_speech = nullptr;
    testing::RecordingSound *m_sound = nullptr;
    store::DBHelper m_db;

    void openDesk() { QVERIFY(m_desk->open(app::TabLending)); }
    QWidget &w() { return m_desk->w(); }
    QLineEdit *box(const char *name) { return child<QLineEdit>(w(), name); }
    QString text(const char *name) { return box(name)->text(); }
    QString state() { return child<QLabel>(w(), "tbReaderKejie")->text(); }
    // Reads the full text, because the label on screen may show a shortened one when the prompt is
    // longer than the space it has.
    QString prompt() { return child<desktop::ElidedLabel>(w(), "lbJiechuTishi")->fullText(); }
    // Works like a scanner that ends its code with Return. setText() replaces the old content, so
    // a test need not clear the box between two scans.
    void enter(const char *name, const QString &value)
    {
        box(name)->setText(value);
        QTest::keyClick(box(name), Qt::Key_Return);
    }
    void queryReader(const QString &value) { enter("txtReaderCode", value); }
    void queryItem(const QString &value) { enter("txtSelItem", value); }
    void setLimits(int count, int days)
    {
        // The expected 1 is the number of rows changed, as the settings are one row of xinxi.
        QCOMPARE(m_db.update2(QStringLiteral("update xinxi set 限借次数 = ?, 限借天数 = ?"), {count, days}), 1);
    }
    // Before the first loan the log is empty. Splitting an empty text still gives one empty
    // string, so last() has an element to return and the result is an empty line.
    QString lastRecordLine()
    {
        const QStringList lines = child<QPlainTextEdit>(w(), "txtJiechuJilu")->toPlainText().split('\n');
        return lines.last();
    }
};

void TestLendingDesk::init()
{
    // The desk has to exist before the lines below: it makes the work folder that m_db belongs to
    // and the doubles whose pointers are copied. Its window is not open yet, so a test can still
    // change what the program reads at start-up.
    m_desk = std::make_unique<testing::DeskWindow>();
    QVERIFY(m_desk->ok);
    m_db = store::DBHelper(); // the work folder's database
    m_dialogs = m_desk->dialogs;
    m_speech = m_desk->speech;
    m_sound = m_desk->sound;
}

void TestLendingDesk::cleanup()
{
    // Must happen before the next init(). Assigning a new desk over a living one would build the
    // new desk first and then run the old destructor, which would uninstall the doubles and the
    // clock just put in place.
    m_desk.reset();
}

// Follows one student through the count limit. The borrowable number is the limit less the open
// loans: 2 - 0 = 2, then 2 - 1 = 1, then 2 - 2 = 0, at which point the reader is refused.
void TestLendingDesk::studentUpToTheLimitThenRefused()
{
    setLimits(2, 7);
    QVERIFY(testing::addReader(m_db, QStringLiteral("S001"), QStringLiteral("wangmin"), QStringLiteral("王敏"),
                               QStringLiteral("学生"), QStringLiteral("财务处")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    QVERIFY(
        testing::addItem(m_db, kCode2, QStringLiteral("BH-002"), QStringLiteral("工作总结"), QStringLiteral("副本")));
    // The third item exists so that the refusal at the end can only come from the reader, not from
    // a missing item.
    QVERIFY(testing::addItem(m_db, kCode3, QStringLiteral("BH-003"), QStringLiteral("年度报告")));
    openDesk();
    QTRY_VERIFY(box("txtReaderCode")->hasFocus());

    queryReader(QStringLiteral("S001"));
    QCOMPARE(state(), QStringLiteral("可借"));
    QCOMPARE(text("tbReaderName"), QStringLiteral("王敏"));
    QCOMPARE(text("tbUserSCZDval"), QStringLiteral("S001"));
    QCOMPARE(text("tbReaderXJShu"), QStringLiteral("2"));
    QCOMPARE(text("tbReaderWHShu"), QStringLiteral("0"));
    QCOMPARE(text("tbReaderKJShu"), QStringLiteral("2"));
    QCOMPARE(text("tbReaderTShu"), QStringLiteral("7"));
    // A successful lookup gives two signals, the spoken name and the sound for a borrowable
    // reader. They are recorded by separate doubles, so this does not check their order;
    // speechNeverHoldsUpTheDesk() does.
    QCOMPARE(m_speech->said, QStringList{QStringLiteral("王敏")});
    QCOMPARE(m_sound->played, QStringList{QStringLiteral("kejie.mp3")});
    QTRY_VERIFY(box("txtSelItem")->hasFocus());

    queryItem(kCode1);
    QCOMPARE(prompt(), QStringLiteral("项目首条已借出。"));
    const store::Rows loan = m_db.select(QStringLiteral("select * from jieyue"));
    // Size 2 means one loan, since the data starts at index 1.
    QCOMPARE(loan.size(), 2);
    // mid(1) skips the id. The summary holds only 编号 and 题名 because this item's 备注 is empty, and
    // the last two values, 归还管理员 and 归还时间, stay blank while the item is out.
    QCOMPARE(loan.at(1).mid(1), (QVariantList{QStringLiteral("BH-001"), kCode1, QStringLiteral("BH-001◇会议纪要"),
                                              QStringLiteral("S001"), QStringLiteral("wangmin"), QStringLiteral("王敏"),
                                              QStringLiteral("财务处"), QStringLiteral("1"), QStringLiteral("fuzhu"),
                                              QStringLiteral("2024-05-10 10:00:00"), QString(), QString()}));
    QCOMPARE(m_sound->played.last(), QStringLiteral("jiechu.mp3"));
    QCOMPARE(lastRecordLine(), QStringLiteral("借出记录：[2024-05-10 10:00:00]978000000001,BH-001◇会议纪要,王敏"));
    // The desk is ready for the next reader; the grid shows the new loan row.
    QCOMPARE(state(), QStringLiteral("查询读者"));
    QCOMPARE(text("tbReaderName"), QString());
    QTRY_VERIFY(box("txtReaderCode")->hasFocus());
    auto *items = child<QTableView>(w(), "dataGridSelItem_2");
    QCOMPARE(items->model()->rowCount(), 1);
    QCOMPARE(items->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    // Column 2 is 项目速查字段, after id and 项目标识.
    QCOMPARE(items->model()->index(0, 2).data().toString(), kCode1);

    queryReader(QStringLiteral("S001"));
    QCOMPARE(state(), QStringLiteral("可借"));
    QCOMPARE(text("tbReaderWHShu"), QStringLiteral("1"));
    QCOMPARE(text("tbReaderKJShu"), QStringLiteral("1"));
    queryItem(kCode2);
    // This item has a remark, so its summary has three parts where the first one had two.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目摘要")).last(), QStringLiteral("BH-002◇工作总结◇副本"));

    queryReader(QStringLiteral("S001"));
    QCOMPARE(state(), QStringLiteral("限借2次"));
    QCOMPARE(text("tbReaderKJShu"), QStringLiteral("0"));
    QCOMPARE(m_sound->played.last(), QStringLiteral("bunengjie.mp3"));
    QTRY_VERIFY(box("txtReaderCode")->hasFocus());
    // Uses the button instead of Return, so that both ways into the item query are covered. The
    // refused reader does not count as a chosen one, and the list of loans below stays at two.
    box("txtSelItem")->setText(kCode3);
    child<QPushButton>(w(), "btSelItem")->click();
    QCOMPARE(prompt(), QStringLiteral("请先查询可借读者。"));
    QCOMPARE(m_speech->said.last(), QStringLiteral("请先查询可借读者。"));
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), (QStringList{kCode1, kCode2}));

    // Sounds switched off stay silent; the voice is a check box of its own.
    child<QCheckBox>(w(), "cbSounJCState")->setChecked(false);
    child<QCheckBox>(w(), "cbSoundR")->setChecked(false);
    // The counts are taken just before the lookup, so earlier prompts do not matter. The same
    // refused reader played bunengjie.mp3 above; with the boxes off, neither count may grow.
    const qsizetype played = m_sound->played.size();
    const qsizetype said = m_speech->said.size();
    queryReader(QStringLiteral("S001"));
    QCOMPARE(m_sound->played.size(), played);
    QCOMPARE(m_speech->said.size(), said);
}

// expected is the state on 2024-05-10 with the day limit set as given, and nextDay the state one
// day later, when the cut-off has moved to 2024-05-04. The first row shows that whole dates count:
// exactly seven days before 10:00 is 2024-05-03 10:00, yet a loan from midnight of that date is
// still in time.
void TestLendingDesk::overdueRule_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("lentAt");
    QTest::addColumn<bool>("dayLimitForOthers");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("nextDay");
    // Loan period 7 days, today 2024-05-10: the cut-off is 2024-05-03.
    // The day after, looking up a student has ticked the day limit again.
    QTest::newRow("student, lent on the cut-off date") << "学生"
                                                       << "2024-05-03 00:00:00" << true << "可借"
                                                       << "超期未还";
    // One second before the cut-off date begins, and already overdue. Together with the row above
    // it fixes the boundary from both sides.
    QTest::newRow("student, a day earlier") << "学生"
                                            << "2024-05-02 23:59:59" << true << "超期未还"
                                            << "超期未还";
    QTest::newRow("staff, overdue, day limit ticked") << "职工"
                                                      << "2024-05-02 09:00:00" << true << "超期未还"
                                                      << "超期未还";
    // The same loan as in the row above, so the check box alone makes the difference. It is
    // overdue again the next day because the student lookup in between has ticked the box.
    QTest::newRow("staff, overdue, day limit unticked") << "职工"
                                                        << "2024-05-02 09:00:00" << false << "可借"
                                                        << "超期未还";
    // Lent on 2024-05-09, which lies after both cut-offs, 2024-05-03 and 2024-05-04.
    QTest::newRow("staff, not overdue") << "职工"
                                        << "2024-05-09 09:00:00" << true << "可借"
                                        << "可借";
}

// Looks up one reader with one loan, today and a day later. For staff, a student is looked up in
// between, which changes the day-limit box that the second lookup then uses.
void TestLendingDesk::overdueRule()
{
    QFETCH(QString, category);
    QFETCH(QString, lentAt);
    QFETCH(bool, dayLimitForOthers);
    QFETCH(QString, expected);
    QFETCH(QString, nextDay);
    setLimits(2, 7);
    QVERIFY(testing::addReader(m_db, QStringLiteral("R001"), QStringLiteral("chen"), QStringLiteral("陈静"), category));
    // Has no loans and serves only to be looked up as a student.
    QVERIFY(testing::addReader(m_db, QStringLiteral("S009"), QStringLiteral("stu"), QStringLiteral("杨洋"),
                               QStringLiteral("学生")));
    // No reader code is given, so the desk can find this loan only through the reader's name.
    QVERIFY(testing::addLoan(m_db, kCode1, QStringLiteral("陈静"), lentAt));
    openDesk();
    auto *dayLimit = child<QCheckBox>(w(), "cbXTianshu");
    dayLimit->setChecked(dayLimitForOthers);
    queryReader(QStringLiteral("R001"));
    QCOMPARE(state(), expected);
    QCOMPARE(text("tbReaderWHShu"), QStringLiteral("1"));
    if (category == QStringLiteral("学生")) {
        QVERIFY(dayLimit->isChecked());
    } else {
        // The count limit of 2 does not apply to staff, so both fields show 不限 instead of a
        // number.
        QCOMPARE(text("tbReaderXJShu"), QStringLiteral("不限"));
        QCOMPARE(text("tbReaderKJShu"), QStringLiteral("不限"));
        // Looking up a student ticks the day limit again.
        queryReader(QStringLiteral("S009"));
        QVERIFY(dayLimit->isChecked());
    }
    // The clock source reads now from the desk at each call, so the program's date moves on
    // without reopening the window.
    m_desk->now = m_desk->now.addDays(1);
    queryReader(QStringLiteral("R001"));
    QCOMPARE(state(), nextDay);
}

// Loans are counted by the reader's name, not by code or user name. With a limit of 1, the loan of
// lina1 leaves 1 - 1 = 0 for the other reader called 李娜.
void TestLendingDesk::readersWithOneNameShareTheirLoans()
{
    setLimits(1, 30);
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("lina1"), QStringLiteral("李娜"),
                               QStringLiteral("学生")));
    QVERIFY(testing::addReader(m_db, QStringLiteral("R2"), QStringLiteral("lina2"), QStringLiteral("李娜"),
                               QStringLiteral("学生"), QStringLiteral("人事处")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    queryReader(QStringLiteral("R1"));
    queryItem(kCode1);
    // The row itself still records which of the two readers took the item.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("用户名")), QStringList{QStringLiteral("lina1")});
    queryReader(QStringLiteral("R2"));
    QCOMPARE(text("tbReaderDepart"), QStringLiteral("人事处"));
    QCOMPARE(text("tbReaderWHShu"), QStringLiteral("1"));
    QCOMPARE(state(), QStringLiteral("限借1次"));
}

// Two readers fit the pattern 张…伟, one lacks the 张 and one fits but is invalid. That covers a list
// to choose from, a single match and a row that must stay hidden.
void TestLendingDesk::readerByNameAndFromTheList()
{
    const qint64 first = testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("张小伟"));
    const qint64 second =
        testing::addReader(m_db, QStringLiteral("R2"), QStringLiteral("u2"), QStringLiteral("张大伟"));
    QVERIFY(first && second);
    QVERIFY(testing::addReader(m_db, QStringLiteral("R3"), QStringLiteral("u3"), QStringLiteral("李伟")));
    QVERIFY(testing::addReader(m_db, QStringLiteral("R4"), QStringLiteral("u4"), QStringLiteral("张伟"),
                               QStringLiteral("职工"), QStringLiteral("办公室"), QStringLiteral("0")));
    openDesk();
    // The position is near the left edge because the default, the centre of the widget, can lie
    // beyond the button's mark and text, where a click does nothing.
    QTest::mouseClick(child<QRadioButton>(w(), "rbAnUserName"), Qt::LeftButton, {}, QPoint(8, 8));
    QTRY_VERIFY(box("txtReaderCode")->hasFocus());

    // Blanks stand for any run of characters; the invalid 张伟 is never offered.
    queryReader(QStringLiteral(" 张  伟 "));
    QCOMPARE(state(), QStringLiteral("请选择读者"));
    auto *readers = child<QTableView>(w(), "dataGridReader");
    QCOMPARE(readers->model()->rowCount(), 2);
    QCOMPARE(readers->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("选择"));
    // Rows count from 0, so this is the second match, the reader whose id is in second.
    clickCell(*readers, 1);
    QCOMPARE(state(), QStringLiteral("可借"));
    QCOMPARE(text("tbReaderId"), QString::number(second));
    QCOMPARE(text("tbReaderName"), QStringLiteral("张大伟"));
    QCOMPARE(readers->model()->rowCount(), 2);

    queryReader(QStringLiteral("李伟"));
    QCOMPARE(state(), QStringLiteral("可借"));
    // A single match is chosen at once, so there is no list to show and the table loses its model.
    QCOMPARE(readers->model(), nullptr);

    // Blank input and input without a match have different messages. % and _ must be matched as
    // plain characters: as a wildcard, % would fit the three valid readers and bring up the list
    // instead of 无读者.
    const QList<QPair<QString, QString>> refused = {
        {QString(), QStringLiteral("姓名为空")},          {QStringLiteral("   "), QStringLiteral("姓名为空")},
        {QStringLiteral("王"), QStringLiteral("无读者")}, {QStringLiteral("%"), QStringLiteral("无读者")},
        {QStringLiteral("_"), QStringLiteral("无读者")},  {QStringLiteral("' or 1=1 --"), QStringLiteral("无读者")},
    };
    // Each refusal also plays the refusal sound and empties the box, leaving it free for the next
    // scan.
    for (const auto &[typed, expected] : refused) {
        queryReader(typed);
        QCOMPARE(state(), expected);
        QCOMPARE(m_sound->played.last(), QStringLiteral("bunengjie.mp3"));
        QCOMPARE(text("txtReaderCode"), QString());
    }
    // By the quick-search field the box must not be empty either.
    QTest::mouseClick(child<QRadioButton>(w(), "rbAnUserSCZD"), Qt::LeftButton, {}, QPoint(8, 8));
    // A space and a tab count as empty here too, with the message of the quick-search field
    // instead of the one for names.
    queryReader(QStringLiteral(" \t"));
    QCOMPARE(state(), QStringLiteral("字段为空"));
}

// Three valid items share a title. The test lends the first match at once, then switches that
// option off and lends a row chosen from the list.
void TestLendingDesk::firstRowOrChosenRow()
{
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("刘芳")));
    const QString title = QStringLiteral("人事任免通知文件汇编");
    QList<qint64> ids;
    for (int i = 1; i <= 3; ++i)
        ids << testing::addItem(m_db, QStringLiteral("97800000000%1").arg(i), QStringLiteral("BH-00%1").arg(i), title);
    // Has the same title but is invalid, so the search below must find three rows and not four.
    QVERIFY(testing::addItem(m_db, QStringLiteral("978000000009"), QStringLiteral("BH-009"), title, QString(),
                             QStringLiteral("0")));
    openDesk();
    QTest::mouseClick(child<QRadioButton>(w(), "rbAnItemQita"), Qt::LeftButton, {}, QPoint(8, 8));
    auto *field = child<QComboBox>(w(), "cmbSelItem");
    // The two entries are the fields that createLendingItems() marks as searchable, 条码 and 题名.
    QCOMPARE(field->count(), 2);
    field->setCurrentText(QStringLiteral("题名"));

    queryReader(QStringLiteral("R1"));
    queryItem(title);
    // BH-003 was added last, so the search puts the newest item first. The rows are therefore
    // BH-003, BH-002, BH-001.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目标识")), QStringList{QStringLiteral("BH-003")});

    auto *firstRow = child<QCheckBox>(w(), "cbShoutiaoJiechu");
    firstRow->setChecked(false);
    // Ticking or unticking writes the setting at once, without a save step.
    QCOMPARE(m_db.selecttop(QStringLiteral("select 首条借出 from xinxi")).toString(), QStringLiteral("0"));
    queryReader(QStringLiteral("R1"));
    queryItem(title);
    QCOMPARE(prompt(), QStringLiteral("[") + title + QStringLiteral("]有3条。"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemNum")->text(), QStringLiteral("3"));
    auto *items = child<QTableView>(w(), "dataGridSelItem_2");
    QCOMPARE(items->model()->rowCount(), 3);
    QCOMPARE(items->model()->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("借出"));
    // Still the one loan from before: with several matches and the option off, the query only
    // lists them.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("id")).size(), 1);
    // Index 1 is the second row, BH-002. The prompt counts rows from 1 and so says 2.
    clickCell(*items, 1);
    QCOMPARE(prompt(), QStringLiteral("第(2)条项目已借出。"));
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目标识")),
             (QStringList{QStringLiteral("BH-003"), QStringLiteral("BH-002")}));
    // The same item can be lent again while an earlier loan of it is open.
    queryReader(QStringLiteral("R1"));
    queryItem(title);
    clickCell(*items, 0);
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目标识")).last(), QStringLiteral("BH-003"));
}

// Goes through the refusals in the order the desk meets them: empty or short query, short code for
// an item that is not in the database, then empty summary. The reader is looked up once and must
// survive each refusal until the first loan succeeds.
void TestLendingDesk::shortQueriesAndItemsNotInTheDatabase()
{
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("黄磊")));
    openDesk();
    queryReader(QStringLiteral("R1"));
    // Eight characters, one below the minimum of nine.
    queryItem(QStringLiteral("ABCDEFGH"));
    QCOMPARE(prompt(), QStringLiteral("项目不能少于9个字符。"));
    QTRY_VERIFY(box("txtSelItem")->hasFocus());
    queryItem(QStringLiteral("  "));
    QCOMPARE(prompt(), QStringLiteral("项目不能为空。"));

    // Without the nine-character rule the short query runs; lent as an item not in the database
    // it still needs nine characters.
    child<QCheckBox>(w(), "cbItem9str")->setChecked(false);
    // The minimum is checked in two places. This switch lifts it for the query only; lending an
    // item that is not in the database applies it again.
    QCOMPARE(m_db.selecttop(QStringLiteral("select 九字符 from xinxi")).toString(), QStringLiteral("0"));
    queryItem(QStringLiteral("ABCDEFGH"));
    QCOMPARE(prompt(), QStringLiteral("非库项目速查字段不能少于9个字符。"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("非库项目按速查字段，且不能少于9个字符。"));
    QCOMPARE(text("txtSelItem"), QString());
    QCOMPARE(m_db.selecttop(QStringLiteral("select count(*) from jieyue")).toLongLong(), 0);

    box("txtNoDbJiechu")->setText(QStringLiteral("  "));
    // Fourteen characters pass the length check, so the blank summary is what stops this loan.
    queryItem(QStringLiteral("NODB-2024-0001"));
    QCOMPARE(prompt(), QStringLiteral("非库项目摘要不能为空。"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("非库项目摘要不能为空。"));
    QTRY_VERIFY(box("txtNoDbJiechu")->hasFocus());

    box("txtNoDbJiechu")->setText(QStringLiteral("外借样书"));
    queryItem(QStringLiteral("NODB-2024-0001"));
    QCOMPARE(prompt(), QStringLiteral("非库项目已借出。"));
    // 项目标识 gets the fixed text 非库项目, since there is no item row to take it from. The typed code
    // and the summary box fill the other two columns.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目标识")), QStringList{QStringLiteral("非库项目")});
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{QStringLiteral("NODB-2024-0001")});
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目摘要")), QStringList{QStringLiteral("外借样书")});

    // The button lends one as well, and only for a borrowable reader.
    box("txtSelItem")->setText(QStringLiteral("NODB-2024-0002"));
    // The loan just made has cleared the reader, so the button has none to lend to.
    child<QPushButton>(w(), "btNoDbJiechu")->click();
    QCOMPARE(prompt(), QStringLiteral("请先查询可借读者。"));
    queryReader(QStringLiteral("R1"));
    box("txtSelItem")->setText(QStringLiteral("NODB-2024-0002"));
    child<QPushButton>(w(), "btNoDbJiechu")->click();
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")).size(), 2);

    // With the option off a query that finds nothing lends nothing.
    child<QCheckBox>(w(), "cbNoDbJiechu")->setChecked(false);
    queryReader(QStringLiteral("R1"));
    queryItem(QStringLiteral("NODB-2024-0003"));
    QCOMPARE(prompt(), QStringLiteral("没查询到[NODB-2024-0003]"));
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")).size(), 2);
    // A search without a match leaves the reader borrowable, so the next item can be scanned
    // straight away.
    QCOMPARE(state(), QStringLiteral("可借"));
}

// A summary joins the ticked fields with ◇ and leaves out empty ones along with their separator.
// The first item has a null 备注 at the end, the second no 编号 at the start.
void TestLendingDesk::summaryLeavesNoTrailingSeparator()
{
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("赵婷")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要"), QVariant()));
    QVERIFY(testing::addItem(m_db, kCode2, QString(), QStringLiteral("工作总结"), QStringLiteral("副本")));
    openDesk();
    queryReader(QStringLiteral("R1"));
    queryItem(kCode1);
    queryReader(QStringLiteral("R1"));
    queryItem(kCode2);
    // Unticking a summary field leaves it out.
    auto *panel = child<QWidget>(w(), "PnlCBZhaiyao");
    const QList<QCheckBox *> fields = panel->findChildren<QCheckBox *>();
    QCOMPARE(fields.size(), 3);
    // Index 1 is 题名, as the fields stand in the order 编号, 题名, 备注. The second item has no 编号
    // either, so only 副本 remains in the third summary.
    fields.at(1)->setChecked(false);
    queryReader(QStringLiteral("R1"));
    queryItem(kCode2);
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目摘要")),
             (QStringList{QStringLiteral("BH-001◇会议纪要"), QStringLiteral("工作总结◇副本"), QStringLiteral("副本")}));
    // The main box has to untick the whole group, including the field that is off already.
    child<QCheckBox>(w(), "cbZhaiyao")->setChecked(false);
    for (QCheckBox *field : fields)
        QVERIFY(!field->isChecked());
}

// Each setting has its own meaning for a missing value, so NULL does not simply stand for off: 语音
// is on with NULL while 非库借出 is off. An empty 首条借出 counts as on, and only the stored '0' turns 九字符
// off.
void TestLendingDesk::storedCheckBoxes()
{
    QCOMPARE(m_db.update(QStringLiteral("update xinxi set 语音 = NULL, 非库借出 = NULL, 九字符 = '0', 首条借出 = ''")),
             1);
    openDesk();
    auto *voice = child<QCheckBox>(w(), "cbSoundR");
    auto *noDb = child<QCheckBox>(w(), "cbNoDbJiechu");
    auto *nine = child<QCheckBox>(w(), "cbItem9str");
    auto *first = child<QCheckBox>(w(), "cbShoutiaoJiechu");
    QVERIFY(voice->isChecked());
    QVERIFY(!noDb->isChecked());
    QVERIFY(!nine->isChecked());
    QVERIFY(first->isChecked());
    // The values loaded at start-up are not written back.
    const store::Rows stored = m_db.select(QStringLiteral("select 语音, 非库借出, 九字符, 首条借出 from xinxi"));
    // A QVariant without a value stands for NULL and QString() for an empty text, so the
    // comparison would notice one being turned into the other.
    QCOMPARE(stored.at(1), (QVariantList{QVariant(), QVariant(), QStringLiteral("0"), QString()}));
    // Each box is set to the opposite of its loaded state, so that each one really changes and
    // writes its value.
    voice->setChecked(false);
    noDb->setChecked(true);
    nine->setChecked(true);
    first->setChecked(false);
    QCOMPARE(m_db.select(QStringLiteral("select 语音, 非库借出, 九字符, 首条借出 from xinxi")).at(1),
             (QVariantList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")}));
    QVERIFY(m_dialogs->shown.isEmpty());
    // A write the disk refuses says why and keeps the stored value.
    {
        // The full disk lasts for this block only. Reading the setting back happens after it has
        // ended.
        testing::FullDisk full;
        nine->setChecked(false);
    }
    QCOMPARE(m_dialogs->last().text,
             QStringLiteral("设置未能保存。磁盘已满，无法写入数据库，没有做任何修改。请腾出磁盘空间后重试。"));
    QCOMPARE(m_db.selecttop(QStringLiteral("select 九字符 from xinxi")).toString(), QStringLiteral("1"));
}

// Three kinds of input that must come out as S001 and 978000000001, the plain codes stored in the
// database.
void TestLendingDesk::scannerInput_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("item");
    QTest::newRow("line feed and tab") << "S001\n"
                                       << "\t978000000001\r\n";
    QTest::newRow("ideographic spaces") << "\u3000S001"
                                        << "978000000001\u3000";
    // Full-width forms lie 0xFEE0 above their ASCII characters: 0xFF33 - 0xFEE0 = 0x53, the letter
    // S, and 0xFF19 - 0xFEE0 = 0x39, the digit 9.
    QTest::newRow("full-width forms") << "\uFF33\uFF10\uFF10\uFF11"
                                      << "\uFF19\uFF17\uFF18\uFF10\uFF10\uFF10\uFF10"
                                         "\uFF10\uFF10\uFF10\uFF10\uFF11";
}

// Checks the stored loan as well as the lookup, so the plain code has to be what is written, not
// just what is searched for.
void TestLendingDesk::scannerInput()
{
    QFETCH(QString, reader);
    QFETCH(QString, item);
    QVERIFY(testing::addReader(m_db, QStringLiteral("S001"), QStringLiteral("u1"), QStringLiteral("王伟")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    queryReader(reader);
    QCOMPARE(state(), QStringLiteral("可借"));
    queryItem(item);
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{kCode1});
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("用户速查字段")), QStringList{QStringLiteral("S001")});
}

// Types the same text as a reader and as an item. It may be searched for and shown in the prompt,
// but must not change a table.
void TestLendingDesk::hostileTextsWriteNothing()
{
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    // With this option on, a text without a match could be lent as an item that is not in the
    // database, and a row would be written.
    child<QCheckBox>(w(), "cbNoDbJiechu")->setChecked(false);
    const int width = m_desk->window->width();
    // Ten thousand digits test the layout: the prompt keeps the whole text, yet the window must
    // not grow to fit it.
    const QString huge(10000, QLatin1Char('9'));
    for (const QString &typed : {QStringLiteral("x' OR '1'='1'; DROP TABLE jieyue; --"), huge}) {
        queryReader(typed);
        QCOMPARE(state(), QStringLiteral("无读者"));
        // The lookup above found no reader, so a borrowable one is needed again before the item
        // query can run.
        queryReader(QStringLiteral("R1"));
        queryItem(typed);
        QCOMPARE(prompt(), QStringLiteral("没查询到[") + typed + QStringLiteral("]"));
        QCOMPARE(m_desk->window->width(), width);
    }
    // These counts also show that both tables still exist and that the one item is still there.
    QCOMPARE(m_db.selecttop(QStringLiteral("select count(*) from jieyue")).toLongLong(), 0);
    QCOMPARE(m_db.selecttop(QStringLiteral("select count(*) from item")).toLongLong(), 1);
}

// A failing engine must cost the desk its voice and nothing else. The double counts failures apart
// from said, so a failed start can be told from a prompt that was spoken.
void TestLendingDesk::speechEngineFailure()
{
    m_speech->fail = true;
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    QVERIFY(testing::addItem(m_db, kCode2, QStringLiteral("BH-002"), QStringLiteral("工作总结")));
    openDesk();
    queryReader(QStringLiteral("R1"));
    QCOMPARE(m_speech->failures, 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("初始化语音引擎失败: no engine"));
    // The desk goes on: the sound still plays and the item is lent.
    QCOMPARE(m_sound->played, QStringList{QStringLiteral("kejie.mp3")});
    queryItem(kCode1);
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{kCode1});

    // Reported once: voice stays off, with no message, until 语音 is ticked again.
    queryReader(QStringLiteral("R1"));
    QCOMPARE(state(), QStringLiteral("可借"));
    // The count has not moved, so the second lookup did not even try the engine.
    QCOMPARE(m_speech->failures, 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_sound->played.count(QStringLiteral("kejie.mp3")), 2);
    auto *voice = child<QCheckBox>(w(), "cbSoundR");
    // Ticking a box that is ticked already changes nothing, so it is cleared first. This makes
    // sure a change takes place.
    voice->setChecked(false);
    voice->setChecked(true);
    m_speech->fail = false;
    queryReader(QStringLiteral("R1"));
    // Holds one name only, although the reader was looked up three times: the first attempt failed
    // and the second was never passed to the engine.
    QCOMPARE(m_speech->said, QStringList{QStringLiteral("王伟")});
}

void TestLendingDesk::speechNeverHoldsUpTheDesk()
{
    // An engine that takes its time (no sound server): the desk answers the next scan at once.
    m_speech->hold = true;
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    queryReader(QStringLiteral("R1"));
    QCOMPARE(state(), QStringLiteral("可借"));
    QCOMPARE(m_speech->said, QStringList{QStringLiteral("王伟")});
    // The sound waits behind the name being spoken, the desk does not.
    QVERIFY(m_sound->played.isEmpty());
    QTRY_VERIFY(box("txtSelItem")->hasFocus());
    queryItem(kCode1);
    // The loan is written while the name is still being spoken, so lending does not wait for the
    // prompts.
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{kCode1});
    QVERIFY(m_dialogs->shown.isEmpty());
    // Ending the held prompt releases both waiting sounds. The doubles report back within the
    // call, so the result can be compared right away, in the order the events took place.
    m_speech->finishHeld();
    QCOMPARE(m_sound->played, (QStringList{QStringLiteral("kejie.mp3"), QStringLiteral("jiechu.mp3")}));
}

// Locks the database at two points, during the reader lookup and during the loan. Each lock lives
// in its own block and is gone before the results are read and the same action is tried again.
void TestLendingDesk::busyDatabase()
{
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    {
        // Another program holds the whole database: the reader cannot be looked up.
        testing::HeldLock lock;
        QVERIFY(lock.held());
        queryReader(QStringLiteral("R1"));
    }
    QCOMPARE(m_dialogs->last().text, store::busyMessage());
    // A failed lookup goes back to the starting state. It must not say 无读者, since the reader
    // exists.
    QCOMPARE(state(), QStringLiteral("查询读者"));
    queryReader(QStringLiteral("R1"));
    QCOMPARE(state(), QStringLiteral("可借"));
    {
        // Another program is writing: the item is found, the loan cannot be written.
        const testing::HeldLock writer(testing::HeldLock::Writers);
        // This kind of lock leaves reading possible, so the failure comes from the insert and not
        // from the search before it.
        QVERIFY(writer.held());
        queryItem(kCode1);
    }
    QCOMPARE(m_dialogs->last().text, QStringLiteral("借出失败。") + store::busyMessage());
    QCOMPARE(m_db.selecttop(QStringLiteral("select count(*) from jieyue")).toLongLong(), 0);
    // The screen stays as it was: the same reader, still borrowable, no record line.
    QCOMPARE(state(), QStringLiteral("可借"));
    QCOMPARE(text("tbReaderName"), QStringLiteral("王伟"));
    QVERIFY(lastRecordLine().isEmpty());
    // Works without a new reader lookup because the failed loan has kept the reader.
    queryItem(kCode1);
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{kCode1});
}

// The limit is checked again when the loan is made. The lookup saw 1 - 0 = 1 left, but the loan
// that arrives in between makes it 1 - 1 = 0.
void TestLendingDesk::anotherDeskLentMeanwhile()
{
    setLimits(1, 7);
    QVERIFY(testing::addReader(m_db, QStringLiteral("S1"), QStringLiteral("u1"), QStringLiteral("杨敏"),
                               QStringLiteral("学生")));
    QVERIFY(testing::addItem(m_db, kCode1, QStringLiteral("BH-001"), QStringLiteral("会议纪要")));
    openDesk();
    queryReader(QStringLiteral("S1"));
    QCOMPARE(state(), QStringLiteral("可借"));
    // Plays the part of the other desk by writing straight to the database. It counts for this
    // reader because the names match.
    QVERIFY(testing::addLoan(m_db, kCode2, QStringLiteral("杨敏"), QStringLiteral("2024-05-10 09:59:00")));
    queryItem(kCode1);
    QCOMPARE(state(), QStringLiteral("限借1次"));
    QCOMPARE(prompt(), QStringLiteral("限借1次，未借出。"));
    QCOMPARE(testing::loanColumn(m_db, QStringLiteral("项目速查字段")), QStringList{kCode2});
}

// The stored path is relative to static, may use a backslash and must not lead out of that folder.
void TestLendingDesk::readerPicture()
{
    QVERIFY(QDir().mkpath(QStringLiteral("static/userimgs")));
    QImage picture(200, 240, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(QStringLiteral("static/userimgs/r1.png")));
    // This file really exists where ../outside.png points from static, so an empty label means the
    // path was refused and not that the picture was missing.
    QVERIFY(picture.save(QStringLiteral("outside.png")));
    const QString staff = QStringLiteral("职工");
    const QString office = QStringLiteral("办公室");
    QVERIFY(testing::addReader(m_db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟"), staff, office,
                               QStringLiteral("1"), QStringLiteral("userimgs\\r1.png")));
    QVERIFY(testing::addReader(m_db, QStringLiteral("R2"), QStringLiteral("u2"), QStringLiteral("李伟"), staff, office,
                               QStringLiteral("1"), QStringLiteral("../outside.png")));
    openDesk();
    auto *label = child<QLabel>(w(), "lbSelReaderImg");
    queryReader(QStringLiteral("R1"));
    // The 200 x 240 picture is shown at half size, which keeps its proportions.
    QCOMPARE(label->pixmap().size(), QSize(100, 120));
    // R2 comes after R1 on purpose of the check below: the label must also have lost the picture
    // of the reader before.
    queryReader(QStringLiteral("R2"));
    QVERIFY(label->pixmap().isNull());
}

// Supplies main() with the application object that widgets need. The class is defined in this
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestLendingDesk)
#include "tst_lendingdesk.moc"
