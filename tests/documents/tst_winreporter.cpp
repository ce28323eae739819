/*
 * Drives the report window as a user would: it finds widgets by object name, clicks buttons and
 * reads labels, the log and the messages shown. ScriptedDialogs stands in for file dialogs and
 * message boxes, so a path has to be queued before the click that asks for it; with none queued
 * the dialog counts as cancelled. init builds a data sheet, photos and a card template on disk,
 * then a new window set to the sheet's rows. Tests load the template and the sheet in the order
 * they need, and check the documents, PDFs and pictures that come out.
 */
#include "Controls.h"
#include "ExternalTools.h"
#include "ReportFixtures.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "documents/WinReporter.h"
#include "formats/docx/Docx.h"
#include "formats/workbook/Workbook.h"
#include "store/DBHelper.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextBrowser>
#include <QtTest>

using testing::child;
namespace rf = reportfixtures;

class TestWinReporter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set anew by each init, because cleanup takes the scripted dialogs out again.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<documents::WinReporter> m_window;
    QString m_sheet;
    QString m_template;

    // Runs the whole action before it returns, so results can be checked on the next line. Qt
    // ignores click() on a disabled button.
    void click(const char *name) { child<QPushButton>(*m_window, QString::fromLatin1(name))->click(); }
    QString text(const char *name) { return child<QLabel>(*m_window, QString::fromLatin1(name))->text(); }
    QString lineText(const char *name) { return child<QLineEdit>(*m_window, QString::fromLatin1(name))->text(); }
    // Plain text, with markup removed and escapes resolved, unlike the raw HTML the engine tests
    // look at.
    QString log() { return child<QTextBrowser>(*m_window, QStringLiteral("txtJsJilu"))->toPlainText(); }
    testing::ScriptedDialogs::Shown last() { return m_dialogs->last(); }

    // The path is queued first, as the click opens the file dialog at once.
    void loadSheet()
    {
        m_dialogs->paths.enqueue(m_sheet);
        click("btxlsx");
    }
    void loadTemplate()
    {
        m_dialogs->paths.enqueue(m_template);
        click("btLoadDocx");
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // Installed before the window exists, so that no real dialog can open and block the test.
        m_dialogs = testing::ScriptedDialogs::install();
        // The data sheet with a title row above its labels; photos beside it.
        QDir().mkpath(QStringLiteral("data"));
        m_sheet = QDir::current().filePath(QStringLiteral("data/工作证名单.xlsx"));
        // Row 1 is the title, row 2 the labels, and rows 3 to 7 the five records.
        QList<QStringList> rows{{QStringLiteral("2024年工作证")}, rf::peopleColumns()};
        rows << rf::people(5);
        QVERIFY(formats::writeXlsx(m_sheet, rows));
        rf::writePhotos(QStringLiteral("data"), 5);
        m_template = QDir::current().filePath(QStringLiteral("card.docx"));
        QVERIFY(docxfixtures::write(m_template, rf::cardTemplate(4)));
        m_window = std::make_unique<documents::WinReporter>();
        // N2 is the first record row and N1 the label row, matching the sheet written above.
        child<QSpinBox>(*m_window, QStringLiteral("spinBoxLsN2"))->setValue(3);
        child<QSpinBox>(*m_window, QStringLiteral("spinBoxLsN1"))->setValue(2);
    }
    void cleanup()
    {
        // Undone in the reverse order of init: the window goes first, while its dialogs and folder
        // are still there.
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void opensEmpty()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tessera_基于docx模板的打印报表工具V1.3"));
        QCOMPARE(m_window->size(), QSize(1230, 663));
        QCOMPARE(text("tbXlsNum"), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("lbTxmEwmTest"))->text(), QStringLiteral("条形码二维码测试"));
        QVERIFY(child<QLabel>(*m_window, QStringLiteral("lbTxmEwmTest"))->pixmap().isNull());
    }

    void refusesWithoutDataOrTemplate()
    {
        // Neither data nor template is loaded here, and the message names the data, so that check
        // comes first.
        click("btTo1Page");
        QCOMPARE(last().text, QStringLiteral("没有导入数据表或表中无数据！"));
        click("btOutPageNum");
        QCOMPARE(last().text, QStringLiteral("没有导入数据表或表中无数据！"));
        // Loading the data before the template: the sheet shows, then the page count says why not.
        loadSheet();
        // Loading a sheet counts the pages straight away, and without a template that ends in this
        // message. The sheet itself stays loaded, as the next checks show.
        QCOMPARE(last().kind, QStringLiteral("critical"));
        QCOMPARE(last().text, QStringLiteral("没有加载docx模板。"));
        QCOMPARE(text("tbXlsNum"), QStringLiteral("5"));
        // The title and label rows are not records, so the table has 5 rows and not 7.
        QCOMPARE(child<QTableView>(*m_window, QStringLiteral("tableViewXlsx"))->model()->rowCount(), 5);
        QCOMPARE(m_window->sheet().columns, rf::peopleColumns());
        click("btToAllPage");
        QCOMPARE(last().text, QStringLiteral("没有加载docx模板。"));

        // A file that is no .docx is refused and leaves no template.
        QFile fake(QStringLiteral("fake.docx"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a document");
        fake.close();
        m_dialogs->paths.enqueue(QDir::current().filePath(QStringLiteral("fake.docx")));
        click("btLoadDocx");
        QVERIFY(last().text.startsWith(QStringLiteral("docx模板无法读取：")));
        QVERIFY(lineText("txtMbJBLB").isEmpty());
        // The data is loaded by now, so this message shows that the refused file did not count as
        // a template.
        click("btTo1Page");
        QCOMPARE(last().text, QStringLiteral("没有加载docx模板。"));
    }

    void labelListAndPageCount()
    {
        loadTemplate();
        const QString line = QStringLiteral("[姓名],[性别],{照片},〖编号〗,【编号】");
        QCOMPARE(lineText("txtMbJBLB"), line);
        // Parsing the template again replaces the user's edit with the full list.
        child<QLineEdit>(*m_window, QStringLiteral("txtMbJBLB"))->setText(QStringLiteral("[姓名]"));
        click("btJiexiJBlb");
        QCOMPARE(lineText("txtMbJBLB"), line);
        loadSheet();
        // With the template already there, loading the sheet fills in the count: 5 records at 4 a
        // page give 2.
        QCOMPARE(text("outpagenum"), QStringLiteral("2"));
        // One record a page gives 5 pages once the count is asked for again.
        child<QSpinBox>(*m_window, QStringLiteral("spinBoxLoops"))->setValue(1);
        click("btOutPageNum");
        QCOMPARE(text("outpagenum"), QStringLiteral("5"));
    }

    void outputsAllPages()
    {
        loadTemplate();
        loadSheet();
        // Without PDF output this test depends on the .docx path alone.
        child<QCheckBox>(*m_window, QStringLiteral("cbToPdf"))->setChecked(false);
        click("btToAllPage");
        // Replacement is switched on but no picture has been chosen yet, so the run is refused
        // before it asks where to save.
        QCOMPARE(last().text, QStringLiteral("无图替换的图片路径无效。"));

        // The replacement picture is chosen and kept in the settings.
        const QString replacement = QDir::current().filePath(QStringLiteral("data/p0001.jpg"));
        // Spaces around the chosen path are removed before it is stored; the checks below expect
        // the bare path.
        m_dialogs->paths.enqueue(QStringLiteral("  ") + replacement + QStringLiteral(" "));
        click("btBrowserTihuanImg");
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select 替换图片 from xinxi")).toString(), replacement);
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("lbTihuanImg"))->toolTip(), replacement);

        // Taken before the cancelled run, so that the later comparison counts the messages of both
        // runs.
        const int shown = int(m_dialogs->shown.size());
        // No path is queued, so the save dialog returns as cancelled.
        click("btToAllPage"); // cancelled save dialog
        QCOMPARE(last().text, QStringLiteral("已取消输出所有页。"));
        QCOMPARE(log().trimmed(), QStringLiteral("已取消输出所有页。"));
        QCOMPARE(text("outpagenum"), QStringLiteral("2"));

        const QString target = QDir::current().filePath(QStringLiteral("out/工作证.docx"));
        QDir().mkpath(QStringLiteral("out"));
        m_dialogs->paths.enqueue(target);
        click("btToAllPage");
        // A successful run opens no message box; it reports in the log.
        QCOMPARE(m_dialogs->shown.size(), shown + 1); // only the cancel message
        // The page number goes between the chosen name and its extension: 工作证.docx becomes
        // 工作证0002.docx.
        const QString result = QDir::current().filePath(QStringLiteral("out/工作证0002.docx"));
        formats::docx::Document doc;
        QVERIFY(doc.open(result));
        // 5 records with a photo, a barcode and a QR code each.
        QCOMPARE(doc.drawingCount(), 15);
        // Person 4 is the fifth record, the only one on page 2, so this proves that the second
        // page was joined.
        QVERIFY(doc.paragraphTexts().contains(QStringLiteral("姓名：") + rf::personName(4)));
        const QString shownLog = log();
        // The log begins with this run, so the line about the cancelled one has been cleared.
        QVERIFY(shownLog.startsWith(QStringLiteral("输出所有页……")));
        for (const QString &entry : {QStringLiteral("生成输出文件……"), QStringLiteral("正在生成第0002页……"),
                                     QStringLiteral("./temp/0002.docx生成成功。"), QStringLiteral("已输出：") + result,
                                     QStringLiteral("共用时：")})
            QVERIFY2(shownLog.contains(entry), qPrintable(entry));
        // The run is over when click returns, and the button can be used again.
        QVERIFY(!m_window->isRunning());
        QVERIFY(child<QPushButton>(*m_window, QStringLiteral("btToAllPage"))->isEnabled());
    }

    void outputsFirstPageAsPdf()
    {
        loadTemplate();
        loadSheet();
        // With replacement off, no picture has to be chosen, so the click gets as far as the save
        // dialog.
        child<QCheckBox>(*m_window, QStringLiteral("cbTihuanImg"))->setChecked(false);
        click("btTo1Page");
        QCOMPARE(last().text, QStringLiteral("已取消输出第1页。"));
        QCOMPARE(log().trimmed(), QStringLiteral("已取消输出第1页。"));

        // The chosen name is used as it is, with no page number added.
        const QString pdf = QDir::current().filePath(QStringLiteral("第1页.pdf"));
        m_dialogs->paths.enqueue(pdf);
        click("btTo1Page");
        QCOMPARE(last().kind, QStringLiteral("information"));
        QCOMPARE(last().title, QStringLiteral("输出第1页"));
        QCOMPARE(last().text, QStringLiteral("已输出为：\nDOC转换PDF成功"));
        // The sheet fills two pages but only the first goes out; person 3, checked next, is in its
        // last slot.
        QCOMPARE(testing::pdfPageCount(pdf), 1);
        QVERIFY(testing::pdfText(pdf).contains(rf::personName(3)));
        QVERIFY(log().contains(QStringLiteral("第1页已输出为：\nDOC转换PDF成功")));
        // The PDF is made by way of the page's .docx, which stays in the work folder.
        QVERIFY(QFileInfo::exists(QStringLiteral("temp/0001.docx")));
    }

    // Previews at the placed size in dots (6 × 2 cm and 4 × 4 cm at 300 dpi), saved as shown.
    void testPanel()
    {
        QLabel *preview = child<QLabel>(*m_window, QStringLiteral("lbTxmEwmTest"));
        click("btTestTxm");
        // 6 cm / 2.54 × 300 = 708.66 and 2 cm / 2.54 × 300 = 236.22, both cut down to whole dots.
        QCOMPARE(preview->size(), QSize(708, 236));
        const QPixmap bars = preview->pixmap();
        // The barcode keeps its proportions inside the preview, so it has to touch one pair of
        // sides and may fall short of the other.
        QVERIFY(bars.width() == 708 || bars.height() == 236);
        QVERIFY(bars.width() <= 708 && bars.height() <= 236);
        // Nothing was typed, so this is the value the window starts with.
        QCOMPARE(testing::zbarDecode(bars.toImage()), QStringList{QStringLiteral("123456789012345678")});

        click("btTestEwm");
        QCOMPARE(preview->size(), QSize(472, 472));
        // 4 cm / 2.54 × 300 = 472.44, cut to 472. The QR code is square like its preview and fills
        // it.
        QCOMPARE(preview->pixmap().size(), QSize(472, 472));

        const QString saved = QDir::current().filePath(QStringLiteral("code.png"));
        m_dialogs->paths.enqueue(saved);
        // Saves the picture on show, here the QR code, which replaced the barcode.
        click("btSaveImg");
        QCOMPARE(last().text, QStringLiteral("图片已保存到:\n") + saved);
        QCOMPARE(testing::zbarDecode(saved), QStringList{QStringLiteral("123456789012345678")});

        click("btTestClear");
        // 10 × 10 is the size of the preview when it holds no picture, so saving now gives a
        // warning.
        QCOMPARE(preview->size(), QSize(10, 10));
        click("btSaveImg");
        QCOMPARE(last().kind, QStringLiteral("warning"));
        QCOMPARE(last().text, QStringLiteral("没有可保存的图片!"));

        // Spaces alone count as empty.
        child<QLineEdit>(*m_window, QStringLiteral("txtTestValue"))->setText(QStringLiteral("  "));
        click("btTestTxm");
        QCOMPARE(last().text, QStringLiteral("测试内容不能为空。"));
        child<QLineEdit>(*m_window, QStringLiteral("txtTestValue"))->setText(QStringLiteral("张三"));
        click("btTestTxm");
        // A value Code 128 cannot hold leaves the preview cleared, and the reason goes to the log.
        QCOMPARE(preview->size(), QSize(10, 10));
        QVERIFY(log().contains(QStringLiteral("[张三]条形码生成错误: ")));
    }
};

QTEST_MAIN(TestWinReporter)
#include "tst_winreporter.moc"
