/*
 * Drives the PDF tool window by clicking buttons found by object name, then checks the files,
 * hints, logs and messages that result. File choices and Yes/No answers come from two queues in
 * m_dialogs; a test fills them before the click that uses them, in the order the dialogs appear,
 * and an empty queue means cancel or No. A fresh work directory and fresh dialogs surround each
 * test. Some tests bypass the window and call the conversion or watermark functions directly.
 * Expected sizes and colours follow from page sizes in points, the zoom or dpi, and the
 * watermark's opacity.
 */
#include "PdfFixtures.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "documents/PdfToDocx.h"
#include "documents/PdfWatermark.h"
#include "documents/WinDoPdf.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include "DocxFixtures.h"

#include <pugixml.hpp>
#include <zip.h>

#include "Controls.h"

using documents::WinDoPdf;
using testing::child;

namespace {

// QPushButton::click() emits its signal before it returns, and the tests rely on the work being
// finished then: they check results on the next line without waiting.
void click(WinDoPdf &w, const char *button)
{
    child<QPushButton>(w, QString::fromLatin1(button))->click();
}

// Reads the fullText property instead of the label's text(), so the comparisons do not depend on
// what the label currently displays.
QString hint(WinDoPdf &w)
{
    return child<QLabel>(w, "tbPdfImgTishi")->property("fullText").toString();
}

// Pages filled black of the given sizes in points.
bool writeBlackPages(const QString &path, const QList<QSizeF> &sizes)
{
    QList<testing::PdfPage> pages;
    // The braces fill PdfPage in member order: size, text, black, link. Reordering the struct
    // would change the meaning of this line.
    for (const QSizeF &size : sizes)
        pages.append({size, QString(), true, {}});
    return testing::writePdf(path, pages);
}

// Each channel may be up to 15, which leaves room for small rendering differences. Together with
// isWhite, which starts at 246, it leaves a wide band of greys that count as neither.
bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// Pixels of a picture region whose grey level lies in [low, high].
int countGrey(const QImage &image, const QRect &region, int low, int high)
{
    int count = 0;
    // QRect's right() and bottom() are the last pixels inside, not one past them, hence the <= in
    // both loops: a region 298 wide from 0 ends at 297.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            count += grey >= low && grey <= high;
        }
    }
    return count;
}

// A page with a bold 24-point heading, 12-point text, overprinted text and a 100 × 50 point
// picture; a second page of text.
bool writeDocumentPdf(const QString &path)
{
    // At 72 dpi one painter unit is one point, so the coordinates and pixel sizes below can be
    // read as points. With zero margins they count from the corner of the page.
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(24);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(QPointF(72, 100), QStringLiteral("Annual Report"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(12);
    painter.setFont(body);
    painter.drawText(QPointF(72, 160), QStringLiteral("正文内容 body text"));
    // A bold face imitated by printing the text twice half a point apart.
    painter.drawText(QPointF(72, 220), QStringLiteral("Overprinted"));
    // Same text, same baseline, shifted by half a unit: the .docx test expects one bold paragraph
    // from the two drawings, not a repeated one.
    painter.drawText(QPointF(72.5, 220), QStringLiteral("Overprinted"));
    // The picture has 200 × 100 pixels but covers 100 × 50 points, so a converter that took the
    // size from the pixels would be caught.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    painter.drawImage(QRectF(72, 300, 100, 50), picture);
    writer.newPage();
    painter.setFont(body);
    painter.drawText(QPointF(72, 100), QStringLiteral("第二页"));
    // end() finishes the file; its result is passed on so that the caller's QVERIFY notices a
    // failure.
    return painter.end();
}

} // namespace

// The picture, .docx and watermark groups of the PDF tool window, on PDFs written by the test;
// outputs are read back by libpng (through Qt), poppler, qpdf and the word processor.
class TestPdfConvert : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set anew by init() for each test; this class does not delete it.
    testing::ScriptedDialogs *m_dialogs = nullptr;

    // Forward slashes on every platform, so that the result can be compared with the paths shown
    // in the window and its messages.
    QString file(const QString &name) const { return QDir::fromNativeSeparators(m_work->file(name)); }

private slots:
    // Qt Test calls init() and cleanup() by these names around each test function and each data
    // row, so no queued path or file carries over into the next one.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>(false);
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
    }
    // Runs after a failed check too, which is why tests here need not uninstall the dialogs
    // themselves.
    void cleanup()
    {
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void longPictureStacksPagesAtTheZoom()
    {
        // The sizes differ in width so that the placement of narrow pages shows. At the default
        // zoom of 2 they become 600 × 200, 300 × 100 and 400 × 160 pixels.
        QVERIFY(writeBlackPages(file("a.pdf"), {QSizeF(300, 100), QSizeF(150, 50), QSizeF(200, 80)}));
        WinDoPdf w;
        m_dialogs->paths << file("a.pdf");
        click(w, "btLoadImgPdf");
        QCOMPARE(child<QLineEdit>(w, "tbPdfImgname")->text(), file("a.pdf"));
        QCOMPARE(child<QLabel>(w, "tbPdfImgnum")->text(), QStringLiteral("3"));
        QCOMPARE(child<QDoubleSpinBox>(w, "SpinBoxScare")->value(), 2.0);

        const QString output = file("long.png");
        // The confirmation is answered first, then the save dialog takes its path; leaving out
        // either one would end the export early.
        m_dialogs->answers << true;
        m_dialogs->paths << output;
        click(w, "btTo1Page");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("PDF已输出长图：") + output);
        QCOMPARE(hint(w), QStringLiteral("已输出长图：") + output);

        const QImage picture(output);
        // Width of the widest page, and the sum of the heights: 200 + 100 + 160 = 460. The pages
        // therefore fill rows 0–199, 200–299 and 300–459, and the probes below sit at those
        // borders.
        QCOMPARE(picture.size(), QSize(600, 460));
        QVERIFY(isBlack(picture.pixel(599, 0)) && isBlack(picture.pixel(0, 199)));     // page 1
        QVERIFY(isBlack(picture.pixel(0, 200)) && isBlack(picture.pixel(299, 299)));   // page 2, at the left edge
        QVERIFY(isWhite(picture.pixel(300, 250)) && isWhite(picture.pixel(599, 299))); // beside page 2
        QVERIFY(isBlack(picture.pixel(399, 459)) && isWhite(picture.pixel(400, 459))); // page 3
    }

    void picturePerPage()
    {
        QVERIFY(writeBlackPages(file("a.pdf"), {QSizeF(100, 50), QSizeF(60, 40), QSizeF(100, 50)}));
        QDir(m_work->path()).mkpath(QStringLiteral("pics"));
        WinDoPdf w;
        // Two paths for two clicks: loading takes the PDF, and the later export takes the folder.
        m_dialogs->paths << file("a.pdf") << file("pics");
        click(w, "btLoadImgPdf");
        child<QDoubleSpinBox>(w, "SpinBoxScare")->setValue(1.5);
        m_dialogs->answers << true;
        click(w, "btToAllPage");
        QCOMPARE(hint(w), QStringLiteral("已输出3张图片至文件夹：") + file("pics"));
        QCOMPARE(QDir(file("pics")).entryList(QDir::Files, QDir::Name), (QStringList{"a_1.png", "a_2.png", "a_3.png"}));
        // 60 × 40 points at zoom 1.5 give 90 × 60 pixels. Page 1 becomes 150 × 75, so (149, 74) is
        // its last pixel.
        QCOMPARE(QImage(file("pics/a_2.png")).size(), QSize(90, 60));
        QVERIFY(isBlack(QImage(file("pics/a_1.png")).pixel(149, 74)));
    }

    // Plain literals fit the QString columns because Qt Test's stream operator turns a const char
    // * into a QString. Where "loaded" is false, the refusal comes before the question, so the
    // value of "yes" has no influence.
    void pictureCancelsAndRefusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("hint");
        QTest::newRow("long, no source") << "btTo1Page" << false << true << "请选择pdf文件！";
        QTest::newRow("long, answered No") << "btTo1Page" << true << false << "已取消转长图。";
        // Answered Yes, but no path is queued after it, so the cancellation happens in the save
        // dialog.
        QTest::newRow("long, save cancelled") << "btTo1Page" << true << true << "已取消输出长图。";
        QTest::newRow("pages, no source") << "btToAllPage" << false << true << "请选择pdf文件！";
        QTest::newRow("pages, answered No") << "btToAllPage" << true << false << "已取消转图片。";
        QTest::newRow("pages, folder cancelled") << "btToAllPage" << true << true << "已取消选择文件夹。";
    }
    void pictureCancelsAndRefusals()
    {
        QFETCH(QString, button);
        QFETCH(bool, loaded);
        QFETCH(bool, yes);
        QFETCH(QString, hint);
        QVERIFY(testing::writeTaggedPdf(file("a.pdf"), "A", 1));
        WinDoPdf w;
        if (loaded) {
            m_dialogs->paths << file("a.pdf");
            click(w, "btLoadImgPdf");
        }
        m_dialogs->answers << yes;
        click(w, qPrintable(button));
        // The fetched column named hint hides the helper function, so the helper is called through
        // the global scope.
        QCOMPARE(::hint(w), hint);
        // A missing source is also announced in a message with the same text; for the other rows
        // the hint alone is compared.
        if (!loaded)
            QCOMPARE(m_dialogs->last().text, hint);
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList{"a.pdf"});
    }

    void pictureFailuresLeaveNoFile()
    {
        QVERIFY(testing::writeTaggedPdf(file("a.pdf"), "A", 2));
        // An ordinary file in the place of a folder: blocker/long.png cannot be created, whatever
        // rights the user running the test has.
        QFile blocker(file("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        WinDoPdf w;
        m_dialogs->paths << file("a.pdf") << file("blocker/long.png");
        click(w, "btLoadImgPdf");
        m_dialogs->answers << true;
        click(w, "btTo1Page");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("PDF输出长图错误:")));
        QVERIFY(hint(w).startsWith(QStringLiteral("输出长图错误:")));

        // The source turns into something else after loading.
        QFile source(file("a.pdf"));
        // The window has already accepted the PDF and counted its pages, so the failure has to be
        // noticed when the export reads the file again.
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write("no longer a pdf");
        source.close();
        m_dialogs->answers << true;
        m_dialogs->paths << m_work->path();
        click(w, "btToAllPage");
        QCOMPARE(hint(w), QStringLiteral("未转化成功。"));
        // Neither of the two failures may leave a picture behind; what remains is what the test
        // wrote.
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), (QStringList{"a.pdf", "blocker"}));
    }

    void docxKeepsBlocksSizesPicturesAndPages()
    {
        QVERIFY(writeDocumentPdf(file("report.pdf")));
        WinDoPdf w;
        const QString output = file("report转DOCX.docx");
        m_dialogs->paths << file("report.pdf") << output;
        click(w, "btLoadPdfdoc");
        QCOMPARE(child<QLabel>(w, "tbPdfdocnum")->text(), QStringLiteral("2"));
        m_dialogs->answers << true;
        click(w, "btPdf2doc");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("输出"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("PDF转DOCX：") + output);
        const QString log = child<QTextEdit>(w, "txtJsJilu")->toPlainText();
        // The elapsed time varies, so it is matched by pattern, with an optional six-digit
        // fraction. The path is escaped because its dots would otherwise match any character, and
        // the anchors make the pattern cover the whole log.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^PDF转DOCX……\nPDF转DOCX已完成\n共用时：\\d+:\\d\\d:\\d\\d(\\.\\d{6})?\n"
                                              "PDF转DOCX：%1\n$")
                                   .arg(QRegularExpression::escape(output)))
                .match(log)
                .hasMatch(),
            qPrintable(log));

        pugi::xml_document document;
        const QByteArray xml = docxfixtures::zipEntry(output, "word/document.xml");
        QVERIFY(document.load_buffer(xml.constData(), std::size_t(xml.size())));
        const pugi::xml_node body = document.child("w:document").child("w:body");
        // Joins the text of a paragraph's runs and skips paragraphs without text, so those that
        // hold just a picture or a page break do not disturb the comparison.
        QStringList paragraphs;
        for (pugi::xml_node p : body.children("w:p")) {
            QString text;
            for (pugi::xpath_node t : p.select_nodes(".//w:t"))
                text += QString::fromUtf8(t.node().text().get());
            if (!text.isEmpty())
                paragraphs << text;
        }
        QCOMPARE(paragraphs, (QStringList{"Annual Report", "正文内容 body text", "Overprinted", "第二页"}));
        // XPath counts from 1, so this is the first run of the first paragraph in the body.
        const pugi::xml_node heading = body.select_node("w:p[1]/w:r[1]/w:rPr").node();
        QVERIFY(heading.child("w:b"));
        // w:sz is given in half-points: the 24-point heading reads 48, and the 12-point text
        // further down reads 24.
        QCOMPARE(QString::fromUtf8(heading.child("w:sz").attribute("w:val").value()), QStringLiteral("48"));
        const pugi::xml_node bodyRun = body.select_node("w:p[2]/w:r[1]/w:rPr").node();
        QVERIFY(!bodyRun.child("w:b"));
        QCOMPARE(QString::fromUtf8(bodyRun.child("w:sz").attribute("w:val").value()), QStringLiteral("24"));
        QVERIFY(body.select_node("w:p[3]/w:r[1]/w:rPr/w:b"));
        // One break for two pages: it separates them and does not follow the last one.
        QCOMPARE(body.select_nodes(".//w:br[@w:type='page']").size(), std::size_t(1));
        const pugi::xml_node extent = body.select_node(".//wp:extent").node();
        // One point is 12700 EMU, so the 100 × 50 point picture must measure 1270000 × 635000,
        // whatever its pixel size.
        QCOMPARE(extent.attribute("cx").as_llong(), 100ll * 12700);
        QCOMPARE(extent.attribute("cy").as_llong(), 50ll * 12700);
        const QImage picture = QImage::fromData(docxfixtures::zipEntry(output, "word/media/image1.png"), "PNG");
        QVERIFY(!picture.isNull());
        // Sampled in the middle, away from the edges, where scaling could mix in other colours.
        // PNG is lossless, so the colour can be compared exactly.
        QCOMPARE(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(200, 30, 30));

        // The word processor opens it and finds the text of both pages.
        const QString profile = QUrl::fromLocalFile(file("profile")).toString();
        bool ok = false;
        // A profile of its own keeps this run apart from the user's settings and from an office
        // instance that may already be open. The output takes the base name of the input, hence
        // report转DOCX.txt below.
        testing::run(QStringLiteral("soffice"),
                     {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                      QStringLiteral("--outdir"), file("text"), output},
                     &ok);
        QVERIFY(ok);
        QFile text(file("text/report转DOCX.txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(text.readAll());
        QVERIFY2(content.contains(QStringLiteral("正文内容 body text")) && content.contains(QStringLiteral("第二页")),
                 qPrintable(content));
    }

    // Two pieces of text on one line keep the gap between them as a space, in any script; text
    // broken over two lines joins with a space between words of spaced scripts only.
    void docxKeepsTheSpaceBetweenPieces_data()
    {
        // The first piece starts at (72, 100) in 12-point type; "at" decides whether the second
        // shares its baseline or begins a new line.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("boldSecond");
        QTest::addColumn<QPointF>("at"); // where the second piece starts
        QTest::addColumn<QString>("paragraph");
        QTest::newRow("set apart, Chinese") << "姓名"
                                            << "张三" << false << QPointF(300, 100) << "姓名 张三";
        // Two full-width characters of 12 points end near x = 96, so the gap up to 110 is only
        // about 14 points. Bold puts the second piece in another font, and the space must survive
        // that change as well.
        QTest::newRow("a little apart, bold Chinese") << "姓名"
                                                      << "张三" << true << QPointF(110, 100) << "姓名 张三";
        QTest::newRow("set apart, Latin") << "Hello"
                                          << "World" << false << QPointF(300, 100) << "Hello World";
        // Starts 14 points lower at the same left edge, as the next line of the same paragraph
        // would. Chinese is joined without a space, while the Latin row below gets one.
        QTest::newRow("next line, Chinese") << "第一行文字"
                                            << "第二行" << false << QPointF(72, 114) << "第一行文字第二行";
        QTest::newRow("next line, Latin") << "first"
                                          << "second" << false << QPointF(72, 114) << "first second";
    }
    void docxKeepsTheSpaceBetweenPieces()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, boldSecond);
        QFETCH(QPointF, at);
        QFETCH(QString, paragraph);
        const QString source = file("pieces.pdf");
        {
            // The inner block matters: at its end the painter and then the writer are destroyed,
            // which completes the PDF before pdfToDocx reads it.
            QPdfWriter writer(source);
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(12);
            painter.setFont(font);
            painter.drawText(QPointF(72, 100), first);
            font.setBold(boldSecond);
            painter.setFont(font);
            painter.drawText(at, second);
        }
        const QString output = file("pieces.docx");
        const documents::PdfOutcome outcome = documents::pdfToDocx(source, output);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        pugi::xml_document document;
        const QByteArray xml = docxfixtures::zipEntry(output, "word/document.xml");
        // By default pugixml drops text nodes made of white space alone. A w:t holding a single
        // space would then vanish, and "姓名 张三" would be read as "姓名张三".
        QVERIFY(document.load_buffer(xml.constData(), std::size_t(xml.size()),
                                     pugi::parse_default | pugi::parse_ws_pcdata));
        QStringList paragraphs;
        for (pugi::xml_node p : document.child("w:document").child("w:body").children("w:p")) {
            QString text;
            for (pugi::xpath_node t : p.select_nodes(".//w:t"))
                text += QString::fromUtf8(t.node().text().get());
            if (!text.isEmpty())
                paragraphs << text;
        }
        QCOMPARE(paragraphs, QStringList{paragraph});
    }

    void docxRefusalsAndFailures()
    {
        QVERIFY(testing::writeTaggedPdf(file("a.pdf"), "A", 1));
        WinDoPdf w;
        click(w, "btPdf2doc");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择pdf文件！"));
        m_dialogs->paths << file("a.pdf");
        click(w, "btLoadPdfdoc");
        click(w, "btPdf2doc"); // answered No
        QCOMPARE(m_dialogs->last().title, QStringLiteral("确认PDF转DOCX"));
        m_dialogs->answers << true;
        click(w, "btPdf2doc"); // save dialog cancelled
        // Neither the answer No nor the cancelled save dialog may start a log; its first line
        // belongs to a conversion that really begins.
        QVERIFY(child<QTextEdit>(w, "txtJsJilu")->toPlainText().isEmpty());

        QFile source(file("a.pdf"));
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The header still looks like a PDF, so the error has to come from the content after it.
        source.write("%PDF-1.7\ngarbage");
        source.close();
        m_dialogs->answers << true;
        m_dialogs->paths << file("a.docx");
        click(w, "btPdf2doc");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("PDF转DOCX错误:")));
        QVERIFY(
            child<QTextEdit>(w, "txtJsJilu")->toPlainText().startsWith(QStringLiteral("PDF转DOCX……\nPDF转DOCX错误:")));
        // A failed conversion must not leave a partial .docx at the chosen path.
        QVERIFY(!QFile::exists(file("a.docx")));
    }

    // The alpha is opacity × 255 with the fraction cut off, not rounded: 0.3 gives 76.5 and so 76,
    // 0.5 gives 127.5 and so 127, and 0.01 gives 2.55 and so 2.
    void watermarkArithmetic_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("alpha");
        QTest::newRow("default") << 0.3 << 76;
        QTest::newRow("half") << 0.5 << 127;
        QTest::newRow("lowest") << 0.01 << 2;
        QTest::newRow("highest") << 0.99 << 252;
    }
    void watermarkArithmetic()
    {
        QFETCH(double, opacity);
        QFETCH(int, alpha);
        QCOMPARE(documents::watermarkAlpha(opacity), alpha);
    }

    // The numbers fit a grid that starts at (-600, -800) and stops before x = 600 and y = 800. At
    // spacing 200 that is 6 columns × 8 rows = 48, ending at (400, 600); at 600 it is 2 × 3 = 6,
    // ending at (0, 400).
    void watermarkTiles_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("last");
        QTest::newRow("default") << 200 << 48 << QPoint(400, 600);
        QTest::newRow("widest") << 600 << 6 << QPoint(0, 400);
        QTest::newRow("narrowest") << 50 << 768 << QPoint(550, 750);
    }
    void watermarkTiles()
    {
        QFETCH(int, spacing);
        QFETCH(int, count);
        QFETCH(QPoint, last);
        // Count, first and last origin together pin down the grid without listing up to 768
        // points.
        const QList<QPoint> tiles = documents::watermarkTileOrigins(spacing);
        QCOMPARE(tiles.size(), count);
        QCOMPARE(tiles.first(), QPoint(-600, -800));
        QCOMPARE(tiles.last(), last);
    }

    void canvasCarriesTheTextAtTheOpacity()
    {
        documents::WatermarkSettings settings;
        settings.text = QStringLiteral("内部资料");
        // In ARGB32 the colour channels are not multiplied by alpha, so the grey of the text can
        // be read as about 128 although its alpha is only about 76.
        const QImage canvas = documents::watermarkCanvas(settings).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(canvas.size(), QSize(595, 842));
        int strongest = 0;
        int transparent = 0;
        QRgb strongestPixel = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb pixel = canvas.pixel(x, y);
                transparent += qAlpha(pixel) == 0;
                // The edges of the letters are smoothed and therefore fainter. The strongest pixel
                // lies inside a stroke and shows the full opacity and the true colour.
                if (qAlpha(pixel) > strongest) {
                    strongest = qAlpha(pixel);
                    strongestPixel = pixel;
                }
            }
        }
        // The settings keep their default opacity, and 76 is the alpha that watermarkArithmetic
        // expects for 0.3.
        QVERIFY2(std::abs(strongest - 76) <= 1, qPrintable(QString::number(strongest)));
        QVERIFY(std::abs(qRed(strongestPixel) - 128) <= 3 && std::abs(qBlue(strongestPixel) - 128) <= 3);
        // More than half of the canvas must stay fully transparent, otherwise the watermark would
        // tint the page between the texts.
        QVERIFY(transparent > canvas.width() * canvas.height() / 2);
    }

    void watermarkOverOrUnderEveryPage_data()
    {
        QTest::addColumn<bool>("over");
        QTest::newRow("上") << true;
        QTest::newRow("下") << false;
    }
    void watermarkOverOrUnderEveryPage()
    {
        QFETCH(bool, over);
        // The black page has a fill that can hide a watermark drawn beneath it; the white page has
        // no fill, so there the watermark shows in both positions.
        QVERIFY(testing::writePdf(file("s.pdf"), {{QSizeF(595, 842), QString(), true, {}},
                                                  {QSizeF(595, 842), QStringLiteral("W2"), false, {}}}));
        // The bytes of the source are kept so that the end of the test can show that adding a
        // watermark did not alter it.
        const QByteArray original = [&] {
            QFile f(file("s.pdf"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        WinDoPdf w;
        const QString output = file("s_水印.pdf");
        m_dialogs->paths << file("s.pdf") << output;
        click(w, "btLoadPdfdoc_2");
        QCOMPARE(child<QLabel>(w, "tbPdfdocnum_2")->text(), QStringLiteral("2"));
        child<QLineEdit>(w, "txtWaterTxt")->setText(QStringLiteral(" 机密文件 "));
        child<QRadioButton>(w, over ? "rbWaterTop" : "rbWaterBottom")->setChecked(true);
        click(w, "btAddWatermark");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("完成"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("水印添加成功!"));
        const QString log = child<QTextEdit>(w, "txtJsJilu_2")->toPlainText();
        // Only the start and the end of the log are compared, because the elapsed time between
        // them varies.
        QVERIFY2(log.startsWith(QStringLiteral("PDF添加水印……\n添加水印已完成\n共用时：")) &&
                     log.endsWith(QStringLiteral("水印PDF：") + output + QLatin1Char('\n')),
                 qPrintable(log));

        QVERIFY(testing::qpdfChecks(output));
        QCOMPARE(testing::popplerPageCount(output), 2);
        // Index 1 is the second page. Its text must be W2 alone, so the watermark does not turn up
        // as extractable text. value() gives an empty string if the page is absent, which fails
        // the comparison instead of stopping the program.
        QCOMPARE(testing::popplerPageTexts(output).value(1), QStringLiteral("W2"));
        // Pages count from 1 here, and 36 dpi is half a pixel per point, which makes A4 about 298
        // × 421 pixels.
        const QImage black = testing::popplerRender(output, 1, 36);
        const QImage white = testing::popplerRender(output, 2, 36);
        QVERIFY(!black.isNull() && !white.isNull());
        // Grey 128 at alpha 76 comes out near 38 over black and near 217 over white, inside the
        // two ranges. The top 80 rows of the white page are left out, as the smoothed edges of the
        // large W2 would count as grey too.
        const int greyOnBlack = countGrey(black, black.rect(), 20, 90);
        const int greyOnWhite = countGrey(white, white.rect().adjusted(0, 80, 0, 0), 180, 235);
        // Under the page content the black fill covers the watermark completely, so not one grey
        // pixel may remain.
        QVERIFY2(over ? greyOnBlack > 200 : greyOnBlack == 0, qPrintable(QString::number(greyOnBlack)));
        QVERIFY2(greyOnWhite > 200, qPrintable(QString::number(greyOnWhite)));
        QFile source(file("s.pdf"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(source.readAll(), original);
    }

    void watermarkStaysInTheLowerLeftA4OfBigPages()
    {
        // Twice A4 in both directions, so the A4-sized watermark canvas can cover just one quarter
        // of the page.
        QVERIFY(testing::writePdf(file("big.pdf"), {{QSizeF(1190, 1684), QString(), false, {}}}));
        WinDoPdf w;
        m_dialogs->paths << file("big.pdf") << file("big_水印.pdf");
        click(w, "btLoadPdfdoc_2");
        child<QLineEdit>(w, "txtWaterTxt")->setText(QStringLiteral("COPY"));
        click(w, "btAddWatermark");
        const QImage page = testing::popplerRender(file("big_水印.pdf"), 1, 18);
        // 18 dpi is a quarter of a pixel per point: 1190 / 4 = 297.5, rounded up to 298, and 1684
        // / 4 = 421.
        QCOMPARE(page.size(), QSize(298, 421));
        // The regions keep 2 pixels away from the centre lines, where smoothing may spill over.
        // Image rows run downwards, so the lower left of the page is the part with large y.
        const QRect upperHalf(0, 0, page.width(), page.height() / 2 - 2);
        const QRect rightHalf(page.width() / 2 + 2, 0, page.width() / 2 - 2, page.height());
        const QRect lowerLeft(0, page.height() / 2 + 2, page.width() / 2 - 2, page.height() / 2 - 2);
        // Any pixel darker than 251 counts as a mark, so even the faint edge of a letter outside
        // the lower left quarter would fail this.
        QCOMPARE(countGrey(page, upperHalf, 0, 250), 0);
        QCOMPARE(countGrey(page, rightHalf, 0, 250), 0);
        QVERIFY(countGrey(page, lowerLeft, 0, 250) > 100);
    }

    void watermarkRefusalsAndFailures()
    {
        QVERIFY(testing::writeTaggedPdf(file("a.pdf"), "A", 1));
        WinDoPdf w;
        click(w, "btAddWatermark");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要添加水印的PDF文件！"));
        m_dialogs->paths << file("a.pdf");
        click(w, "btLoadPdfdoc_2");
        // Blanks alone count as no text, so the refusal comes before any save dialog.
        child<QLineEdit>(w, "txtWaterTxt")->setText(QStringLiteral("  "));
        click(w, "btAddWatermark");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("水印内容不能为空。"));
        child<QLineEdit>(w, "txtWaterTxt")->setText(QStringLiteral("草稿"));
        // Remembers how many messages have been shown, so the cancelled save dialog can be seen to
        // add none.
        const int shown = int(m_dialogs->shown.size());
        click(w, "btAddWatermark"); // save dialog cancelled
        QCOMPARE(m_dialogs->shown.size(), shown);
        QVERIFY(child<QTextEdit>(w, "txtJsJilu_2")->toPlainText().isEmpty());

        // a.pdf is a file, not a folder, so nothing can be created beneath it and the save must
        // fail.
        m_dialogs->paths << file("a.pdf/out.pdf");
        click(w, "btAddWatermark");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("添加水印时出错:\n")));
        QVERIFY(child<QTextEdit>(w, "txtJsJilu_2")->toPlainText().contains(QStringLiteral("添加水印错误:")));
        // The source is still the only file: the failed save left nothing behind.
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList{"a.pdf"});
    }
};

// The tests create widgets, so they need the QApplication that QTEST_MAIN sets up when Qt Widgets
// is in use.
QTEST_MAIN(TestPdfConvert)
#include "tst_pdfconvert.moc"
