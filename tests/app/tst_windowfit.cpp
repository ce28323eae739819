/*
 * Opens the main window and the photo and fingerprint window on an offscreen screen and checks
 * that stored sizes are kept, controls and columns fit, and long or marked-up texts do not stretch
 * the layout. One demo database is built for the whole run; init() gives each test its own folder,
 * and tests that need content copy the demo database in before they open a window. openWindow()
 * writes the wanted size to the settings table first, since the main window takes its size from
 * there, and openTab() adds the unlocking and the choice of tab. Geometry is judged by
 * notInView(), which answers with a reason in words so that a failing row explains itself.
 */
#include "AudioDoubles.h"
#include "Controls.h"
#include "DatabaseCopies.h"
#include "ItemFixture.h"
#include "OffscreenScreen.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/DemoDatabase.h"
#include "app/MainWindow.h"
#include "desktop/ElidedLabel.h"
#include "devices/WinZhiwenSet.h"
#include "search/MyTableView.h"
#include "store/DBHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <cstdio>

using testing::child;

namespace {

// Most resident memory the process has used so far, in MiB (Linux).
qint64 peakMemoryMiB()
{
    // Gives 0 where this file cannot be opened or has no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of zero, so the content is read in one go and split
    // afterwards.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is in kB. For "VmHWM:   204800 kB", mid(6) drops the label, the first word
        // left after trimming is 204800, and dividing by 1024 gives 200.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return 0;
}

// Upper limit for the main window's minimum width. It equals the narrowest stored width tested
// here; a larger minimum would force the window wider than the setting asks for.
constexpr int kMostWidth = 1000;

// The size most offices keep, and the size of most tool windows.
const QSize kDefaultSize(1230, 663);

// Row value of the table of controls for the photo and fingerprint window, which is no tab.
constexpr int kPhotoWindow = -1;

// Why a control is not seen whole in its window without scrolling anything; empty when it is.
QString notInView(QWidget *control)
{
    // False as well when a parent is hidden, for example when the control sits on a tab that is
    // not current.
    if (!control->isVisible())
        return QStringLiteral("hidden");
    QSize least = control->minimumSizeHint();
    // Push buttons are tested first, because they are abstract buttons too. They need only their
    // text plus 8 pixels: a text 60 pixels wide asks for 68. Other buttons, such as radio buttons
    // and check boxes, need their full size hint.
    if (auto *button = qobject_cast<QPushButton *>(control))
        least.setWidth(button->fontMetrics().horizontalAdvance(button->text()) + 8);
    else if (qobject_cast<QAbstractButton *>(control))
        least = least.expandedTo(control->sizeHint());
    // A list or table counts as usable from 100 pixels of height; the 0 leaves the width as it
    // was.
    if (qobject_cast<QAbstractItemView *>(control))
        least = least.expandedTo(QSize(0, 100));
    if (control->width() < least.width() || control->height() < least.height())
        return QStringLiteral("squeezed to %1x%2, needs %3x%4")
            .arg(control->width())
            .arg(control->height())
            .arg(least.width())
            .arg(least.height());
    // Walks up to the window, moving the rectangle into the coordinates of each parent in turn. A
    // control of 80x20 at (10,5) in a group box at (300,40) is checked at (10,5) inside the box
    // and then at (310,45) inside the box's parent. Checking the window alone would miss a control
    // that a smaller parent in between cuts off.
    QRect rect(QPoint(0, 0), control->size());
    for (QWidget *widget = control; !widget->isWindow(); widget = widget->parentWidget()) {
        QWidget *parent = widget->parentWidget();
        rect.translate(widget->pos());
        if (!parent->rect().contains(rect))
            return QStringLiteral("cut off by %1 %2: (%3,%4 %5x%6) outside %7x%8")
                .arg(QString::fromLatin1(parent->metaObject()->className()), parent->objectName())
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height())
                .arg(parent->width())
                .arg(parent->height());
        // The content of a scroll area is a child of its viewport, and the viewport is a child of
        // the area. Even a control that lies within the viewport now is refused when a scroll bar
        // has a range, since the page as a whole then does not fit.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget());
            area && parent == area->viewport() &&
            (area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0))
            return QStringLiteral("reached only by scrolling %1").arg(area->objectName());
    }
    return {};
}

} // namespace

// The main window keeps the size the settings ask for, whatever it shows.
class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One demo database with something on every tab, copied for each test that shows it.
        m_demo = std::make_unique<testing::TestWorkDir>(false);
        QVERIFY(m_demo->ok());
        // Built once, because each row of the table tests needs its own copy and the content is
        // the same for all of them.
        QVERIFY(app::DemoDatabase::build(store::DBHelper::defaultFile(), QStringLiteral("admin")).ok);
        // Kept as a path, since init() makes another work folder for each test and the copy must
        // still find this file.
        m_demoFile = m_demo->file(store::DBHelper::defaultFile());
        // Empty when the variable is not set; screenshot() then saves to the test's folder only.
        m_shots = qEnvironmentVariable("TESSERA_SCREENSHOTS");
    }
    // The demo folder has to last until here, because tests copy the database from it throughout
    // the run.
    void cleanupTestCase() { m_demo.reset(); }

    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
    }
    // Windows go first, while the installed dialogs, the sound and speech doubles and the work
    // folder still exist. Resetting an empty pointer does nothing, so tests that opened only one
    // window, or none, need no special case.
    void cleanup()
    {
        m_photo.reset();
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        media::Speech::install(nullptr);
        media::Sound::install(nullptr);
        m_work.reset();
    }

    void storedSizeKept_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1230x663") << "1230x663" << QSize(1230, 663);
        QTest::newRow("1000x720") << "1000x720" << QSize(1000, 720);
        QTest::newRow("1000x533") << "1000x533" << QSize(1000, 533);
        // The limit is read from the running screen, so the expected sizes follow whatever size
        // main() sets up.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QTest::newRow("larger than the screen") << "100000x100000" << screen;
        // Width and height are limited separately: 5000 is cut to the screen's width while 600 is
        // kept.
        QTest::newRow("wider than the screen") << "5000x600" << QSize(screen.width(), 600);
    }
    void storedSizeKept()
    {
        QFETCH(QString, size);
        QFETCH(QSize, expected);
        openWindow(size);
        QCOMPARE(m_window->size(), expected);
        // A short text has room and shows whole.
        auto *font = child<desktop::ElidedLabel>(*m_window, "lbFontName");
        QCOMPARE(font->text(), QStringLiteral("Linux字体名称:arial.ttf"));
        // An empty tooltip is the sign that nothing was elided.
        QVERIFY(font->toolTip().isEmpty());
        // The minimum is checked apart from the size, because texts and layouts could raise it
        // above the width the settings ask for.
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
    }

    // At the size most offices keep, every page shows its controls whole, without scrolling.
    void controlsInView_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("control");
        // Each entry pairs a tab, or kPhotoWindow, with the object names of controls that must be
        // in view there. Renaming a control in its form means renaming it here as well.
        const QList<QPair<int, QStringList>> pages = {
            {app::TabSearch,
             {"btStartSelItem", "btReLoadItem", "btSetPaixuLb", "tbPaixuLb", "btPaixuClear", "rbMijiBaomi",
              "scrollAreaAllLabels", "btQuxiaoJiansuoLb1", "cbClearGang1", "btBudengClear1", "tbXulieValue1",
              "btShuzu1Clear1", "btShimoClearEnd1", "btQuxiaoJiansuoLb1_2", "cbClearGang1_2", "btBudengClear1_2",
              "tbXulieValue1_2", "btShimoClearEnd1_2"}},
            {app::TabUsers,
             {"btShowReaders", "dataGridUser", "btQuxiaoSelectU", "btSelUserBaobiao", "btUpXiaoHui", "btUpdtImgSrc",
              "btselRshixiao", "btPiliangDelUsers", "btUpdSelReaderPwd", "btUptAllRange", "lbRangeExample"}},
            {app::TabLending,
             {"txtReaderCode", "btReaderCode", "tbReaderTShu", "tbReaderKejie", "lbSelReaderImg", "dataGridReader",
              "txtSelItem", "btSelItem", "cbItem9str", "btNoDbJiechu", "cbSoundJ", "cbZhaiyao", "lbJiechuTishi",
              "lbZhiwenState5", "dataGridSelItem_2", "txtJiechuJilu"}},
            {app::TabReturns,
             {"txtItemSCZDgh", "btItemSCZDgh", "txtITEMBIAOSHIgh", "btITEMBIAOSHIgh", "txtIZhaiyaogh", "btIZhaiyaogh",
              "txtUserSCZDgh", "btUserSCZDgh", "txtUserNamegh", "btUserNamegh", "cbSounGHState", "cbSoundgh",
              "lbguihuanTishi", "dataGridSelItemgh", "txtGuihuanJilu"}},
            {app::TabRecords,
             {"rbShengxuJl",
              "rbJiangxuJl",
              "rbAllJilu",
              "rbWeihuanJilu",
              "rbYihuanJilu",
              "cbNolimitRiqiJl",
              "btNoZDSel",
              "datepickerJlStart",
              "btJlClearStart",
              "datepickerJlEnd",
              "btJlClearEnd",
              "txtRSCJl",
              "btRSCJl",
              "txtRNameJl",
              "btRNameJl",
              "rbRNjingqueJl",
              "cbRDepartJl",
              "btRDepartJl",
              "txtISCJl",
              "btISCJl",
              "txtIBiaoshiJl",
              "btIBiaoshiJl",
              "txtIZhaiyaoJl",
              "btIZhaiyaoJl",
              "spinBoxReduFirstJl",
              "btReduJl",
              "spinBoxReduFirstJl_2",
              "btReduJl_2",
              "btQuxiaoJilu",
              "btDaochuJl",
              "lbJiluTishi",
              "dataGridJilu"}},
            {app::TabItemAdmin,
             {"btXlsAddUpdtItem", "btSelItemBaobiao",    "btItemFresh",  "btTotSelItemPage_2", "cmbMiji1",
              "txtcmbMiji2",      "btBatMIJI",           "cmbYouxiao2",  "btBatYOUXIAO",       "cmbShenhe2",
              "btBatSHENHE",      "scrollPnlCBLjLabels", "cbKongLj_2",   "btSelItemLianjie",   "btAllItemLianjie",
              "txtItemMiji",      "btSelItemMiji",       "rbItemWuxiao", "btSelItemYouxiao",   "rbItemShenheDai",
              "btSelItemSHENHE",  "btSelItemQuxiao",     "btDelSelItem", "dataGridSelItem"}},
            {app::TabVolumes,
             {"btXlsAddUpdtANJUAN", "btSelAnjuanLianjie", "btSelNowAnjuan", "btANJUANFresh", "btSelANJUANQuxiao",
              "btDelSelANJUAN", "txtANJUANMiji", "btSelANJUANMIJI", "rbANJUANWuxiao", "btSelANJUANYouxiao",
              "rbANJUANShenheDai", "btSelANJUANSHENHE", "dataGridANJUAN"}},
            {app::TabVotes,
             {"btFresh1", "btToVoteUser", "btToVoteSet", "btShowVoteJg", "scrollAllXuanqu", "btQuxiaoXuanqu",
              "cbAllVote", "scrollAllVote", "rbXuJiming", "spinBoxVoteChaoshi", "btChaoshi60", "btStartVote",
              "btReVoteChaoshi", "btPauseVote", "btStopVote", "btShowVote"}},
            {kPhotoWindow,
             {"btShowReaders", "dataGridUser", "btDelZhiwen", "btGerenxinxi", "btShibie", "textEditStatus", "btPaizhao",
              "lbRatioSize", "cam_status"}},
        };
        // One row for each control, so that a control out of view does not hide the state of those
        // after it. Each row opens a window of its own and is named after tab and control, such as
        // "-1 btPaizhao".
        for (const auto &[tab, controls] : pages) {
            for (const QString &control : controls)
                QTest::addRow("%d %s", tab, qPrintable(control)) << tab << control;
        }
    }
    void controlsInView()
    {
        QFETCH(int, tab);
        QFETCH(QString, control);
        // The copy must be in place before the window opens, because the window reads its size and
        // content from the database.
        useDemoDatabase();
        QWidget *window = tab == kPhotoWindow ? openPhotoWindow() : openTab(tab);
        QVERIFY(window);
        QWidget *shown = window->findChild<QWidget *>(control);
        QVERIFY2(shown, qPrintable(control));
        // The reason is worked out before the screenshot but checked after it, so a failing row
        // leaves its picture too.
        const QString why = notInView(shown);
        // Rows of the same tab share a file name. Within a test's own folder nothing collides, but
        // in the folder named by the environment variable the latest row replaces the picture
        // before it.
        screenshot(*window, tab == kPhotoWindow ? QStringLiteral("photo") : QString::number(tab));
        QVERIFY2(why.isEmpty(), qPrintable(control + QStringLiteral(": ") + why));
    }

    // A grid that shows columns fills its width: the last column takes what the others leave, so no
    // blank strip is left at the right edge.
    void gridsFillTheirWidth_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("fill");
        // The cast gives the value the int type that the column was declared with.
        QTest::newRow("users") << int(app::TabUsers) << "btShowReaders";
        QTest::newRow("records") << int(app::TabRecords) << "btNoZDSel";
        QTest::newRow("volumes") << int(app::TabVolumes) << "btANJUANFresh";
        QTest::newRow("photo window") << kPhotoWindow << "btShowReaders";
    }
    void gridsFillTheirWidth()
    {
        QFETCH(int, tab);
        QFETCH(QString, fill);
        useDemoDatabase();
        QWidget *window = tab == kPhotoWindow ? openPhotoWindow() : openTab(tab);
        QVERIFY(window);
        if (!fill.isEmpty())
            child<QPushButton>(*window, fill)->click();
        // Lets the layout and the header settle before positions are measured.
        QApplication::processEvents();
        int checked = 0;
        // Finds the grids of all pages, so those on other tabs are skipped below, together with
        // grids that have no model or no visible column.
        for (QTableView *grid : window->findChildren<QTableView *>()) {
            QHeaderView *header = grid->horizontalHeader();
            if (!grid->isVisibleTo(window) || !grid->model() || header->count() - header->hiddenSectionCount() == 0)
                continue;
            ++checked;
            // Counts back in visual order over hidden columns: with five columns of which the last
            // two are hidden, it stops at 2. At least one column is visible here, so the search
            // ends on a visible one.
            int last = header->count() - 1;
            while (last > 0 && header->isSectionHidden(header->logicalIndex(last)))
                --last;
            // Sizes and positions are asked for by logical index, which differs from the visual
            // one once columns have been moved.
            const int logical = header->logicalIndex(last);
            // The right edge of the last visible column in viewport coordinates. With a viewport
            // of 1000, a column at 700 that is 299 wide ends at 999 and passes, as one pixel of
            // slack is allowed.
            const int edge = header->sectionViewportPosition(logical) + header->sectionSize(logical);
            // Columns wider than the viewport scroll and leave no strip at the right, so they pass
            // whatever the edge is.
            const bool scrolls = grid->horizontalScrollBar()->maximum() > 0;
            QVERIFY2(scrolls || edge >= grid->viewport()->width() - 1,
                     qPrintable(QStringLiteral("%1: columns end at %2 of %3")
                                    .arg(grid->objectName())
                                    .arg(edge)
                                    .arg(grid->viewport()->width())));
        }
        // Without this the test would also pass if the loop had skipped every grid.
        QVERIFY(checked > 0);
    }

    // After a loan the desk is ready for the next reader: the reader's state, the prompt, the new
    // loan row and the journal are all in sight.
    void lendingDeskInViewAfterLoan()
    {
        useDemoDatabase();
        // The desk speaks and plays its prompts; recorded here.
        testing::RecordingSpeech::install();
        testing::RecordingSound::install();
        QWidget *window = openTab(app::TabLending);
        QVERIFY(window);
        auto *readerCode = child<QLineEdit>(*window, "txtReaderCode");
        readerCode->setText(QStringLiteral("reader2"));
        // Return in the code field looks up the reader; the label must allow lending before an
        // item is entered.
        QTest::keyClick(readerCode, Qt::Key_Return);
        QCOMPARE(child<QLabel>(*window, "tbReaderKejie")->text(), QStringLiteral("可借"));
        auto *itemCode = child<QLineEdit>(*window, "txtSelItem");
        itemCode->setText(QStringLiteral("WS2023-0100"));
        QTest::keyClick(itemCode, Qt::Key_Return);
        QApplication::processEvents();
        QCOMPARE(testing::labelText(child<QLabel>(*window, "lbJiechuTishi")), QStringLiteral("项目首条已借出。"));
        QVERIFY(child<QPlainTextEdit>(*window, "txtJiechuJilu")->toPlainText().contains(QStringLiteral("WS2023-0100")));
        // The reader's state is back to its prompt although the loan message and the journal line
        // are still there.
        QCOMPARE(child<QLabel>(*window, "tbReaderKejie")->text(), QStringLiteral("查询读者"));
        // The next reader's code can be entered without a click.
        QVERIFY(readerCode->hasFocus());
        screenshot(*window, QStringLiteral("after-loan"));
        // These must all be in view at the same moment, in the one window that has just made the
        // loan.
        for (const char *name :
             {"tbReaderKejie", "txtReaderCode", "lbJiechuTishi", "dataGridSelItem_2", "txtJiechuJilu"}) {
            const QString why = notInView(child<QWidget>(*window, QString::fromLatin1(name)));
            QVERIFY2(why.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + why));
        }
    }

    // The row buttons "选择" of the photo window's user list are in sight without scrolling the list.
    void photoWindowRowButtonsInView()
    {
        useDemoDatabase();
        QWidget *window = openPhotoWindow();
        QVERIFY(window);
        child<QPushButton>(*window, "btShowReaders")->click();
        auto *grid = child<QTableView>(*window, "dataGridUser");
        QAbstractItemModel *model = grid->model();
        // Makes sure that the click really listed the users before any cell is measured.
        QVERIFY(model->rowCount() > 10);
        // The buttons are expected in the last column; the header check that follows confirms it.
        const int buttons = model->columnCount() - 1;
        QCOMPARE(model->headerData(buttons, Qt::Horizontal).toString(), QStringLiteral("选择"));
        QApplication::processEvents();
        screenshot(*window, QStringLiteral("photo-listed"));
        // visualRect() depends on the scroll position, so the cell counts as in sight only while
        // the list stands at its left end.
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
        const QRect button = grid->visualRect(model->index(0, buttons));
        QVERIFY2(grid->viewport()->rect().contains(button), qPrintable(QStringLiteral("button at %1..%2 of %3")
                                                                           .arg(button.left())
                                                                           .arg(button.right())
                                                                           .arg(grid->viewport()->width())));
    }

    // A list search of many values has a description longer than any screen.
    void longSearchDescriptionKeepsTheWidth()
    {
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        openWindow(QStringLiteral("1000x533"));
        m_window->applyLevel(2);
        child<QTabWidget>(*m_window, "tabs")->setCurrentIndex(app::TabSearch);
        child<QRadioButton>(*m_window, "rbShuzu1")->click();
        QStringList names;
        // Of the 301 values only 张三, added last, is expected to match, so one result row shows
        // that the list was read to its end.
        for (int i = 0; i < 300; ++i)
            names << QStringLiteral("读者姓名%1").arg(i);
        names << QStringLiteral("张三");
        QLineEdit *list = child<QLineEdit>(*m_window, "txtShuzu1");
        // The values of a list search are separated by the black diamond, U+25C6.
        list->setText(names.join(QChar(0x25C6)));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_window->tableView()->model()->rowCount(), 1);
        QApplication::processEvents();

        auto *description = child<desktop::ElidedLabel>(*m_window, "lbJsGuanjianci");
        QVERIFY(description->fullText().contains(QStringLiteral("读者姓名299")));
        // Proves that the case is a hard one: the full text is more than 2000 pixels wide and
        // cannot fit unless it is elided.
        QVERIFY(description->fontMetrics().horizontalAdvance(description->fullText()) > 2 * kMostWidth);
        // U+2026 is the single ellipsis character that ends an elided text.
        QVERIFY(description->text().endsWith(QChar(0x2026)));
        QVERIFY(description->toolTip().contains(QStringLiteral("读者姓名1")));
        // The size must still be the stored one after the description has changed, not just when
        // the window opens.
        QCOMPARE(m_window->size(), QSize(1000, 533));
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
    }

    // Pages wider than the window scroll inside their tab.
    void widePagesScroll()
    {
        openWindow(QStringLiteral("1000x533"));
        m_window->applyLevel(2);
        auto *tabs = child<QTabWidget>(*m_window, "tabs");
        tabs->setCurrentIndex(app::TabSearch);
        QApplication::processEvents();
        QWidget *page = tabs->currentWidget();
        // The tab page itself keeps its object name; the scroll area lies inside it.
        QCOMPARE(page->objectName(), QStringLiteral("tab_Item"));
        auto *area = page->findChild<QScrollArea *>();
        QVERIFY(area);
        // The content needs more width than the page offers. The scroll area takes up the
        // difference, where a plain layout would pass it on to the window's minimum width.
        QVERIFY(area->widget()->minimumSizeHint().width() > page->width());
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
        // The controls are still found by name where the page is.
        QVERIFY(page->findChild<QLineEdit *>(QStringLiteral("txtJiansuo1")));
    }

    // Stored names of any length: elided, whole as tooltip, and the label never reads markup.
    void storedTextsShownAsText_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shownFrom");
        // A label that read markup would show bold text and an image here, so the expected text is
        // the stored one, tags included.
        QTest::newRow("organisation name markup") << "单位名称"
                                                  << "<b>示范</b><img src=x>"
                                                  << "lbdanwName"
                                                  << "<b>示范</b><img src=x>";
        // This label puts a fixed prefix before the stored value, while the organisation name is
        // shown as it is.
        QTest::newRow("font name markup") << "字体名称"
                                          << "<i>simhei.ttf</i>"
                                          << "lbFontName"
                                          << "Linux字体名称:<i>simhei.ttf</i>";
        QTest::newRow("long organisation name")
            << "单位名称" << QString(300, QChar(0x6863)) << "lbdanwName" << QString(300, QChar(0x6863));
    }
    void storedTextsShownAsText()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, shownFrom);
        // The column name is put into the statement itself, since placeholders can stand for
        // values only. The result 1 says that exactly one row was changed.
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set \"%1\" = ?").arg(column), {value}) == 1);
        openWindow(QStringLiteral("1000x533"));
        auto *shown = child<desktop::ElidedLabel>(*m_window, label);
        QCOMPARE(shown->fullText(), shownFrom);
        // An elided text is the beginning of the full one plus an ellipsis. Dropping the last
        // character of "档档档…" leaves "档档档", which must start the expected text. A text shown whole
        // is accepted as well.
        QVERIFY(shownFrom.startsWith(shown->text().chopped(1)) || shown->text() == shownFrom);
        // Tooltips guess whether they hold markup, so the label has to supply the text already
        // escaped for it to appear literally.
        if (shown->text() != shownFrom)
            QCOMPARE(shown->toolTip(), Qt::convertFromPlainText(shownFrom, Qt::WhiteSpaceNormal));
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
        // Goes through all labels of the window, because a QLabel guesses the format of its text
        // unless it is told otherwise.
        for (QLabel *any : m_window->findChildren<QLabel *>())
            QVERIFY2(any->textFormat() == Qt::PlainText, qPrintable(any->objectName()));
    }

    void millionCharacterOrganisationName()
    {
        const QString name(1000000, QChar(0x5355));
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set 单位名称 = ?, 档案类型 = ?"),
                                          {name, name}) == 1);
        // The peak never falls, so the difference counts only memory above the highest use reached
        // so far. It is read after the name exists, which keeps the test's own string out of the
        // figure.
        const qint64 before = peakMemoryMiB();
        openWindow(QStringLiteral("1000x533"));
        QApplication::processEvents();
        auto *shown = child<desktop::ElidedLabel>(*m_window, "lbdanwName");
        // The label keeps the whole name; only what is drawn and put in the tooltip is shortened.
        QCOMPARE(shown->fullText().size(), name.size());
        QVERIFY(shown->text().size() < 1000);
        QVERIFY(shown->toolTip().size() < 2 * desktop::ElidedLabel::kShownCharacters);
        QVERIFY(child<QGroupBox>(*m_window, "groupBox_4")->title().size() < 1000);
        QVERIFY(m_window->windowTitle().size() < 2 * desktop::ElidedLabel::kShownCharacters);
        // The name is cut before the version is appended, so the end of the title survives.
        QVERIFY(m_window->windowTitle().endsWith(QStringLiteral("…V1.0")));
        QCOMPARE(m_window->size(), QSize(1000, 533));
        QVERIFY(m_window->minimumSizeHint().width() <= kMostWidth);
        const qint64 grown = peakMemoryMiB() - before;
        // Printed on success too, so that a slow rise can be noticed before the limit is reached.
        std::printf("peak memory growth with a 1,000,000-character name: %lld MiB\n", grown);
        // One copy of the name takes about 2 MB at two bytes a character, so the limit leaves room
        // for the window and a few copies, but not for laying out the whole text.
        QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
    }

private:
    // Replaces the test's database by a copy of the demo database.
    void useDemoDatabase() { QVERIFY(testing::replaceDatabase(m_demoFile)); }
    // The main window at the default size with everything unlocked, on that tab.
    QWidget *openTab(int tab)
    {
        openWindow(QStringLiteral("%1x%2").arg(kDefaultSize.width()).arg(kDefaultSize.height()));
        // A failed QVERIFY in openWindow() leaves only that function, so the outcome is checked
        // again here. Callers get null for a missing window or a wrong size and must test for it.
        if (!m_window || m_window->size() != kDefaultSize)
            return nullptr;
        m_window->applyLevel(2);
        child<QTabWidget>(*m_window, "tabs")->setCurrentIndex(tab);
        QApplication::processEvents();
        // The window stays owned by m_window; the pointer is good until cleanup() or the next
        // openWindow().
        return m_window.get();
    }
    QWidget *openPhotoWindow()
    {
        m_photo = std::make_unique<devices::WinZhiwenSet>();
        // This window is sized directly, whereas the main window gets its size from the database.
        m_photo->resize(kDefaultSize);
        m_photo->show();
        if (!QTest::qWaitForWindowExposed(m_photo.get()) || m_photo->size() != kDefaultSize)
            return nullptr;
        QApplication::processEvents();
        return m_photo.get();
    }
    // Saves what the window shows in the test's folder (and in $TESSERA_SCREENSHOTS when set).
    void screenshot(QWidget &window, const QString &name)
    {
        // grab() renders the widget itself, so it works without a visible screen.
        const QPixmap shot = window.grab();
        QVERIFY(shot.save(m_work->file(name + QStringLiteral(".png"))));
        if (!m_shots.isEmpty())
            QVERIFY(shot.save(QDir(m_shots).filePath(name + QStringLiteral(".png"))));
    }
    void openWindow(const QString &size)
    {
        // The statement has no condition, and the result 1 confirms that the settings table holds
        // a single row. It has to run before the window is constructed.
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set 分辨率 = ?"), {size}) == 1);
        m_window = std::make_unique<app::MainWindow>();
        m_window->setTerminator([] {});
        m_window->show();
        // Sizes and positions can be relied on only after the window has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by init() for each test; this class does not delete it.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<app::MainWindow> m_window;
    std::unique_ptr<devices::WinZhiwenSet> m_photo;
    // Unlike m_work, this folder serves the whole run: initTestCase() makes it and
    // cleanupTestCase() removes it.
    std::unique_ptr<testing::TestWorkDir> m_demo;
    QString m_demoFile;
    QString m_shots;
};

int main(int argc, char *argv[])
{
    // Comes before QApplication, whose constructor loads the platform plugin that provides the
    // screen.
    testing::useOffscreenScreen(1920, 1080);
    QApplication application(argc, argv);
    // Text widths in pixels depend on the resolution. Fixing it at 96 DPI before any window is
    // made keeps the measured sizes comparable between machines.
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
