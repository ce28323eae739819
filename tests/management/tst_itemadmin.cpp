/*
 * Drives the item administration page through its real widgets and checks dialogs, labels, grid
 * and database rows after a click. A test puts items in the database, opens the window, runs a
 * search that finds every item and then sets combos, picks a grid row or clicks a button; the
 * dialogs are scripted, so their answers are queued before the click that asks for them. Batch
 * buttons work on the search result, single-item buttons on the selected row, which is why the
 * search and the selection come before the clicks. The database, the current user and the
 * installed dialogs are shared by the test and the window, and are set up and taken down around a
 * test.
 */
#include "FullDisk.h"
#include "HeldLock.h"
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "Controls.h"

using testing::child;

namespace {

// Spelled out here rather than taken from the store, so a change to the wording the user sees
// makes the busy case fail. It is the tail of a longer message that first says no item was
// modified.
const QString kBusy = QStringLiteral("数据库正忙或无法读取，请稍后重试。");

// Reads the first value of a query as a number. A value that does not convert gives 0, so a check
// that expects 0 is weaker evidence than one that expects a positive count.
qint64 count(const QString &sql, const QVariantList &params = {})
{
    return store::DBHelper().selecttop2(sql, params).toLongLong();
}

// Reads one field of the item with this id. The name has to be quoted into the statement because a
// column name cannot be bound as a parameter, while the id is bound. NULL and an empty text both
// compare equal to QString(), so this cannot tell them apart.
QString column(const QString &name, int id)
{
    return store::DBHelper()
        .selecttop2(QStringLiteral("SELECT ") + store::quoteName(name) + QStringLiteral(" FROM item WHERE id = ?"),
                    {id})
        .toString();
}

} // namespace

// The slots up to the private section are run by QtTest, with init() before and cleanup() after a
// test, and once for a row of a _data() function. Nothing is carried from one test to the next, so
// they can be run alone or reordered.
class TestItemAdmin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void batchSecrecyChangesExactlyTheCountedRows();
    void batchValidityAndReviewTakeEmptyAndOtherValues_data();
    void batchValidityAndReviewTakeEmptyAndOtherValues();
    void batchRefusalsChangeNothing_data();
    void batchRefusalsChangeNothing();
    void missingRoleIsNamed();
    void oneItemChanges();
    void linkChecks();
    void deletionKeepsTheRowAndLogsIt();

private:
    // Declared before the window so that, even without cleanup(), the window would be destroyed
    // first and the directory last.
    std::unique_ptr<testing::TestWorkDir> m_dir;
    // Not deleted here: cleanup() just uninstalls it. Tests queue answers in it and read the last
    // dialog shown from it.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<app::MainWindow> m_window;

    // Opens the window as user guanli, a name the tests later look for in 审核人, deleted_by and the
    // event log. Pass false when the test has created its own item table or has added rows to the
    // demo items, since the default creates the demo items here.
    void openWindow(bool demoItems = true)
    {
        if (demoItems)
            QVERIFY(testing::createDemoItems(store::DBHelper()));
        m_window = std::make_unique<app::MainWindow>();
        m_window->setTerminator([] {});
        m_window->applyLevel(2);
        // Set on the shared current user, after the level is applied and before any click that
        // records who made a change. cleanup() clears it again.
        records::User::current().用户名 = QStringLiteral("guanli");
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QWidget &w() { return *m_window; }
    search::MyTableView &grid() { return *m_window->tableView(); }
    void click(const char *name) { QTest::mouseClick(child<QPushButton>(w(), name), Qt::LeftButton); }
    QString label(const char *name) { return child<QLabel>(w(), name)->text(); }
    // Every item, as " 开 始 检 索 " with "0不限" finds them.
    void searchAll()
    {
        child<QTabWidget>(w(), "tabs")->setCurrentIndex(app::TabSearch);
        child<QRadioButton>(w(), "rb0Biaoqian")->click();
        click("btStartSelItem");
        child<QTabWidget>(w(), "tabs")->setCurrentIndex(app::TabItemAdmin);
    }
    // Clicks the first cell of a zero-based grid row, which fills the item panel. With the demo
    // items in id order, row 1 is the item with id 2, that is A002.
    void select(int row) { testing::clickCell(grid(), row, 0); }
    // The ids in grid order, read from column 2 of the result. Without a result model the list is
    // empty, which a comparison with expected ids then reports as a difference instead of a crash.
    QStringList gridIds()
    {
        QStringList ids;
        const search::ResultModel *model = grid().resultModel();
        for (int r = 0; model && r < model->rowCount(); ++r)
            ids << model->text(r, 2);
        return ids;
    }
};

void TestItemAdmin::init()
{
    // Comes first because the files below are made with relative paths, and because a test must
    // start from its own empty surroundings.
    m_dir = std::make_unique<testing::TestWorkDir>();
    QVERIFY(m_dir->ok());
    m_dialogs = testing::ScriptedDialogs::install();
    testing::RecordingDesktop::install();
    QVERIFY(QDir().mkpath(QStringLiteral("static/docs")));
    // An empty file is enough, since the link test asks whether the target exists. It is the valid
    // target that linkChecks() relies on for A001, and it is closed when init() ends.
    QFile file(QStringLiteral("static/docs/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestItemAdmin::cleanup()
{
    // The window goes first, while the dialogs, the desktop, the user and the directory it may
    // still use are in place. The directory goes last, after everything that could hold a file in
    // it.
    m_window.reset();
    desktop::Dialogs::install(nullptr);
    desktop::Desktop::install(nullptr);
    records::User::current().clear();
    m_dir.reset();
}

void TestItemAdmin::batchSecrecyChangesExactlyTheCountedRows()
{
    openWindow();
    searchAll();
    // Two of the four demo items, ids 1 and 3, have no secrecy. This counter is the number the
    // batch must report and change.
    QCOMPARE(label("lbNumFm"), QStringLiteral("2"));
    QComboBox *from = child<QComboBox>(w(), "cmbMiji1");
    QCOMPARE(from->count(), 4);
    from->setCurrentText(QStringLiteral("非密(空)"));
    // The blanks around the value are deliberate: both the message and the stored value must hold
    // the trimmed 内部.
    child<QLineEdit>(w(), "txtcmbMiji2")->setText(QStringLiteral(" 内部 "));
    select(2); // the panel is filled; the renewed search empties it
    // Answers the confirmation question with yes. It must be queued before the click, because the
    // click returns after the whole batch has run.
    m_dialogs->answers.enqueue(true);
    click("btBatMIJI");

    const QString record = QStringLiteral("已将2条[非密(空)]设置密级为[内部]。");
    QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->last().title, QStringLiteral("批量设置"));
    QCOMPARE(m_dialogs->last().text, record);
    // A secrecy batch also stamps the reviewer and the review time. Counting the three conditions
    // together shows that the stamp is on the changed rows and on no other row with this secrecy.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM item WHERE 密级 = '内部' AND 审核人 = 'guanli' AND "
                                  "审核时间 IS NOT NULL")),
             2);
    QCOMPARE(column(QStringLiteral("密级"), 1), QStringLiteral("内部"));
    QCOMPARE(column(QStringLiteral("密级"), 3), QStringLiteral("内部"));
    // The event log holds the very sentence shown to the user, once for the batch and not once for
    // each changed row.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '批量设置密级' AND level = '1' "
                                  "AND description = '用户(guanli)' AND jsrecord = ?"),
                   {record}),
             1);
    // The search ran again: new counters, new secrecy values, an empty panel.
    QCOMPARE(label("lbNumFm"), QStringLiteral("0"));
    // Of the four items, 2 were secret before and 2 have become so, which gives 4 and leaves 0
    // non-secret.
    QCOMPARE(label("lbNumBm"), QStringLiteral("4"));
    QCOMPARE(from->itemText(1), QStringLiteral("内部"));
    QCOMPARE(label("lbSelItemId"), QString());
    QCOMPARE(gridIds(), (QStringList{"1", "2", "3", "4"}));
}

// The two rows differ in the button and in how a caption is stored: 有效 is written as 1, while a
// review result is written as its caption. Both start from three items that count as the old state
// although their stored values differ.
void TestItemAdmin::batchValidityAndReviewTakeEmptyAndOtherValues_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("fromCombo");
    QTest::addColumn<QString>("toCombo");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("event");
    // A003 "0", A004 NULL, A005 "".
    QTest::newRow("无效 to 有效") << "btBatYOUXIAO"
                                  << "cmbYouxiao1"
                                  << "cmbYouxiao2"
                                  << "无效"
                                  << "有效"
                                  << "有效"
                                  << "lbNumWuxiao"
                                  << "批量设置"
                                  << "已将3条[0]设置有效性为[1]。"
                                  << "批量有效";
    // A003 NULL, A004 "待审核", A005 "其它".
    QTest::newRow("待审核 to 已审核") << "btBatSHENHE"
                                      << "cmbShenhe1"
                                      << "cmbShenhe2"
                                      << "待审核"
                                      << "已审核"
                                      << "审核"
                                      << "lbNumSHDai"
                                      << "批量审核"
                                      << "已将3条[待审核]审核为[已审核]。"
                                      << "批量审核";
}

// Runs one batch in which missing, empty and unknown values must be treated like the plain old
// state. The counter of the panel, the number in the message and the rows in the table have to
// agree.
void TestItemAdmin::batchValidityAndReviewTakeEmptyAndOtherValues()
{
    QFETCH(QString, button);
    QFETCH(QString, fromCombo);
    QFETCH(QString, toCombo);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, field);
    QFETCH(QString, counter);
    QFETCH(QString, title);
    QFETCH(QString, record);
    QFETCH(QString, event);
    QVERIFY(testing::createDemoItems(store::DBHelper()));
    // Adds a fifth item with the odd values: an empty validity counts as 无效 and an unknown review
    // result counts as 待审核. Together with A003 and A004 that makes the three the counter shows.
    QVERIFY(testing::insertItem(store::DBHelper(), {"编号", "有效", "审核"}, {"A005", "", "其它"}));
    openWindow(false);
    searchAll();
    // The temporary byte array from toLatin1() lives until the end of the full expression, so the
    // pointer is valid during the call. It must not be stored in a variable of its own.
    QCOMPARE(label(counter.toLatin1().constData()), QStringLiteral("3"));
    child<QComboBox>(w(), fromCombo)->setCurrentText(from);
    child<QComboBox>(w(), toCombo)->setCurrentText(to);
    m_dialogs->answers.enqueue(true);
    click(button.toLatin1().constData());
    QCOMPARE(m_dialogs->last().title, title);
    QCOMPARE(m_dialogs->last().text, record);
    // The validity combo shows a caption, but the column holds 1 for it, so the table is searched
    // for 1. A review result is stored as shown.
    const QString target = field == QStringLiteral("有效") ? QStringLiteral("1") : to;
    // Validity: the 3 changed items join the 2 that were valid, which makes 5 of 5. Review: the 3
    // changed items join the one already 已审核, which makes 4, so the fifth keeps a different result
    // and was not swept along.
    QCOMPARE(
        count(QStringLiteral("SELECT count(*) FROM item WHERE ") + store::quoteName(field) + QStringLiteral(" = ?"),
              {target}),
        field == QStringLiteral("有效") ? 5 : 4);
    QCOMPARE(
        count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = ? AND jsrecord = ?"), {event, record}),
        1);
    QCOMPARE(label(counter.toLatin1().constData()), QStringLiteral("0"));
}

// One row for each way a batch can end without a change: the user says no, the search or the
// choices are missing or equal, or the write fails. Where a check refuses the input, the message
// is that refusal; where the user says no, the last dialog is the question itself.
void TestItemAdmin::batchRefusalsChangeNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QStringList>("settings"); // control, value, control, value …
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("failure"); // "", "busy" or "full"
    QTest::addColumn<QString>("message");
    QTest::newRow("No to the question") << "btBatMIJI" << true << QStringList{"cmbMiji1", "秘密", "txtcmbMiji2", "x"}
                                        << false << ""
                                        << "确定开始批量设置密级状态吗?";
    QTest::newRow("no search") << "btBatYOUXIAO" << false << QStringList{} << true << ""
                               << "没有检索项目！";
    QTest::newRow("secrecy not chosen") << "btBatMIJI" << true << QStringList{"txtcmbMiji2", "x"} << true << ""
                                        << "请选择要设置的密级状态！";
    // The new value has blanks around it, so the comparison with the old one must be made after
    // trimming.
    QTest::newRow("same secrecy") << "btBatMIJI" << true << QStringList{"cmbMiji1", "秘密", "txtcmbMiji2", " 秘密 "}
                                  << true << ""
                                  << "不能填写相同的(设置前后)密级状态！";
    // The new secrecy is left blank. An empty secrecy is how a non-secret item is stored, so this
    // asks for the state the items already have.
    QTest::newRow("non-secret to empty") << "btBatMIJI" << true << QStringList{"cmbMiji1", "非密(空)"} << true << ""
                                         << "与原密级状态相同，不需设置。";
    QTest::newRow("validity half chosen") << "btBatYOUXIAO" << true << QStringList{"cmbYouxiao1", "无效"} << true << ""
                                          << "请选择设置前后的有效状态！";
    QTest::newRow("same validity") << "btBatYOUXIAO" << true
                                   << QStringList{"cmbYouxiao1", "有效", "cmbYouxiao2", "有效"} << true << ""
                                   << "不能选择相同的(设置前后)有效状态！";
    QTest::newRow("same review") << "btBatSHENHE" << true << QStringList{"cmbShenhe1", "未通过", "cmbShenhe2", "未通过"}
                                 << true << ""
                                 << "不能选择相同的(审核前后)状态！";
    // The question is answered with yes here and in the next row, so the batch reaches the
    // database and fails there. The message must say that nothing was modified and then give the
    // cause.
    QTest::newRow("database busy") << "btBatMIJI" << true << QStringList{"cmbMiji1", "机密", "txtcmbMiji2", "秘密"}
                                   << true << "busy"
                                   << "批量设置密级状态失败，没有项目被修改。" + kBusy;
    QTest::newRow("disk full") << "btBatMIJI" << true << QStringList{"cmbMiji1", "机密", "txtcmbMiji2", "秘密"} << true
                               << "full"
                               << "批量设置密级状态失败，没有项目被修改。" + store::failureMessage(store::Status::Full);
}

// Compares the whole item table before and after the click, so a change to any column is noticed,
// not just to the one the batch aims at. An empty event log shows that a batch that did not happen
// is not recorded either.
void TestItemAdmin::batchRefusalsChangeNothing()
{
    QFETCH(QString, button);
    QFETCH(bool, search);
    QFETCH(QStringList, settings);
    QFETCH(bool, answer);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    openWindow();
    if (search)
        searchAll();
    // Takes the settings in pairs. A name that belongs to a combo box gets its value chosen, any
    // other name must be a line edit; the condition on i + 1 keeps a name without a value from
    // being read past the end.
    for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
        if (auto *combo = w().findChild<QComboBox *>(settings.at(i)))
            combo->setCurrentText(settings.at(i + 1));
        else
            child<QLineEdit>(w(), settings.at(i))->setText(settings.at(i + 1));
    }
    const store::Rows before = store::DBHelper().select(QStringLiteral("SELECT * FROM item"));
    m_dialogs->answers.enqueue(answer);
    {
        // Both obstacles are created right before the click and removed at the end of this block.
        // The search has to run before them, and the comparison below has to read the database
        // after them.
        std::unique_ptr<testing::HeldLock> lock(failure == QLatin1String("busy") ? new testing::HeldLock : nullptr);
        std::unique_ptr<testing::FullDisk> full(failure == QLatin1String("full") ? new testing::FullDisk : nullptr);
        click(button.toLatin1().constData());
    }
    QCOMPARE(m_dialogs->last().text, message);
    QCOMPARE(store::DBHelper().select(QStringLiteral("SELECT * FROM item")), before);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo")), 0);
}

// The item table has just an identifier and a secrecy field, so the review and validity actions
// have no column to write. They must name the missing field and leave the log empty.
void TestItemAdmin::missingRoleIsNamed()
{
    QList<testing::FieldDef> fields(2);
    fields[0].name = QStringLiteral("编号");
    fields[0].role = QStringLiteral("标识");
    fields[1].name = QStringLiteral("密级");
    fields[1].role = QStringLiteral("密级");
    QVERIFY(testing::createItemTable(store::DBHelper(), fields));
    QVERIFY(testing::insertItem(store::DBHelper(), {"编号"}, {"A001"}));
    openWindow(false);
    searchAll();
    child<QComboBox>(w(), "cmbShenhe1")->setCurrentText(QStringLiteral("待审核"));
    child<QComboBox>(w(), "cmbShenhe2")->setCurrentText(QStringLiteral("已审核"));
    m_dialogs->answers.enqueue(true);
    click("btBatSHENHE");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("项目表没有[审核]字段，不能设置审核状态。"));
    // A row must be selected first, or the click would be answered with the request to choose an
    // item instead of the missing field.
    select(0);
    click("btSelItemYouxiao");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("项目表没有[有效]字段，不能设置有效状态。"));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo")), 0);
}

// Changes one selected item at a time. A successful change runs the search again and empties the
// panel, so the next step must select its row anew.
void TestItemAdmin::oneItemChanges()
{
    openWindow();
    searchAll();
    click("btSelItemMiji");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要设置密级状态的项目。"));

    // An empty secrecy makes the item non-secret.
    select(1);
    QCOMPARE(label("lbSelItemMiji"), QStringLiteral("秘密"));
    // The new secrecy in the panel is left untouched and therefore empty, which is why the message
    // ends right after the colon.
    click("btSelItemMiji");
    QCOMPARE(m_dialogs->last().title, QStringLiteral("设置项目密级状态"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("设置[A002][秘密]密级为："));
    QCOMPARE(column(QStringLiteral("密级"), 2), QString());
    QCOMPARE(column(QStringLiteral("审核人"), 2), QStringLiteral("guanli"));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '设置项目密级状态' AND "
                                  "jsrecord = '设置项目[A002][秘密]密级为：' AND level = '1'")),
             1);
    QCOMPARE(label("lbSelItemId"), QString());
    // The two non-secret demo items are joined by A002, which gives 3.
    QCOMPARE(label("lbNumFm"), QStringLiteral("3"));

    // Validity: "有效" writes "1".
    select(2);
    child<QRadioButton>(w(), "rbItemYouxiao")->setChecked(true);
    click("btSelItemYouxiao");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("设置[A003][0]有效状态为：1"));
    QCOMPARE(column(QStringLiteral("有效"), 3), QStringLiteral("1"));

    // Review: the same value needs no change; another is written as its caption.
    select(0);
    child<QRadioButton>(w(), "rbItemShenheYi")->setChecked(true);
    click("btSelItemSHENHE");
    QCOMPARE(m_dialogs->last().title, QStringLiteral("不需修改"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("与原审核结果相同，不需修改。"));
    // The refused change above has not emptied the panel, so A001 is still selected and another
    // result can be chosen at once.
    child<QRadioButton>(w(), "rbItemShenheDai")->setChecked(true);
    click("btSelItemSHENHE");
    QCOMPARE(m_dialogs->last().title, QStringLiteral("审核项目"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("审核[A001][已审核]为：待审核"));
    QCOMPARE(
        count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE jsrecord = '审核项目[A001][已审核]为：待审核'")), 1);

    // "取消选择" empties the panel and its grid.
    select(3);
    QVERIFY(child<QTableView>(w(), "dataGridSelItem")->model());
    click("btSelItemQuxiao");
    QCOMPARE(label("lbSelItemId"), QString());
    QVERIFY(!child<QTableView>(w(), "dataGridSelItem")->model());
    click("btSelItemSHENHE");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要审核的项目。"));
    // Secrecy, validity and review were changed once each, which makes 3. The clicks without a
    // selection and the one with an equal result have left no event.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo")), 3);
}

// Checks links of all found items, then of the selected one. A001 is the one item with a valid
// link, so four of the five are reported at first.
void TestItemAdmin::linkChecks()
{
    QVERIFY(testing::createDemoItems(store::DBHelper()));
    // A link that climbs out of the static folder names no linked file, even when the file exists.
    QFile outside(QStringLiteral("outside.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    // The identifier contains markup because the report is rich text: it must appear escaped, or
    // it would be rendered as bold text.
    QVERIFY(testing::insertItem(store::DBHelper(), {"编号", "文件"}, {"<b>X</b>", "../outside.txt"}));
    openWindow(false);
    searchAll();
    click("btAllItemLianjie");
    QCOMPARE(m_dialogs->last().title, QStringLiteral("链接"));
    const QString all = m_dialogs->last().text;
    QVERIFY2(all.startsWith(QStringLiteral("下列链接无效：[4]处。<br/><br/>")), qPrintable(all));
    // The href carries the id of the item, while the text shows its identifier and the link as
    // stored.
    QVERIFY(all.contains(QStringLiteral("<span><a style=\"color: red\" href=\"2\">编号[A002]</a></span>"
                                        "的[文件][docs/missing.txt]链接无效。<br/>")));
    QVERIFY(all.contains(QStringLiteral("href=\"3\">编号[A003]</a></span>的[文件][]链接无效。")));
    QVERIFY(all.contains(QStringLiteral("编号[&lt;b&gt;X&lt;/b&gt;]</a></span>的[文件][../outside.txt]")));

    // After this click items with an empty link no longer count, so the number falls from 4 to 2:
    // A002 with its missing file and the item that points outside.
    QTest::mouseClick(child<QCheckBox>(w(), "cbKongLj_2"), Qt::LeftButton);
    click("btAllItemLianjie");
    QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("下列链接无效：[2]处。")));

    click("btSelItemLianjie");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要验证链接的项目。"));
    select(0);
    click("btSelItemLianjie");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("链接均有效。"));
    QCOMPARE(label("lbSelItemLjNum"), QStringLiteral("1"));

    // Takes away the last chosen link field. With no field left there is nothing to check, and the
    // click must ask for one instead of reporting that all links are valid.
    QTest::mouseClick(child<QCheckBox>(w(), "cbJibenLabelCBs_2"), Qt::LeftButton);
    click("btAllItemLianjie");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择链接字段！"));
}

// Deletes an item in three attempts: without a selection, with the question answered no, and with
// it answered yes. The deleted row must be found again in deleted_rows, together with who deleted
// it.
void TestItemAdmin::deletionKeepsTheRowAndLogsIt()
{
    openWindow();
    searchAll();
    click("btDelSelItem");
    QCOMPARE(m_dialogs->last().title, QStringLiteral("选择项目"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择欲删除的项目！"));

    select(1);
    m_dialogs->answers.enqueue(false);
    click("btDelSelItem");
    QCOMPARE(m_dialogs->last().text, QStringLiteral("确定删除所选择的项目吗?"));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM item")), 4);

    // No new selection is made, so this also shows that answering no keeps the item selected.
    m_dialogs->answers.enqueue(true);
    click("btDelSelItem");
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM item WHERE id = 2")), 0);
    // The row is kept as JSON, which a server may hold in a binary type that LIKE does not accept;
    // the cast to text makes the condition work on both engines. The name searched for comes from
    // the item's own content.
    QCOMPARE(count(QStringLiteral(
                 "SELECT count(*) FROM deleted_rows WHERE table_name = 'item' AND row_id = 2 AND "
                 "identifier = 'A002' AND deleted_by = 'guanli' AND CAST(row_json AS TEXT) LIKE '%张小三%'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '删除项目' AND level = '2' AND "
                                  "description = '用户(guanli)' AND jsrecord = ?"),
                   {QStringLiteral("删除项目[A002](id=2)，原记录已保留在deleted_rows表中。")}),
             1);
    QCOMPARE(gridIds(), (QStringList{"1", "3", "4"}));
    QCOMPARE(label("lbSelItemId"), QString());
}

// Widgets need a QApplication, which this macro creates. The moc output is included below because
// the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestItemAdmin)
#include "tst_itemadmin.moc"
