/*
 * Prints one selected record from the main window and reads back the files that result. Each test
 * stores its records and a one-paragraph template before openWindow(), selects a grid row by its
 * key, and lets expectReport() answer the save dialog and check the output. The report button is
 * checked as disabled before the selection and again after it is cancelled. The helpers share the
 * scripted dialogs and the window held by the fixture, which cleanup() takes down in a fixed
 * order.
 */
#include "Controls.h"
#include "DocxFixtures.h"
#include "ExternalTools.h"
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "formats/docx/Docx.h"
#include "people/InitialAccounts.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "store/DBHelper.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

using testing::child;
namespace db = docxfixtures;

// The one-record report buttons of the users tab and the item administration tab: enabled while a
// record is selected, they print it with the template the settings name.
class TestReportButtons : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<app::MainWindow> m_window;

    // Stores a one-paragraph template in the static folder and names it in the settings row.
    void useTemplate(const char *setting, const QString &file, const QString &text)
    {
        QVERIFY(QDir().mkpath(QStringLiteral("static")));
        db::Spec spec;
        spec.body = db::textParagraph(text);
        QVERIFY(db::write(QStringLiteral("static/") + file, spec));
        // The setting is a column name, which a bound parameter cannot stand for, so it is put
        // into the statement text; the file name is bound. The expected result of 1 proves that a
        // settings row was really changed.
        QCOMPARE(store::DBHelper().update2(QStringLiteral("update xinxi set %1 = ?").arg(QString::fromUtf8(setting)),
                                           {file}),
                 1);
    }
    // Call it after the records and template are stored. The terminator is replaced by an empty
    // function, and the level and user name are set directly instead of through a login. Waiting
    // for exposure matters because the tests go on to click grid cells.
    void openWindow()
    {
        m_window = std::make_unique<app::MainWindow>();
        m_window->setTerminator([] {});
        m_window->applyLevel(2);
        records::User::current().用户名 = QStringLiteral("guanli");
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Dereferences m_window, so openWindow() has to come first.
    QPushButton *button(const char *name) { return child<QPushButton>(*m_window, QString::fromLatin1(name)); }
    // Answers the save dialog with out/<name> and checks the PDF written there and the .docx beside it.
    void expectReport(QPushButton *report, const QString &name, const QString &filled)
    {
        QVERIFY(QDir().mkpath(QStringLiteral("out")));
        const QString pdf = QDir::current().filePath(QStringLiteral("out/") + name + QStringLiteral(".pdf"));
        // Queued before the click, because the save dialog takes its answer while click() is still
        // running.
        m_dialogs->paths.enqueue(pdf);
        report->click();
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已生成报表:") + pdf);
        QCOMPARE(testing::pdfPageCount(pdf), 1);
        formats::docx::Document docx;
        QVERIFY(docx.open(QDir::current().filePath(QStringLiteral("out/") + name + QStringLiteral(".docx"))));
        // The filled text is checked in the .docx, whose paragraphs can be read directly; for the
        // PDF the page count is enough.
        QCOMPARE(docx.paragraphText(0), filled);
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
    }
    void cleanup()
    {
        // The window goes first, while the dialogs, the current user and the working folder it was
        // built on still exist. The folder goes last.
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_work.reset();
    }

    void selectedPersonReport()
    {
        store::DBHelper db;
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("r0001"), QStringLiteral("王芳"), 4,
                                                 QStringLiteral("pass-4"), QStringLiteral("档案室")));
        useTemplate("用户报表", QStringLiteral("读者证.docx"), QStringLiteral("读者：[姓名]，[部门]"));
        openWindow();
        child<QTabWidget>(*m_window, "tabs")->setCurrentIndex(app::TabUsers);
        QPushButton *report = button("btSelUserBaobiao");
        QVERIFY(!report->isEnabled());

        button("btShowReaders")->click();
        auto *grid = child<search::MyTableView>(*m_window, "dataGridUser");
        // The row is looked up by user name, so the test does not depend on the grid's order. A
        // missing name gives -1, which the next check stops before a cell is clicked.
        const int row = int(testing::gridColumn(*grid, QStringLiteral("用户名")).indexOf(QStringLiteral("r0001")));
        QVERIFY(row >= 0);
        testing::clickCell(*grid, row);
        QVERIFY(report->isEnabled());
        // The template 读者：[姓名]，[部门] takes 王芳 and 档案室 from the account added above and becomes
        // 读者：王芳，档案室.
        expectReport(report, QStringLiteral("王芳"), QStringLiteral("读者：王芳，档案室"));

        button("btQuxiaoSelectU")->click();
        QVERIFY(!report->isEnabled());
    }

    void selectedItemReport()
    {
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        useTemplate("项目报表", QStringLiteral("项目.docx"), QStringLiteral("[编号] [名称]"));
        openWindow();
        QPushButton *report = button("btSelItemBaobiao");
        QVERIFY(!report->isEnabled());

        auto *tabs = child<QTabWidget>(*m_window, "tabs");
        // The item is picked in the search tab's grid, although the report button belongs to the
        // item administration tab.
        tabs->setCurrentIndex(app::TabSearch);
        child<QRadioButton>(*m_window, "rb0Biaoqian")->click();
        button("btStartSelItem")->click();
        search::MyTableView &grid = *m_window->tableView();
        const int row = int(testing::gridColumn(grid, QStringLiteral("编号")).indexOf(QStringLiteral("A002")));
        QVERIFY(row >= 0);
        testing::clickCell(grid, row);
        // Clicking the row is what brings the administration tab forward; the test never switches
        // to it itself.
        QCOMPARE(tabs->currentIndex(), int(app::TabItemAdmin));
        QVERIFY(report->isEnabled());
        // [编号] [名称] is filled from the clicked row's item, giving "A002 张小三".
        expectReport(report, QStringLiteral("A002"), QStringLiteral("A002 张小三"));

        button("btSelItemQuxiao")->click();
        QVERIFY(!report->isEnabled());
    }
};

QTEST_MAIN(TestReportButtons)
#include "tst_reportbuttons.moc"
