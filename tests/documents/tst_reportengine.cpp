/*
 * Runs ReportEngine over small sheets of made-up people and checks the .docx pages, the joined
 * result files, the PDFs and the log it produces. init writes photos and a card template, and
 * useTemplate loads the template into m_template. engine() then builds an engine over it whose log
 * callback fills m_log. A test calls prepareWorkDir first, because page files go to temp/, then
 * outputAllPages or generatePage. What was written is reopened from disk, and pictures of codes
 * are decoded again, so the checks rest on the output and not on the engine's own account.
 */
#include "ExternalTools.h"
#include "ReportFixtures.h"
#include "TestWorkDir.h"

#include "documents/ReportEngine.h"
#include "formats/docx/Docx.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace documents;
namespace db = docxfixtures;
namespace rf = reportfixtures;

namespace {

// Builds by hand the sheet the engine reads. columnAt has to agree with columns, since it gives
// the position of a label's value within a record. Records are taken as they are, so each should
// be as wide as columns.
ReportSheet sheetOf(const QStringList &columns, const QList<QStringList> &records)
{
    ReportSheet sheet;
    sheet.columns = columns;
    sheet.records = records;
    for (int c = 0; c < columns.size(); ++c)
        sheet.columnAt.insert(columns.at(c), c);
    return sheet;
}

// The default fields: two text labels, one picture, one barcode and one QR code. A fully filled
// slot therefore adds three drawings, which is where the drawing counts in the tests come from.
FieldLists cardFields()
{
    return parseLabelList(QStringLiteral("[姓名],[性别],{照片},〖编号〗,【编号】"));
}

// Ends the whole test program on failure. QVERIFY cannot stand here because it returns without a
// value, while this function has to return a document.
formats::docx::Document openDoc(const QString &path)
{
    formats::docx::Document doc;
    QString error;
    if (!doc.open(path, &error))
        qFatal("%s does not open: %s", qPrintable(path), qPrintable(error));
    return doc;
}

// Every code picture of a document, read back by zbar.
QStringList codesIn(const formats::docx::Document &doc)
{
    QStringList values;
    for (const QString &name : doc.partNames()) {
        // Photos in these tests are .jpg, so the .png ending keeps them away from the decoder.
        if (!name.contains(QLatin1String("/media/")) || !name.endsWith(QLatin1String(".png")))
            continue;
        values << testing::zbarDecode(QImage::fromData(doc.part(name)));
    }
    // The order of parts need not follow the order of records, so callers sort their expected
    // values too.
    values.sort();
    return values;
}

} // namespace

class TestReportEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Holds the log as HTML, just as the engine sends it, so tests have to look for escaped text.
    QString m_log;
    QString m_templatePath;
    formats::docx::Document m_template;

    // The callback captures this, so an engine must not outlive the test object. Call useTemplate
    // before engine(), since m_template is handed over here. The photo folder is passed with its
    // closing slash.
    ReportEngine engine(const ReportSheet &sheet, ReportOptions options, const FieldLists &fields = cardFields())
    {
        return ReportEngine(m_template, sheet, fields, options, QDir::currentPath() + QStringLiteral("/photos/"),
                            [this](const QString &html, bool reset) {
                                // A reset starts a new log with this very piece of html, so the
                                // old text goes before the new is added.
                                if (reset)
                                    m_log.clear();
                                m_log += html;
                            });
    }

    // Options for a run without PDF conversion and without a replacement picture. perPage should
    // equal the number of slots in the template: 4 goes with cardTemplate(4), 1 with
    // cardTemplate(1).
    static ReportOptions noPdf(int perPage = 4, int pagesPerFile = 50)
    {
        ReportOptions options;
        options.perPage = perPage;
        options.pagesPerFile = pagesPerFile;
        options.toPdf = false;
        options.useReplacement = false;
        return options;
    }

    // Overwrites card.docx and loads it again, so a test can swap the template that init set up. A
    // failing QVERIFY leaves only this helper; the calling test is marked failed but runs on.
    void useTemplate(const db::Spec &spec)
    {
        m_templatePath = QDir::current().filePath(QStringLiteral("card.docx"));
        QVERIFY(db::write(m_templatePath, spec));
        m_template = openDoc(m_templatePath);
    }

private slots:
    // Qt Test runs this before every test function and every data row, so each one starts with an
    // empty log and the four-slot card.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>(false);
        QVERIFY(m_work->ok());
        m_log.clear();
        // Eight photos cover the five records of the largest test that relies on them, and
        // p0008.jpg also serves as the replacement picture.
        rf::writePhotos(QStringLiteral("photos"), 8);
        useTemplate(rf::cardTemplate(4));
    }
    void cleanup() { m_work.reset(); }

    // 5 records at 4 a page: page 2 holds record 5 in slot 1; its other slots lose their labels.
    void fillsPagesAndSlots()
    {
        const ReportSheet sheet = sheetOf(rf::peopleColumns(), rf::people(5));
        ReportEngine report = engine(sheet, noPdf());
        // 5 records at 4 a page round up to 2 pages.
        QCOMPARE(report.pageCount(), 2);
        QString error;
        QVERIFY(report.prepareWorkDir(&error));
        const QStringList written = report.outputAllPages(QDir::current().filePath(QStringLiteral("cards")));
        // A result file is named by the stem and the number of its last page, here 2, padded to
        // four digits.
        QCOMPARE(written, QStringList{QDir::current().filePath(QStringLiteral("cards0002.docx"))});
        QVERIFY(QFileInfo::exists(QStringLiteral("temp/0001.docx")));
        QVERIFY(QFileInfo::exists(QStringLiteral("temp/0002.docx")));

        const formats::docx::Document result = openDoc(written.first());
        const QStringList texts = result.paragraphTexts();
        for (int i = 0; i < 5; ++i)
            QVERIFY2(texts.contains(QStringLiteral("姓名：") + rf::personName(i)), qPrintable(rf::personName(i)));
        // Two pages have 8 slots and 5 are filled, so 3 name lines keep just their caption.
        // count() matches whole paragraphs, so the filled lines are not counted.
        QCOMPARE(texts.count(QStringLiteral("姓名：")), 3); // slots 2 to 4 of page 2
        // Looks for the opening marks of picture, barcode and QR labels, which must be gone from
        // empty slots as well.
        for (const QString &text : texts)
            QVERIFY2(!text.contains(QLatin1Char('{')) && !text.contains(QChar(0x3016)) && !text.contains(QChar(0x3010)),
                     qPrintable(text));
        // Empty slots bring no pictures, so 5 records with a photo, a barcode and a QR code give
        // 15.
        QCOMPARE(result.drawingCount(), 5 * 3);
        // Two joined pages need one break, set on the first paragraph of the second page.
        QCOMPARE(result.documentXml().count("<w:pageBreakBefore/>"), 1);
        // Every barcode and QR code reads back as its record's number.
        QStringList expected;
        // Each number is expected twice, once from the barcode and once from the QR code.
        for (int i = 0; i < 5; ++i)
            expected << rf::personNumber(i) << rf::personNumber(i);
        expected.sort();
        QCOMPARE(codesIn(result), expected);

        for (const char *entry : {"正在生成第0001页……", "./temp/0001.docx生成成功。", "正在生成第0002页……", "已输出：",
                                  "cards0002.docx", "用时：", "共用时："})
            QVERIFY2(m_log.contains(QString::fromUtf8(entry)), entry);
    }

    // 100 pages at 50 a file: two files, each 50 pages, with no page break after its last page.
    void splitsResultFiles()
    {
        const ReportSheet sheet = sheetOf(rf::peopleColumns(), rf::people(100));
        useTemplate(rf::cardTemplate(1));
        // With text fields alone the run asks for no photos, so 100 records can do with the 8 that
        // init wrote.
        ReportEngine report = engine(sheet, noPdf(1, 50), parseLabelList(QStringLiteral("[姓名],[性别]")));
        QVERIFY(report.prepareWorkDir());
        const QString stem = QDir::current().filePath(QStringLiteral("名单"));
        QCOMPARE(report.outputAllPages(stem),
                 (QStringList{stem + QStringLiteral("0050.docx"), stem + QStringLiteral("0100.docx")}));
        for (const QString &file : {stem + QStringLiteral("0050.docx"), stem + QStringLiteral("0100.docx")}) {
            const formats::docx::Document doc = openDoc(file);
            const QByteArray xml = doc.documentXml();
            // Breaks stand between pages, so 50 pages have 49. A break of type "page" at the end
            // would add a blank sheet.
            QCOMPARE(xml.count("<w:pageBreakBefore/>"), 49);
            QCOMPARE(xml.count("w:type=\"page\""), 0);
        }
        // personName counts from 0: the first file ends with person 49, the second runs from 50 to
        // 99.
        const QStringList second = openDoc(stem + QStringLiteral("0100.docx")).paragraphTexts();
        QVERIFY(second.contains(QStringLiteral("姓名：") + rf::personName(50)));
        QVERIFY(second.contains(QStringLiteral("姓名：") + rf::personName(99)));
        QVERIFY(!second.contains(QStringLiteral("姓名：") + rf::personName(49)));
        // The page files of both result files are still there after joining, one for each of the
        // 100 pages.
        QCOMPARE(QDir(QStringLiteral("temp")).entryList(QDir::Files).size(), 100);
    }

    // Four records with three pictures each give 12 drawings. Removing the label of one missing
    // photo leaves 11.
    void missingPictures_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("drawings");
        QTest::newRow("replacement picture") << true << 12;
        QTest::newRow("label removed") << false << 11;
    }

    // A missing photo is replaced, or its label removed and the log names the file.
    void missingPictures()
    {
        QFETCH(bool, replace);
        QFETCH(int, drawings);
        QList<QStringList> records = rf::people(4);
        // Column 2 holds the photo name without its extension; the engine looks for nobody.jpg.
        records[1][2] = QStringLiteral("nobody");
        ReportOptions options = noPdf();
        options.useReplacement = replace;
        options.replacementPicture = QStringLiteral("photos/p0008.jpg");
        ReportEngine report = engine(sheetOf(rf::peopleColumns(), records), options);
        QVERIFY(report.prepareWorkDir());
        formats::docx::Document page;
        // Page numbers start at 1. The last argument receives the finished page, so its drawings
        // can be counted without opening a file.
        QCOMPARE(report.generatePage(1, report.pageValues(1), QString(), &page), kPageMade);
        QCOMPARE(page.drawingCount(), drawings);
        // The missing file is logged only when nothing takes its place.
        QCOMPARE(m_log.contains(QStringLiteral("nobody.jpg}图片错误:文件不存在")), !replace);
    }

    // Values Code 128 cannot hold leave their label and say so; fields that are no column are
    // named once and their labels stay.
    void unfillableLabels()
    {
        db::Spec spec;
        // Four cases in one paragraph: a name as barcode, which Code 128 cannot hold, a number as
        // barcode, a field without a column, and a name as plain text.
        spec.body = db::textParagraph(QStringLiteral("〖姓名1〗|〖编号1〗|[籍贯1]|[姓名1]"));
        useTemplate(spec);
        ReportEngine report = engine(sheetOf(rf::peopleColumns(), rf::people(1)), noPdf(1),
                                     parseLabelList(QStringLiteral("〖姓名〗,〖编号〗,[籍贯],[姓名]")));
        QCOMPARE(report.unknownFields(), QStringList{QStringLiteral("[籍贯]")});
        QVERIFY(report.prepareWorkDir());
        // Labels that cannot be filled do not fail the run; the result file is still written.
        QVERIFY(!report.outputAllPages(QStringLiteral("one")).isEmpty());
        const formats::docx::Document doc = openDoc(QStringLiteral("one0001.docx"));
        // The number's label turned into a picture, which has no text, so nothing is left between
        // the first two bars.
        QCOMPARE(doc.paragraphText(0), QStringLiteral("〖姓名1〗||[籍贯1]|") + rf::personName(0));
        QCOMPARE(doc.drawingCount(), 1);
        QVERIFY(m_log.contains(QLatin1Char('[') + rf::personName(0) + QStringLiteral("]条形码生成错误: ")));
        QVERIFY(m_log.contains(QStringLiteral("数据表中没有这些标签的列，标签未填写：[籍贯]")));
    }

    // Values in the log are text, never markup.
    void logEscapesValues()
    {
        db::Spec spec;
        spec.body = db::textParagraph(QStringLiteral("〖编号1〗"));
        useTemplate(spec);
        // The Chinese character makes the barcode fail, which brings the value, markup included,
        // into the error message.
        ReportEngine report = engine(sheetOf({QStringLiteral("编号")}, {{QStringLiteral("<b>编</b>")}}), noPdf(1),
                                     parseLabelList(QStringLiteral("〖编号〗")));
        QVERIFY(report.prepareWorkDir());
        report.outputAllPages(QStringLiteral("x"));
        QVERIFY(m_log.contains(QStringLiteral("[&lt;b&gt;编&lt;/b&gt;]条形码生成错误")));
    }

    // A result file that cannot be written is reported, never announced as written.
    void resultFileNotWritten()
    {
        ReportEngine report = engine(sheetOf(rf::peopleColumns(), rf::people(2)), noPdf());
        QVERIFY(report.prepareWorkDir());
        // Nothing creates missing-folder, so the pages can be made in temp/ but the joined file
        // cannot be saved.
        const QString stem = QDir::current().filePath(QStringLiteral("missing-folder/cards"));
        QVERIFY(report.outputAllPages(stem).isEmpty());
        QVERIFY(m_log.contains(QStringLiteral("输出文件保存错误：") + stem + QStringLiteral("0001.docx")));
        QVERIFY(!m_log.contains(QStringLiteral("已输出：")));
        QVERIFY(!QFileInfo::exists(stem + QStringLiteral("0001.docx")));
    }

    // The work folder is made when missing and emptied of files; a run without it says so.
    void workFolder()
    {
        ReportEngine report = engine(sheetOf(rf::peopleColumns(), rf::people(1)), noPdf());
        // Building an engine does not touch the disk; the folder appears with prepareWorkDir.
        QVERIFY(!QDir(QStringLiteral("temp")).exists());
        QVERIFY(report.prepareWorkDir());
        QFile stale(QStringLiteral("temp/9999.docx"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(report.prepareWorkDir());
        QVERIFY(QDir(QStringLiteral("temp")).entryList(QDir::Files).isEmpty());

        // A plain file named "blocked" stands where a folder would be needed, so blocked/temp/
        // cannot be made.
        QFile blocker(QStringLiteral("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        report.setWorkDir(QStringLiteral("blocked/temp/"));
        QString error;
        QVERIFY(!report.prepareWorkDir(&error));
        QVERIFY(error.contains(QStringLiteral("无法创建工作文件夹")));
        // generatePage returns a string, and on failure more text may follow kPageFailed, hence
        // startsWith and not a comparison.
        QVERIFY(report.generatePage(1, report.pageValues(1), QString()).startsWith(kPageFailed));
    }

    // 230 records, 4 a page, 50 pages a file: stem0050 and stem0058 with their PDFs, whose pages
    // show the names, and whose barcodes and QR codes read back from the printed page.
    void officeRunWithPdf()
    {
        // This run fills photo labels for 230 records, far more than the 8 photos from init.
        rf::writePhotos(QStringLiteral("photos"), 230);
        ReportOptions options = noPdf();
        options.toPdf = true;
        ReportEngine report = engine(sheetOf(rf::peopleColumns(), rf::people(230)), options);
        // 230 / 4 = 57.5, rounded up to 58: 50 pages in the first file and 8 in the second.
        QCOMPARE(report.pageCount(), 58);
        QVERIFY(report.prepareWorkDir());
        const QString stem = QDir::current().filePath(QStringLiteral("工作证"));
        // The list has one entry for each of the two result files, with none added for the PDFs.
        QCOMPARE(report.outputAllPages(stem).size(), 2);
        QCOMPARE(testing::pdfPageCount(stem + QStringLiteral("0050.pdf")), 50);
        QCOMPARE(testing::pdfPageCount(stem + QStringLiteral("0058.pdf")), 8);
        QVERIFY2(m_log.contains(QStringLiteral("已转换为pdf输出：") + stem + QStringLiteral("0058.pdf")),
                 qPrintable(m_log));
        const QString text = testing::pdfText(stem + QStringLiteral("0058.pdf"));
        // The first 50 pages use up 200 records, so the second PDF starts at person 200 and ends
        // at 229; 199 belongs to the first.
        QVERIFY(text.contains(rf::personName(200)));
        QVERIFY(text.contains(rf::personName(229)));
        QVERIFY(!text.contains(rf::personNumber(199)));
        QStringList expected;
        // The first page of the second PDF holds persons 200 to 203, which makes 8 codes.
        for (int i = 200; i < 204; ++i)
            expected << rf::personNumber(i) << rf::personNumber(i);
        expected.sort();
        QCOMPARE(testing::zbarDecode(testing::pdfPage(stem + QStringLiteral("0058.pdf"), 1, 300)), expected);
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after it, as below.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
