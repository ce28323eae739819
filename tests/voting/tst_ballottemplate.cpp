// Ballot templates: the heading row, the numbered rows, the markers and what the ballot stores.

#include "TestWorkDir.h"
#include "VotingFixture.h"

#include "formats/workbook/Workbook.h"
#include "voting/BallotTemplate.h"

#include <QFile>
#include <QtTest>

using Sheet = QList<QStringList>;
// Lets a test table carry a whole sheet as one column, which passes through QVariant.
Q_DECLARE_METATYPE(Sheet)

namespace {

// A heading and rows numbered from 1, each with the same cells after its number. Without cells a
// row is shorter than the heading: two rows give just {"1"} and {"2"}, so the parser has to fill
// up the rest.
Sheet withRows(const QStringList &heading, int rows, const QStringList &cells = {})
{
    Sheet sheet{heading};
    for (int i = 1; i <= rows; ++i)
        sheet << (QStringList{QString::number(i)} + cells);
    return sheet;
}

} // namespace

// Most sheets go straight from lists to the parser through templateSheet. The files test takes the
// longer way through a written workbook, to cover the reading of cells as well.
class TestBallotTemplate : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<Sheet>("sheet");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("noRepeat"); // positions, comma-separated
        QTest::addColumn<Sheet>("rows");

        const QString radio = voting::kRadioMarker;
        const QString check = voting::kCheckMarker;
        const QString text = voting::kTextMarker;
        // 另选他人 is the eighth heading, yet its no-repeat position is 9: one more than its place
        // counted from 1. 意见 has the marker without N and is not listed. In the rows, each marked
        // column holds its marker instead of the empty cell.
        QTest::newRow("markers give the kinds")
            << votingtest::candidateSheet()
            << QStringList{"序号", "候选人", "计数", "同意", "反对", "弃权", "优秀", "另选他人", "意见"}
            << QStringList{"无", "无", "无", "单选", "单选", "单选", "多选", "文本", "文本"} << QStringLiteral("9")
            << Sheet{{"1", "王伟", "", radio, radio, radio, check, text, text},
                     {"2", "李娜", "", radio, radio, radio, check, text, text},
                     {"3", "张敏", "", radio, radio, radio, check, text, text}};
        // With a single row there is no other answer to differ from, so the list stays empty
        // despite the N in the marker.
        QTest::newRow("one row keeps no no-repeat column")
            << withRows({"序号", "计数", "姓名〖文本N〗"}, 1) << QStringList{"序号", "计数", "姓名"}
            << QStringList{"无", "无", "文本"} << QString() << Sheet{{"1", "", text}};
        // The same heading with two rows does keep the column: third place, position 4.
        QTest::newRow("third column 姓名〖文本N〗 is position 4")
            << withRows({"序号", "计数", "姓名〖文本N〗"}, 2) << QStringList{"序号", "计数", "姓名"}
            << QStringList{"无", "无", "文本"} << QStringLiteral("4") << Sheet{{"1", "", text}, {"2", "", text}};
        // A row counts when its 序号 reads as a number, so "1", " 2 " and "3.5" stay, with their
        // text untouched, while the note, the blank number and the total are dropped.
        QTest::newRow("only numbered rows")
            << Sheet{{"序号", "候选人", "计数"}, {"说明", "请投票", ""}, {"1", "王伟", "0"}, {"", "空行", ""},
                     {" 2 ", "李娜", ""},        {"3.5", "张敏", ""},    {"合计", "", ""}}
            << QStringList{"序号", "候选人", "计数"} << QStringList{"无", "无", "无"} << QString()
            << Sheet{{"1", "王伟", "0"}, {" 2 ", "李娜", ""}, {"3.5", "张敏", ""}};
        // The heading is searched for, not taken from the first row; the rows above it leave no
        // trace in the ballot.
        QTest::newRow("title rows above the heading")
            << Sheet{{"2025年民主测评", "", ""}, {"", "", ""}, {"序号", "候选人", "计数"}, {"1", "王伟", ""}}
            << QStringList{"序号", "候选人", "计数"} << QStringList{"无", "无", "无"} << QString()
            << Sheet{{"1", "王伟", ""}};
        // Taking out a marker joins the text on both sides of it. A heading that was nothing but a
        // marker is named after its place counted from 1, hence Column4 and Column5.
        QTest::newRow("marker inside a heading")
            << withRows({"序号", "计数", "推荐〖文本〗人选", "〖单选按钮〗", "〖单选按钮〗"}, 1, {"", "", "", ""})
            << QStringList{"序号", "计数", "推荐人选", "Column4", "Column5"}
            << QStringList{"无", "无", "文本", "单选", "单选"} << QString() << Sheet{{"1", "", text, radio, radio}};
        // A 2 is added until the name is free: the second 姓名 becomes 姓名2, and the third finds both
        // taken and becomes 姓名22. The unmarked column keeps its own cell 张三 between two columns
        // filled with markers.
        QTest::newRow("names stay distinct once markers go")
            << withRows({"序号", "计数", "姓名〖文本〗", "姓名", "姓名〖多选按钮〗"}, 1, {"", "", "张三", ""})
            << QStringList{"序号", "计数", "姓名", "姓名2", "姓名22"} << QStringList{"无", "无", "文本", "无", "多选"}
            << QString() << Sheet{{"1", "", text, "张三", check}};
        // The key columns must still be found when a no-break space or a vertical tab clings to
        // the heading.
        QTest::newRow("no-break spaces and tabs around headings")
            << withRows({"\u00A0序号", "计数\u00A0", "\v姓名"}, 1, {"", "张三"}) << QStringList{"序号", "计数", "姓名"}
            << QStringList{"无", "无", "无"} << QString() << Sheet{{"1", "", "张三"}};
        // NaN is read as an empty cell, the 验证结果 column goes together with its 通过, and the two
        // columns without a heading are cut off. Of six cells three remain.
        QTest::newRow("NaN cell, check column and blank columns at the end")
            << Sheet{{"序号", "候选人", "验证结果", "计数", "", ""}, {"1", "NaN", "通过", "", "", ""}}
            << QStringList{"序号", "候选人", "计数"} << QStringList{"无", "无", "无"} << QString()
            << Sheet{{"1", "", ""}};
        // Enough rows to show a wrong order: sorted as text, 10 would come before 2.
        QTest::newRow("two hundred rows in order")
            << withRows({"序号", "候选人", "计数", "选〖单选按钮〗"}, 200, {"人", "", ""})
            << QStringList{"序号", "候选人", "计数", "选"} << QStringList{"无", "无", "无", "单选"} << QString()
            << [&] {
                   Sheet rows;
                   for (int i = 1; i <= 200; ++i)
                       rows << QStringList{QString::number(i), "人", "", radio};
                   return rows;
               }();
    }

    void parse()
    {
        QFETCH(Sheet, sheet);
        const voting::ParsedBallot parsed = voting::parseBallot(voting::templateSheet(sheet));
        QCOMPARE(parsed.problem, voting::ParsedBallot::None);
        // QTEST compares with the data column of the given name, so these names must match those
        // in parse_data.
        QTEST(parsed.ballot.names, "names");
        QTEST(parsed.ballot.kinds, "kinds");
        // Joined into one text, so an empty list equals the empty string of the rows without a
        // no-repeat column.
        QStringList positions;
        for (int p : parsed.ballot.noRepeat)
            positions << QString::number(p);
        QTEST(positions.join(','), "noRepeat");
        QTEST(parsed.ballot.rows, "rows");
    }

    void refusals_data()
    {
        QTest::addColumn<Sheet>("sheet");
        // Held as int, so the enum need not be known to the meta-type system.
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("message");

        const QString noContent = QStringLiteral("您选择的选票模板.xlsx文件没有内容。");
        const QString noKeys = QStringLiteral("您选择的文件中不存在 序号 字段或 计数 字段，不能添加选票。");
        QTest::newRow("empty sheet") << Sheet{} << int(voting::ParsedBallot::NoContent) << noContent;
        QTest::newRow("heading only") << Sheet{{"序号", "计数"}} << int(voting::ParsedBallot::NoContent) << noContent;
        // Only 序号 makes a numbered row: the last row has a number under 计数 but none under 序号, and
        // does not count.
        QTest::newRow("no numbered row") << Sheet{{"序号", "计数"}, {"说明", ""}, {"", "1"}}
                                         << int(voting::ParsedBallot::NoContent) << noContent;
        QTest::newRow("no 计数") << withRows({"序号", "候选人"}, 2) << int(voting::ParsedBallot::NoKeyColumns)
                                 << noKeys;
        // Without its marker this heading would read 计数, so the key columns must be looked for
        // while the markers are still in place.
        QTest::newRow("计数 with a marker is not 计数")
            << withRows({"序号", "计数〖多选按钮〗"}, 2) << int(voting::ParsedBallot::NoKeyColumns) << noKeys;
        // Ten filler rows push the heading down to the eleventh, beyond the search. The refusal is
        // then about missing key columns, although a numbered row follows.
        QTest::newRow("no heading in the first ten rows") << [] {
            Sheet sheet;
            for (int i = 0; i < 10; ++i)
                sheet << QStringList{"说明", "x"};
            sheet << QStringList{"序号", "计数"} << QStringList{"1", ""};
            return sheet;
        }() << int(voting::ParsedBallot::NoKeyColumns) << noKeys;
        // Two key columns and those numbered 3 to 51 make 51, one more than the limit.
        QTest::newRow("51 columns") <<
            [] {
                QStringList heading{"序号", "计数"};
                for (int i = 3; i <= 51; ++i)
                    heading << QStringLiteral("列%1").arg(i);
                return withRows(heading, 2);
            }() << int(voting::ParsedBallot::TooManyColumns)
                                    << QStringLiteral("您选择的选票模板有51列，选票最多50列，不能添加选票。");
        // The message quotes the heading with its markers, as the person sees it in the sheet.
        QTest::newRow("two kinds in one heading")
            << withRows({"序号", "计数", "同意〖单选按钮〗〖文本〗"}, 2) << int(voting::ParsedBallot::MixedMarkers)
            << QStringLiteral(
                   "选票模板的列标题[同意〖单选按钮〗〖文本〗]中有不同的标记，一列只能有一种标记，不能添加选票。");
        // Row 2 in the message is counted without the heading; in the sheet it is the third row.
        QTest::newRow("marker in a plain cell")
            << Sheet{{"序号", "计数", "候选人"}, {"1", "", "王伟"}, {"2", "", "李娜〖多选按钮〗"}}
            << int(voting::ParsedBallot::MarkerInCell)
            << QStringLiteral("选票模板第2行[候选人]列的内容中有按钮或文本标记，标记只能写在列标题中，不能添加选票。");
    }

    void refusals()
    {
        QFETCH(Sheet, sheet);
        QFETCH(int, problem);
        const voting::ParsedBallot parsed = voting::parseBallot(voting::templateSheet(sheet));
        QCOMPARE(int(parsed.problem), problem);
        QTEST(voting::problemMessage(parsed), "message");
        // A refused sheet hands out no rows, even where the fault shows up late, as with the
        // marker in the second row.
        QVERIFY(parsed.ballot.rows.isEmpty());
    }

    void files()
    {
        // Only a folder is needed here, so no database is made.
        testing::TestWorkDir work(false);
        QVERIFY(work.ok());
        // Numbers in the sheet are numbers: the 序号 cells come back as whole-number texts.
        const QString path = work.file(QStringLiteral("选票.xlsx"));
        QVERIFY(formats::writeXlsx(path, votingtest::candidateSheet()));
        QString error;
        const voting::ParsedBallot parsed = voting::parseBallot(voting::readTemplate(path, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(parsed.problem, voting::ParsedBallot::None);
        QCOMPARE(parsed.ballot.rows.size(), 3);
        // A number cell must come back as "3", not "3.0", since the row's number is kept as text.
        QCOMPARE(parsed.ballot.rows.at(2).mid(0, 2), (QStringList{"3", "张敏"}));

        // A file that is no workbook gives no rows and a reason.
        const QString broken = work.file(QStringLiteral("坏.xlsx"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first four bytes are those of a zip file, which a workbook is, so the file looks
        // right at its start and fails further in.
        file.write("PK\x03\x04 not really a workbook");
        file.close();
        const voting::TemplateSheet sheet = voting::readTemplate(broken, &error);
        QVERIFY(sheet.rows.isEmpty());
        // The text was checked to be empty after the first read, so it comes from this one.
        QVERIFY(!error.isEmpty());
        // To the parser a failed read looks like an empty sheet; the real reason is found only in
        // error.
        QCOMPARE(voting::parseBallot(sheet).problem, voting::ParsedBallot::NoContent);
    }
};

// A core application is enough, as these tests create no widgets.
QTEST_GUILESS_MAIN(TestBallotTemplate)
#include "tst_ballottemplate.moc"
