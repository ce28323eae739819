/*
 * Exercises reading, filling, joining and converting .docx files. Helpers write a fixture spec to
 * disk, open it as a Document, and serialise and reopen it, so that checks reach what is written
 * out and not just what is held in memory. Edits are compared as paragraph text, as runs in the
 * XML and as parts of the package. The conversion tests start an external office program, and
 * their files share one temporary directory that lives as long as the test object.
 */
#include "DocxFixtures.h"
#include "ExternalTools.h"

#include "formats/docx/Docx.h"
#include "formats/docx/OfficeConverter.h"
#include "formats/images/Codes.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using formats::docx::Document;
using formats::docx::Picture;
namespace db = docxfixtures;

namespace {

// Ends the process with qFatal on failure because the QVERIFY macros return without a value and so
// cannot be used in a function that returns a Document.
Document fromSpec(const db::Spec &spec)
{
    // This directory is deleted when the function returns, so the returned Document has to work
    // without the file it was opened from.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.docx"));
    Document doc;
    // The order matters: open is tried only once write has succeeded.
    if (!db::write(path, spec) || !doc.open(path))
        qFatal("fixture document not written");
    return doc;
}

// Takes a document through bytes and back. Comparing the result with the original shows whether an
// edit survives serialising, which a check on the edited object alone would miss.
Document reopened(const Document &doc)
{
    QString error;
    const QByteArray bytes = doc.toBytes(&error);
    Document again;
    if (!again.openBytes(bytes, &error))
        qFatal("document does not read back: %s", qPrintable(error));
    return again;
}

int occurrences(const QByteArray &text, const QByteArray &what)
{
    // The cast gives QCOMPARE two operands of type int, whatever type the count has.
    return int(text.count(what));
}

// Encodes a plain one-colour image. Equal arguments give equal bytes, and the tests on shared
// media parts depend on this: two uses of the red picture must look like the same picture.
QByteArray png(const QColor &colour, int width = 40, int height = 20)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return formats::pngBytes(image);
}

// Sizes are in EMU, 360000 to the centimetre, so the defaults make a picture of 2 cm by 1 cm. The
// format name has to agree with the bytes, which come from png().
Picture picture(const QByteArray &bytes, qint64 cx = 720000, qint64 cy = 360000)
{
    return {bytes, QStringLiteral("png"), cx, cy};
}

// The text of each run of a paragraph's XML with its formatting marks (b, i, u).
QStringList runsOf(const QByteArray &xml)
{
    QStringList out;
    // The lazy match ends at the first closing tag, which keeps neighbouring runs apart. The
    // opening tag must stand without attributes, so a run that carries some would not be listed.
    static const QRegularExpression runPattern(QStringLiteral("<w:r>(.*?)</w:r>"));
    // The attribute part lets through text elements that ask for their blanks to be kept. Captured
    // text stays escaped as in the XML, so expected values write a less-than sign as its entity.
    static const QRegularExpression textPattern(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
    auto it = runPattern.globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        const QString inner = it.next().captured(1);
        QString marks;
        // Index 3 is the letter after the opening bracket, the w and the colon, for example b. The
        // underline pattern ends in a blank because that element carries a value attribute. Marks
        // come out in the order b, i, u, whatever their order in the run.
        for (const char *mark : {"<w:b/>", "<w:i/>", "<w:u "})
            if (inner.contains(QLatin1String(mark)))
                marks += QLatin1Char(mark[3]);
        QString text;
        auto t = textPattern.globalMatch(inner);
        while (t.hasNext())
            text += t.next().captured(1);
        // This marker cannot be confused with document text, where a bracket would appear escaped.
        if (inner.contains(QLatin1String("<w:drawing>")))
            text += QStringLiteral("<pic>");
        // Runs without text are listed too: an emptied italic run gives "i:", and an unformatted
        // one starts with the bare colon.
        out << marks + QLatin1Char(':') + text;
    }
    return out;
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which runs once for each
// row.
class TestDocx : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots. If the directory could not be made, Qt Test runs none of them,
    // so they can use m_dir without asking again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row pairs unusable bytes with a fragment of the message they must cause, so that the
    // different kinds of damage stay distinguishable to the user.
    void refusesWhatIsNoDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text file") << QByteArray("just text") << QStringLiteral("不是docx");
        // The leading bytes are the compound-file signature, which password-protected and older
        // Word documents share. That is why one reason covers both. The length is given because
        // the padding consists of zero bytes.
        QTest::newRow("encrypted or old format")
            << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + QByteArray(600, '\0') << QStringLiteral("加密");
        // Starts with the zip signature, so it must be reported as damaged, unlike the plain text
        // above, which is no docx at all.
        QTest::newRow("broken zip") << QByteArray("PK\x03\x04garbage") << QStringLiteral("损坏");
        QByteArray noBody;
        {
            // Builds a package that is complete except for its main part, whose root has no
            // w:body. The failure can then come from the missing body alone.
            db::Spec spec;
            auto parts = db::parts(spec);
            for (auto &[name, bytes] : parts)
                if (name == "word/document.xml")
                    bytes = "<w:document xmlns:w=\"x\"><w:other/></w:document>";
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("x.docx"));
            int error = 0;
            zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            // With a last argument of 0, zip_source_buffer neither copies nor frees the data.
            // libzip reads it during zip_close, so parts has to stay alive and unchanged until
            // then.
            for (const auto &[name, bytes] : parts)
                zip_file_add(zip, name.c_str(), zip_source_buffer(zip, bytes.constData(), bytes.size(), 0), 0);
            // The archive is written here, so the file can be read back only after this call.
            zip_close(zip);
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            noBody = file.readAll();
        }
        QTest::newRow("no body") << noBody << QStringLiteral("正文");
    }

    void refusesWhatIsNoDocument()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Document doc;
        QString error;
        QVERIFY(!doc.openBytes(bytes, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // A refused document must stay closed, and asking a closed document for its paragraphs
        // gives zero instead of failing.
        QVERIFY(!doc.isOpen());
        QCOMPARE(doc.paragraphCount(), 0);
    }

    // The runs column is raw XML for one paragraph. The text column is what the paragraph reads as
    // afterwards, and the after column lists the resulting runs in the notation of runsOf.
    void replacesLabels_data()
    {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("after");
        const QString b = QStringLiteral("<w:b/>");
        const QString i = QStringLiteral("<w:i/>");
        const QString u = QStringLiteral("<w:u w:val=\"single\"/>");
        QTest::newRow("one run") << db::run(QStringLiteral("姓名：[姓名1]。"), b) << QStringLiteral("[姓名1]")
                                 << QStringLiteral("张三") << QStringLiteral("姓名：张三。")
                                 << QStringList{QStringLiteral("b:姓名：张三。")};
        // The label is cut into "[姓", "名" and "1]". The value goes into the run where the label
        // starts and takes its bold. The middle run stays but is empty, and the last keeps "先生"
        // with its underline.
        QTest::newRow("three runs, start run's format")
            << db::run(QStringLiteral("称呼：[姓"), b) + db::run(QStringLiteral("名"), i) +
                   db::run(QStringLiteral("1]先生"), u)
            << QStringLiteral("[姓名1]") << QStringLiteral("李四") << QStringLiteral("称呼：李四先生")
            << QStringList{QStringLiteral("b:称呼：李四"), QStringLiteral("i:"), QStringLiteral("u:先生")};
        // The first label lies inside the bold run, the second begins there and ends in the italic
        // one. Both values land in the bold run, giving "x-x", and the italic run is left empty.
        QTest::newRow("every occurrence") << db::run(QStringLiteral("[a1]-[a"), b) + db::run(QStringLiteral("1]"), i)
                                          << QStringLiteral("[a1]") << QStringLiteral("x") << QStringLiteral("x-x")
                                          << QStringList{QStringLiteral("b:x-x"), QStringLiteral("i:")};
        // The inserted value is not searched again. If it were, a value containing its own label
        // would be replaced without end. The brackets also show that values are escaped in the XML
        // but read back plain.
        QTest::newRow("value holding the label")
            << db::run(QStringLiteral("[a1]")) << QStringLiteral("[a1]") << QStringLiteral("<[a1]>")
            << QStringLiteral("<[a1]>") << QStringList{QStringLiteral(":&lt;[a1]&gt;")};
        // The line feed and the tab are kept in the paragraph text yet do not show up in runsOf,
        // which sees only text elements. The control character, which XML 1.0 cannot hold, is
        // dropped.
        QTest::newRow("line break in value")
            << db::run(QStringLiteral("[a1]")) << QStringLiteral("[a1]") << QStringLiteral("第一行\n第二行\t止\x01")
            << QStringLiteral("第一行\n第二行\t止") << QStringList{QStringLiteral(":第一行第二行止")};
        QTest::newRow("label absent") << db::run(QStringLiteral("[a2]")) << QStringLiteral("[a1]")
                                      << QStringLiteral("x") << QStringLiteral("[a2]")
                                      << QStringList{QStringLiteral(":[a2]")};
    }

    void replacesLabels()
    {
        QFETCH(QString, runs);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(QStringList, after);
        db::Spec spec;
        spec.body = db::paragraph(runs);
        Document doc = fromSpec(spec);
        QCOMPARE(doc.paragraphCount(), 1);
        doc.replaceText(0, label, value);
        // The same text is checked before and after a round trip, with the run structure compared
        // in between.
        QCOMPARE(doc.paragraphText(0), text);
        QCOMPARE(runsOf(doc.documentXml()), after);
        QCOMPARE(reopened(doc).paragraphText(0), text);
    }

    // Body paragraphs first, then the paragraphs of top-level table cells; nested tables are not
    // searched, and the runs of hyperlinks count.
    void fillingOrder()
    {
        db::Spec spec;
        const QString nested = db::table({{db::textParagraph(QStringLiteral("nested"))}});
        // The table stands first in the body, yet its cells come last in the numbering: p1 is 0,
        // the paragraph with the link is 1, c1 is 2 and c2 is 3. The indexes used below depend on
        // this.
        spec.body =
            db::table({{db::textParagraph(QStringLiteral("c1")), db::textParagraph(QStringLiteral("c2")) + nested}}) +
            db::textParagraph(QStringLiteral("p1")) +
            db::paragraph(db::run(QStringLiteral("p2 ")) + QStringLiteral("<w:hyperlink r:id=\"rIdL\">") +
                          db::run(QStringLiteral("[link1]")) + QStringLiteral("</w:hyperlink>"));
        // The address contains an ampersand, which has to be escaped in the relationships part.
        spec.links = {{QStringLiteral("rIdL"), QStringLiteral("https://example.org/?a=1&b=2")}};
        Document doc = fromSpec(spec);
        QCOMPARE(doc.paragraphTexts(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2 [link1]"),
                                                    QStringLiteral("c1"), QStringLiteral("c2")}));
        QVERIFY(!doc.paragraphInTable(1));
        QVERIFY(doc.paragraphInTable(2));
        // The return value counts replacements. Here the label lies inside the hyperlink, whose
        // runs belong to the paragraph like its others.
        QCOMPARE(doc.replaceText(1, QStringLiteral("[link1]"), QStringLiteral("网站")), 1);
        QCOMPARE(reopened(doc).paragraphText(1), QStringLiteral("p2 网站"));
    }

    // The picture stands where the label stood, the text around it stays, one media part serves
    // every use of the same picture.
    void placesPictures()
    {
        db::Spec spec;
        // The first label sits inside one bold run, the second is split between an italic and a
        // plain run. The third paragraph has two labels that differ only in their brackets.
        spec.body = db::paragraph(db::run(QStringLiteral("照片：{照片1}（近照）"), QStringLiteral("<w:b/>"))) +
                    db::paragraph(db::run(QStringLiteral("左{照"), QStringLiteral("<w:i/>")) +
                                  db::run(QStringLiteral("片2}右"))) +
                    db::textParagraph(QStringLiteral("[空1]|{空1}|"));
        Document doc = fromSpec(spec);
        const QByteArray red = png(Qt::red);
        const Picture pic = picture(red, 828000, 1104000);
        // The same picture goes into two paragraphs, so the media check below can tell a shared
        // part from a copied one.
        QCOMPARE(doc.replaceWithPicture(0, QStringLiteral("{照片1}"), &pic), 1);
        QCOMPARE(doc.replaceWithPicture(1, QStringLiteral("{照片2}"), &pic), 1);
        // A null picture removes the label and puts nothing in its place. Only the label in braces
        // goes, so "[空1]|{空1}|" becomes "[空1]||".
        QCOMPARE(doc.replaceWithPicture(2, QStringLiteral("{空1}"), nullptr), 1);
        // The first three runs belong to the first paragraph. The bold run is split around the
        // picture, and both halves and the picture's own run keep the bold.
        QCOMPARE(runsOf(doc.documentXml()).mid(0, 3),
                 (QStringList{QStringLiteral("b:照片："), QStringLiteral("b:<pic>"), QStringLiteral("b:（近照）")}));
        QCOMPARE(doc.paragraphTexts(),
                 (QStringList{QStringLiteral("照片：（近照）"), QStringLiteral("左右"), QStringLiteral("[空1]||")}));

        const Document back = reopened(doc);
        QCOMPARE(back.drawingCount(), 2);
        const QByteArray xml = back.documentXml();
        QCOMPARE(occurrences(xml, "cx=\"828000\" cy=\"1104000\""), 4); // extent and transform of each
        QStringList media;
        for (const QString &name : back.partNames())
            if (name.contains(QLatin1String("/media/")))
                media << name;
        QCOMPARE(media.size(), 1);
        QCOMPARE(back.part(media.first()), red);
        // A package must declare a content type for the extension of its media parts, or readers
        // may reject the file.
        QVERIFY(back.part(QStringLiteral("[Content_Types].xml")).contains("Extension=\"png\""));
        // Every drawing has its own identifier.
        QCOMPARE(occurrences(xml, "docPr id=\"1\""), 1);
        QCOMPARE(occurrences(xml, "docPr id=\"2\""), 1);
    }

    void removesEmptyLastParagraph_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("removed");
        QTest::newRow("empty") << QStringLiteral("<w:p/>") << true;
        QTest::newRow("empty runs") << db::paragraph(db::run(QString())) << true;
        QTest::newRow("text") << db::textParagraph(QStringLiteral("end")) << false;
        // A paragraph without text is not empty if it holds a drawing. The sizes are in EMU, where
        // 9525 is one pixel at 96 dots per inch.
        QTest::newRow("picture only") << db::paragraph(db::pictureRun(QStringLiteral("rIdP"), 9525, 9525, 7)) << false;
        // The paragraph looks empty but its properties carry the page setup of a section, which
        // would be lost with it.
        QTest::newRow("section break")
            << QStringLiteral("<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>")
            << false;
    }

    void removesEmptyLastParagraph()
    {
        QFETCH(QString, last);
        QFETCH(bool, removed);
        db::Spec spec;
        // The picture is supplied for each row, though just the row with a drawing refers to it.
        spec.pictures = {{QStringLiteral("rIdP"), png(Qt::blue)}};
        spec.body =
            db::textParagraph(QStringLiteral("first")) + db::table({{db::textParagraph(QStringLiteral("c"))}}) + last;
        Document doc = fromSpec(spec);
        // The count is 3 here: first, the last paragraph and the table cell. It drops to 2 when
        // the last one goes, so the table and its cell must remain.
        const int before = doc.paragraphCount();
        QCOMPARE(doc.removeEmptyLastParagraph(), removed);
        QCOMPARE(doc.paragraphCount(), before - (removed ? 1 : 0));
        QCOMPARE(doc.paragraphText(0), QStringLiteral("first"));
    }

    // Appending carries styles, lists, pictures and links; pages break between documents and not
    // after the last; the office suite lays out one page per appended document.
    void appendsDocuments()
    {
        const QByteArray red = png(Qt::red);
        const QByteArray green = png(Qt::green);
        // The same bookmark goes into the first and the second document. Identifiers must be
        // unique within a document, so the appended copy has to be renumbered.
        const QString kBookmark =
            QStringLiteral("<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/><w:bookmarkEnd w:id=\"0\"/>");
        db::Spec first;
        first.styles =
            QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"CardTitle\"><w:name w:val=\"Card Title\"/>"
                           "<w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr></w:style>");
        first.numbering = db::listDefinition(0) + db::listInstance(1, 0);
        first.pictures = {{QStringLiteral("rIdLogo"), red}};
        first.body = db::textParagraph(QStringLiteral("第一份"), QStringLiteral("<w:pStyle w:val=\"CardTitle\"/>")) +
                     db::listItem(QStringLiteral("甲"), 1) + db::listItem(QStringLiteral("乙"), 1) +
                     db::paragraph(db::pictureRun(QStringLiteral("rIdLogo"), 360000, 360000, 1) + kBookmark);

        // Built to collide with the first document: it uses list instance 1, picture number 1 and
        // bookmark 0 again, but with content of its own.
        db::Spec second;
        // No paragraph uses StampBase directly. It is reachable only through basedOn and is
        // declared after the style that needs it, so copying just the styles in use would lose the
        // italic.
        second.styles =
            QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Stamp\"><w:name w:val=\"Stamp\"/>"
                           "<w:basedOn w:val=\"StampBase\"/><w:rPr><w:color w:val=\"FF0000\"/></w:rPr></w:style>"
                           "<w:style w:type=\"paragraph\" w:styleId=\"StampBase\"><w:name w:val=\"Stamp Base\"/>"
                           "<w:rPr><w:i/></w:rPr></w:style>");
        second.numbering = db::listDefinition(3) + db::listInstance(1, 3);
        // The first picture has the same bytes as the logo of the first document under another
        // relationship id, the second is new.
        second.pictures = {{QStringLiteral("rIdA"), red}, {QStringLiteral("rIdB"), green}};
        second.links = {{QStringLiteral("rIdWeb"), QStringLiteral("https://example.org/")}};
        second.body = db::table({{db::textParagraph(QStringLiteral("第二份表格"))}}) +
                      db::textParagraph(QStringLiteral("盖章"), QStringLiteral("<w:pStyle w:val=\"Stamp\"/>")) +
                      db::listItem(QStringLiteral("丙"), 1) +
                      db::paragraph(db::pictureRun(QStringLiteral("rIdA"), 360000, 360000, 1) +
                                    db::pictureRun(QStringLiteral("rIdB"), 360000, 360000, 2) +
                                    QStringLiteral("<w:hyperlink r:id=\"rIdWeb\">") + db::run(QStringLiteral("网址")) +
                                    QStringLiteral("</w:hyperlink>") + kBookmark);
        // A document written by another tool: the main namespace under another prefix.
        db::Spec third = first;
        // The styles and the list are those of the first document, so CardTitle arrives a second
        // time and must not be duplicated.
        third.prefix = QStringLiteral("ns0");
        third.body = db::textParagraph(QStringLiteral("第三份"), QStringLiteral("<w:pStyle w:val=\"CardTitle\"/>")) +
                     db::listItem(QStringLiteral("丁"), 1);

        Document doc = fromSpec(first);
        QString error;
        QVERIFY2(doc.append(fromSpec(second), &error), qPrintable(error));
        QVERIFY2(doc.append(fromSpec(third), &error), qPrintable(error));
        const QString path = m_dir.filePath(QStringLiteral("composed.docx"));
        QVERIFY2(doc.save(path, &error), qPrintable(error));

        Document back;
        QVERIFY2(back.open(path, &error), qPrintable(error));
        // Body paragraphs come first and the table cell last. The two empty entries are the logo
        // paragraph and the page break paragraph put before the table.
        QCOMPARE(back.paragraphTexts(),
                 (QStringList{QStringLiteral("第一份"), QStringLiteral("甲"), QStringLiteral("乙"), QString(),
                              QString(), QStringLiteral("盖章"), QStringLiteral("丙"), QStringLiteral("网址"),
                              QStringLiteral("第三份"), QStringLiteral("丁"), QStringLiteral("第二份表格")}));
        QCOMPARE(back.drawingCount(), 3);
        const QByteArray xml = back.documentXml();
        // Page breaks: a break paragraph before the table that opens the second document, a break
        // before the first paragraph of the third; none at the end.
        QCOMPARE(occurrences(xml, "w:type=\"page\""), 1);
        QCOMPARE(occurrences(xml, "<w:pageBreakBefore/>"), 1);
        QVERIFY(xml.lastIndexOf("丁") > xml.lastIndexOf("pageBreakBefore"));

        const QByteArray styles = back.part(QStringLiteral("word/styles.xml"));
        // CardTitle and Normal must stay single after merging, and StampBase must have come along.
        for (const char *id : {"\"CardTitle\"", "\"Stamp\"", "\"StampBase\"", "\"Normal\""})
            QCOMPARE(occurrences(styles, QByteArray("w:styleId=") + id), 1);
        // Each appended list is a list of its own: three instances over three definitions.
        const QByteArray numbering = back.part(QStringLiteral("word/numbering.xml"));
        QCOMPARE(occurrences(numbering, "<w:abstractNum "), 3);
        QCOMPARE(occurrences(numbering, "<w:num "), 3);
        // The schema wants the definitions before the instances. The blank at the end of the
        // pattern keeps it from matching w:numId or w:numbering.
        QVERIFY(numbering.indexOf("<w:num ") > numbering.lastIndexOf("<w:abstractNum "));
        // The two items of the first document keep instance 1. Each appended document also called
        // its list 1, and they become 2 and 3.
        QCOMPARE(occurrences(xml, "<w:numId w:val=\"1\"/>"), 2);
        QCOMPARE(occurrences(xml, "<w:numId w:val=\"2\"/>"), 1);
        QCOMPARE(occurrences(xml, "<w:numId w:val=\"3\"/>"), 1);
        // The red picture is shared, the green one added; the link keeps its address.
        int media = 0;
        for (const QString &name : back.partNames())
            media += name.contains(QLatin1String("/media/"));
        QCOMPARE(media, 2);
        const QByteArray rels = back.part(QStringLiteral("word/_rels/document.xml.rels"));
        QVERIFY(rels.contains("Target=\"https://example.org/\" TargetMode=\"External\""));
        // The link must have received a new relationship id. The closing quote limits the match to
        // the old id itself, so a longer one that begins the same way is accepted.
        QVERIFY(!xml.contains("rIdWeb\""));
        // The sources number their drawings 1 and then 1, 2. Together they must read 1, 2, 3, each
        // once.
        for (int id = 1; id <= 3; ++id)
            QCOMPARE(occurrences(xml, QStringLiteral("docPr id=\"%1\"").arg(id).toUtf8()), 1);
        QCOMPARE(occurrences(xml, "<w:bookmarkStart w:id=\"0\""), 1);
        QCOMPARE(occurrences(xml, "<w:bookmarkStart w:id=\"1\""), 1);
        QCOMPARE(occurrences(xml, "<w:bookmarkEnd w:id=\"1\"/>"), 1);

        const QString pdf = m_dir.filePath(QStringLiteral("composed.pdf"));
        QVERIFY2(formats::OfficeConverter::convert(path, pdf, &error), qPrintable(error));
        QCOMPARE(testing::pdfPageCount(pdf), 3);
        const QString text = testing::pdfText(pdf);
        // The numbers are worked out by the office program: "1. 丙" and "1. 丁" appear only if the
        // appended lists start again instead of continuing after "2. 乙".
        for (const char *shown : {"第一份", "1. 甲", "2. 乙", "第二份表格", "1. 丙", "第三份", "1. 丁"})
            QVERIFY2(text.contains(QString::fromUtf8(shown)), shown);
    }

    // Covers three ways to fail: no source file, a source that cannot be read, and a program that
    // cannot be started. Each must return false and set the message.
    void conversionFailures()
    {
        QString error;
        QVERIFY(!formats::OfficeConverter::convert(m_dir.filePath(QStringLiteral("missing.docx")),
                                                   m_dir.filePath(QStringLiteral("x.pdf")), &error));
        QVERIFY(error.contains(QStringLiteral("不存在")));

        // A file the word processor cannot read leaves no PDF behind.
        const QString broken = m_dir.filePath(QStringLiteral("broken.docx"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 not really");
        file.close();
        const QString pdf = m_dir.filePath(QStringLiteral("broken.pdf"));
        QVERIFY(!formats::OfficeConverter::convert(broken, pdf, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(pdf));

        // The program is a static setting that outlives this test, so the former value is kept and
        // put back at the end.
        const QString program = formats::OfficeConverter::program();
        formats::OfficeConverter::setProgram(m_dir.filePath(QStringLiteral("no-such-office")));
        // The source exists this time, so the message must come from starting the program and not
        // from the check for a missing file.
        QVERIFY(!formats::OfficeConverter::convert(broken, pdf, &error));
        QVERIFY(error.contains(QStringLiteral("无法启动")));
        formats::OfficeConverter::setProgram(program);
    }

private:
    // Holds the composed and broken documents and the target paths of their PDFs. It is removed
    // together with the test object.
    QTemporaryDir m_dir;
};

// The test class is declared in this source file, so the moc file has to be included at its end.
QTEST_MAIN(TestDocx)
#include "tst_docx.moc"
