/*
 * Checks how labels are found in template text, how a template's fields become the editable label
 * list and back, and how workbook cells become the strings of a record. The small builders at the
 * top make cells of a given type, so no workbook has to be read from disk. Tests with a matching
 * _data function run once for each of its rows. The template test writes a real .docx, because
 * splitting text into runs and paragraphs is part of what it checks.
 */
#include "DocxFixtures.h"

#include "documents/ReportLabels.h"
#include "formats/docx/Docx.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace documents;
namespace db = docxfixtures;

// Test data travels in QVariant, which needs the type known to Qt's meta-type system. The macro
// has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(documents::LabelKind)

namespace {

formats::Cell number(double value)
{
    formats::Cell cell;
    cell.type = formats::Cell::Number;
    cell.number = value;
    return cell;
}

// An empty string gives an Empty cell, so tables of test rows can write blanks in the same way as
// text.
formats::Cell text(const QString &value)
{
    formats::Cell cell;
    cell.type = value.isEmpty() ? formats::Cell::Empty : formats::Cell::Text;
    cell.text = value;
    return cell;
}

// For types whose value sits in number: a date as its serial day, a boolean as 0 or 1, an error as
// its code.
formats::Cell typed(formats::Cell::Type type, double value)
{
    formats::Cell cell;
    cell.type = type;
    cell.number = value;
    return cell;
}

} // namespace

class TestReportLabels : public QObject {
    Q_OBJECT

private slots:
    void findsLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<documents::LabelKind>("kind");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("text labels") << QStringLiteral("[姓名1]与[性别1]") << LabelKind::Text
                                     << QStringList{QStringLiteral("[姓名1]"), QStringLiteral("[性别1]")};
        // A match starts at the first opening bracket and ends at the nearest closing one, so
        // "[[a1]b]" gives "[[a1]" and not the whole text.
        QTest::newRow("shortest stretch")
            << QStringLiteral("[[a1]b]") << LabelKind::Text << QStringList{QStringLiteral("[[a1]")};
        // The first bracket is closed only on the next line, so it yields nothing, and the search
        // goes on to find [c1].
        QTest::newRow("no line break inside")
            << QStringLiteral("[a\nb1] [c1]") << LabelKind::Text << QStringList{QStringLiteral("[c1]")};
        QTest::newRow("picture") << QStringLiteral("照片{照片1}") << LabelKind::Picture
                                 << QStringList{QStringLiteral("{照片1}")};
        // This row and the next share one text; the kind alone decides which pair of brackets
        // counts.
        QTest::newRow("barcode") << QStringLiteral("〖编号1〗【编号1】") << LabelKind::Barcode
                                 << QStringList{QStringLiteral("〖编号1〗")};
        QTest::newRow("qr") << QStringLiteral("〖编号1〗【编号1】") << LabelKind::Qr
                            << QStringList{QStringLiteral("【编号1】")};
        QTest::newRow("unclosed") << QStringLiteral("[姓名1") << LabelKind::Text << QStringList{};
    }

    void findsLabels()
    {
        QFETCH(QString, text);
        // The type written here has to be the one given to addColumn, or Qt Test stops at the
        // fetch.
        QFETCH(documents::LabelKind, kind);
        QFETCH(QStringList, labels);
        QCOMPARE(findLabels(text, kind), labels);
    }

    // Slot-1 labels of every kind from body paragraphs and table cells, across runs (never across
    // paragraphs), each once.
    void templateFieldsAndLabelList()
    {
        db::Spec spec;
        // [姓名1] is split over two runs and still counts. [姓名2] and {照片2} belong to slot 2, [] and
        // [1] have no field name, and [编号] has no slot number, so none of them adds a field. The
        // split over two paragraphs finds nothing, and the second [姓名1] in the table adds no
        // repeat.
        spec.body = db::paragraph(db::run(QStringLiteral("[姓")) + db::run(QStringLiteral("名1]"))) +
                    db::textParagraph(QStringLiteral("[姓名2] [性别1] [] [1] [编号] {照片1}")) +
                    db::textParagraph(QStringLiteral("[籍")) + db::textParagraph(QStringLiteral("贯1]")) +
                    db::table({{db::textParagraph(QStringLiteral("〖编号1〗【编号1】[姓名1]")),
                                db::textParagraph(QStringLiteral("【单位1】{照片2}"))}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.docx"));
        QVERIFY(db::write(path, spec));
        formats::docx::Document doc;
        QVERIFY(doc.open(path));
        const FieldLists fields = templateFields(doc);
        // Names come without brackets or slot number, in the order they first appear.
        QCOMPARE(fields.text, (QStringList{QStringLiteral("姓名"), QStringLiteral("性别")}));
        QCOMPARE(fields.picture, QStringList{QStringLiteral("照片")});
        QCOMPARE(fields.barcode, QStringList{QStringLiteral("编号")});
        QCOMPARE(fields.qr, (QStringList{QStringLiteral("编号"), QStringLiteral("单位")}));
        const QString line = labelListLine(fields);
        // The line puts the brackets back, since they alone tell the kinds apart: 编号 is listed
        // both as barcode and as QR code.
        QCOMPARE(line, QStringLiteral("[姓名],[性别],{照片},〖编号〗,【编号】,【单位】"));
        // Reading the line back must give the same lists, as the line is what the user sees and
        // may edit.
        QCOMPARE(parseLabelList(line), fields);
    }

    void parsesEditedLabelList_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<QStringList>("picture");
        QTest::addColumn<QStringList>("qr");
        // The second [姓名] is dropped, 其他 has no brackets and so no kind, and the comma at the end
        // leaves an empty piece that is ignored.
        QTest::newRow("repeats and stray pieces")
            << QStringLiteral("[姓名],[姓名],其他,{照片},【编号】,") << QStringList{QStringLiteral("姓名")}
            << QStringList{QStringLiteral("照片")} << QStringList{QStringLiteral("编号")};
        // The space before the bracket ends up in the field name, so " 性别" is not the same field
        // as "性别".
        QTest::newRow("pieces are not trimmed")
            << QStringLiteral("[姓名], [性别]") << QStringList{QStringLiteral("姓名"), QStringLiteral(" 性别")}
            << QStringList{} << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{} << QStringList{} << QStringList{};
    }

    void parsesEditedLabelList()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, text);
        QFETCH(QStringList, picture);
        QFETCH(QStringList, qr);
        const FieldLists fields = parseLabelList(line);
        QCOMPARE(fields.text, text);
        QCOMPARE(fields.picture, picture);
        QCOMPARE(fields.qr, qr);
    }

    void cellTexts_data()
    {
        QTest::addColumn<formats::Cell>("cell");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole number") << number(12) << QStringLiteral("12");
        QTest::newRow("fraction") << number(12.5) << QStringLiteral("12.5");
        QTest::newRow("six digits") << number(123456) << QStringLiteral("123456");
        // Whole numbers in number cells change form with size: 123456 stays plain, 1234567 gains
        // ".0", and 1e16 below is plain again.
        QTest::newRow("seven digits keep their point") << number(1234567) << QStringLiteral("1234567.0");
        QTest::newRow("large") << number(1e16) << QStringLiteral("10000000000000000");
        QTest::newRow("long fraction") << number(3.14159265) << QStringLiteral("3.14159265");
        // Text that reads as a number is rewritten as one, so 007 loses its zeros and 12.50 its
        // last digit.
        QTest::newRow("text digits") << text(QStringLiteral("007")) << QStringLiteral("7");
        QTest::newRow("text decimal") << text(QStringLiteral("12.50")) << QStringLiteral("12.5");
        // Nine digits held as text gain no ".0", unlike the seven-digit number cell above.
        QTest::newRow("text nine digits") << text(QStringLiteral("123456789")) << QStringLiteral("123456789");
        // The closing X keeps this from reading as a number, so all 18 characters stay.
        QTest::newRow("identity number") << text(QStringLiteral("11010519491231002X"))
                                         << QStringLiteral("11010519491231002X");
        QTest::newRow("plain text") << text(QStringLiteral("张三")) << QStringLiteral("张三");
        QTest::newRow("empty") << text(QString()) << QString();
        QTest::newRow("date") << typed(formats::Cell::Date, 45000) << QStringLiteral("2023-03-15");
        // The fraction is the part of the day, so .5 is noon. The whole serial above shows no time
        // at all.
        QTest::newRow("date and time") << typed(formats::Cell::Date, 45000.5) << QStringLiteral("2023-03-15 12:00:00");
        QTest::newRow("boolean") << typed(formats::Cell::Boolean, 1) << QStringLiteral("TRUE");
        QTest::newRow("error") << typed(formats::Cell::Error, 0x07) << QStringLiteral("#DIV/0!");
    }

    void cellTexts()
    {
        QFETCH(formats::Cell, cell);
        QFETCH(QString, expected);
        QCOMPARE(reportCellText(cell), expected);
    }

    // Label row N1, rows up to N2 skipped, every later row a record (blank ones too), the check
    // column dropped, labels cleaned.
    void sheetRows()
    {
        formats::Workbook book;
        // Row 1 is a title, row 2 the labels, row 3 a note, and rows 4 to 6 are records, the
        // middle one blank.
        const QList<QList<formats::Cell>> rows = {
            {text(QStringLiteral("名单")), text(QString()), text(QString()), text(QString())},
            {text(QStringLiteral("姓 名")), text(QStringLiteral("验证结果")), text(QString()),
             text(QStringLiteral("姓名"))},
            {text(QStringLiteral("说明")), text(QString()), text(QString()), text(QString())},
            {text(QStringLiteral("张三")), text(QStringLiteral("通过")), number(7), text(QStringLiteral("x"))},
            {text(QString()), text(QString()), text(QString()), text(QString())},
            {text(QStringLiteral("李四")), text(QString()), number(2.5), text(QString())},
        };
        // The book is filled by hand, so its size has to be set by hand too.
        book.rowCount = int(rows.size());
        book.columnCount = 4;
        for (const auto &row : rows) {
            // Workbook rows are sparse: a cell is stored with its column number and blanks are
            // left out. The blank record thus becomes an empty list, yet must still count as a
            // row.
            std::vector<formats::RowCell> cells;
            for (int c = 0; c < int(row.size()); ++c) {
                if (row.at(c).type != formats::Cell::Empty &&
                    !(row.at(c).type == formats::Cell::Text && row.at(c).text.isEmpty()))
                    cells.push_back({c, row.at(c)});
            }
            book.rows.push_back(std::move(cells));
        }
        // Rows count from 1: labels come from row 2 and records start at row 4, which passes over
        // the note in row 3.
        const ReportSheet sheet = reportSheet(book, 2, 4);
        // "姓 名" loses its space, 验证结果 is the dropped check column, the blank label is named after
        // its place in the sheet, 3, and the repeated 姓名 gets a 2.
        QCOMPARE(sheet.columns,
                 (QStringList{QStringLiteral("姓名"), QStringLiteral("Column3"), QStringLiteral("姓名2")}));
        QCOMPARE(sheet.records.size(), 3);
        // The value under the dropped column, 通过, is gone too, so values still line up with
        // columns.
        QCOMPARE(sheet.records.at(0), (QStringList{QStringLiteral("张三"), QStringLiteral("7"), QStringLiteral("x")}));
        QCOMPARE(sheet.records.at(1), (QStringList{QString(), QString(), QString()}));
        QCOMPARE(sheet.records.at(2), (QStringList{QStringLiteral("李四"), QStringLiteral("2.5"), QString()}));
        // The position counts kept columns: fourth in the sheet, but index 2 here.
        QCOMPARE(sheet.columnAt.value(QStringLiteral("姓名2")), 2);
        // Both row numbers lie past the six rows, which gives an empty sheet and no failure.
        QVERIFY(reportSheet(book, 7, 8).isEmpty());
    }
};

QTEST_MAIN(TestReportLabels)
#include "tst_reportlabels.moc"
