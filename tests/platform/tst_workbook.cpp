/*
 * Checks that the first sheet of a workbook is read with the right cell types, that damaged or
 * oversized files give an empty book and an error text, and that written files can be read back.
 * Packages built by hand supply XML forms and faults that the writer would not produce. The writer
 * tests go through a real file and the reader, so they depend on both sides agreeing.
 */
#include "PackageFixtures.h"

#include "platform/Workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>

#include <map>
#include <string>

using platform::Cell;

using namespace handbuilt;

class TestWorkbook : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run, so each test uses file names of its own. Only the rows
    // of writerRule() write the same file again.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void cellTypesOfHandBuiltPackage()
    {
        // The first sheet in workbook order (not sheet1.xml); cells without r attributes follow on;
        // prefixed element names; a comment between rows.

        QVERIFY(writePackage(path("hand.xlsx"), package(kMixedRows)));
        QString error;
        const platform::Workbook book = platform::readFirstSheet(path("hand.xlsx"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The missing row 3 is counted, so row index plus one stays equal to the row number in the
        // sheet.
        QCOMPARE(book.rowCount, 5);
        QCOMPARE(book.columnCount, 3); // D5 is a styled cell without value
        QCOMPARE(book.cell(0, 0).text, QStringLiteral("plain"));
        QCOMPARE(book.cell(0, 1).text, QStringLiteral("rich text "));
        QCOMPARE(book.cell(0, 2).text, QStringLiteral("  "));
        QCOMPARE(book.cell(1, 0).text, QStringLiteral("内联"));
        QCOMPARE(book.cell(1, 1).type, Cell::Boolean);
        QCOMPARE(book.cell(1, 1).number, 1.0);
        QCOMPARE(book.cell(1, 2).type, Cell::Error);
        QCOMPARE(book.cell(1, 2).number, 7.0);
        QCOMPARE(book.cell(2, 0).type, Cell::Empty); // row 3 is missing: filled with empty cells
        QCOMPARE(book.cell(3, 0).type, Cell::Date);
        QCOMPARE(book.cell(3, 1).type, Cell::Date); // custom format with quoted text
        // Dates stay serial day numbers: the whole part counts days and .5 is noon.
        QCOMPARE(book.cell(3, 1).number, 45306.5);
        QCOMPARE(book.cell(3, 2).type, Cell::Number); // "day" in quotes is no date part
        QCOMPARE(book.cell(4, 0).text, QStringLiteral("plainx"));
        QCOMPARE(book.cell(4, 1).number, 1.0 / 3);
        // XML reading turns a raw carriage return into a line feed, so this one can only come from
        // an escaped form in the package.
        QCOMPARE(book.cell(4, 2).text, QStringLiteral("a\rb"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("zero-byte") << "zero.xlsx";
        QTest::newRow("truncated") << "truncated.xlsx";
        QTest::newRow("renamed csv") << "csv.xlsx";
        QTest::newRow("renamed picture") << "picture.xlsx";
        QTest::newRow("zip without workbook") << "nobook.xlsx";
        QTest::newRow("missing file") << "nothere.xlsx";
        QTest::newRow("row beyond the sheet limit") << "farrow.xlsx";
        QTest::newRow("million-row claim") << "million.xlsx";
        QTest::newRow("malformed xml") << "malformed.xlsx";
        QTest::newRow("broken xls") << "broken.xls";
    }

    void badFiles()
    {
        QFETCH(QString, name);
        const QString file = path(name);
        // The QFile is local to the lambda and closes when it ends, so the bytes are on disk
        // before the reader opens the file.
        const auto put = [&](const QByteArray &bytes) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
        if (name == "zero.xlsx") {
            put({});
        } else if (name == "truncated.xlsx") {
            // Starts from a valid workbook. A zip archive keeps its directory at the end, so the
            // first half alone has lost it.
            QVERIFY(platform::writeXlsx(path("whole.xlsx"), {{"a", "b"}, {"1", "2"}}));
            QFile whole(path("whole.xlsx"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            put(whole.readAll().left(int(whole.size() / 2)));
        } else if (name == "csv.xlsx") {
            put("编号,名称\n1,甲\n");
        } else if (name == "picture.xlsx") {
            put(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
        } else if (name == "nobook.xlsx") {
            QVERIFY(writePackage(file, {{"readme.txt", "hello"}}));
        } else if (name == "farrow.xlsx") {
            QVERIFY(writePackage(file, package(kFarRow)));
        } else if (name == "million.xlsx") {
            QVERIFY(writePackage(file, package(kMillionRows)));
        } else if (name == "malformed.xlsx") {
            QVERIFY(writePackage(file, package(kMalformedRows)));
        } else if (name == "broken.xls") {
            // The eight bytes are the genuine signature of the old binary Office container. The
            // file passes a look at its start, and the failure has to be noticed in what follows.
            put(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\x01'));
        }
        // nothere.xlsx has no branch above, so it reaches the reader without ever having been
        // created.
        QString error;
        const platform::Workbook book = platform::readFirstSheet(file, &error);
        QVERIFY(book.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void entryInflatingPastTheBoundIsRefused()
    {
        // Two MiB of one repeated character shrink to a very small entry. The size of the file on
        // disk therefore tells nothing, and the limit has to apply to the inflated bytes.
        const std::string zeros(2 * 1024 * 1024, '0');
        auto parts = package(kOneCell);
        parts["xl/sharedStrings.xml"] = "<sst>" + zeros + "</sst>";
        QVERIFY(writePackage(path("bomb.xlsx"), parts));
        platform::WorkbookLimits limits;
        limits.maxEntryBytes = 1024 * 1024;
        QString error;
        QVERIFY(platform::readFirstSheet(path("bomb.xlsx"), &error, limits).isEmpty());
        // Checking the wording ties the refusal to the size, since a broken package would also
        // give an empty book.
        QVERIFY(error.contains(QStringLiteral("过大")));
        // The same file within a larger bound reads.
        QVERIFY(!platform::readFirstSheet(path("bomb.xlsx"), &error).isEmpty());
    }

    void writerRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("integer") << "12" << true;
        QTest::newRow("seven digits") << "1234567" << true;
        // Seven digits are still written as a number, eight as text, so that long codes keep their
        // exact form.
        QTest::newRow("eight digits") << "12345678" << false;
        QTest::newRow("decimal") << "-3.25" << true;
        // Common number parsing skips the leading blank and also accepts nan. The rule is
        // stricter, so that such text comes back unchanged.
        QTest::newRow("blank around") << " 12" << false;
        QTest::newRow("word") << "12a" << false;
        QTest::newRow("nan") << "nan" << false;
        QTest::newRow("empty") << "" << false;
    }

    void writerRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        // Tests the rule by itself first; the file written below then shows that the writer
        // follows it.
        QCOMPARE(platform::XlsxWriter::writesAsNumber(text), number);
        QVERIFY(platform::writeXlsx(path("rule.xlsx"), {{text}}));
        const platform::Workbook book = platform::readFirstSheet(path("rule.xlsx"));
        // An empty text leaves no cell behind, so the sheet reads as empty and there is no type to
        // compare.
        if (text.isEmpty()) {
            QVERIFY(book.isEmpty());
            return;
        }
        QCOMPARE(book.cell(0, 0).type, number ? Cell::Number : Cell::Text);
        if (!number)
            QCOMPARE(book.cell(0, 0).text, text);
    }

    void writtenWorkbookKeepsSheetsAndChinese()
    {
        platform::XlsxWriter writer(path("two.xlsx"));
        QVERIFY(writer.addSheet(QStringLiteral("添加表")));
        writer.writeRow({QStringLiteral("编号"), QStringLiteral("名称")});
        writer.writeRow({QStringLiteral("0012"), QStringLiteral("甲")});
        QVERIFY(writer.addSheet(QStringLiteral("完整表")));
        writer.writeRow({QStringLiteral("other")});
        // The file must be closed before it is read, and the result shows whether writing
        // succeeded.
        QVERIFY(writer.close());
        const platform::Workbook book = platform::readFirstSheet(path("two.xlsx"));
        // Only the two rows of 添加表 are counted; the row written after the second addSheet() went
        // to 完整表, which is not read.
        QCOMPARE(book.rowCount, 2);
        QCOMPARE(book.cell(0, 1).text, QStringLiteral("名称"));
        QCOMPARE(book.cell(1, 0).number, 12.0); // numeric and short: written as a number
    }
};

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
