/*
 * Rows go through the streaming workbook writer into temporary files, and formats::readFirstSheet
 * reads them back for comparison. The rule for what counts as a number is checked on its own, by
 * putting the same texts to XlsxWriter and XlsxStreamWriter and requiring one answer. A writer
 * takes its rows in order and is then closed, and a file is read only after close has reported
 * success. The saved package is also opened with libzip and its entries parsed with pugixml, which
 * checks the XML independently of the workbook reader.
 */
#include "formats/workbook/Workbook.h"
#include "formats/workbook/XlsxStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>
#include <zip.h>

class TestXlsxStream : public QObject {
    Q_OBJECT
private slots:
    void numberRuleMatchesTheWorkbookWriter_data()
    {
        QTest::addColumn<QString>("text");
        // No expected result is stated here, because XlsxWriter::writesAsNumber supplies it for
        // each text; a new case needs only its text.
        for (const char *text : {"12.5", "0",   "-3",      "+5",       "1.",   ".5",      "-.5",    "1e5",  "1E-2",
                                 "1e",   "e5",  "1234567", "12345678", "0012", "abc",     "1,000",  " 12",  "12 ",
                                 "0x10", "+-1", "",        "1.2.3",    "--1",  "9999999", "1e+300", "1e999"})
            QTest::newRow(text) << QString::fromLatin1(text);
        // QChar::isDigit accepts these digits although they lie outside '0' to '9', so they show
        // whether both writers draw the line at the same place.
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12");
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663");
    }

    void numberRuleMatchesTheWorkbookWriter()
    {
        QFETCH(QString, text);
        double expected = 0;
        double actual = 0;
        const bool number = formats::XlsxWriter::writesAsNumber(text, &expected);
        QCOMPARE(formats::XlsxStreamWriter::readsAsNumber(text, &actual), number);
        // The parsed values are compared only when the text counts as a number; otherwise only the
        // refusal has to agree.
        if (number)
            QCOMPARE(actual, expected);
    }

    void cellsReadBackAsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.xlsx"));
        const QString longText = QString(40000, QLatin1Char('x'));
        // The four bytes encode one character above U+FFFF, which a QString holds as a surrogate
        // pair. It must come back whole, unlike the lone surrogate in the same row.
        const QString emoji = QString::fromUtf8("书\xF0\x9F\x93\x9A");
        {
            formats::XlsxStreamWriter writer(path);
            writer.writeRow({QStringLiteral("次序"), QStringLiteral("项目速查字段"), QStringLiteral("数量")});
            writer.writeRow({QStringLiteral("1"), QStringLiteral("9780000000001"), QStringLiteral("12.5")});
            writer.writeRow({QStringLiteral("<a & b>"), QString(), QStringLiteral(" 前后空格 ")});
            // XML 1.0 allows neither U+0001 nor an unpaired surrogate, so both have to be dropped
            // and the text around them kept.
            writer.writeRow(
                {QStringLiteral("控制\x01字符"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), emoji});
            writer.writeRow({longText});
            QString error;
            QVERIFY2(writer.close(&error), qPrintable(error));
        }
        QString error;
        const formats::Workbook book = formats::readFirstSheet(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(book.rowCount, 5);
        // The widest row sets the column count: the last row has one cell, yet the sheet is three
        // wide.
        QCOMPARE(book.columnCount, 3);
        QCOMPARE(book.cell(0, 1).text, QStringLiteral("项目速查字段"));
        QCOMPARE(book.cell(1, 0).type, formats::Cell::Number);
        QCOMPARE(book.cell(1, 0).number, 1.0);
        // Thirteen digits stay text, while "1" and "12.5" in the same row become numbers.
        QCOMPARE(book.cell(1, 1).type, formats::Cell::Text);
        QCOMPARE(book.cell(1, 1).text, QStringLiteral("9780000000001"));
        QCOMPARE(book.cell(1, 2).number, 12.5);
        QCOMPARE(book.cell(2, 0).text, QStringLiteral("<a & b>"));
        QCOMPARE(book.cell(2, 1).type, formats::Cell::Empty);
        QCOMPARE(book.cell(2, 2).text, QStringLiteral(" 前后空格 "));
        QCOMPARE(book.cell(3, 0).text, QStringLiteral("控制字符"));
        QCOMPARE(book.cell(3, 1).text, QStringLiteral("ab"));
        QCOMPARE(book.cell(3, 2).text, emoji);
        // An xlsx cell holds at most 32767 characters, so the last 7233 of the 40000 are cut and
        // close still succeeds.
        QCOMPARE(book.cell(4, 0).text, longText.left(32767));

        // Every part of the package is well-formed XML, and the sheet is declared.
        int code = 0;
        zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        QVERIFY(zip);
        const zip_int64_t entries = zip_get_num_entries(zip, 0);
        QCOMPARE(entries, 6);
        QByteArray types;
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t stat;
            QCOMPARE(zip_stat_index(zip, zip_uint64_t(i), 0, &stat), 0);
            // The size is that of the uncompressed entry, so a single read must fill the buffer
            // exactly.
            QByteArray data(qsizetype(stat.size), '\0');
            zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
            QVERIFY(file);
            QCOMPARE(zip_fread(file, data.data(), stat.size), zip_int64_t(stat.size));
            zip_fclose(file);
            pugi::xml_document document;
            QVERIFY2(document.load_buffer(data.constData(), size_t(data.size())), stat.name);
            if (QByteArray(stat.name) == "[Content_Types].xml")
                types = data;
        }
        zip_close(zip);
        QVERIFY(types.contains("/xl/worksheets/sheet1.xml"));
    }

    void existingFileReplacedAndFailuresSayWhy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.xlsx"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
        old.close();
        formats::XlsxStreamWriter writer(path);
        writer.writeRow({QStringLiteral("新")});
        QVERIFY(writer.close());
        QCOMPARE(formats::readFirstSheet(path).cell(0, 0).text, QStringLiteral("新"));

        // The constructor returns no status, so a path that can't be created is reported by close,
        // and writeRow before it must do no harm.
        formats::XlsxStreamWriter nowhere(dir.filePath(QStringLiteral("missing/folder/out.xlsx")));
        nowhere.writeRow({QStringLiteral("x")});
        QString error;
        QVERIFY(!nowhere.close(&error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestXlsxStream)
#include "tst_xlsxstream.moc"
