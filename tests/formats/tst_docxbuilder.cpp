/*
 * Checks the .docx writer by saving to a temporary directory and reading the archive back. Content
 * is added through the builder, saved, and then inspected with pugixml and as raw zip entries, so
 * no other .docx code takes part in the check. The second test covers the file system side of
 * save.
 */
#include "formats/docx/DocxBuilder.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "DocxFixtures.h"

#include <pugixml.hpp>
#include <zip.h>

namespace {

// Repeated calls give the same bytes, so a test can add the picture and later call this again for
// comparison.
QByteArray png()
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The .docx writer: text that XML cannot hold, pictures and page size, unwritable targets, and
// replacing a file of the same name that is no package.
class TestDocxBuilder : public QObject {
    Q_OBJECT

private slots:
    void writesAPackageWordProcessorsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.docx"));
        formats::DocxBuilder docx;
        // Sizes are in points. The width exceeds the height, which must lead to landscape
        // orientation.
        docx.setPage(842, 595, 36);
        // The first run holds control characters and markup signs at 10.5 points in bold. The
        // second holds a valid surrogate pair, which must survive, and a lone surrogate, which
        // must be dropped.
        docx.addParagraph({{QStringLiteral("控制\x01字符\x1f<&>"), 10.5, true},
                           {QStringLiteral("😀 ") + QChar(0xD800) + QStringLiteral("end"), 0, false}});
        QString error;
        QVERIFY(docx.addPicture(png(), 144, 72, &error));
        docx.addPageBreak();
        QVERIFY2(docx.save(path, &error), qPrintable(error));

        const QByteArray xml = docxfixtures::zipEntry(path, "word/document.xml");
        pugi::xml_document document;
        QVERIFY(document.load_buffer(xml.constData(), std::size_t(xml.size())));
        // pugixml does not resolve namespaces, so the prefixes are matched literally as part of
        // the names.
        const pugi::xml_node body = document.child("w:document").child("w:body");
        QCOMPARE(QString::fromUtf8(body.select_node("w:p[1]/w:r[1]/w:t").node().text().get()),
                 QStringLiteral("控制字符<&>"));
        QCOMPARE(QString::fromUtf8(body.select_node("w:p[1]/w:r[2]/w:t").node().text().get()), QStringLiteral("😀 end"));
        // Word stores font sizes in half-points: 10.5 becomes 21.
        QCOMPARE(QString::fromUtf8(body.select_node("w:p[1]/w:r[1]/w:rPr/w:sz").node().attribute("w:val").value()),
                 QStringLiteral("21"));
        // Size 0 without bold means no formatting, so no properties element may be written.
        QVERIFY(!body.select_node("w:p[1]/w:r[2]/w:rPr"));
        // One point is 12700 EMU, so a width of 144 points gives 1828800.
        QCOMPARE(body.select_node(".//wp:extent").node().attribute("cx").as_llong(), 144ll * 12700);
        const pugi::xml_node size = body.child("w:sectPr").child("w:pgSz");
        // Page sizes are in twips, 20 to the point: 842 becomes 16840.
        QCOMPARE(size.attribute("w:w").as_int(), 842 * 20);
        QCOMPARE(size.attribute("w:orient").value(), std::string("landscape"));
        QCOMPARE(docxfixtures::zipEntry(path, "word/media/image1.png"), png());
        QVERIFY(docxfixtures::zipEntry(path, "word/_rels/document.xml.rels").contains("media/image1.png"));
    }

    void reportsUnwritableTargetsAndReplacesFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.docx"));
        QFile former(path);
        QVERIFY(former.open(QIODevice::WriteOnly));
        former.write("former");
        former.close();
        formats::DocxBuilder docx;
        docx.addParagraph({{QStringLiteral("x"), 0, false}});
        QString error;
        // The parent in this path is a regular file, so nothing can be created beneath it.
        QVERIFY(!docx.save(dir.filePath(QStringLiteral("b.docx/inner.docx")), &error));
        QVERIFY(error.contains(QStringLiteral("无法写入文件")));
        // The builder must remain usable after the failed save. The target now exists and is no
        // zip archive, so it has to be replaced, not updated.
        QVERIFY(docx.save(path, &error));
        QVERIFY(!docxfixtures::zipEntry(path, "word/document.xml").isEmpty());
        // No temporary or partial file may be left beside the result.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"b.docx"});
    }
};

QTEST_MAIN(TestDocxBuilder)
#include "tst_docxbuilder.moc"
