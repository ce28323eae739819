/*
 * Presses the buttons of a WinDoPdf window, feeds it PDF files made on the spot and checks the
 * texts it shows, the dialogs it raises and the files it writes. Paths and yes/no answers go into
 * m_dialogs before the click that uses them, and the recorded dialogs are read back afterwards.
 * Merge, recompose and split results are judged by the text on their pages, which carries the
 * source page number, so a wrong order shows up at once. init and cleanup give every test a new
 * work folder and a new dialog script, so tests can run alone or in any order.
 */
#include "PdfFixtures.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "documents/WinDoPdf.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "Controls.h"

using documents::WinDoPdf;
using testing::child;

namespace {

// The tests look at the results right after this returns, so they rely on the handler doing all
// its work within the click. Paths and answers must be queued before the call. Qt ignores click()
// on a disabled button, which would show up here as a missing dialog or file.
void click(WinDoPdf &w, const char *button)
{
    child<QPushButton>(w, QString::fromLatin1(button))->click();
}

// Reads a field by object name, whether it is a line edit or a label. The line edit is looked up
// first, and a null result moves the search on to the labels.
QString text(WinDoPdf &w, const char *name)
{
    if (auto *edit = w.findChild<QLineEdit *>(QString::fromLatin1(name)))
        return edit->text();
    auto *label = child<QLabel>(w, QString::fromLatin1(name));
    // A label may carry its whole text in this property while it displays something shorter, so
    // the property wins. property() gives an invalid QVariant when the label has no such property,
    // and the displayed text is used then.
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

QTableWidget *table(WinDoPdf &w)
{
    return child<QTableWidget>(w, "tableWidget");
}

// Needs an item in each cell of column c, because item() returns null for a cell that was never
// filled.
QStringList column(WinDoPdf &w, int c)
{
    QStringList values;
    for (int r = 0; r < table(w)->rowCount(); ++r)
        values << table(w)->item(r, c)->text();
    return values;
}

// Drops the folders but keeps the order, so row order can be compared with short lists.
QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result << QFileInfo(path).fileName();
    return result;
}

// A copy of pdf that opens only with a password.
bool encrypt(const QString &pdf, const QString &locked)
{
    bool ok = false;
    // The two equal words are the user and the owner password, 256 is the key length, and the bare
    // "--" ends the encryption options so that the next two arguments are read as input and output
    // file.
    testing::run(QStringLiteral("qpdf"),
                 {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("secret"),
                  QStringLiteral("256"), QStringLiteral("--"), pdf, locked},
                 &ok);
    return ok;
}

// qpdf starts from a document with no pages here, so the result is well-formed but offers no page
// to merge or split.
bool writeEmptyPdf(const QString &path)
{
    bool ok = false;
    testing::run(QStringLiteral("qpdf"), {QStringLiteral("--empty"), path}, &ok);
    return ok;
}

// A short write counts as failure too. The file is closed when it leaves scope, so the content is
// on disk before the caller goes on.
bool writeText(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The page groups of the PDF tool window, on PDFs written by the test and checked by qpdf and poppler.
class TestPdfPages : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by init for each test and not deleted by this class. After cleanup has installed nullptr
    // it must not be used until init sets it again.
    testing::ScriptedDialogs *m_dialogs = nullptr;

    // Gives forward slashes on every platform, which is the form the window's paths are compared
    // in.
    QString file(const QString &name) const { return QDir::fromNativeSeparators(m_work->file(name)); }

private slots:
    // Qt Test calls this before each test function and, for tests with a data table, before each
    // row.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>(false);
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
    }
    // Runs even when a check has failed. The window is a local variable of the test and is gone by
    // now, so nothing can still ask for an answer when the dialog script is taken away.
    void cleanup()
    {
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void opensEmpty()
    {
        WinDoPdf w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tessera_PDF文件拆分、合并及转换工具V2.0"));
        // A widget with no size limit reports a maximum of 16777215, so this fails if the limits
        // are dropped.
        QVERIFY(w.maximumWidth() <= 1230 && w.maximumHeight() <= 663);
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(table(w)->rowCount(), 0);
        QCOMPARE(table(w)->columnCount(), 3);
        QCOMPARE(table(w)->horizontalHeaderItem(2)->text(), QStringLiteral("页码范围"));
        // The counters start at "0", while the name, range and folder fields below start empty.
        for (const char *count : {"tbHBPdfNum", "tbCFPdfNum", "tbPdfImgnum", "tbPdfdocnum", "tbPdfdocnum_2"})
            QCOMPARE(text(w, count), QStringLiteral("0"));
        for (const char *field : {"txtHBOutName", "lbHBOutDir", "tbCFname", "txtCFRange", "tbCFDir", "tbPdfImgname",
                                  "tbPdfImgTishi", "tbPdfdocName", "tbPdfdocName_2", "txtWaterTxt"})
            QVERIFY2(text(w, field).isEmpty(), field);
    }

    // Merges two files after editing their ranges. "3-1" takes A backwards as A3, A2, A1 and " 2 "
    // takes B2, so the four output pages prove the table order, the descending range and the
    // trimmed blanks together.
    void mergeJoinsChosenPagesInTableOrder()
    {
        QVERIFY(testing::writeTaggedPdf(file("A.pdf"), "A", 3));
        QVERIFY(testing::writeTaggedPdf(file("B.pdf"), "B", 5));
        WinDoPdf w;
        // Each load click takes one path, so the queue order becomes the row order.
        m_dialogs->paths << file("A.pdf") << file("B.pdf");
        click(w, "btLoadHBpdf");
        click(w, "btLoadHBpdf");
        QCOMPARE(column(w, 0), (QStringList{file("A.pdf"), file("B.pdf")}));
        QCOMPARE(column(w, 1), (QStringList{"3", "5"}));
        QCOMPARE(column(w, 2), (QStringList{"1-3", "1-5"}));
        QCOMPARE(text(w, "tbHBPdfNum"), QStringLiteral("2"));
        // With A loaded before B, the suggested name is built from B, the later file.
        QCOMPARE(text(w, "txtHBOutName"), QStringLiteral("B(合并)"));
        QCOMPARE(text(w, "lbHBOutDir"), QDir::fromNativeSeparators(m_work->path()));
        // Rows alternate between grey and white, starting with grey at row 0.
        QCOMPARE(table(w)->item(0, 0)->background().color(), QColor(240, 240, 240));
        QCOMPARE(table(w)->item(1, 0)->background().color(), QColor(Qt::white));
        // The path cell is locked and the range cell is open to typing. The setText calls below
        // would work on either, so the flags need their own check.
        QVERIFY(!(table(w)->item(0, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(table(w)->item(0, 2)->flags() & Qt::ItemIsEditable);

        table(w)->item(0, 2)->setText(QStringLiteral("3-1"));
        table(w)->item(1, 2)->setText(QStringLiteral(" 2 "));
        child<QLineEdit>(w, "txtHBOutName")->setText(QStringLiteral("合并结果"));
        const QString output = file("合并结果.pdf");

        // With no answer queued the question is declined, so it stays the last dialog and no
        // output file may appear.
        click(w, "btStartHeBing"); // answered No
        QCOMPARE(m_dialogs->last().title, QStringLiteral("确认合并"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定合并输出到文件:") + output + QStringLiteral("吗？"));
        QVERIFY(!QFile::exists(output));

        // The queued yes is spent on the question, so the last dialog is now the result message.
        m_dialogs->answers << true;
        click(w, "btStartHeBing");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("合并输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已输出为：") + output);
        QVERIFY(testing::qpdfChecks(output));
        QCOMPARE(testing::popplerPageTexts(output), (QStringList{"A3", "A2", "A1", "B2"}));
    }

    void mergeRefusesBadInput()
    {
        QVERIFY(testing::writeTaggedPdf(file("A.pdf"), "A", 2));
        QVERIFY(writeText(file("blocker"), "a file where a folder should be"));
        WinDoPdf w;
        // Name and file list are both missing at this point, and the complaint is about the name,
        // so that check comes first.
        click(w, "btStartHeBing");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请填写输出文件名称！"));
        child<QLineEdit>(w, "txtHBOutName")->setText(QStringLiteral("x"));
        click(w, "btStartHeBing");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请添加合并文件！"));

        m_dialogs->paths << file("A.pdf");
        click(w, "btLoadHBpdf");
        // Set after loading, because loading can put a suggested name of its own into this field.
        child<QLineEdit>(w, "txtHBOutName")->setText(QStringLiteral("out"));
        // These ranges are not caught before the question: the yes lets the merge start, and the
        // error then comes as an information box that must quote the bad range.
        for (const QString &range : {QStringLiteral("abc"), QStringLiteral("1-2-3")}) {
            table(w)->item(0, 2)->setText(range);
            m_dialogs->answers << true;
            click(w, "btStartHeBing");
            QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
            QCOMPARE(m_dialogs->last().title, QStringLiteral("合并输出错误："));
            QVERIFY2(m_dialogs->last().text.contains(range), qPrintable(m_dialogs->last().text));
            QVERIFY(!QFile::exists(file("out.pdf")));
        }

        // An output folder that cannot hold files: the error, and nothing left behind.
        table(w)->item(0, 2)->setText(QStringLiteral("1-2"));
        // A plain file is picked as the output folder. Nothing can be created beneath it, whatever
        // rights the test runs with, so the write is bound to fail.
        m_dialogs->paths << file("blocker");
        click(w, "btBrowserHBOutDir");
        m_dialogs->answers << true;
        click(w, "btStartHeBing");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("合并输出错误："));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("无法写入文件")));
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), (QStringList{"A.pdf", "blocker"}));
    }

    // Puts two usable files at different depths, one with an upper-case extension, beside three
    // .pdf files that cannot be used and one text file. The bad ones must be named in a warning
    // without stopping the good ones, and the text file is passed over in silence.
    void addFolderTakesPdfsOfSubfoldersAndNamesTheRest()
    {
        QDir(m_work->path()).mkpath(QStringLiteral("docs/sub"));
        QVERIFY(testing::writeTaggedPdf(file("docs/a.pdf"), "a", 1));
        QVERIFY(testing::writeTaggedPdf(file("docs/sub/B.PDF"), "B", 2));
        QVERIFY(writeText(file("docs/notes.txt"), "not a pdf"));
        QVERIFY(writeText(file("docs/broken.pdf"), "%PDF-1.4\nthis is no pdf at all\n"));
        // Made from a.pdf, which therefore has to be written first.
        QVERIFY(encrypt(file("docs/a.pdf"), file("docs/locked.pdf")));
        QVERIFY(writeEmptyPdf(file("docs/sub/empty.pdf")));
        WinDoPdf w;
        m_dialogs->paths << file("docs");
        click(w, "btAddDirHBpdf");
        QCOMPARE(names(column(w, 0)), (QStringList{"a.pdf", "B.PDF"}));
        QCOMPARE(column(w, 1), (QStringList{"1", "2"}));
        QCOMPARE(text(w, "tbHBPdfNum"), QStringLiteral("2"));
        // The last warning has to name all three skipped files, so one dialog covers the whole
        // folder.
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("warning"));
        const QString skipped = m_dialogs->last().text;
        for (const char *name : {"broken.pdf", "locked.pdf", "empty.pdf"})
            QVERIFY2(skipped.contains(QString::fromLatin1(name)), qPrintable(skipped));
        QVERIFY(skipped.contains(QStringLiteral("已加密")));
        QVERIFY(!skipped.contains(QStringLiteral("notes.txt")));
    }

    void deleteMoveAndClear()
    {
        for (const char *name : {"one.pdf", "two.pdf", "three.pdf"}) {
            QVERIFY(testing::writeTaggedPdf(file(QString::fromLatin1(name)), "x", 1));
            m_dialogs->paths << file(QString::fromLatin1(name));
        }
        WinDoPdf w;
        for (int i = 0; i < 3; ++i)
            click(w, "btLoadHBpdf");
        // Takes away the current cell, so there is no row for the delete button to act on.
        table(w)->setCurrentItem(nullptr);
        click(w, "btDelRow");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("没有选择文件，无法删除！"));

        table(w)->setCurrentCell(0, 0);
        click(w, "btMoveUp"); // first row: nothing happens
        QCOMPARE(names(column(w, 0)), (QStringList{"one.pdf", "two.pdf", "three.pdf"}));
        click(w, "btMoveDown");
        QCOMPARE(names(column(w, 0)), (QStringList{"two.pdf", "one.pdf", "three.pdf"}));
        // The current cell follows the moved file: one.pdf went from row 0 to row 1, and the range
        // column becomes current although column 0 was set before. Repeated clicks can thus carry
        // a file further.
        QCOMPARE(table(w)->currentRow(), 1);
        QCOMPARE(table(w)->currentColumn(), int(WinDoPdf::ColumnRange));
        // The shading belongs to the position, not to the file, so it must look the same after a
        // swap.
        QCOMPARE(table(w)->item(0, 0)->background().color(), QColor(240, 240, 240));
        QCOMPARE(table(w)->item(1, 0)->background().color(), QColor(Qt::white));
        table(w)->setCurrentCell(2, 0);
        click(w, "btMoveDown"); // last row: nothing happens
        // The down click left three.pdf at row 2, so this brings it to row 1, between two.pdf and
        // one.pdf.
        click(w, "btMoveUp");
        QCOMPARE(names(column(w, 0)), (QStringList{"two.pdf", "three.pdf", "one.pdf"}));

        // three.pdf is still current at row 1 after the move, so it is the file that goes once the
        // answer is yes.
        click(w, "btDelRow"); // answered No
        QCOMPARE(m_dialogs->last().title, QStringLiteral("确认删除"));
        QCOMPARE(table(w)->rowCount(), 3);
        m_dialogs->answers << true;
        click(w, "btDelRow");
        QCOMPARE(names(column(w, 0)), (QStringList{"two.pdf", "one.pdf"}));
        QCOMPARE(text(w, "tbHBPdfNum"), QStringLiteral("2"));

        click(w, "btClearHBfiles"); // answered No
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定清空所有文件吗？"));
        QCOMPARE(table(w)->rowCount(), 2);
        m_dialogs->answers << true;
        // Clearing resets more than the table: the counter, the output name and the folder go too.
        click(w, "btClearHBfiles");
        QCOMPARE(table(w)->rowCount(), 0);
        QCOMPARE(text(w, "tbHBPdfNum"), QStringLiteral("0"));
        QVERIFY(text(w, "txtHBOutName").isEmpty());
        QVERIFY(text(w, "lbHBOutDir").isEmpty());
    }

    // Builds a new file from a list of pieces. Of four pages, " 3-1, 2 ，2——2,9," gives R3, R2, R1,
    // then R2, then R2 again, then R4, because 9 is cut down to the last page and the end comma is
    // dropped. Repeated pages stay repeated.
    void recomposeWritesPiecesInOrderWithoutLinks()
    {
        QList<testing::PdfPage> pages;
        // Pages 1 and 2 get a link and pages 3 and 4 none. The output holds page 1 once and page 2
        // three times, so links carried over would be seen.
        for (int i = 1; i <= 4; ++i)
            pages.append({QSizeF(595, 842), QStringLiteral("R%1").arg(i), false,
                          i <= 2 ? QStringLiteral("https://example.org/%1").arg(i) : QString()});
        QVERIFY(testing::writePdf(file("R.pdf"), pages));
        QCOMPARE(testing::linkAnnotationCount(file("R.pdf")), 2);
        WinDoPdf w;
        m_dialogs->paths << file("R.pdf");
        click(w, "btLoadCFpdf");
        QCOMPARE(text(w, "tbCFname"), file("R.pdf"));
        QCOMPARE(text(w, "tbCFDir"), QDir::fromNativeSeparators(m_work->path()));
        QCOMPARE(text(w, "tbCFPdfNum"), QStringLiteral("4"));
        QCOMPARE(text(w, "txtCFRange"), QStringLiteral("1-4"));

        child<QLineEdit>(w, "txtCFRange")->setText(QStringLiteral(" 3-1, 2 ，2——2,9,"));
        const QString output = file("R(重组).pdf");
        m_dialogs->answers << true;
        click(w, "btStartgChongzu");
        // The confirmation is the dialog before the result message, hence the second entry from
        // the end.
        QCOMPARE(m_dialogs->shown.at(m_dialogs->shown.size() - 2).text,
                 QStringLiteral("确定重组pdf文件为:") + output + QStringLiteral("吗？"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("重组输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已重组pdf文件为:") + output);
        QVERIFY(testing::qpdfChecks(output));
        QStringList tags;
        // Keeps the first word of each page's text, so that other text on the page does not
        // disturb the comparison.
        for (const QString &page : testing::popplerPageTexts(output))
            tags << page.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(tags, (QStringList{"R3", "R2", "R1", "R2", "R2", "R4"}));
        QCOMPARE(testing::linkAnnotationCount(output), 0);
        QCOMPARE(testing::linkAnnotationCount(file("R.pdf")), 2); // the source is untouched
    }

    void splitByRangesAndIntoPages()
    {
        QVERIFY(testing::writeTaggedPdf(file("report.pdf"), "P", 3));
        QDir(m_work->path()).mkpath(QStringLiteral("out"));
        const QString out = file("out");
        WinDoPdf w;
        // The first path answers the file choice and the second the folder choice.
        m_dialogs->paths << file("report.pdf") << out;
        click(w, "btLoadCFpdf");
        click(w, "btCFOutDir");
        QCOMPARE(text(w, "tbCFDir"), out);
        child<QLineEdit>(w, "txtCFRange")->setText(QStringLiteral("1-2,3"));

        m_dialogs->answers << true;
        click(w, "btStartChaifen");
        QCOMPARE(m_dialogs->shown.at(m_dialogs->shown.size() - 2).text,
                 QStringLiteral("确定拆分pdf文件输出到:") + out + QStringLiteral("/ 目录下吗？"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("拆分输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已拆分输出到目录下：") + out + QStringLiteral("/"));
        // Files are numbered by piece, not by page: "1-2,3" puts P1 and P2 into report1.pdf and P3
        // into report2.pdf.
        QCOMPARE(testing::popplerPageTexts(out + "/report1.pdf"), (QStringList{"P1", "P2"}));
        QCOMPARE(testing::popplerPageTexts(out + "/report2.pdf"), (QStringList{"P3"}));
        QVERIFY(testing::qpdfChecks(out + "/report1.pdf"));

        // The page split reuses the names report1.pdf and report2.pdf, so the old files are
        // removed first; otherwise they could pass for new output.
        QDir(out).removeRecursively();
        QDir(m_work->path()).mkpath(QStringLiteral("out"));
        m_dialogs->answers << true;
        // The range field still holds "1-2,3", yet this button writes one file for each of the
        // three pages.
        click(w, "btStartChaifen2");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("按各页拆分输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已按各页拆分输出到目录下：") + out + QStringLiteral("/"));
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
                 (QStringList{"report1.pdf", "report2.pdf", "report3.pdf"}));
        for (int p = 1; p <= 3; ++p) {
            const QString page = out + QStringLiteral("/report%1.pdf").arg(p);
            QCOMPARE(testing::popplerPageCount(page), 1);
            QCOMPARE(testing::popplerPageTexts(page), QStringList{QStringLiteral("P%1").arg(p)});
        }

        // Switches the output folder from the chosen one back to the folder of the loaded file.
        click(w, "btYuanDir");
        QCOMPARE(text(w, "tbCFDir"), QDir::fromNativeSeparators(m_work->path()));
        click(w, "btClearCFpdf");
        QCOMPARE(text(w, "tbCFPdfNum"), QStringLiteral("0"));
        QVERIFY(text(w, "tbCFname").isEmpty() && text(w, "tbCFDir").isEmpty() && text(w, "txtCFRange").isEmpty());
    }

    void recomposeAndSplitRefusals_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        // Holds the message or a part of it, since the test looks for it with contains().
        QTest::addColumn<QString>("message");
        QTest::newRow("recompose without source") << false << ""
                                                  << "btStartgChongzu"
                                                  << "错误"
                                                  << "请选择重组文件！";
        QTest::newRow("split without source") << false << ""
                                              << "btStartChaifen"
                                              << "错误"
                                              << "请选择重组或拆分文件！";
        QTest::newRow("pages without source") << false << ""
                                              << "btStartChaifen2"
                                              << "错误"
                                              << "请选择拆分文件！";
        QTest::newRow("same folder without source") << false << ""
                                                    << "btYuanDir"
                                                    << "错误"
                                                    << "请选择重组或拆分的pdf文件！";
        // Blanks and a full-width comma leave no piece at all. resolveList accepts such a list, so
        // the window has to refuse the empty result itself.
        QTest::newRow("recompose without range") << true << " ， "
                                                 << "btStartgChongzu"
                                                 << "错误"
                                                 << "请填写重组范围。";
        QTest::newRow("split without range") << true << ""
                                             << "btStartChaifen"
                                             << "错误"
                                             << "请填写重组或拆分范围。";
        // From here on the range has text but cannot be read, which is reported under the title of
        // the failed output, with the bad piece in the message.
        QTest::newRow("recompose, two dashes") << true << "1-2-3"
                                               << "btStartgChongzu"
                                               << "重组输出错误："
                                               << "1-2-3";
        // The first piece is good and the second is not. No file may be written for the good one
        // either.
        QTest::newRow("split, letters") << true << "1,x"
                                        << "btStartChaifen"
                                        << "拆分输出错误："
                                        << "x";
    }
    void recomposeAndSplitRefusals()
    {
        QFETCH(bool, loaded);
        QFETCH(QString, range);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // Written for every row, loaded or not, so that the folder listing at the end is the same
        // for all.
        QVERIFY(testing::writeTaggedPdf(file("s.pdf"), "S", 2));
        WinDoPdf w;
        if (loaded) {
            m_dialogs->paths << file("s.pdf");
            click(w, "btLoadCFpdf");
            // Must follow the load, which fills this field with the full range.
            child<QLineEdit>(w, "txtCFRange")->setText(range);
        }
        // With a yes waiting, a check that failed to stop the work would lead to real output, and
        // the listing below would show it.
        m_dialogs->answers << true;
        click(w, qPrintable(button));
        QCOMPARE(m_dialogs->last().title, title);
        QVERIFY2(m_dialogs->last().text.contains(message), qPrintable(m_dialogs->last().text));
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList{"s.pdf"});
    }

    void unreadableSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("encrypted") << "encrypted"
                                   << "已加密";
        QTest::newRow("not a pdf") << "text"
                                   << "不是pdf文件";
        QTest::newRow("no pages") << "empty"
                                  << "没有页面";
    }
    // Loads a good file and then a bad one, which must raise an error and leave the name and page
    // count of the good one in place.
    void unreadableSourcesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString bad = file("bad.pdf");
        // Also the input for the encrypted case, so it has to exist before bad.pdf is made.
        QVERIFY(testing::writeTaggedPdf(file("good.pdf"), "G", 2));
        if (kind == QLatin1String("encrypted"))
            QVERIFY(encrypt(file("good.pdf"), bad));
        else if (kind == QLatin1String("empty"))
            QVERIFY(writeEmptyPdf(bad));
        else
            QVERIFY(writeText(bad, "hello"));
        WinDoPdf w;
        m_dialogs->paths << file("good.pdf") << bad;
        click(w, "btLoadCFpdf");
        click(w, "btLoadCFpdf");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY2(m_dialogs->last().text.contains(reason), qPrintable(m_dialogs->last().text));
        // The source loaded before stays.
        QCOMPARE(text(w, "tbCFname"), file("good.pdf"));
        QCOMPARE(text(w, "tbCFPdfNum"), QStringLiteral("2"));
    }
};

// Creates the QApplication that widgets need. The moc file is included below because a class with
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
