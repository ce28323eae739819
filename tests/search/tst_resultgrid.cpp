/*
 * Checks how search results are shown, masked, edited, copied, pasted and summarised. ResultModel
 * turns stored values into display text, MyTableView adds selection, clipboard and paste, and
 * selectionStatistics works on plain cell texts without a grid. Tests build a small model by hand
 * or take rows through allRbLbToPnl or selectPacked, then compare texts. Column numbers depend on
 * the route: insertLeadingColumns and allRbLbToPnl put two columns in front, so the first stored
 * column is 2 there and 0 elsewhere. The fill tests also set shared settings objects, which must
 * hold their values before the fill.
 */
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "search/SelectionStats.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QtTest>

using search::ResultModel;

// Qt Test runs the private slots in the order declared. A slot with a partner ending in _data runs
// once per row of that partner, so a new case usually needs only a new row there.
class TestResultGrid : public QObject {
    Q_OBJECT
private slots:
    void displayRule_data();
    void displayRule();
    void passwordsHidden();
    void passwordsStayHiddenAfterEdits();
    void fillAddsLeadingColumnsAndLinkButtons();
    void searchWithoutRowsLeavesGridEmpty();
    void packedQueryKeepsStoredTypes();
    void selectedTextCopyCut();
    void pasteGrowsGrid();
    void pasteBlockEndingInLineFeed_data();
    void pasteBlockEndingInLineFeed();
    void statistics_data();
    void statistics();
    void meanRounding_data();
    void meanRounding();
    void statisticsRefusals();
};

void TestResultGrid::displayRule_data()
{
    // The value column is a QVariant so that each row keeps its own stored type; the display rule
    // depends on that type, as 12.0 shows: it must come out as "12.0" and not as "12".
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("NULL") << QVariant() << "";
    // The texts None and NaN are shown like NULL, as an empty cell, although they are stored as
    // ordinary strings.
    QTest::newRow("None") << QVariant(QStringLiteral("None")) << "";
    QTest::newRow("NaN") << QVariant(QStringLiteral("NaN")) << "";
    QTest::newRow("blob") << QVariant(QByteArray("\x01\x02", 2)) << "有";
    QTest::newRow("integer") << QVariant(qint64(-42)) << "-42";
    QTest::newRow("whole float keeps .0") << QVariant(12.0) << "12.0";
    // The sum of 0.1 and 0.2 is not the double nearest to 0.3, so the shortest text that reads
    // back as the same value needs 17 digits. Rounding for display would lose that difference.
    QTest::newRow("shortest round trip") << QVariant(0.1 + 0.2) << "0.30000000000000004";
    QTest::newRow("small float in exponent form") << QVariant(0.00001) << "1e-05";
    QTest::newRow("large float in exponent form") << QVariant(1e16) << "1e+16";
    QTest::newRow("text as stored") << QVariant(QStringLiteral(" 张三 ")) << " 张三 ";
}

void TestResultGrid::displayRule()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // One column and one row without leading columns, so the value under test sits at index (0,
    // 0).
    ResultModel model({QStringLiteral("v")}, {{value}});
    QCOMPARE(model.index(0, 0).data().toString(), text);
}

void TestResultGrid::passwordsHidden()
{
    ResultModel model({QStringLiteral("用户名"), QStringLiteral("密码")}, {{QStringLiteral("a"), QStringLiteral("x")}});
    // Moves 用户名 from column 0 to 2 and 密码 from 1 to 3. The masking has to follow the header to its
    // new position.
    model.insertLeadingColumns();
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("a"));
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("***"));
}

// Typing over one password cell on screen unmasks nothing: not the other rows, not the typed cell.
void TestResultGrid::passwordsStayHiddenAfterEdits()
{
    const QString digest = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");
    // The second row starts with no 初始密码, so the edits below cover both a password that is
    // replaced and one that is typed into an empty cell.
    ResultModel model({QStringLiteral("用户名"), QStringLiteral("密码"), QStringLiteral("初始密码")},
                      {{QStringLiteral("a"), digest, digest}, {QStringLiteral("b"), digest, QVariant()}});
    model.insertLeadingColumns();
    QVERIFY(model.setData(model.index(0, 3), QStringLiteral("typed")));
    QVERIFY(model.setData(model.index(1, 4), QStringLiteral("new")));
    QVERIFY(model.setData(model.index(0, 2), QStringLiteral("c")));
    QString texts[3];
    for (int row = 0; row < 2; ++row) {
        // rowTexts writes one text per requested column, in the order requested: column 3 lands in
        // texts[1] and column 4 in texts[2], hence the index column - 2. It is a third way to read
        // a cell besides data() and text(), and must mask as they do.
        model.rowTexts(row, {2, 3, 4}, texts);
        for (int column = 3; column <= 4; ++column) {
            QCOMPARE(model.index(row, column).data().toString(), QStringLiteral("***"));
            QCOMPARE(model.text(row, column), QStringLiteral("***"));
            QCOMPARE(texts[column - 2], QStringLiteral("***"));
        }
    }
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("c"));
    // Only a filled password is masked. After it is emptied the cell shows nothing, so a user can
    // tell an absent password from a hidden one.
    QVERIFY(model.setData(model.index(1, 3), QString()));
    QCOMPARE(model.index(1, 3).data().toString(), QString());
}

void TestResultGrid::fillAddsLeadingColumnsAndLinkButtons()
{
    testing::TestWorkDir dir;
    QVERIFY(dir.ok());
    // This path and the ones below are relative, so they resolve against the current directory;
    // the work directory has to be set up first.
    QVERIFY(QDir().mkpath(QStringLiteral("static/docs")));
    QFile file(QStringLiteral("static/docs/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    auto &gs = records::GlobalSetting::instance();
    // The number counts grid columns, not stored ones: 选择 is 0, 验证结果 1, id 2 and 文件 3.
    gs.lstITEMLIANJIEatNum = {3}; // item column 1 (after id)
    records::myHelper::instance().labelRow = 0;
    search::MyTableView grid;
    // This file really exists one level above static, so the refusal of ../secret.txt further down
    // is due to where it lies and not to a file that cannot be found.
    QFile outside(QStringLiteral("secret.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    // The first entry holds the column names and labelRow 0 points at it, so five entries give the
    // four data rows that the call returns. The backslash in docs\a.txt becomes a slash in the
    // button text.
    const store::Rows rows = {{QStringLiteral("id"), QStringLiteral("文件")},
                              {qint64(1), QStringLiteral("docs\\a.txt")},
                              {qint64(2), QStringLiteral("docs/missing.txt")},
                              {qint64(3), QVariant()},
                              {qint64(4), QStringLiteral("../secret.txt")}};
    QCOMPARE(search::allRbLbToPnl(nullptr, grid, search::kItemSearchSource, rows), 4);
    const ResultModel *model = grid.resultModel();
    QVERIFY(model);
    QCOMPARE(model->headers(), QStringList({"选择", "验证结果", "id", "文件"}));
    QCOMPARE(records::myHelper::instance().dtColNames, model->headers());
    QCOMPARE(gs.strItemFrom, search::kItemSearchSource);
    QCOMPARE(model->index(1, 0).data(ResultModel::ButtonTextRole).toString(), QStringLiteral("选择"));
    // An existing file gets a button; a missing or empty one shows its text.
    QCOMPARE(model->index(0, 3).data(ResultModel::ButtonTextRole).toString(), QStringLiteral("docs/a.txt"));
    QCOMPARE(model->index(1, 3).data(ResultModel::ButtonTextRole).toString(), QString());
    QCOMPARE(model->index(1, 3).data().toString(), QStringLiteral("docs/missing.txt"));
    QCOMPARE(model->index(2, 3).data(ResultModel::ButtonTextRole).toString(), QString());
    // A path that climbs out of the static folder is no link, even to an existing file.
    QCOMPARE(model->index(3, 3).data(ResultModel::ButtonTextRole).toString(), QString());
    // A link cell acts as a button and cannot be typed over, while a path without a file stays
    // editable text and can be corrected in place.
    QVERIFY(!(model->flags(model->index(0, 3)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(1, 3)) & Qt::ItemIsEditable);
    QCOMPARE(grid.verticalHeader()->sectionSize(0), 20);
    QVERIFY(grid.alternatingRowColors());
    QVERIFY(grid.horizontalHeader()->stretchLastSection());

    // Rows from another source get no link buttons.
    QCOMPARE(search::allRbLbToPnl(nullptr, grid, QStringLiteral("来源：采集表。"), rows), 4);
    // The model is asked for again because the second fill may have replaced the one read above.
    // The link column is still configured here, so the source text alone decides that no button
    // appears.
    QCOMPARE(grid.resultModel()->index(0, 3).data(ResultModel::ButtonTextRole).toString(), QString());
    // The settings object outlives this test; without the reset, column 3 would still count as a
    // link column in later fills.
    gs.lstITEMLIANJIEatNum.clear();
}

void TestResultGrid::searchWithoutRowsLeavesGridEmpty()
{
    search::MyTableView grid;
    records::myHelper::instance().labelRow = 0;
    // Column names alone count as no result: the call returns 0 and the grid gets no model at all,
    // rather than a model with headers and no rows.
    QCOMPARE(search::allRbLbToPnl(nullptr, grid, search::kItemSearchSource, {{QStringLiteral("id")}}), 0);
    QVERIFY(!grid.model());
}

void TestResultGrid::packedQueryKeepsStoredTypes()
{
    testing::TestWorkDir dir;
    QVERIFY(dir.ok());
    store::DBHelper db;
    // A successful CREATE TABLE is expected to answer -1 here, while the inserts below answer 1
    // for one row. The -1 is not an error sign.
    QCOMPARE(db.creatTable(QStringLiteral("CREATE TABLE t (a text, b integer, c real, d text, e blob)")), -1);
    // The blob starts with a zero byte, so its length is given; without it QByteArray would stop
    // at that byte and store an empty value.
    QCOMPARE(db.insert(QStringLiteral("INSERT INTO t VALUES (?,?,?,?,?)"),
                       {QVariant(), qint64(7), 2.5, QStringLiteral("文本"), QByteArray("\0\1", 2)}),
             1);
    QCOMPARE(db.insert(QStringLiteral("INSERT INTO t VALUES (?,?,?,?,?)"),
                       {QStringLiteral(""), qint64(-1), 1e-7, QStringLiteral("None"), QVariant()}),
             1);
    // Unlike the rows passed to allRbLbToPnl, a packed result keeps the column names apart, so two
    // inserted records give exactly two rows.
    search::PackedResult result = search::selectPacked(db, QStringLiteral("SELECT * FROM t"), {});
    QVERIFY(result.ok);
    QCOMPARE(result.headers, QStringList({"a", "b", "c", "d", "e"}));
    QCOMPARE(result.rows.size(), 2);
    // fromPacked hands over a model that the caller owns. No leading columns are added, so the
    // model columns match those of the table: value() gives the stored value and text() the
    // display text.
    std::unique_ptr<ResultModel> model(ResultModel::fromPacked(result.headers, result.rows));
    QVERIFY(model->value(0, 0).isNull());
    QCOMPARE(model->value(0, 1), QVariant(qint64(7)));
    QCOMPARE(model->value(0, 2), QVariant(2.5));
    QCOMPARE(model->text(0, 3), QStringLiteral("文本"));
    QCOMPARE(model->text(0, 4), QStringLiteral("有"));
    QCOMPARE(model->text(1, 1), QStringLiteral("-1"));
    QCOMPARE(model->text(1, 2), QStringLiteral("1e-07"));
    QCOMPARE(model->text(1, 3), QString());
    QString texts[3];
    // The column -1 stands for a field that has no column. It gives an empty text but keeps its
    // place, so the 7 of column 1 still lands in texts[2].
    model->rowTexts(0, {3, -1, 1}, texts);
    QCOMPARE(texts[0], QStringLiteral("文本"));
    QCOMPARE(texts[1], QString());
    QCOMPARE(texts[2], QStringLiteral("7"));

    QVERIFY(!search::selectPacked(db, QStringLiteral("SELECT * FROM missing"), {}).ok);
}

void TestResultGrid::selectedTextCopyCut()
{
    search::MyTableView grid;
    grid.setResultModel(new ResultModel({"a", "b", "c"}, {{"1", "x\ty", "3"}, {"4", "5", QVariant()}}));
    // A view has no selection model until it has a model, so this must come after setResultModel.
    QItemSelectionModel *selection = grid.selectionModel();
    // Rows in the order they were selected; a cell's tabs are dropped; an empty cell stays a field.
    selection->select(grid.model()->index(1, 1), QItemSelectionModel::Select);
    // This cell is null. It still takes a field in its line, which is why the text for the row
    // ends in a tab after the 5.
    selection->select(grid.model()->index(1, 2), QItemSelectionModel::Select);
    selection->select(grid.model()->index(0, 1), QItemSelectionModel::Select);
    QCOMPARE(grid.selectedText(), QStringLiteral("5\t\nxy"));

    // Cut places the same text on the clipboard as selectedText gives, then empties just the
    // selected cells; the 1 in column 0 was not selected and stays.
    grid.cut();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5\t\nxy"));
    QCOMPARE(grid.model()->index(0, 1).data().toString(), QString());
    QCOMPARE(grid.model()->index(1, 1).data().toString(), QString());
    QCOMPARE(grid.model()->index(0, 0).data().toString(), QStringLiteral("1"));
}

void TestResultGrid::pasteGrowsGrid()
{
    search::MyTableView grid;
    grid.setResultModel(new ResultModel({"a", "b", "c"}, {{"1", "2", "3"}, {"4", "5", "6"}}));
    grid.selectionModel()->select(grid.model()->index(1, 1), QItemSelectionModel::Select);
    // Two full lines of three cells and a third line with a single one. The first line sets the
    // width, and pasting stops at the line that does not reach it.
    QApplication::clipboard()->setText(QStringLiteral("p\tq\tr\ns\tt\tu\nshort"));
    grid.paste();
    // Two lines of three cells from the last row and second column: one more row and one more column.
    QCOMPARE(grid.model()->rowCount(), 3);
    // The paste starts at row 1, column 1: two lines need rows up to 2, so 3 rows, and three cells
    // need columns up to 3, so 4 columns.
    QCOMPARE(grid.model()->columnCount(), 4);
    const auto cell = [&](int r, int c) { return grid.model()->index(r, c).data().toString(); };
    QCOMPARE(cell(1, 0), QStringLiteral("4"));
    QCOMPARE(cell(1, 1), QStringLiteral("p"));
    QCOMPARE(cell(1, 3), QStringLiteral("r"));
    QCOMPARE(cell(2, 1), QStringLiteral("s"));
    QCOMPARE(cell(2, 3), QStringLiteral("u"));
    // The added row is filled only where the block covers it; the cell to the left of the block
    // stays empty.
    QCOMPARE(cell(2, 0), QString());
    // The shorter third line ended the paste.
    QCOMPARE(grid.model()->rowCount(), 3);
}

void TestResultGrid::pasteBlockEndingInLineFeed_data()
{
    // The block is pasted at the top left of a grid of three rows and two columns. The lists give
    // what each column must then hold, so the untouched cells are checked too.
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("column0");
    QTest::addColumn<QStringList>("column1");
    QTest::newRow("one column") << "x\ny\n" << QStringList{"x", "y", "3"} << QStringList{"b", "c", "d"};
    QTest::newRow("two columns") << "x\tp\ny\tq\n" << QStringList{"x", "y", "3"} << QStringList{"p", "q", "d"};
    QTest::newRow("carriage returns") << "x\r\ny\r\n" << QStringList{"x", "y", "3"} << QStringList{"b", "c", "d"};
    QTest::newRow("one cell") << "x\n" << QStringList{"x", "2", "3"} << QStringList{"b", "c", "d"};
}

void TestResultGrid::pasteBlockEndingInLineFeed()
{
    QFETCH(QString, block);
    search::MyTableView grid;
    grid.setResultModel(new ResultModel({"a", "b"}, {{"1", "b"}, {"2", "c"}, {"3", "d"}}));
    grid.selectionModel()->select(grid.model()->index(0, 0), QItemSelectionModel::Select);
    grid.pasteText(block);
    QCOMPARE(grid.model()->rowCount(), 3);
    QCOMPARE(grid.model()->columnCount(), 2);
    QStringList column0;
    QStringList column1;
    for (int r = 0; r < 3; ++r) {
        column0 << grid.model()->index(r, 0).data().toString();
        column1 << grid.model()->index(r, 1).data().toString();
    }
    QTEST(column0, "column0");
    QTEST(column1, "column1");

    // At the last row, the line feed adds no row either.
    grid.selectionModel()->clearSelection();
    // Select adds to the selection, so the earlier one has to be cleared for the paste to start at
    // row 2.
    grid.selectionModel()->select(grid.model()->index(2, 0), QItemSelectionModel::Select);
    grid.pasteText(block);
    // Each line of the block ends in a line feed, so their number is the number of lines. Two
    // lines from row 2 fill rows 2 and 3, which makes 4; the single line x fits into row 2 and
    // leaves 3.
    QCOMPARE(grid.model()->rowCount(), block.count(QLatin1Char('\n')) + 2);
}

void TestResultGrid::statistics_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("asZero");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("minimum");

    // The word abc is one error under both number rules. Ignored, it leaves 3 / 2 = 1.5 as the
    // mean; taken as 0 it counts, so the mean is 3 / 3 = 1.0, yet the minimum stays 1.0 because
    // the substituted zero is not considered there.
    const QStringList mixed = {"1", "2", "abc"};
    QTest::newRow("non-numbers ignored") << mixed << false << false << false << 2 << 1 << "3.0"
                                         << "1.5"
                                         << "2.0"
                                         << "1.0";
    QTest::newRow("non-numbers as 0") << mixed << true << false << false << 3 << 1 << "3.0"
                                      << "1.0"
                                      << "2.0"
                                      << "1.0";
    QTest::newRow("as text counts every cell") << mixed << false << true << false << 3 << 0 << "0"
                                               << "0"
                                               << ""
                                               << "";
    QTest::newRow("12元 with ignored characters") << QStringList{"12元"} << false << false << true << 1 << 0 << "12.0"
                                                  << "12.0"
                                                  << "12.0"
                                                  << "12.0";
    // With nothing countable the sum and mean are a bare "0" without decimals, and maximum and
    // minimum are empty.
    QTest::newRow("12元 without") << QStringList{"12元"} << false << false << false << 0 << 1 << "0"
                                  << "0"
                                  << ""
                                  << "";
    QTest::newRow("exact halves to the even digit")
        << QStringList{"0.125", "0.375", "2.5"} << false << false << false << 3 << 0 << "3.0"
        << "1.0"
        << "2.5"
        << "0.12";
    // Each cell is rounded before it is added. As doubles, 1.005 and 2.675 lie just below the
    // half, so they become 1.0 and 2.67; with 3 the sum is 6.67, where adding first would give
    // 6.68. The mean is 6.67 / 3, so 2.22.
    QTest::newRow("rounded to two decimals")
        << QStringList{"1.005", "2.675", "（3）"} << false << false << true << 3 << 0 << "6.67"
        << "2.22"
        << "3.0"
        << "1.0";
}

void TestResultGrid::statistics()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, asZero);
    QFETCH(bool, asText);
    QFETCH(bool, ignore);
    QList<search::StatsCell> input;
    for (int i = 0; i < cells.size(); ++i)
        input << search::StatsCell{i, QStringLiteral("金额"), cells.at(i)};
    search::StatsOptions options;
    options.nonNumberAsZero = asZero;
    options.asText = asText;
    options.ignoreCharacters = ignore;
    const search::StatsResult result = search::selectionStatistics(input, options);
    QTEST(result.count, "count");
    QTEST(result.errors, "errors");
    // As text there is nothing to calculate, so only the counts and the report are compared.
    if (!asText) {
        QTEST(result.sum, "sum");
        QTEST(result.mean, "mean");
        QTEST(result.maximum, "maximum");
        QTEST(result.minimum, "minimum");
    }
    QVERIFY(result.report.contains(QStringLiteral("统计结果，错误数：") + QString::number(result.errors)));
    QVERIFY(result.report.contains(QStringLiteral("计数：[") + QString::number(result.count) + "]"));
}

void TestResultGrid::meanRounding_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("mean");
    // A mean exactly halfway goes to the even digit: 2.5 becomes 2.0 but 3.5 becomes 4.0. Even at
    // 0 decimals the text keeps its ".0".
    QTest::newRow("2.5 at 0 decimals") << QStringList{"2", "3"} << 0 << "2.0";
    QTest::newRow("3.5 at 0 decimals") << QStringList{"3", "4"} << 0 << "4.0";
    QTest::newRow("0.125 at 2 decimals") << QStringList{"0.25", "0"} << 2 << "0.12";
    QTest::newRow("below half") << QStringList{"1", "1", "2"} << 1 << "1.3";
    QTest::newRow("eight decimals") << QStringList{"1", "2", "2"} << 8 << "1.66666667";
}

void TestResultGrid::meanRounding()
{
    QFETCH(QStringList, cells);
    QFETCH(int, decimals);
    QList<search::StatsCell> input;
    for (int i = 0; i < cells.size(); ++i)
        input << search::StatsCell{i, QStringLiteral("金额"), cells.at(i)};
    search::StatsOptions options;
    options.decimals = decimals;
    QTEST(search::selectionStatistics(input, options).mean, "mean");
}

void TestResultGrid::statisticsRefusals()
{
    testing::ScriptedDialogs *dialogs = testing::ScriptedDialogs::install();
    search::MyTableView grid;
    // The checks follow the order of the refusals: first no model, then a model without a
    // selection, then a selection that yields a report.
    search::showSelectionStatistics(nullptr, grid, {});
    QCOMPARE(dialogs->last().text, QStringLiteral("没有加载采集表！"));
    grid.setResultModel(new ResultModel({"金额"}, {{"1"}, {"<b>x</b>"}}));
    search::showSelectionStatistics(nullptr, grid, {});
    QCOMPARE(dialogs->last().text, QStringLiteral("没有选择任何区域。"));
    grid.selectAll();
    search::showSelectionStatistics(nullptr, grid, {});
    QCOMPARE(dialogs->last().title, QStringLiteral("统计结果"));
    const QString report = dialogs->last().text;
    // The report counts rows from 1, so model row 1 appears as 2. The cell text is escaped, so its
    // tags are shown as characters and not applied as markup.
    QVERIFY(report.contains(QStringLiteral("单元格(2,金额)[&lt;b&gt;x&lt;/b&gt;]非数值忽略（不计数）。")));
    QVERIFY(report.contains(QStringLiteral("[非数值忽略(不计数)]进行统计")));
    desktop::Dialogs::install(nullptr);
}

// Creates the QApplication that the grid and the clipboard need. The .moc include must follow
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"
