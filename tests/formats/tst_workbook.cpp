/*
 * Checks what readFirstSheet makes of xlsx packages and of the older xls records, and what the
 * xlsx writer puts down. Inputs are mostly built by hand, so that a single cell, record or part
 * can take an unusual or damaged form. Data slots name the cases; the tests build the file in a
 * shared temporary directory, read it and compare cells or the message. A file that reads leaves
 * the message empty, while a refused one must give an empty workbook together with a reason.
 */
#include "Biff8Writer.h"
#include "PackageFixtures.h"

#include "formats/workbook/Workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>

#include <map>
#include <string>

using formats::Cell;

using namespace handbuilt;

// Lets the data tables carry cell types through addColumn and QFETCH.
Q_DECLARE_METATYPE(Cell::Type)

class TestWorkbook : public QObject {
    Q_OBJECT

private:
    // Shared by the tests of this class. Tests driven by rows write to the same file name again,
    // so each read must follow its own write.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The file is closed when out goes out of scope, so the bytes are on disk once the helper has
    // returned.
    void put(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // These fixtures lie in the source tree, not in the temporary directory, so the environment
    // variable must name that tree when a row uses one.
    static QString findingPath(const QString &name)
    {
        return QDir(qEnvironmentVariable("TESSERA_SOURCE_DIR"))
            .filePath(QStringLiteral("tests/fixtures/findings/") + name);
    }

    // Compares the type first and then the one value that belongs to it: the text of a text cell,
    // the number of any other. The unused argument is ignored, so rows can pass 0 or an empty
    // text. Doubles are compared with the small tolerance of QCOMPARE.
    static void compareCell(const Cell &cell, Cell::Type type, double number, const QString &text)
    {
        QCOMPARE(cell.type, type);
        if (type == Cell::Text)
            QCOMPARE(cell.text, text);
        else
            QCOMPARE(cell.number, number);
    }

private slots:
    void cellTypesOfHandBuiltPackage()
    {
        // The first sheet in workbook order (not sheet1.xml); cells without r attributes follow on;
        // prefixed element names; a comment between rows.

        QVERIFY(writePackage(path("hand.xlsx"), package(kMixedRows)));
        QString error;
        const formats::Workbook book = formats::readFirstSheet(path("hand.xlsx"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(book.rowCount, 5);
        QCOMPARE(book.columnCount, 3); // D5 is a styled cell without value
        QCOMPARE(book.cell(0, 0).text, QStringLiteral("plain"));
        // Blanks at the end of a text, and texts made of nothing but blanks, must come back
        // unchanged.
        QCOMPARE(book.cell(0, 1).text, QStringLiteral("rich text "));
        QCOMPARE(book.cell(0, 2).text, QStringLiteral("  "));
        QCOMPARE(book.cell(1, 0).text, QStringLiteral("内联"));
        QCOMPARE(book.cell(1, 1).type, Cell::Boolean);
        QCOMPARE(book.cell(1, 1).number, 1.0);
        QCOMPARE(book.cell(1, 2).type, Cell::Error);
        // An error cell keeps its code in the number field. The older format's test expects the
        // same value for a stored 0x07.
        QCOMPARE(book.cell(1, 2).number, 7.0);
        QCOMPARE(book.cell(2, 0).type, Cell::Empty); // row 3 is missing: filled with empty cells
        QCOMPARE(book.cell(3, 0).type, Cell::Date);
        QCOMPARE(book.cell(3, 1).type, Cell::Date); // custom format with quoted text
        QCOMPARE(book.cell(3, 1).number, 45306.5);
        QCOMPARE(book.cell(3, 2).type, Cell::Number); // "day" in quotes is no date part
        QCOMPARE(book.cell(4, 0).text, QStringLiteral("plainx"));
        QCOMPARE(book.cell(4, 1).number, 1.0 / 3);
        // The carriage return must be kept and not turned into a line feed.
        QCOMPARE(book.cell(4, 2).text, QStringLiteral("a\rb"));
    }

    // Valid XML in every form a writer may use, read as a spreadsheet program reads it.
    void validXmlReads_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<Cell::Type>("type");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("comment inside a row")
            << QByteArray(R"(<row r="1"><!-- note --><c r="A1"><v>5</v></c></row>)") << Cell::Number << 5.0 << "";
        // The comment splits the value into two pieces of text, "1" and "2", which must be joined
        // to 12. Taking just the first or the last piece would give a wrong number without any
        // error.
        QTest::newRow("comment inside a value")
            << QByteArray(R"(<row r="1"><c r="A1"><v>1<!-- x -->2</v></c></row>)") << Cell::Number << 12.0 << "";
        // Inside CDATA the bracket and the ampersand are plain characters and must not be treated
        // as markup.
        QTest::newRow("CDATA value") << QByteArray(
                                            R"(<row r="1"><c r="A1" t="str"><v><![CDATA[a<b & c]]></v></c></row>)")
                                     << Cell::Text << 0.0 << "a<b & c";
        QTest::newRow("instruction inside a cell")
            << QByteArray(R"(<row r="1"><c r="A1"><?pi x?><v>7</v></c></row>)") << Cell::Number << 7.0 << "";
        // Mixes named, hexadecimal and decimal references: 4E2D in hexadecimal is 中, and 25991 is
        // 文.
        QTest::newRow("character references")
            << QByteArray(
                   R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&lt;&#x4E2D;&#25991;&amp;&quot;</t></is></c></row>)")
            << Cell::Text << 0.0 << "<中文&\"";
        QTest::newRow("single-quoted attributes")
            << QByteArray(R"(<row r='1'><c r='A1' t='b'><v>1</v></c></row>)") << Cell::Boolean << 1.0 << "";
        QTest::newRow("blanks around a number")
            << QByteArray(R"(<row r="1"><c r="A1"><v> 12 </v></c></row>)") << Cell::Number << 12.0 << "";
        // Type d stores the date as text. It is turned into the day count of the 1900 system,
        // where 15 January 2024 is 45306.
        QTest::newRow("iso date") << QByteArray(R"(<row r="1"><c r="A1" t="d"><v>2024-01-15</v></c></row>)")
                                  << Cell::Date << 45306.0 << "";
        // The time becomes the fraction of a day, so noon adds 0.5.
        QTest::newRow("iso date-time") << QByteArray(
                                              R"(<row r="1"><c r="A1" t="d"><v>2024-01-15T12:00:00</v></c></row>)")
                                       << Cell::Date << 45306.5 << "";
        // A time without a date has no day part: 18 of 24 hours is 0.75.
        QTest::newRow("iso time") << QByteArray(R"(<row r="1"><c r="A1" t="d"><v>18:00:00</v></c></row>)") << Cell::Date
                                  << 0.75 << "";
        // 1 January 1900 is day 1, so 28 February is 31 + 28 = 59. The 1900 count also has a 29
        // February that never existed, as day 60, so dates before it must not get the extra day
        // that later ones carry.
        QTest::newRow("iso date of February 1900")
            << QByteArray(R"(<row r="1"><c r="A1" t="d"><v>1900-02-28</v></c></row>)") << Cell::Date << 59.0 << "";
        // A value that cannot be read as a date is kept as text instead of failing the whole file.
        QTest::newRow("date cell that is no date")
            << QByteArray(R"(<row r="1"><c r="A1" t="d"><v>tomorrow</v></c></row>)") << Cell::Text << 0.0 << "tomorrow";
        // The cells are out of column order and A1 occurs twice. The value 3 comes last in the
        // file and wins over 1.
        QTest::newRow("later cell of one column counts")
            << QByteArray(R"(<row r="1"><c r="B1"><v>2</v></c><c r="A1"><v>1</v></c><c r="A1"><v>3</v></c></row>)")
            << Cell::Number << 3.0 << "";
    }
    void validXmlReads()
    {
        QFETCH(QByteArray, row);
        QFETCH(Cell::Type, type);
        QFETCH(double, number);
        QFETCH(QString, text);
        // Just the row differs between the cases; the package around it stays the same.
        QVERIFY(writePackage(path("valid.xlsx"), package(row.toStdString())));
        QString error;
        const formats::Workbook book = formats::readFirstSheet(path("valid.xlsx"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(book.rowCount, 1);
        compareCell(book.cell(0, 0), type, number, text);
    }

    // A workbook counting from 1904 gives every calendar day on the 1900 count, its first day (a
    // serial below 1) too; a time of day alone stays as it is; a plain number is no date.
    void dates1904MoveOntoThe1900Count_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("code"); // a built-in format id, or a custom code
        QTest::addColumn<double>("stored");
        QTest::addColumn<Cell::Type>("type");
        QTest::addColumn<double>("read");
        // Both file formats must treat the same stored value and format alike, so each case is
        // made for both.
        for (const char *format : {"xlsx", "xls"}) {
            // The two systems lie 1462 days apart: 43844 + 1462 = 45306.
            QTest::addRow("%s date", format) << format << "14" << 43844.0 << Cell::Date << 45306.0;
            QTest::addRow("%s first day", format) << format << "14" << 0.0 << Cell::Date << 1462.0;
            // The stored value is below 1, like a plain time, but format 22 shows a date as well.
            // The format therefore decides, not the size of the value: 0.25 becomes 1462.25.
            QTest::addRow("%s date-time of the first day", format) << format << "22" << 0.25 << Cell::Date << 1462.25;
            QTest::addRow("%s custom date-time of the first day", format)
                << format << "yyyy-mm-dd hh:mm" << 0.5 << Cell::Date << 1462.5;
            // The letter m alone could mean minutes. Here it means the month, so the value counts
            // as a calendar day and is moved.
            QTest::addRow("%s month of the first day", format) << format << "mmm" << 0.5 << Cell::Date << 1462.5;
            // Format 20 shows hours and minutes only. There is no day to move, so 0.25 stays.
            QTest::addRow("%s time of day", format) << format << "20" << 0.25 << Cell::Date << 0.25;
            QTest::addRow("%s custom time of day", format) << format << "hh:mm:ss" << 0.75 << Cell::Date << 0.75;
            // Without a date format the number must not be moved, even though it equals the stored
            // date of the first case.
            QTest::addRow("%s number", format) << format << "0" << 43844.0 << Cell::Number << 43844.0;
        }
    }
    void dates1904MoveOntoThe1900Count()
    {
        QFETCH(QString, format);
        QFETCH(QString, code);
        QFETCH(double, stored);
        QFETCH(Cell::Type, type);
        QFETCH(double, read);
        bool builtin = false;
        // toInt succeeds only if the whole text is a number, so "14" is taken as a built-in id and
        // "hh:mm:ss" as a custom code.
        const int id = code.toInt(&builtin);
        const QString file = path(QStringLiteral("1904.") + format);
        if (format == QLatin1String("xlsx")) {
            // Custom formats need an id outside the built-in range, and 170 must match the numFmt
            // entry added below.
            const std::string numFmt = builtin ? std::to_string(id) : std::string("170");
            std::string styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet "
                                 "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
            if (!builtin)
                styles += "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"" + code.toStdString() +
                          "\"/></numFmts>";
            // The cell refers to its style by position: s="1" picks the second entry, which holds
            // the format under test.
            styles +=
                "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" + numFmt + "\"/></cellXfs></styleSheet>";
            // A1 holds the serial under test, B1 a date written as text. QByteArray::number keeps
            // six significant digits, enough for the stored values in the table.
            auto parts = package("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + QByteArray::number(stored).toStdString() +
                                 "</v></c><c r=\"B1\" t=\"d\"><v>2024-01-15</v></c></row>");
            parts["xl/styles.xml"] = styles;
            std::string &workbook = parts["xl/workbook.xml"];
            // The schema places workbookPr before sheets, hence the insertion at that point
            // instead of at the end.
            workbook.insert(workbook.find("<sheets>"), R"(<workbookPr date1904="true"/>)");
            QVERIFY(writePackage(file, parts));
        } else {
            // The xls branch has no second cell, because a date written as text is tried only with
            // xlsx here. The check at the end makes the same distinction.
            biff8::Book book;
            book.date1904 = true;
            const int xf = builtin ? book.builtinFormat(id) : book.dateFormat(code);
            book.number(0, 0, stored, xf);
            QVERIFY(biff8::writeCompoundFile(file, book.stream()));
        }
        QString error;
        const formats::Workbook book = formats::readFirstSheet(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        compareCell(book.cell(0, 0), type, read, {});
        // A date written as text is on the 1900 count already.
        if (format == QLatin1String("xlsx"))
            compareCell(book.cell(0, 1), Cell::Date, 45306, {});
    }

    // A million rows by 20 columns would be 20 million cells if each place were stored. The test
    // reads values at the far corners and then checks that the first row holds a single cell.
    void sparseSheetTakesOnlyItsValues()
    {
        QVERIFY(writePackage(path("sparse.xlsx"), package(kMillionRows)));
        QString error;
        const formats::Workbook book = formats::readFirstSheet(path("sparse.xlsx"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(book.rowCount, 1'000'000);
        QCOMPARE(book.columnCount, 20);
        QCOMPARE(book.cell(0, 19).number, 1.0);
        QCOMPARE(book.cell(999'999, 0).number, 1.0);
        // A place without a stored cell reads as Empty, so callers need not know which cells
        // exist.
        QCOMPARE(book.cell(500'000, 3).type, Cell::Empty);
        QCOMPARE(book.rows[0].size(), size_t(1)); // no empty cells were made
    }

    // A sheet of several megabytes arrives in many chunks, cut anywhere in its markup.
    void largeSheetReadsWhole()
    {
        const QString file = path("large.xlsx");
        lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        // Large enough for chunk borders to fall inside tags, entities and multi-byte characters.
        // The row number in each text shows where a piece was lost or doubled.
        constexpr int kRows = 40'000;
        for (int r = 0; r < kRows; ++r) {
            // The name contains an ampersand and a bracket, so each row has escaped text that a
            // chunk border may cut.
            worksheet_write_string(sheet, lxw_row_t(r), 0, ("名称&<" + std::to_string(r)).c_str(), nullptr);
            worksheet_write_number(sheet, lxw_row_t(r), 1, r + 0.5, nullptr);
            // Column 2 is left out on purpose: the sheet must still count 4 columns and give Empty
            // there.
            worksheet_write_string(sheet, lxw_row_t(r), 3, ("备注" + std::to_string(r * 7)).c_str(), nullptr);
        }
        // libxlsxwriter writes the file in this call and frees the workbook, so reading has to
        // wait for it and book must not be used afterwards.
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);
        QString error;
        const formats::Workbook read = formats::readFirstSheet(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.rowCount, kRows);
        QCOMPARE(read.columnCount, 4);
        for (int r = 0; r < kRows; ++r) {
            QCOMPARE(read.cell(r, 0).text, QStringLiteral("名称&<%1").arg(r));
            QCOMPARE(read.cell(r, 1).number, r + 0.5);
            QCOMPARE(read.cell(r, 2).type, Cell::Empty);
            QCOMPARE(read.cell(r, 3).text, QStringLiteral("备注%1").arg(r * 7));
        }
    }

    // The file name selects the damage that badXlsx makes. The reasons differ so that a user
    // learns what is wrong and not merely that reading failed.
    void badXlsx_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // part of the message
        QTest::newRow("zero-byte") << "zero.xlsx"
                                   << "空文件";
        QTest::newRow("truncated") << "truncated.xlsx"
                                   << "无法读取";
        QTest::newRow("renamed csv") << "csv.xlsx"
                                     << "不是xlsx、xls或et格式";
        QTest::newRow("renamed picture") << "picture.xlsx"
                                         << "不是xlsx、xls或et格式";
        QTest::newRow("zip without workbook") << "nobook.xlsx"
                                              << "不是有效的xlsx";
        // No branch in the test makes this file, so the reader meets a path that does not exist.
        QTest::newRow("missing file") << "nothere.xlsx"
                                      << "不存在";
        QTest::newRow("row beyond the sheet limit") << "farrow.xlsx"
                                                    << "行号无效";
        // Kept apart from the row above because a number too large for an integer could wrap round
        // to a valid row instead of being refused.
        QTest::newRow("row number beyond the integer range") << "hugerow.xlsx"
                                                             << "行号无效";
        QTest::newRow("malformed xml") << "malformed.xlsx"
                                       << "格式错误";
        QTest::newRow("unclosed elements") << "unclosed.xlsx"
                                           << "格式错误";
        QTest::newRow("nesting without end") << "deep.xlsx"
                                             << "格式错误";
        QTest::newRow("sheet target above the root") << "climbsheet.xlsx"
                                                     << "没有工作表";
        QTest::newRow("shared strings target above the root") << "climbstrings.xlsx"
                                                              << "共享文本";
        QTest::newRow("shared string past the table") << "pasttable.xlsx"
                                                      << "共享文本";
        QTest::newRow("small file expanding past the limit") << "columns.xlsx"
                                                             << "展开后的内容过大";
    }
    void badXlsx()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString file = path(name);
        if (name == "zero.xlsx") {
            put(file, {});
        } else if (name == "truncated.xlsx") {
            // A zip archive keeps its directory at the end. Cutting a good workbook in half
            // therefore leaves a beginning that looks right and nothing to find the entries with.
            QVERIFY(formats::writeXlsx(path("whole.xlsx"), {{"a", "b"}, {"1", "2"}}));
            QFile whole(path("whole.xlsx"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            put(file, whole.readAll().left(int(whole.size() / 2)));
        } else if (name == "csv.xlsx") {
            put(file, "编号,名称\n1,甲\n");
        } else if (name == "picture.xlsx") {
            put(file, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
        } else if (name == "nobook.xlsx") {
            QVERIFY(writePackage(file, {{"readme.txt", "hello"}}));
        } else if (name == "farrow.xlsx") {
            QVERIFY(writePackage(file, package(kFarRow)));
        } else if (name == "hugerow.xlsx") {
            QVERIFY(writePackage(file, package(kHugeRowNumber)));
        } else if (name == "malformed.xlsx") {
            QVERIFY(writePackage(file, package(kMalformedRows)));
        } else if (name == "unclosed.xlsx") {
            auto parts = package(kOneCell);
            std::string &sheet = parts["xl/worksheets/first.xml"];
            // The sheet stops just before the closing tag, so what is there is well formed but the
            // open elements never end.
            sheet.resize(sheet.find("</sheetData>"));
            QVERIFY(writePackage(file, parts));
        } else if (name == "deep.xlsx") {
            // The depth is far beyond that of any real sheet. It must end in a message, not in an
            // exhausted stack.
            QVERIFY(writePackage(file, package(deeplyNested(100'000))));
        } else if (name == "climbsheet.xlsx") {
            auto parts = package(kOneCell);
            // The target climbs out of the package from the xl folder: one step up reaches the
            // root and the others go past it. It must not be resolved to the sheet it seems to
            // name.
            parts["xl/_rels/workbook.xml.rels"] =
                relationsWith("../../../xl/worksheets/sheet2.xml", "sharedStrings.xml");
            QVERIFY(writePackage(file, parts));
        } else if (name == "climbstrings.xlsx") {
            auto parts = package(kSharedStringCell);
            // The sheet itself can be found, but its cell needs a shared string whose table lies
            // above the root.
            parts["xl/_rels/workbook.xml.rels"] =
                relationsWith("/xl/worksheets/first.xml", "../../../sharedStrings.xml");
            QVERIFY(writePackage(file, parts));
        } else if (name == "pasttable.xlsx") {
            QVERIFY(writePackage(file, package(kStringPastTable)));
        } else if (name == "columns.xlsx") {
            // With a value in the first and the last of 16384 columns, 3000 rows span 3000 × 16384
            // = 49152000 places.
            QVERIFY(writePackage(file, package(firstAndLastColumn(3000))));
            // Makes sure that the refusal comes from the expanded content and not from the size of
            // the file on disk.
            QVERIFY(QFileInfo(file).size() < 1024 * 1024);
        }
        QString error;
        const formats::Workbook book = formats::readFirstSheet(file, &error);
        // Nothing read before the failure may be handed out as if it were the whole sheet.
        QVERIFY(book.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void limitsBoundWhatIsBuilt()
    {
        // One shared string of two million characters.
        auto parts = package(kSharedStringCell);
        parts["xl/sharedStrings.xml"] = "<sst><si><t>" + std::string(2'000'000, 'x') + "</t></si></sst>";
        QVERIFY(writePackage(path("longtext.xlsx"), parts));
        formats::WorkbookLimits limits;
        // 1024 × 1024 = 1048576 bytes, about half of the two million characters in the part.
        limits.maxTextBytes = 1024 * 1024;
        QString error;
        QVERIFY(formats::readFirstSheet(path("longtext.xlsx"), &error, limits).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("文字过多")), qPrintable(error));
        // Within the default limits the same file reads.
        const formats::Workbook book = formats::readFirstSheet(path("longtext.xlsx"), &error);
        QCOMPARE(book.cell(0, 0).text.size(), 2'000'000);

        // Filled cells: rows with a value × the used columns.
        QVERIFY(writePackage(path("wide.xlsx"), package(firstAndLastColumn(3))));
        // Puts the text limit back to its default, so just the cell limit can cause the next
        // refusal.
        limits = {};
        limits.maxFilledCells = 40'000;
        // Three rows by 16384 columns make 49152, more than the 40000 allowed, although just six
        // cells have a value. The message must name the limit itself.
        QVERIFY(formats::readFirstSheet(path("wide.xlsx"), &error, limits).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("40000个单元格")), qPrintable(error));
        QCOMPARE(formats::readFirstSheet(path("wide.xlsx"), &error).columnCount, 16384);
    }

    // A run of equal characters compresses to very little, so the size of the archive says nothing
    // about what it expands to. The limit has to apply to the inflated part, here 2 MiB against 1
    // MiB.
    void entryInflatingPastTheBoundIsRefused()
    {
        const std::string zeros(2 * 1024 * 1024, '0');
        auto parts = package(kOneCell);
        parts["xl/sharedStrings.xml"] = "<sst>" + zeros + "</sst>";
        QVERIFY(writePackage(path("bomb.xlsx"), parts));
        formats::WorkbookLimits limits;
        limits.maxPartBytes = 1024 * 1024;
        QString error;
        QVERIFY(formats::readFirstSheet(path("bomb.xlsx"), &error, limits).isEmpty());
        QVERIFY(error.contains(QStringLiteral("过大")));
        // The same file within a larger bound reads.
        QVERIFY(!formats::readFirstSheet(path("bomb.xlsx"), &error).isEmpty());
    }

    // Every kind of cell record of the older format, with the shared strings split over
    // CONTINUE records in the middle of their characters (changing width there).
    void recordsOfTheOlderFormat()
    {
        biff8::Book book;
        // A limit this small cuts even the short table of shared strings into several records.
        book.maxRecordBytes = 40;
        const int date = book.builtinFormat(14);
        const int dateTime = book.dateFormat(QStringLiteral("yyyy\"年\"m\"月\"d\"日\" hh:mm"));
        // Has the letters d, a and y inside quotes. A reader that searched the code for date
        // letters without regard to quotes would take the amount for a date.
        const int amount = book.dateFormat(QStringLiteral("\"day\"0.00"));
        book.labelSst(0, 0, QStringLiteral("标题"));
        book.labelSst(0, 1, QStringLiteral("a fairly long title 之后 with wide characters and then plain ones again"));
        book.label(0, 2, QStringLiteral("直接文本"));
        // An RK value keeps two flags in its lowest bits. Bit 1 marks an integer, stored above the
        // flags, so 123 is shifted by two and 2 is added.
        book.rk(1, 0, (123u << 2) | 2);                 // integer
        // Bit 0 asks for a division by 100: -1225 becomes -12.25. The shift back must keep the
        // sign.
        book.rk(1, 1, (std::uint32_t(-1225) << 2) | 3); // integer / 100
        // Both flags are clear, so the remaining 30 bits are the top of a double whose lower bits
        // are zero.
        book.rk(1, 2, 0x3FF80000u);                     // 1.5 in the upper bits of a double
        book.number(1, 3, 0.1);
        // Row 2, first column 1, then three pairs of a format index and an RK value, and the last
        // column 3 at the end. Each pair has its own format, so neighbouring cells come out as
        // date, date-time and number.
        book.raw(biff8::record(biff8::kMulRk, biff8::u16(2) + biff8::u16(1) + biff8::u16(date) +
                                                  biff8::u32((45306u << 2) | 2) + biff8::u16(dateTime) +
                                                  biff8::u32(0x40E61F50u) + biff8::u16(amount) +
                                                  biff8::u32((7u << 2) | 2) + biff8::u16(3)));
        // The last argument tells the two uses of this record apart: false stores a truth value,
        // true an error code.
        book.boolErr(3, 0, 1, false);
        book.boolErr(3, 1, 0x2A, true);
        book.blank(3, 2);
        book.formulaNumber(4, 0, 3);
        book.formulaText(4, 1, QStringLiteral("XM001"));
        book.formulaBoolean(4, 2, false);
        book.formulaError(4, 3, 0x07);
        // A formula result takes its type from the cell format too, so this number must read as a
        // date.
        book.formulaNumber(4, 4, 45306.75, dateTime);
        QVERIFY(biff8::writeCompoundFile(path("records.xls"), book.stream()));

        QString error;
        const formats::Workbook read = formats::readFirstSheet(path("records.xls"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.rowCount, 5);
        // The fifth column comes from the formula row alone.
        QCOMPARE(read.columnCount, 5);
        compareCell(read.cell(0, 0), Cell::Text, 0, QStringLiteral("标题"));
        compareCell(read.cell(0, 1), Cell::Text, 0,
                    QStringLiteral("a fairly long title 之后 with wide characters and then plain ones again"));
        compareCell(read.cell(0, 2), Cell::Text, 0, QStringLiteral("直接文本"));
        compareCell(read.cell(1, 0), Cell::Number, 123, {});
        compareCell(read.cell(1, 1), Cell::Number, -12.25, {});
        compareCell(read.cell(1, 2), Cell::Number, 1.5, {});
        compareCell(read.cell(1, 3), Cell::Number, 0.1, {});
        compareCell(read.cell(2, 1), Cell::Date, 45306, {});
        compareCell(read.cell(2, 2), Cell::Date, 45306.5, {}); // 0x40E61F50 holds 45306.5
        compareCell(read.cell(2, 3), Cell::Number, 7, {});     // "day" in quotes is no date part
        compareCell(read.cell(3, 0), Cell::Boolean, 1, {});
        // The stored 0x2A is 42 in decimal.
        compareCell(read.cell(3, 1), Cell::Error, 42, {});
        // A blank cell has a format but no value and must look like a place that was never
        // written.
        QCOMPARE(read.cell(3, 2).type, Cell::Empty);
        compareCell(read.cell(4, 0), Cell::Number, 3, {});
        compareCell(read.cell(4, 1), Cell::Text, 0, QStringLiteral("XM001"));
        compareCell(read.cell(4, 2), Cell::Boolean, 0, {});
        compareCell(read.cell(4, 3), Cell::Error, 7, {});
        compareCell(read.cell(4, 4), Cell::Date, 45306.75, {});
    }

    // Records need not arrive in row or column order. Row 2 is written first, its columns in
    // reverse, and the place 0,0 twice.
    void olderFormatCellsOutOfOrder()
    {
        biff8::Book book;
        book.date1904 = true;
        const int date = book.builtinFormat(14);
        book.number(2, 1, 5);
        book.number(0, 0, 1);
        book.number(2, 0, 4);
        book.number(0, 0, 9); // a later cell of one place counts
        // 43844 on the 1904 count plus 1462 days gives 45306. The plain numbers beside it must
        // stay as they are.
        book.number(1, 0, 43844, date);
        QVERIFY(biff8::writeCompoundFile(path("order.xls"), book.stream()));
        QString error;
        const formats::Workbook read = formats::readFirstSheet(path("order.xls"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.rowCount, 3);
        compareCell(read.cell(0, 0), Cell::Number, 9, {});
        compareCell(read.cell(1, 0), Cell::Date, 45306, {});
        compareCell(read.cell(2, 0), Cell::Number, 4, {});
        compareCell(read.cell(2, 1), Cell::Number, 5, {});
    }

    // As with xlsx, the name selects the damage. Names beginning with "finding:" refer to stored
    // files instead of built ones.
    void badXls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged container") << "container"
                                           << "不是xls格式";
        QTest::newRow("no workbook stream") << "nostream"
                                            << "不是xls格式";
        QTest::newRow("record length past the end") << "rklength"
                                                    << "已损坏";
        QTest::newRow("record shorter than its kind") << "short"
                                                      << "已损坏";
        QTest::newRow("columns of a MULRK disagree") << "mulrk"
                                                     << "已损坏";
        QTest::newRow("shared string past the table") << "sst"
                                                      << "共享文本";
        QTest::newRow("text shorter than its count") << "label"
                                                     << "已损坏";
        QTest::newRow("sheet without its end") << "noeof"
                                               << "已损坏";
        QTest::newRow("sheet offset past the stream") << "offset"
                                                      << "已损坏";
        QTest::newRow("no sheet") << "nosheet"
                                  << "没有工作表";
        QTest::newRow("encrypted") << "filepass"
                                   << "密码";
        QTest::newRow("Excel 95") << "biff5"
                                  << "早期版本";
        // Found by fuzz_xls (kept under tests/fixtures/findings/).
        QTest::newRow("directory the container library half-reads") << "finding:damaged-directory"
                                                                    << "不是xls格式";
    }
    void badXls()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString file = path(name + ".xls");
        biff8::Book book;
        // A valid cell comes first in each built book, so a reader that gave up late could return
        // it. The test demands an empty workbook all the same.
        book.number(0, 0, 1);
        const char *streamName = "Workbook";
        if (name == "rklength") {
            // A valid RK record whose length field says 0xFFFE.
            book.raw(biff8::record(biff8::kRk, biff8::u16(1) + biff8::u16(0) + biff8::u16(15) + biff8::u32(6), 0xFFFE));
        } else if (name == "short") {
            // A NUMBER record needs 14 bytes: row, column and format with 2 each and a double with
            // 8. This one has 8, so reading the double would run into the next record.
            book.raw(biff8::record(biff8::kNumber, biff8::u16(1) + biff8::u16(0) + biff8::u16(15) + biff8::u16(0)));
        } else if (name == "mulrk") {
            // One format and RK pair starting at column 0 must end at column 0, but the record
            // claims 9.
            book.raw(biff8::record(biff8::kMulRk,
                                   biff8::u16(1) + biff8::u16(0) + biff8::u16(15) + biff8::u32(6) + biff8::u16(9)));
        } else if (name == "sst") {
            // The table has one string, at index 0, while the cell asks for index 5.
            book.sharedString(QStringLiteral("只有一个"));
            book.raw(biff8::record(biff8::kLabelSst, biff8::u16(1) + biff8::u16(0) + biff8::u16(15) + biff8::u32(5)));
        } else if (name == "label") {
            // The count promises 100 characters, but only three follow the flag byte.
            book.raw(biff8::record(biff8::kLabel,
                                   biff8::u16(1) + biff8::u16(0) + biff8::u16(15) + biff8::u16(100) + '\0' + "abc"));
        } else if (name == "noeof") {
            book.sheetEof = false;
        } else if (name == "offset") {
            // An offset of 2 to the power of 30 lies far past the end of the small stream and must
            // be checked before it is used.
            book.sheetOffset = 1 << 30;
        } else if (name == "nosheet") {
            book.withSheet = false;
        } else if (name == "filepass") {
            book.extraGlobals = biff8::record(biff8::kFilePass, biff8::u16(1) + std::string(52, '\x11'));
        } else if (name == "biff5") {
            book.version = 0x0500;
        } else if (name == "nostream") {
            // The container is sound, but the stream goes by another name, so no workbook can be
            // found in it.
            streamName = "Other";
        }
        QString source = file;
        if (name == "container")
            put(file, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\x01'));
        else if (name.startsWith("finding:"))
            source = findingPath(name.mid(8) + ".xls");
        else
            QVERIFY(biff8::writeCompoundFile(file, book.stream(), streamName));
        QString error;
        const formats::Workbook read = formats::readFirstSheet(source, &error);
        QVERIFY(read.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // The rule decides whether a text is written as a number or kept as text. A wrong choice would
    // change what the user sees when the file is opened.
    void writerRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("integer") << "12" << true;
        QTest::newRow("seven digits") << "1234567" << true;
        // The limit lies between seven and eight digits: 1234567 becomes a number, 12345678 stays
        // text.
        QTest::newRow("eight digits") << "12345678" << false;
        QTest::newRow("decimal") << "-3.25" << true;
        // A blank makes it text, as the number would come back without the blank.
        QTest::newRow("blank around") << " 12" << false;
        QTest::newRow("word") << "12a" << false;
        // Common conversion functions accept this word as a floating-point value, so it needs a
        // row of its own.
        QTest::newRow("nan") << "nan" << false;
        QTest::newRow("empty") << "" << false;
    }

    void writerRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        // The rule is asked directly first and then confirmed by writing a file and reading its
        // cell, so the writer cannot stray from the rule it states.
        QCOMPARE(formats::XlsxWriter::writesAsNumber(text), number);
        QVERIFY(formats::writeXlsx(path("rule.xlsx"), {{text}}));
        const formats::Workbook book = formats::readFirstSheet(path("rule.xlsx"));
        // An empty text leaves no cell behind, so the sheet reads as empty and there is no cell
        // type to compare.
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
        // Rows go to the sheet added last, so addSheet has to come before the writeRow calls meant
        // for it. The file is read only after close.
        formats::XlsxWriter writer(path("two.xlsx"));
        QVERIFY(writer.addSheet(QStringLiteral("添加表")));
        writer.writeRow({QStringLiteral("编号"), QStringLiteral("名称")});
        writer.writeRow({QStringLiteral("0012"), QStringLiteral("甲")});
        QVERIFY(writer.addSheet(QStringLiteral("完整表")));
        writer.writeRow({QStringLiteral("other")});
        QVERIFY(writer.close());
        const formats::Workbook book = formats::readFirstSheet(path("two.xlsx"));
        // The reader takes just the first sheet. A count of 2 shows that the row of the second
        // sheet did not end up in it.
        QCOMPARE(book.rowCount, 2);
        QCOMPARE(book.cell(0, 1).text, QStringLiteral("名称"));
        QCOMPARE(book.cell(1, 0).number, 12.0); // numeric and short: written as a number
    }
};

// No graphical application object is needed here, so these tests run without a display.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
