/*
 * Checks the path from the state of a search panel to SQL and on to the rows found. build()
 * compares the SQL, bound values and description that buildQuery() returns, or its refusal,
 * without a database. searchesRealTable() and typedValueIsOnlyBound() run the built SQL on the
 * table from createDemoItems(), so demoNames() and demoSequences() must agree with that fixture.
 * classificationAgreesWithFilters() compares two ways of putting rows into classes; it changes the
 * process-wide GlobalSetting and resets it afterwards.
 */
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "records/GlobalSetting.h"
#include "search/QueryBuilder.h"
#include "search/SearchRun.h"

#include <functional>

#include <QtTest>

using search::GroupState;
using search::Kind;
using search::PanelState;

// Lets a PanelState be stored as a test data column and fetched again with QFETCH.
Q_DECLARE_METATYPE(search::PanelState)

namespace {

// The start of the description when no sort and no global filter is set. Cases that set one spell
// out the whole text instead.
const QString S = QStringLiteral("排序=无;有效=全部;审核=全部;密级=全部;");

// The full list of columns comes first, then the columns used for validity, review and secrecy. A
// field or sort name outside the list is refused by buildQuery().
search::FieldNames demoNames()
{
    return {{QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类别"), QStringLiteral("数量"),
             QStringLiteral("日期"), QStringLiteral("级别"), QStringLiteral("密级"), QStringLiteral("有效"),
             QStringLiteral("审核"), QStringLiteral("文件"), QStringLiteral("备注")},
            QStringLiteral("有效"),
            QStringLiteral("审核"),
            QStringLiteral("密级")};
}

QMap<QString, QStringList> demoSequences()
{
    // The order inside a list is its rank, highest first. 单值 exists just here, not in the demo
    // database, to test a sequence with a single value.
    return {{QStringLiteral("级别"), {QStringLiteral("一级"), QStringLiteral("二级"), QStringLiteral("三级")}},
            {QStringLiteral("单值"), {QStringLiteral("唯一")}}};
}

// Bound values with their types, so that 12 and "12" differ.
QString typed(const QVariantList &values)
{
    // An empty list gives "", while a single empty text gives "s:", so a missing parameter cannot
    // pass for an empty one. A 32-bit int would show as "s:" too; the "i:" cases therefore insist
    // on a 64-bit integer.
    QStringList out;
    for (const QVariant &v : values) {
        switch (v.typeId()) {
        case QMetaType::LongLong:
            out << QStringLiteral("i:") + v.toString();
            break;
        case QMetaType::Double:
            out << QStringLiteral("d:") + v.toString();
            break;
        default:
            out << QStringLiteral("s:") + v.toString();
        }
    }
    return out.join(QLatin1Char('|'));
}

// Fills in the settings of several kinds at once, so that a case changes just what it is about. An
// Exact group thus also carries a sequence name and a range relation, which must leave no trace in
// its SQL.
GroupState group(const QString &field, Kind kind)
{
    GroupState g;
    g.field = field;
    g.kind = kind;
    g.compareType = QStringLiteral("数值");
    g.compareRelation = QStringLiteral("大于");
    g.sequenceName = QStringLiteral("级别");
    g.sequenceRelation = QStringLiteral("相同");
    g.rangeType = QStringLiteral("数值");
    g.rangeRelation = QStringLiteral("之间(左含右含)");
    return g;
}

// fieldCount tells buildQuery() how many groups to read; group2 keeps its defaults here.
PanelState one(const GroupState &g)
{
    PanelState s;
    s.fieldCount = 1;
    s.group1 = g;
    return s;
}

// With both set, the two conditions are joined by "and", otherwise by "or".
PanelState two(const GroupState &a, const GroupState &b, bool both)
{
    PanelState s;
    s.fieldCount = 2;
    s.both = both;
    s.group1 = a;
    s.group2 = b;
    return s;
}

} // namespace

// QTest calls the slot ending in _data first and then runs its partner once per row added there.
// The two are tied together by name, so they must be renamed together.
class TestQueryBuilder : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void numberAndDateTests_data();
    void numberAndDateTests();
    void searchesRealTable_data();
    void searchesRealTable();
    void typedValueIsOnlyBound();
    void classificationAgreesWithFilters();
};

// g is reused and changed from case to case, and one(g) copies it at that moment. A case therefore
// inherits what earlier ones set: "1e3" still runs with 不大于 from the case before it. Moving a case
// can change its meaning.
void TestQueryBuilder::build_data()
{
    QTest::addColumn<PanelState>("state");
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<QString>("sql"); // empty: refused
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("description"); // or refusal text

    const QString base = QStringLiteral("select * from item ");
    // The base already ends in a blank, so two blanks stand before "where". The SQL is compared
    // character by character, so this spacing is part of the expectation.
    const QString W = base + QStringLiteral(" where ");
    const QString stop = QStringLiteral("检索中止。");

    // Zero fields is a valid search that takes the whole table. The filter and sort cases further
    // down start from copies of this state.
    PanelState none;
    none.fieldCount = 0;
    QTest::newRow("0 fields, all filters 全部") << none << true << base << "" << S + "检索字段=[无];";
    // The state is the same valid one as above; hasRows being false is enough for a refusal.
    QTest::newRow("empty item table") << none << false << ""
                                      << ""
                                      << "已有项目表。但没有内容。检索中止。";

    // Exact and contains.
    GroupState g = group("类别", Kind::Exact);
    // A blank text means "has no value" and is trimmed to "". The IS NULL part is needed because a
    // comparison with NULL is not true in SQL, so "= ?" alone would miss such rows.
    g.text = "  ";
    QTest::newRow("exact, blank text") << one(g) << true << W + "(([类别] IS NULL or [类别] = ?))"
                                       << "s:" << S + "检索字段1=[类别];精确[空];";
    g.text = " 文件 ";
    QTest::newRow("exact") << one(g) << true << W + "([类别] = ?)"
                           << "s:文件" << S + "检索字段1=[类别];精确[文件];";
    g = group("名称", Kind::Contains);
    // The blank inside the text becomes a % in the pattern, so other characters may stand between
    // the two parts. The description keeps the text as typed.
    g.text = "张 三";
    QTest::newRow("contains, blanks become %") << one(g) << true << W + "([名称] LIKE ?)"
                                               << "s:%张%三%" << S + "检索字段1=[名称];模糊[张 三];";
    // An empty text and one made of blanks are refused with different messages. Turned into a
    // pattern, either would consist of % signs and match any text.
    g.text = "";
    QTest::newRow("contains, empty") << one(g) << true << ""
                                     << ""
                                     << "模糊查找时，内容不能为空！" + stop;
    g.text = "   ";
    QTest::newRow("contains, blanks only") << one(g) << true << ""
                                           << ""
                                           << "模糊查找时，内容不能只有空格！" + stop;

    // No NULL test is needed here: NULL != '' is not true in SQL, so rows holding NULL drop out by
    // themselves.
    QTest::newRow("not empty") << one(group("密级", Kind::NotEmpty)) << true << W + "([密级] != ?)"
                               << "s:" << S + "检索字段1=[密级];非空;";
    QTest::newRow("empty") << one(group("类别", Kind::Empty)) << true << W + "(([类别] IS NULL or [类别] = ?))"
                           << "s:" << S + "检索字段1=[类别];空;";

    // Comparison.
    g = group("数量", Kind::Compare);
    // The value is trimmed and its form decides the bound type: "12" becomes an integer, while
    // "12.5" and "1e3" become doubles, although 1e3 is a whole number.
    g.compareValue = " 12 ";
    QTest::newRow("compare 数值 大于, integer") << one(g) << true << W + "([数量] > ?)"
                                                << "i:12" << S + "检索字段1=[数量];数值[大于][12];";
    g.compareValue = "12.5";
    g.compareRelation = "不大于";
    QTest::newRow("compare 数值, decimal") << one(g) << true << W + "([数量] <= ?)"
                                           << "d:12.5" << S + "检索字段1=[数量];数值[不大于][12.5];";
    g.compareValue = "1e3";
    QTest::newRow("compare 数值, exponent") << one(g) << true << W + "([数量] <= ?)"
                                            << "d:1000" << S + "检索字段1=[数量];数值[不大于][1e3];";
    g.compareValue = "12a";
    QTest::newRow("compare 数值, not a number") << one(g) << true << ""
                                                << ""
                                                << "不等关系检索值不是数值。" + stop;
    g.compareValue = "  ";
    QTest::newRow("compare, blank") << one(g) << true << ""
                                    << ""
                                    << "不等关系查找内容不能为空！" + stop;
    g = group("类别", Kind::Compare);
    // With type 字符 the value is bound as text and not tested for being a number or a date.
    g.compareType = "字符";
    g.compareRelation = "不等于";
    g.compareValue = "文件";
    QTest::newRow("compare 字符 不等于") << one(g) << true << W + "([类别] <> ?)"
                                         << "s:文件" << S + "检索字段1=[类别];字符[不等于][文件];";
    g = group("日期", Kind::Compare);
    g.compareType = "时间";
    g.compareRelation = "不小于";
    // Both date forms are accepted and bound as text just as typed; the dashes are not removed.
    // The check looks at the calendar too, so month 13 is refused.
    g.compareValue = "20240210";
    QTest::newRow("compare 时间, eight digits") << one(g) << true << W + "([日期] >= ?)"
                                                << "s:20240210" << S + "检索字段1=[日期];时间[不小于][20240210];";
    g.compareValue = "2024-02-10";
    QTest::newRow("compare 时间, dashes") << one(g) << true << W + "([日期] >= ?)"
                                          << "s:2024-02-10" << S + "检索字段1=[日期];时间[不小于][2024-02-10];";
    g.compareValue = "20241310";
    QTest::newRow("compare 时间, month 13") << one(g) << true << ""
                                            << ""
                                            << "不等关系检索值不是有效的时间值。" + stop;

    // Lists.
    g = group("名称", Kind::List);
    // The text is split at ◆, the parts are trimmed and empty ones dropped, which leaves two
    // values out of five parts. The description shows the text before this step.
    g.list = "张三◆ 李四 ◆◆";
    QTest::newRow("list") << one(g) << true << W + "([名称] IN (?,?))"
                          << "s:张三|s:李四" << S + "检索字段1=[名称];数组[张三◆ 李四 ◆◆];";
    // Nothing is left after dropping the empty parts, so the search is refused instead of building
    // an empty IN list.
    g.list = "◆ ◆";
    QTest::newRow("list, separators only") << one(g) << true << ""
                                           << ""
                                           << "数组内容至少一行！" + stop;

    // Sequences.
    g = group("级别", Kind::Sequence);
    // 高于 takes the values that stand earlier in the sequence. Nothing stands before 一级, so the
    // choice is refused; for 三级 it gives 一级 and 二级.
    g.sequenceRelation = "高于";
    g.sequenceValue = "一级";
    QTest::newRow("sequence 高于 the first") << one(g) << true << ""
                                             << ""
                                             << "字段1序列高于设置不当。" + stop;
    g.sequenceValue = "三级";
    QTest::newRow("sequence 高于") << one(g) << true << W + "([级别] IN (?,?))"
                                   << "s:一级|s:二级" << S + "检索字段1=[级别];级别[高于][三级];";
    g.sequenceRelation = "不高于";
    // 不高于 takes the value itself and those after it, 不低于 the value itself and those before it.
    // Here the description shows the trimmed value, unlike the list case.
    g.sequenceValue = " 二级 ";
    QTest::newRow("sequence 不高于") << one(g) << true << W + "([级别] IN (?,?))"
                                     << "s:二级|s:三级" << S + "检索字段1=[级别];级别[不高于][二级];";
    g.sequenceRelation = "不低于";
    QTest::newRow("sequence 不低于") << one(g) << true << W + "([级别] IN (?,?))"
                                     << "s:一级|s:二级" << S + "检索字段1=[级别];级别[不低于][二级];";
    g.sequenceRelation = "低于";
    QTest::newRow("sequence 低于") << one(g) << true << W + "([级别] IN (?))"
                                   << "s:三级" << S + "检索字段1=[级别];级别[低于][二级];";
    // 不同 takes the whole sequence without the value, in sequence order.
    g.sequenceRelation = "不同";
    QTest::newRow("sequence 不同") << one(g) << true << W + "([级别] IN (?,?))"
                                   << "s:一级|s:三级" << S + "检索字段1=[级别];级别[不同][二级];";
    g.sequenceRelation = "相同";
    QTest::newRow("sequence 相同") << one(g) << true << W + "([级别] IN (?))"
                                   << "s:二级" << S + "检索字段1=[级别];级别[相同][二级];";
    // Taking the single value out leaves nothing to search for, so this is refused with a message
    // of its own.
    GroupState single = group("级别", Kind::Sequence);
    single.sequenceName = "单值";
    single.sequenceRelation = "不同";
    single.sequenceValue = "唯一";
    QTest::newRow("sequence 不同, one value") << one(single) << true << ""
                                              << ""
                                              << "字段1序列不同设置不当：序列只有一个值。" + stop;
    // The first group is valid in the next two cases, so the refusal must come from the second one
    // and its message must say 字段2.
    GroupState low = group("级别", Kind::Sequence);
    low.sequenceRelation = "低于";
    low.sequenceValue = "三级";
    QTest::newRow("sequence 低于 the last, group 2") << two(group("密级", Kind::NotEmpty), low, true) << true << ""
                                                     << ""
                                                     << "字段2序列低于设置不当。" + stop;
    GroupState high = low;
    high.sequenceRelation = "高于";
    high.sequenceValue = "一级";
    QTest::newRow("sequence 高于 the first, group 2") << two(group("密级", Kind::NotEmpty), high, true) << true << ""
                                                      << ""
                                                      << "字段2序列高于设置不当。" + stop;
    // The name must be a key of demoSequences(). The relation is still 相同 and the value 二级, so the
    // name alone causes the refusal.
    g.sequenceName = "-选择序列-";
    QTest::newRow("sequence not chosen") << one(g) << true << ""
                                         << ""
                                         << "检索字段时错误：序列[-选择序列-]不存在。" + stop;
    g.sequenceName = "级别";
    g.sequenceValue = "四级";
    QTest::newRow("sequence value not in it") << one(g) << true << ""
                                              << ""
                                              << "检索字段时错误：序列值[四级]不在序列[级别]中。" + stop;
    // A blank value gets its own message, not the one for a value outside the sequence.
    g.sequenceValue = " ";
    QTest::newRow("sequence, blank value") << one(g) << true << ""
                                           << ""
                                           << "序列关系查找内容不能为空！" + stop;

    // Ranges.
    g = group("数量", Kind::Range);
    g.rangeStart = "5";
    g.rangeEnd = "15";
    // The words in brackets choose the operators: 左含 gives >= for the start and 右不含 gives < for
    // the end.
    g.rangeRelation = "之间(左含右不含)";
    QTest::newRow("range 数值 inside") << one(g) << true << W + "(([数量] >= ? and [数量] < ?))"
                                       << "i:5|i:15" << S + "检索字段1=[数量];数值[5][15][之间(左含右不含)];";
    // The bounds are compared as numbers. As texts "10" sorts before "5", so a text comparison
    // would have let this pass.
    g.rangeStart = "10";
    g.rangeEnd = "5";
    QTest::newRow("range 数值 10 to 5") << one(g) << true << ""
                                        << ""
                                        << "始末关系结束值必须大于起始值。" + stop;
    g.rangeStart = "a";
    QTest::newRow("range 数值, start not a number") << one(g) << true << ""
                                                    << ""
                                                    << "始末关系起始值不是数值。" + stop;
    g.rangeStart = "1";
    g.rangeEnd = "b";
    QTest::newRow("range 数值, end not a number") << one(g) << true << ""
                                                  << ""
                                                  << "始末关系结束值不是数值。" + stop;
    g.rangeEnd = " ";
    QTest::newRow("range, blank bound") << one(g) << true << ""
                                        << ""
                                        << "始末关系查找内容不能为空！" + stop;
    g = group("类别", Kind::Range);
    g.rangeType = "字符";
    // With type 字符 the order is that of texts: "9" sorts after "10", so this range is refused
    // although the numbers would be in order.
    g.rangeStart = "9";
    g.rangeEnd = "10";
    QTest::newRow("range 字符 9 to 10") << one(g) << true << ""
                                        << ""
                                        << "始末关系结束值必须大于起始值。" + stop;
    g = group("日期", Kind::Range);
    g.rangeType = "时间";
    g.rangeStart = "20240101";
    g.rangeEnd = "20240301";
    // 之外 turns the range round: the two tests are joined by "or", and 均不含 leaves the bounds
    // themselves out.
    g.rangeRelation = "之外(左右均不含)";
    QTest::newRow("range 时间 outside") << one(g) << true << W + "(([日期] < ? or [日期] > ?))"
                                        << "s:20240101|s:20240301"
                                        << S + "检索字段1=[日期];时间[20240101][20240301][之外(左右均不含)];";

    // Field counts and combinations.
    QTest::newRow("kind none") << one(group("备注", Kind::None)) << true << ""
                               << ""
                               << "检索字段1没有选择检索方式！" + stop;
    QTest::newRow("1 field, no name") << one(group("", Kind::Empty)) << true << ""
                                      << ""
                                      << "检索字段1不能为空！" + stop;
    // One message covers both names, even if just one of them is missing.
    QTest::newRow("2 fields, second without name")
        << two(group("类别", Kind::Empty), group("", Kind::Empty), true) << true << ""
        << ""
        << "选2个检索字段时，检索字段1、检索字段2均不能为空！" + stop;
    // A column name cannot be a bound parameter and has to stand in the SQL text. It must
    // therefore equal one of the names in demoNames(); anything else is refused.
    QTest::newRow("field not in the model") << one(group("x] or 1=1 --", Kind::Empty)) << true << ""
                                            << ""
                                            << "检索字段时错误：字段[x] or 1=1 --]不是项目表字段。" + stop;
    GroupState a = group("名称", Kind::Contains);
    a.text = "张";
    GroupState b = group("类别", Kind::Exact);
    b.text = "文件";
    // The outer brackets around the "or" pair matter: "and" binds more tightly, so without them
    // the filter on 有效 would apply to the first condition alone.
    PanelState orValid = two(a, b, false);
    orValid.validity = "1有效";
    QTest::newRow("2 fields 或, valid only")
        << orValid << true << W + "[有效] = ? and (([名称] LIKE ?) or ([类别] = ?))"
        << "s:1|s:%张%|s:文件"
        << "排序=无;有效=1;审核=全部;密级=全部;检索字段1=[名称];模糊[张];检索字段2=[类别];精确[文件];";
    // Filters come before the fields, in the order validity, review, secrecy, and the eight bound
    // values follow the same order as their marks. 0无效 and 待审核 are stated as "not the other
    // values", so they take NULL and unexpected texts as well.
    PanelState andAll = two(a, b, true);
    andAll.validity = "0无效";
    andAll.review = "待审核";
    andAll.secrecy = "非密(空)";
    QTest::newRow("2 fields 与, every filter")
        << andAll << true
        << W + "([有效] IS NULL or [有效] != ?) and ([审核] IS NULL or [审核] not in (?, ?)) and ([密级] IS NULL or "
               "trim([密级]) = ? or [密级] in (?, ?)) and ([名称] LIKE ?) and ([类别] = ?)"
        << "s:1|s:已审核|s:未通过|s:|s:None|s:NaN|s:%张%|s:文件"
        << "排序=无;有效=0;审核=待审核;密级=非密(空);检索字段1=[名称];模糊[张];检索字段2=[类别];精确[文件];";
    // The filters form a where clause without any search field. review is set after secrecy here,
    // yet its condition still comes first.
    PanelState secret = none;
    secret.secrecy = "保密级";
    secret.review = "已审核";
    QTest::newRow("filters only") << secret << true
                                  << W + "[审核] = ? and ([密级] IS NOT NULL and trim([密级]) != ? and [密级] not in "
                                         "(?, ?))"
                                  << "s:已审核|s:|s:None|s:NaN"
                                  << "排序=无;有效=全部;审核=已审核;密级=保密级(非空);检索字段=[无];";

    // Sorts.
    PanelState sorted = none;
    sorted.sort = PanelState::Ascending;
    sorted.sortFields = "数量";
    QTest::newRow("sort one field") << sorted << true << base + " order by [数量] ASC"
                                    << ""
                                    << "排序=(数量)升序;有效=全部;审核=全部;密级=全部;检索字段=[无];";
    // DESC stands after the last name and applies to that one alone; 类别 is sorted ascending, the
    // default in SQL.
    sorted.sort = PanelState::Descending;
    sorted.sortFields = "类别,数量";
    QTest::newRow("sort two fields") << sorted << true << base + " order by [类别],[数量] DESC"
                                     << ""
                                     << "排序=(类别,数量)降序;有效=全部;审核=全部;密级=全部;检索字段=[无];";
    sorted.sortFields = "";
    QTest::newRow("sort without fields") << sorted << true << ""
                                         << ""
                                         << "排序字段不能为空！" + stop;
    // A sort name goes into the SQL text like a field name, so it must match a known column as a
    // whole.
    sorted.sortFields = "数量 desc; drop table item";
    QTest::newRow("sort by an unknown name") << sorted << true << ""
                                             << ""
                                             << "排序字段[数量 desc; drop table item]不是项目表字段！" + stop;
}

void TestQueryBuilder::build()
{
    QFETCH(PanelState, state);
    QFETCH(bool, hasRows);
    QFETCH(QString, sql);
    QFETCH(QString, params);
    QFETCH(QString, description);

    const search::BuiltQuery built = search::buildQuery(state, demoNames(), demoSequences(), hasRows);
    // The description is compared first because it holds the reason for a refusal, which makes a
    // failing case easier to read.
    QCOMPARE(built.description, description);
    QCOMPARE(built.ok, !sql.isEmpty());
    // Unsorted records come in the order they were added.
    QCOMPARE(built.sql, sql.isEmpty() || sql.contains(QLatin1String(" order by ")) ? sql : sql + " order by id");
    // A refused query must come without bound values as well, since those cases expect an empty
    // text here.
    QCOMPARE(typed(built.params), params);
}

void TestQueryBuilder::numberAndDateTests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<bool>("date");
    QTest::newRow("integer") << "12" << true << false;
    QTest::newRow("signed decimal") << "-1.5" << true << false;
    QTest::newRow("leading point") << ".5" << true << false;
    QTest::newRow("exponent") << "2E-3" << true << false;
    QTest::newRow("letters") << "12a" << false << false;
    QTest::newRow("empty") << "" << false << false;
    // Eight digits pass both tests, so the chosen type decides how they are used. 2024 has a 29
    // February; 2023 has none, which leaves that text a number but no date.
    QTest::newRow("compact date") << "20240229" << true << true;
    QTest::newRow("no such day") << "20230229" << true << false;
    QTest::newRow("dashed date") << "2024-02-29" << false << true;
    QTest::newRow("dashed, short parts") << "2024-2-9" << false << true;
    QTest::newRow("month 13") << "2024-13-01" << false << false;
}

void TestQueryBuilder::numberAndDateTests()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(bool, date);
    QCOMPARE(search::can_convert_to_number(text), number);
    // Either format is enough, the same two forms that the 时间 cases of build_data() use.
    QCOMPARE(search::is_date(text, "%Y%m%d") || search::is_date(text, "%Y-%m-%d"), date);
}

// The ids are those of the demo rows in the order the query returns them: by id, unless the case
// sorts.
void TestQueryBuilder::searchesRealTable_data()
{
    QTest::addColumn<PanelState>("state");
    QTest::addColumn<QString>("ids");

    GroupState g = group("名称", Kind::Contains);
    g.text = "张 三";
    QTest::newRow("contains 张 三") << one(g) << "1,2";
    g = group("类别", Kind::Exact);
    // No text is set, so the search is for an empty 类别: NULL in row 2 and "" in row 3.
    QTest::newRow("exact blank: NULL or empty") << one(g) << "2,3";
    g = group("数量", Kind::Compare);
    // 数量 is 5, 12, 20 and 13 in rows 1 to 4, so rows 3 and 4 are above 12.
    g.compareValue = "12";
    QTest::newRow("数值 大于 12 on an integer column") << one(g) << "3,4";
    g.compareRelation = "不等于";
    QTest::newRow("数值 不等于 12") << one(g) << "1,3,4";
    g = group("级别", Kind::Sequence);
    g.sequenceRelation = "不高于";
    g.sequenceValue = "二级";
    QTest::newRow("sequence 不高于 二级") << one(g) << "2,3,4";
    g = group("数量", Kind::Range);
    g.rangeStart = "12";
    g.rangeEnd = "20";
    // With the bounds included, 12 and 20 count as outside. Row 1 has 5, row 2 has 12 and row 3
    // has 20; the 13 of row 4 lies strictly between and is left out.
    g.rangeRelation = "之外(左含右含)";
    QTest::newRow("range outside, bounds included") << one(g) << "1,2,3";
    GroupState a = group("名称", Kind::Contains);
    a.text = "张";
    GroupState b = group("类别", Kind::Exact);
    b.text = "图书";
    // Row 4 matches 图书, but its 有效 is NULL, so the filter must remove it. It would appear if the
    // "or" pair were not bracketed.
    PanelState orValid = two(a, b, false);
    orValid.validity = "1有效";
    QTest::newRow("2 fields 或 with 有效=1") << orValid << "1,2";
    PanelState invalid;
    invalid.fieldCount = 0;
    invalid.validity = "0无效";
    // NULL counts as the empty text, as in the classification of the results.
    QTest::newRow("0无效 takes NULL too") << invalid << "3,4";
    // The copy brings 0无效 along, so validity is set back to 全部 to test the review filter alone.
    PanelState pending = invalid;
    pending.validity = "全部";
    pending.review = "待审核";
    QTest::newRow("待审核 takes NULL and other texts") << pending << "3,4";
    PanelState secret = invalid;
    secret.validity = "全部";
    secret.secrecy = "非密(空)";
    QTest::newRow("非密(空) takes NULL too") << secret << "1,3";
    secret.secrecy = "保密级";
    QTest::newRow("保密级 leaves NULL out") << secret << "2,4";
    PanelState sorted;
    sorted.fieldCount = 0;
    sorted.sort = PanelState::Descending;
    // The texts sort by character code, which puts 三级 before 二级: row 1, then row 3, then the two
    // rows with 二级. Among these 数量 descends, so row 4 with 13 comes before row 2 with 12.
    sorted.sortFields = "级别,数量";
    QTest::newRow("two sort fields, descending second") << sorted << "1,3,4,2";
}

void TestQueryBuilder::searchesRealTable()
{
    QFETCH(PanelState, state);
    QFETCH(QString, ids);
    // This runs again for each data row, and the expected ids count on a table that starts empty.
    testing::TestWorkDir dir;
    QVERIFY(dir.ok());
    store::DBHelper db;
    QVERIFY(testing::createDemoItems(db));

    const search::BuiltQuery built = search::buildQuery(state, demoNames(), demoSequences(), true);
    QVERIFY2(built.ok, qPrintable(built.description));
    const store::Rows rows = db.select2(built.sql, built.params);
    // The first entry of the result is the heading, so the list is not empty even for a search
    // without hits. The loop starts at 1 to skip it, and column 0 is the id.
    QVERIFY(!rows.isEmpty());
    QStringList found;
    for (qsizetype r = 1; r < rows.size(); ++r)
        found << rows.at(r).at(0).toString();
    QCOMPARE(found.join(','), ids);
}

void TestQueryBuilder::typedValueIsOnlyBound()
{
    testing::TestWorkDir dir;
    QVERIFY(dir.ok());
    store::DBHelper db;
    QVERIFY(testing::createDemoItems(db));
    // The text holds quotes, a statement and a comment mark. It is stored in 名称 and then searched
    // for, which works if it reaches the database purely as a bound value.
    const QString hostile = QStringLiteral("x' OR '1'='1'; DROP TABLE item; --");
    QVERIFY(
        testing::insertItem(db, {QStringLiteral("编号"), QStringLiteral("名称")}, {QStringLiteral("A005"), hostile}));

    // For Contains the blanks of the text become %, and the pattern still matches the stored text
    // because % also matches a blank.
    for (Kind kind : {Kind::Exact, Kind::Contains}) {
        GroupState g = group("名称", kind);
        g.text = hostile;
        const search::BuiltQuery built = search::buildQuery(one(g), demoNames(), demoSequences(), true);
        QVERIFY(built.ok);
        QVERIFY(!built.sql.contains(QStringLiteral("DROP")));
        // Not a single quote mark may appear: the built SQL holds marks for its values and no text
        // literals.
        QVERIFY(!built.sql.contains(QLatin1Char('\'')));
        const store::Rows rows = db.select2(built.sql, built.params);
        QCOMPARE(rows.size(), 2); // heading + exactly the row holding that text
        // Column 2 is 名称, after id and 编号.
        QCOMPARE(rows.at(1).at(2).toString(), hostile);
    }
    QVERIFY(db.tableExists(QStringLiteral("item")));
    QCOMPARE(db.selecttop(QStringLiteral("SELECT count(*) FROM item")).toLongLong(), 5);
}

void TestQueryBuilder::classificationAgreesWithFilters()
{
    // The counters and lists of item administration come from the classification columns; the
    // search filters and the batch changes use the global-filter conditions. Both must take the
    // same rows, whatever the stored values look like.
    testing::TestWorkDir dir;
    QVERIFY(dir.ok());
    store::DBHelper db;
    QVERIFY(testing::createDemoItems(db));
    // These become ids 5 to 9. They hold near misses: blanks around a value, the texts None and
    // NaN, an integer 1 and "1.0".
    const QList<QVariantList> odd = {
        {"A005", " ", "1", "其它"},        {"A006", "None", " 1", ""},
        {"A007", "NaN", "", " 已审核"},    {"A008", " 机密 ", qint64(1), "已审核"},
        {"A009", "机密", "1.0", "未通过"},
    };
    for (const QVariantList &row : odd)
        QVERIFY(testing::insertItem(db, {"编号", "密级", "有效", "审核"}, row));

    PanelState all;
    all.fieldCount = 0;
    const search::BuiltQuery built = search::buildQuery(all, demoNames(), demoSequences(), true);
    // The same query is extended by the classification columns; selectPacked() then returns the
    // headings, the rows and one class entry per row separately. Four demo rows and five odd ones
    // make 9.
    const search::BuiltQuery classified = search::withClassification(built, demoNames());
    const search::PackedResult result = search::selectPacked(db, classified.sql, classified.params, true);
    QVERIFY(result.ok);
    QCOMPARE(result.headers.first(), QStringLiteral("id"));
    QCOMPARE(result.rows.size(), 9);
    QCOMPARE(result.classes.size(), 9);

    // Collects the ids of the rows whose class passes the test, in result order. found() below
    // does the same through a where condition, so the two lists can be compared directly.
    const auto classed = [&](const std::function<bool(const search::RowClass &)> &in) {
        QList<qint64> ids;
        for (const search::RowClass &row : result.classes) {
            if (in(row))
                ids << row.id;
        }
        return ids;
    };
    const auto found = [&](const QString &where, const QVariantList &params) {
        QList<qint64> ids;
        const store::Rows rows = db.select2(QStringLiteral("select id from item where ") + where, params);
        for (qsizetype r = 1; r < rows.size(); ++r)
            ids << rows.at(r).at(0).toLongLong();
        return ids;
    };
    using search::GlobalFilter;
    // Each case pairs a filter choice and its column with the class test that should select the
    // same rows. The review classes are 1, 2 and 3 for 已审核, 未通过 and 待审核. SecrecyLevel takes the
    // level itself as its choice.
    const QList<std::tuple<GlobalFilter, QString, QString, std::function<bool(const search::RowClass &)>>> cases = {
        {GlobalFilter::Validity, "1有效", "有效", [](auto &r) { return r.validity == 1; }},
        {GlobalFilter::Validity, "0无效", "有效", [](auto &r) { return r.validity == 0; }},
        {GlobalFilter::Review, "已审核", "审核", [](auto &r) { return r.review == 1; }},
        {GlobalFilter::Review, "未通过", "审核", [](auto &r) { return r.review == 2; }},
        {GlobalFilter::Review, "待审核", "审核", [](auto &r) { return r.review == 3; }},
        {GlobalFilter::Secrecy, "非密(空)", "密级", [](auto &r) { return r.secrecy.isEmpty(); }},
        {GlobalFilter::Secrecy, "保密级", "密级", [](auto &r) { return !r.secrecy.isEmpty(); }},
        {GlobalFilter::SecrecyLevel, "机密", "密级", [](auto &r) { return r.secrecy == QStringLiteral("机密"); }},
    };
    for (const auto &[filter, choice, field, in] : cases) {
        const search::FilterCondition condition = search::globalFilter(filter, choice, field);
        // An inactive condition would have nothing to put after "where" in found().
        QVERIFY(condition.active);
        QCOMPARE(found(condition.sql, condition.params), classed(in));
    }
    // What the classes hold, spelled out for the edge values.
    QCOMPARE(classed([](auto &r) { return r.review == 3; }), (QList<qint64>{3, 4, 5, 6, 7}));
    // Secrecy is trimmed, so the single blank of row 5 counts as empty, as do None and NaN in rows
    // 6 and 7. For the same reason row 8 belongs to 机密.
    QCOMPARE(classed([](auto &r) { return r.secrecy.isEmpty(); }), (QList<qint64>{1, 3, 5, 6, 7}));
    QCOMPARE(classed([](auto &r) { return r.secrecy == QStringLiteral("机密"); }), (QList<qint64>{4, 8, 9}));
    // Validity must equal "1" exactly, so " 1" and "1.0" in rows 6 and 9 fail. The integer 1 of
    // row 8 passes because the varchar column stores it as text.
    QCOMPARE(classed([](auto &r) { return r.validity == 1; }), (QList<qint64>{1, 2, 5, 8}));

    // The lists and counters of item administration, secrecy values in order of first appearance.
    auto &gs = records::GlobalSetting::instance();
    // GlobalSetting is a single instance for the whole process. The value is set just for this
    // call and put back before the comparisons, since a failing QCOMPARE leaves the function at
    // once.
    gs.itemmijiAtNum = 8;
    const search::ItemCounts counts = search::classifyRows(result.classes);
    gs.itemmijiAtNum = -1;
    // Row 1 brings the empty value, row 2 秘密 and row 4 机密. Five rows have no secrecy (1, 3, 5, 6,
    // 7) and five are in review class 3 (3, 4, 5, 6, 7).
    QCOMPARE(counts.secrecyValues, (QStringList{"非密(空)", "秘密", "机密"}));
    QCOMPARE(counts.fm, 5);
    QCOMPARE(counts.shDai, 5);
    // classifyRows() also leaves the ids per secrecy value in GlobalSetting, as texts. They are
    // cleared at the end so that they do not reach later code.
    QCOMPARE(gs.dicItemMiji.value(QStringLiteral("机密")), (QStringList{"4", "8", "9"}));
    search::clearClassification();
}

// Runs the tests with a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestQueryBuilder)
#include "tst_querybuilder.moc"
