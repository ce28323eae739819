/*
 * Drives the search tab of a real main window through its named controls and checks the grid, the
 * labels, the messages and the shared field settings. Each test gets its own work directory,
 * dialogs that record messages and a desktop that records opened files, all set up in init.
 * openWindow then creates the demo items and the window, in that order, because the window reads
 * the field definitions while it is built. Input goes through key and mouse events, so the signal
 * connections between controls are tested as well. Later steps in a test often build on the state
 * left by earlier ones.
 */
#include "HeldLock.h"
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "desktop/ElidedLabel.h"
#include "records/GlobalSetting.h"
#include "records/SharedState.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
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

using search::ResultModel;

namespace {

// Reads the id of each row in display order. Column 2 is the id because the two leading columns
// come first. A grid without a model gives an empty list, so an empty result alone does not tell
// whether a model is set.
QStringList gridIds(const search::MyTableView &grid)
{
    QStringList ids;
    const ResultModel *model = grid.resultModel();
    for (int r = 0; model && r < model->rowCount(); ++r)
        ids << model->text(r, 2);
    return ids;
}

// Types text key by key, as a person (or an input method) would; any characters.
void type(QWidget *widget, const QString &text)
{
    widget->setFocus();
    for (const QChar ch : text) {
        // The character travels in the event's text, since a character such as 张 has no key code
        // of its own. The line edit inserts that text as it would for a normal key.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Clicks a radio button on its indicator, where a person clicks it.
void clickRadio(QRadioButton *radio)
{
    // Without a position the click would go to the middle of the widget, which can lie beyond the
    // label when a layout stretches the button; such a click does not check it.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fieldModelLoad();
    void searchFromPanelFillsGridAndItemAdmin();
    void setFieldPreselectsKindAndEnterSearches();
    void refusalsAndSortFields();
    void datesAndListEnter();
    void choosingTheTabResetsFieldOne();
    void emptyFieldDefinitions();
    void fieldModelUnreadable();
    void unreadableAtStart();

private:
    // Created anew for each test and released last in cleanup, so the window does not outlive the
    // directory it works in.
    std::unique_ptr<testing::TestWorkDir> m_dir;
    // Set by init for each test and used to read back what was shown; cleanup ends the
    // installation, so neither this pointer nor m_desktop is used after it.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    testing::RecordingDesktop *m_desktop = nullptr;
    std::unique_ptr<app::MainWindow> m_window;

    // Passing false leaves out the demo items, which gives a window over a database without field
    // definitions. Tests that need the window built under special conditions create it themselves.
    void openWindow(bool withItems = true)
    {
        if (withItems)
            QVERIFY(testing::createDemoItems(store::DBHelper()));
        m_window = std::make_unique<app::MainWindow>();
        m_window->setTerminator([] {});
        m_window->applyLevel(2);
        m_window->show();
        child<QTabWidget>(*m_window, "tabs")->setCurrentIndex(app::TabSearch);
        // The tests click at positions inside widgets, so the window has to be on screen and laid
        // out before they go on.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QWidget &w() { return *m_window; }
    search::MyTableView &grid() { return *m_window->tableView(); }
};

void TestSearchWindow::init()
{
    m_dir = std::make_unique<testing::TestWorkDir>();
    QVERIFY(m_dir->ok());
    // The dialogs are replaced before any window exists, because the window can already report
    // problems while it is being built.
    m_dialogs = testing::ScriptedDialogs::install();
    m_desktop = testing::RecordingDesktop::install();
    QVERIFY(QDir().mkpath(QStringLiteral("static/docs")));
    // The one file that exists below static/docs. It makes the demo item that names docs/a.txt a
    // link, while docs/missing.txt stays plain text.
    QFile file(QStringLiteral("static/docs/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestSearchWindow::cleanup()
{
    // The window goes first, while the dialogs, the desktop and the directory it uses are still in
    // place. Qt Test calls cleanup after a failed test too, so the next one starts afresh.
    m_window.reset();
    desktop::Dialogs::install(nullptr);
    desktop::Desktop::install(nullptr);
    m_dir.reset();
}

void TestSearchWindow::fieldModelLoad()
{
    openWindow();
    const auto &gs = records::GlobalSetting::instance();
    QCOMPARE(gs.lstItemLbAll.size(), 11);
    QCOMPARE(gs.ITEMBIAOSHI, QStringLiteral("编号"));
    // This counts grid columns with the leading ones included, so it is the same 12 that the link
    // checks and the cell click use in the search test.
    QCOMPARE(gs.lstITEMLIANJIEatNum, QList<int>({12}));
    QCOMPARE(gs.lstWebJiansuo, QStringList({"名称", "编号"}));
    // The shared copies must equal the settings just loaded, since both are filled from the same
    // field definitions.
    QCOMPARE(*records::SharedState::webSearchFields(), gs.lstWebJiansuo);
    QCOMPARE(*records::SharedState::linkColumns(), QList<int>({12}));
    QCOMPARE(records::SharedState::xinxi()->项目允许覆盖, QStringList({"有效"}));

    QCOMPARE(child<QWidget>(w(), "PnlRBAllLabels_2")->findChildren<QRadioButton *>().size(), 11);
    QCOMPARE(child<QLabel>(w(), "lbJiansuoName1")->text(), QStringLiteral("名称"));
    QVERIFY(child<QRadioButton>(w(), "rbMohu1")->isChecked());
    QVERIFY(child<QRadioButton>(w(), "rb1Biaoqian")->isChecked());
    // With a single search field chosen, the input of the second is disabled until rb2Biaoqian is
    // clicked.
    QVERIFY(!child<QLineEdit>(w(), "txtJiansuo1_2")->isEnabled());
    QCOMPARE(child<QComboBox>(w(), "cmbXulieName1")->itemText(1), QStringLiteral("级别"));

    // The other tabs' field lists.
    const auto links = child<QWidget>(w(), "PnlCBLjLabels")->findChildren<QCheckBox *>();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first()->text(), QStringLiteral("文件"));
    QVERIFY(links.first()->isChecked());
    QCOMPARE(child<QLabel>(w(), "lbITEMBIAOSHI_2")->text(), QStringLiteral("编号"));
    const auto summary = child<QWidget>(w(), "PnlCBZhaiyao")->findChildren<QCheckBox *>();
    QCOMPARE(summary.size(), 2);
    QVERIFY(child<QCheckBox>(w(), "cbZhaiyao")->isChecked());
    QCOMPARE(child<QComboBox>(w(), "cmbSelItem")->count(), 2);

    // The reload button rebuilds without duplicating anything.
    QTest::mouseClick(child<QPushButton>(w(), "btReLoadItem"), Qt::LeftButton);
    // findChildren finds each radio button that still belongs to the panel. If the old ones were
    // left behind on a reload, there would be 22 here and not 11.
    QCOMPARE(child<QWidget>(w(), "PnlRBAllLabels_2")->findChildren<QRadioButton *>().size(), 11);
    QCOMPARE(child<QWidget>(w(), "PnlCBLjLabels")->findChildren<QCheckBox *>().size(), 1);
}

// Field definitions that cannot be read (another program holds the database) are not taken for
// none: the message says why and the panels keep the fields they showed.
void TestSearchWindow::fieldModelUnreadable()
{
    // The window is opened before the lock is taken, so the fields have been read once and there
    // is something to keep.
    openWindow();
    {
        // The inner block limits the lock to the reload click. The checks after it look only at
        // the recorded message, the settings in memory and the controls.
        testing::HeldLock lock;
        QVERIFY(lock.held());
        QTest::mouseClick(child<QPushButton>(w(), "btReLoadItem"), Qt::LeftButton);
    }
    QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("项目字段读取失败。") + store::busyMessage());
    QCOMPARE(records::GlobalSetting::instance().lstItemLbAll.size(), 11);
    QCOMPARE(child<QWidget>(w(), "PnlRBAllLabels_2")->findChildren<QRadioButton *>().size(), 11);
    QCOMPARE(child<QLabel>(w(), "lbITEMBIAOSHI_2")->text(), QStringLiteral("编号"));
}

// A window opened while another program holds the database says that its settings and fields
// could not be read, rather than showing an office without them.
void TestSearchWindow::unreadableAtStart()
{
    // The items have to be written before the lock is held. openWindow is not used, because here
    // the constructor itself must run while the database is locked.
    QVERIFY(testing::createDemoItems(store::DBHelper()));
    {
        testing::HeldLock lock;
        QVERIFY(lock.held());
        m_window = std::make_unique<app::MainWindow>();
    }
    QStringList texts;
    // The window reports more than one problem while it is built, and last() would give just the
    // final one, so the texts of all messages are collected.
    for (const auto &shown : m_dialogs->shown)
        texts << shown.text;
    // On failure the joined texts are printed, which shows what the window reported in place of
    // the expected message.
    QVERIFY2(texts.contains(QStringLiteral("系统设置读取失败。") + store::busyMessage()), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("项目字段读取失败。") + store::busyMessage()), qPrintable(texts.join('|')));
}

void TestSearchWindow::searchFromPanelFillsGridAndItemAdmin()
{
    openWindow();
    QLineEdit *text = child<QLineEdit>(w(), "txtJiansuo1");
    type(text, QStringLiteral("张"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    // A search that succeeds shows no message, so any recorded dialog means it was refused or went
    // wrong.
    QCOMPARE(m_dialogs->shown.size(), 0);
    QCOMPARE(gridIds(grid()), QStringList({"1", "2"}));
    QCOMPARE(child<QLabel>(w(), "lbAllNum")->text(), QStringLiteral("2"));
    QCOMPARE(child<desktop::ElidedLabel>(w(), "lbJsGuanjianci")->fullText(),
             QStringLiteral("排序=无;有效=全部;审核=全部;密级=全部;检索字段1=[名称];模糊[张];"));
    // The counters describe the two hits: both are valid, and each of the two pairs that follow,
    // lbNumFm with lbNumBm and lbNumSHYi with lbNumSHWei, splits them one and one.
    QCOMPARE(child<QLabel>(w(), "lbNumYouxiao")->text(), QStringLiteral("2"));
    QCOMPARE(child<QLabel>(w(), "lbNumFm")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(w(), "lbNumBm")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(w(), "lbNumSHYi")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(w(), "lbNumSHWei")->text(), QStringLiteral("1"));
    QComboBox *miji = child<QComboBox>(w(), "cmbMiji1");
    QCOMPARE(miji->count(), 3);
    QCOMPARE(miji->itemText(1), QStringLiteral("非密(空)"));
    QCOMPARE(miji->itemText(2), QStringLiteral("秘密"));

    // Link buttons only for files that exist below the static folder.
    const ResultModel *model = grid().resultModel();
    QCOMPARE(model->index(0, 12).data(ResultModel::ButtonTextRole).toString(), QStringLiteral("docs/a.txt"));
    QCOMPARE(model->index(1, 12).data(ResultModel::ButtonTextRole).toString(), QString());
    // Text without a link keeps the backslash as stored; only a button text is written with
    // slashes.
    QCOMPARE(model->index(1, 12).data().toString(), QStringLiteral("docs\\missing.txt"));
    // The click hands the file to the recording desktop, so the test sees the path without
    // starting a program.
    testing::clickCell(grid(), 0, 12);
    QCOMPARE(m_desktop->opened.size(), 1);
    QVERIFY(m_desktop->opened.first().toLocalFile().endsWith(QStringLiteral("static/docs/a.txt")));

    // "选择" opens the row in the item administration tab.
    testing::clickCell(grid(), 1, 0);
    QCOMPARE(child<QTabWidget>(w(), "tabs")->currentIndex(), int(app::TabItemAdmin));
    // This is the row index counted from 0, while the label checked next holds the id: the second
    // hit has index 1 and id 2.
    QCOMPARE(child<QLabel>(w(), "lbSelItemHh")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemId")->text(), QStringLiteral("2"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemBIAOSHI")->text(), QStringLiteral("A002"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemMiji")->text(), QStringLiteral("秘密"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemYouxiao")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemSHENHE")->text(), QStringLiteral("未通过"));
    QCOMPARE(child<QLabel>(w(), "lbSelItemLjNum")->text(), QStringLiteral("0"));
    QTableView *selected = child<QTableView>(w(), "dataGridSelItem");
    QCOMPARE(selected->model()->rowCount(), 1);
    QCOMPARE(selected->model()->index(0, 1).data().toString(), QStringLiteral("A002"));

    // A new search empties the selected item panel.
    QTest::mouseClick(child<QPushButton>(w(), "btItemFresh"), Qt::LeftButton);
    // btItemFresh runs the same search again from the administration tab. The two ids come back,
    // but the row picked before is dropped, because it belonged to the former result.
    QCOMPARE(child<QLabel>(w(), "lbSelItemId")->text(), QString());
    QVERIFY(!selected->model());
    QCOMPARE(gridIds(grid()), QStringList({"1", "2"}));
}

void TestSearchWindow::setFieldPreselectsKindAndEnterSearches()
{
    openWindow();
    // Choosing the field 数量 (检索方式 不等关系) takes its defaults from the field definitions.
    clickRadio(child<QRadioButton>(w(), "rbField_数量"));
    // Checking a radio button in the field panel changes nothing by itself. The button pressed
    // afterwards decides whether the choice goes to field one, field two or the sort list.
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(w(), "lbJiansuoName1")->text(), QStringLiteral("数量"));
    QVERIFY(child<QRadioButton>(w(), "rbBudeng1")->isChecked());
    QVERIFY(!child<QRadioButton>(w(), "rbMohu1")->isChecked());
    QCOMPARE(child<QComboBox>(w(), "cmbBudengType1")->currentText(), QStringLiteral("数值"));
    QLineEdit *value = child<QLineEdit>(w(), "txtBudengValue1");
    // Choosing a field can fill in a default value, as the sequence field does further down with
    // 二级, so the box is emptied before typing.
    value->clear();
    type(value, QStringLiteral("12"));
    QTest::keyClick(value, Qt::Key_Return);
    QCOMPARE(gridIds(grid()), QStringList({"3", "4"}));

    // 不等于 builds a real condition.
    child<QComboBox>(w(), "cmbBudengGuanxi1")->setCurrentText(QStringLiteral("不等于"));
    QTest::keyClick(value, Qt::Key_Return);
    // Under the relation taken from the definitions, 12 gave 3 and 4. Now item 1 joins them and
    // item 2 stays out.
    QCOMPARE(gridIds(grid()), QStringList({"1", "3", "4"}));

    // The sequence field: 不高于 二级 from its definitions.
    clickRadio(child<QRadioButton>(w(), "rbField_级别"));
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1"), Qt::LeftButton);
    QVERIFY(child<QRadioButton>(w(), "rbXulie1")->isChecked());
    QCOMPARE(child<QComboBox>(w(), "cmbXulieName1")->currentText(), QStringLiteral("级别"));
    QCOMPARE(child<QComboBox>(w(), "cmbXulieValue1")->count(), 3);
    // The value comes from the field definitions, so the search that follows runs without any
    // typing.
    QCOMPARE(child<QLineEdit>(w(), "tbXulieValue1")->text(), QStringLiteral("二级"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(gridIds(grid()), QStringList({"2", "3", "4"}));

    // Choosing a kind by hand leaves only that kind checked.
    clickRadio(child<QRadioButton>(w(), "rbKong1"));
    // The kind was just set by the program to the sequence search; a click by hand must clear that
    // setting, or two kinds would be checked at once.
    QVERIFY(child<QRadioButton>(w(), "rbKong1")->isChecked());
    QVERIFY(!child<QRadioButton>(w(), "rbXulie1")->isChecked());

    // Two fields with 或 and the validity filter.
    clickRadio(child<QRadioButton>(w(), "rb2Biaoqian"));
    QVERIFY(child<QLineEdit>(w(), "txtJiansuo1_2")->isEnabled());
    clickRadio(child<QRadioButton>(w(), "rbField_类别"));
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1_2"), Qt::LeftButton);
    QVERIFY(child<QRadioButton>(w(), "rbJingque1_2")->isChecked());
    type(child<QLineEdit>(w(), "txtJiansuo1_2"), QStringLiteral("图书"));
    // Field one is still 级别 from the sequence step, so 一级 is looked for there while field two
    // looks for 图书 in 类别.
    clickRadio(child<QRadioButton>(w(), "rbMohu1"));
    type(child<QLineEdit>(w(), "txtJiansuo1"), QStringLiteral("一级"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    // With 或, an item needs to match just one of the two fields. The validity filter below then
    // applies to the whole result and removes item 4.
    QCOMPARE(gridIds(grid()), QStringList({"1", "4"}));
    clickRadio(child<QRadioButton>(w(), "rbYouxiao1"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(gridIds(grid()), QStringList({"1"}));
}

void TestSearchWindow::refusalsAndSortFields()
{
    openWindow();
    QLineEdit *text = child<QLineEdit>(w(), "txtJiansuo1");
    type(text, QStringLiteral("张"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    // The refusal below must have an earlier result to clear, so a search that finds two items
    // comes first.
    QCOMPARE(records::GlobalSetting::instance().lstItemYouxiao.size(), 2);
    text->clear();
    type(text, QStringLiteral("   "));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
    QCOMPARE(m_dialogs->last().title, QStringLiteral("不能检索"));
    QCOMPARE(m_dialogs->last().text, QStringLiteral("模糊查找时，内容不能只有空格！检索中止。"));
    // A refused search also takes the former rows off the grid, so they are not mistaken for the
    // answer to the new input.
    QVERIFY(!grid().model());
    // Nothing of the former result is left for the batch operations.
    QVERIFY(records::GlobalSetting::instance().lstItemYouxiao.isEmpty());
    QCOMPARE(child<QLabel>(w(), "lbNumYouxiao")->text(), QStringLiteral("0"));

    // A field without 检索方式 leaves every kind unchecked, and the search refuses.
    clickRadio(child<QRadioButton>(w(), "rbField_备注"));
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1"), Qt::LeftButton);
    // Names all eight kinds of field one, since a single one left checked would let the search run
    // with a kind the user did not choose.
    for (const char *kind :
         {"rbJingque1", "rbMohu1", "rbFeikong1", "rbKong1", "rbBudeng1", "rbXulie1", "rbShuzu1", "rbShimo1"})
        QVERIFY(!child<QRadioButton>(w(), kind)->isChecked());
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("检索字段1没有选择检索方式！检索中止。"));

    // Sort fields: at most two, never the same twice.
    QPushButton *addSort = child<QPushButton>(w(), "btSetPaixuLb");
    // 备注 is still checked in the field panel from the step above, so the first click adds it and
    // the second is refused as a repeat.
    QTest::mouseClick(addSort, Qt::LeftButton);
    QTest::mouseClick(addSort, Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("不能重复添加！"));
    clickRadio(child<QRadioButton>(w(), "rbField_数量"));
    QTest::mouseClick(addSort, Qt::LeftButton);
    QCOMPARE(child<QLabel>(w(), "tbPaixuLb")->text(), QStringLiteral("备注,数量"));
    // A field that is new to the list, so the refusal is due to the limit of two and not to a
    // repeat.
    clickRadio(child<QRadioButton>(w(), "rbField_名称"));
    QTest::mouseClick(addSort, Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("已添加两个。您可以先清除再重新添加。"));
    QTest::mouseClick(child<QPushButton>(w(), "btPaixuClear"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(w(), "tbPaixuLb")->text(), QString());

    // Cancelling the field leaves the search without a field.
    QTest::mouseClick(child<QPushButton>(w(), "btQuxiaoJiansuoLb1"), Qt::LeftButton);
    // The kind and the field are checked separately: before, the field was set and the kind was
    // absent; now the field itself is empty.
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("检索字段1不能为空！检索中止。"));

    // No rows at all.
    QVERIFY(store::DBHelper().delete_(QStringLiteral("DELETE FROM item")) > 0);
    // Field one was cancelled above and would be refused as empty. With no search fields chosen,
    // the search gets as far as finding that the table has no rows.
    clickRadio(child<QRadioButton>(w(), "rb0Biaoqian"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("已有项目表。但没有内容。检索中止。"));
}

void TestSearchWindow::datesAndListEnter()
{
    openWindow();
    QCheckBox *dashes = child<QCheckBox>(w(), "cbClearGang1");
    QLineEdit *value = child<QLineEdit>(w(), "txtBudengValue1");
    QVERIFY(dashes->isChecked());
    // Unchecks the box, so the date below can be entered with its dashes. The next click checks it
    // and gives 20240105, and the one after that unchecks it and puts the dashes back.
    QTest::mouseClick(dashes, Qt::LeftButton);
    value->setText(QStringLiteral("2024-01-05"));
    QTest::mouseClick(dashes, Qt::LeftButton);
    QCOMPARE(value->text(), QStringLiteral("20240105"));
    QTest::mouseClick(dashes, Qt::LeftButton);
    QCOMPARE(value->text(), QStringLiteral("2024-01-05"));
    // The dash box was left unchecked above, and the dates from here on are expected with dashes.
    child<QDateEdit>(w(), "datepickerShimoStart1")->setDate(QDate(2023, 12, 1));
    QCOMPARE(child<QLineEdit>(w(), "txtShimoStartValue1")->text(), QStringLiteral("2023-12-01"));

    // Picking in the calendar the date already shown still writes it into the value box.
    const QList<QPair<const char *, const char *>> pickers = {{"datepickerBudeng1", "txtBudengValue1"},
                                                              {"datepickerShimoStart1", "txtShimoStartValue1"},
                                                              {"datepickerShimoEnd1", "txtShimoEndValue1"}};
    for (const auto &[picker, target] : pickers) {
        QDateEdit *edit = child<QDateEdit>(w(), picker);
        QLineEdit *box = child<QLineEdit>(w(), target);
        edit->setDate(QDate(2024, 2, 29));
        QCOMPARE(box->text(), QStringLiteral("2024-02-29"));
        // Emptying the box shows whether picking writes to it. The date stays at 2024-02-29, so
        // the date edit reports no change, and the text can only come back through the pick in the
        // calendar.
        box->clear();
        QCalendarWidget *calendar = edit->calendarWidget();
        QCOMPARE(calendar->selectedDate(), QDate(2024, 2, 29));
        // The days are shown in a table view inside the calendar; Return there accepts the marked
        // day, as a click on it would.
        QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Return);
        QCOMPARE(box->text(), QStringLiteral("2024-02-29"));
        QCOMPARE(edit->date(), QDate(2024, 2, 29));
    }

    // A list grows one value per Enter and searches each time.
    clickRadio(child<QRadioButton>(w(), "rbShuzu1"));
    QLineEdit *list = child<QLineEdit>(w(), "txtShuzu1");
    type(list, QStringLiteral("张三◆李四"));
    // Enter adds the separator ◆ for the next value and runs the search with the two values
    // present, which finds items 1 and 3.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->text(), QStringLiteral("张三◆李四◆"));
    QCOMPARE(gridIds(grid()), QStringList({"1", "3"}));
    // Remembers the model of this result. The second Enter comes right after a separator, so there
    // is no new value: the text stays as it is, and the same model shows that no new search
    // replaced it.
    const QAbstractItemModel *shown = grid().model();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->text(), QStringLiteral("张三◆李四◆"));
    QCOMPARE(grid().model(), shown);
}

void TestSearchWindow::choosingTheTabResetsFieldOne()
{
    openWindow();
    // A widget gets the keyboard focus only in the active window, so the focus checks below need
    // more than a visible one.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    clickRadio(child<QRadioButton>(w(), "rbField_数量"));
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1"), Qt::LeftButton);
    QLabel *field = child<QLabel>(w(), "lbJiansuoName1");
    QCOMPARE(field->text(), QStringLiteral("数量"));
    QLineEdit *text = child<QLineEdit>(w(), "txtJiansuo1");
    // Field and text both differ from the defaults now, so the reset can be seen when the tab is
    // chosen again.
    text->setText(QStringLiteral("旧的检索词"));
    auto *tabs = child<QTabWidget>(w(), "tabs");
    tabs->setCurrentIndex(app::TabItemAdmin);
    QVERIFY(!text->hasFocus());

    tabs->setCurrentIndex(app::TabSearch);
    QCOMPARE(field->text(), QStringLiteral("名称"));
    QCOMPARE(text->text(), QString());
    // The focus may arrive only after further events are handled, so this check is repeated until
    // it holds or times out.
    QTRY_VERIFY(text->hasFocus());
}

void TestSearchWindow::emptyFieldDefinitions()
{
    // Without field definitions the window must still open. The field panel is empty, and the
    // three buttons tried below each answer with a message.
    openWindow(false);
    QCOMPARE(child<QWidget>(w(), "PnlRBAllLabels_2")->findChildren<QRadioButton *>().size(), 0);
    QTest::mouseClick(child<QPushButton>(w(), "btSetJiansuoLb1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("没有项目表！"));
    QTest::mouseClick(child<QPushButton>(w(), "btSetPaixuLb"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("没有项目表！"));
    QTest::mouseClick(child<QPushButton>(w(), "btStartSelItem"), Qt::LeftButton);
    QCOMPARE(m_dialogs->last().text, QStringLiteral("项目表不存在。请联系系统管理员添加项目表。"));
}

// QTEST_MAIN provides the QApplication that the main window needs, and the .moc include has to
// come after the class it describes.
QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
