/*
 * Turns the state of the search panel into one SQL statement with bound values and a readable
 * description. buildQuery() goes through sort, global filters and field groups in turn and joins
 * the pieces; withClassification() can then put secrecy, validity and review columns in front of
 * the records. Search values travel as ? parameters, so their list has to follow the order of the
 * marks in the text. Field names cannot be bound and are quoted instead. Refusals and build faults
 * are thrown inside buildQuery() and end as the description of a result without a statement.
 */
#include "search/QueryBuilder.h"

#include "store/DBHelper.h"

#include <QDate>
#include <QRegularExpression>

#include <stdexcept>
#include <tuple>

namespace search {

namespace {

const QString kStop = QStringLiteral("检索中止。");
// buildQuery() starts the statement with exactly this text, and withClassification() recognises it
// and cuts it off by its length, so both have to keep using the one constant.
const QString kSelectAll = QStringLiteral("select * from item ");
const QChar kListSeparator(0x25C6); // ◆

// A refusal raised while a condition is built; the text is shown as it is.
struct Refusal {
    QString text;
};

// An unexpected fault of a condition (unknown sequence, value or relation).
struct BuildError {
    QString text;
};

// One piece of a where clause: params holds a value for each ? in sql, in the same order, and
// description is the text shown to the user for it.
struct Condition {
    QString sql;
    QVariantList params;
    QString description;
};

// A count of 3 gives "?,?,?"; 0 gives an empty text.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// values must not be empty, since an IN list without entries is not valid on every engine.
// sequenceCondition() refuses such cases itself, and checkGroupInput() turns away an empty list
// beforehand.
Condition anyOf(const QString &column, const QStringList &values)
{
    Condition c;
    c.sql = column + QStringLiteral(" IN (") + placeholders(values.size()) + QLatin1Char(')');
    for (const QString &v : values)
        c.params << v;
    return c;
}

QString compareOperator(const QString &relation)
{
    // The relation comes from the panel state and goes into the SQL as an operator, which cannot
    // be bound, so only the six in this table are let through; another text is a build fault.
    static const QMap<QString, QString> ops = {
        {QStringLiteral("大于"), QStringLiteral(">")}, {QStringLiteral("不小于"), QStringLiteral(">=")},
        {QStringLiteral("小于"), QStringLiteral("<")}, {QStringLiteral("不大于"), QStringLiteral("<=")},
        {QStringLiteral("等于"), QStringLiteral("=")}, {QStringLiteral("不等于"), QStringLiteral("<>")},
    };
    const auto it = ops.find(relation);
    if (it == ops.end())
        throw BuildError{QStringLiteral("不等关系[") + relation + QStringLiteral("]无效")};
    return it.value();
}

QVariant typedValue(const QString &type, const QString &value)
{
    // Callers check a 数值 text with can_convert_to_number() first; a text that is no number would
    // turn into 0 here.
    return type == QStringLiteral("数值") ? numberValue(value) : QVariant(value);
}

// Uses the position in the sequence as rank, the first value being the highest, and asks for the
// values on the wanted side. With A, B, C, D and the value B, 高于 gives A, 不低于 gives A and B, 低于
// gives C and D, 不高于 gives B, C and D, and 不同 gives A, C and D.
Condition sequenceCondition(const QString &column, const GroupState &g, int number,
                            const QMap<QString, QStringList> &sequences)
{
    const QString v = g.sequenceValue.trimmed();
    // A sequence without values is treated like a missing one.
    const auto found = sequences.find(g.sequenceName);
    if (found == sequences.end() || found->isEmpty())
        throw BuildError{QStringLiteral("序列[") + g.sequenceName + QStringLiteral("]不存在")};
    const QStringList &values = *found;
    const qsizetype i = values.indexOf(v);
    if (i < 0)
        throw BuildError{QStringLiteral("序列值[") + v + QStringLiteral("]不在序列[") + g.sequenceName +
                         QStringLiteral("]中")};
    const QString prefix = QStringLiteral("字段%1序列").arg(number);
    const QString &relation = g.sequenceRelation;
    QStringList chosen;
    if (relation == QStringLiteral("高于")) {
        // Nothing ranks above the first value, so the list would be empty; 低于 meets the same limit
        // at the last value.
        if (i == 0)
            throw Refusal{prefix + QStringLiteral("高于设置不当。") + kStop};
        chosen = values.mid(0, i);
    } else if (relation == QStringLiteral("不低于")) {
        chosen = values.mid(0, i + 1);
    } else if (relation == QStringLiteral("相同")) {
        chosen = {v};
    } else if (relation == QStringLiteral("低于")) {
        if (i == values.size() - 1)
            throw Refusal{prefix + QStringLiteral("低于设置不当。") + kStop};
        chosen = values.mid(i + 1);
    } else if (relation == QStringLiteral("不高于")) {
        chosen = values.mid(i);
    } else if (relation == QStringLiteral("不同")) {
        chosen = values;
        chosen.removeAt(i);
        if (chosen.isEmpty())
            throw Refusal{prefix + QStringLiteral("不同设置不当：序列只有一个值。") + kStop};
    } else {
        throw BuildError{QStringLiteral("序列关系[") + relation + QStringLiteral("]无效")};
    }
    Condition c = anyOf(column, chosen);
    c.description = g.sequenceName + QLatin1Char('[') + relation + QStringLiteral("][") + v + QStringLiteral("];");
    return c;
}

// Checks the bounds by their type before it builds the SQL. The start has to lie strictly below
// the end, so 5 to 5 is refused. An unknown type or relation is a build fault, not a refusal.
Condition rangeCondition(const QString &column, const GroupState &g)
{
    const QString s = g.rangeStart.trimmed();
    const QString e = g.rangeEnd.trimmed();
    const QString &type = g.rangeType;
    if (type == QStringLiteral("数值")) {
        if (!can_convert_to_number(s))
            throw Refusal{QStringLiteral("始末关系起始值不是数值。") + kStop};
        if (!can_convert_to_number(e))
            throw Refusal{QStringLiteral("始末关系结束值不是数值。") + kStop};
        // Compared as numbers, because as text 10 would come before 9.
        if (!(s.toDouble() < e.toDouble()))
            throw Refusal{QStringLiteral("始末关系结束值必须大于起始值。") + kStop};
    } else if (type == QStringLiteral("时间") || type == QStringLiteral("字符")) {
        // Compared as text, character by character: 2024-01-05 lies below 2024-01-10. For dates
        // this order is the calendar order as long as both are written in the same fixed-width
        // form.
        if (!(s < e))
            throw Refusal{QStringLiteral("始末关系结束值必须大于起始值。") + kStop};
    } else {
        throw BuildError{QStringLiteral("始末类型[") + type + QStringLiteral("]无效")};
    }
    // The two marks of a text take the start and then the end. 含 and 不含 tell whether a bound
    // itself is found: for 10 and 20, 之外(左含右不含) becomes <= 10 or > 20, which finds 10 and leaves
    // out 20. The parentheses keep the or forms together when they are joined with other
    // conditions.
    static const QMap<QString, QString> relations = {
        {QStringLiteral("之间(左含右含)"), QStringLiteral("(%1 >= ? and %1 <= ?)")},
        {QStringLiteral("之间(左含右不含)"), QStringLiteral("(%1 >= ? and %1 < ?)")},
        {QStringLiteral("之间(左不含右含)"), QStringLiteral("(%1 > ? and %1 <= ?)")},
        {QStringLiteral("之间(左右均不含)"), QStringLiteral("(%1 > ? and %1 < ?)")},
        {QStringLiteral("之外(左含右含)"), QStringLiteral("(%1 <= ? or %1 >= ?)")},
        {QStringLiteral("之外(左含右不含)"), QStringLiteral("(%1 <= ? or %1 > ?)")},
        {QStringLiteral("之外(左不含右含)"), QStringLiteral("(%1 < ? or %1 >= ?)")},
        {QStringLiteral("之外(左右均不含)"), QStringLiteral("(%1 < ? or %1 > ?)")},
    };
    const auto it = relations.find(g.rangeRelation);
    if (it == relations.end())
        throw BuildError{QStringLiteral("始末关系[") + g.rangeRelation + QStringLiteral("]无效")};
    Condition c;
    c.sql = it.value().arg(column);
    c.params << typedValue(type, s) << typedValue(type, e);
    c.description = type + QLatin1Char('[') + s + QStringLiteral("][") + e + QStringLiteral("][") + g.rangeRelation +
                    QStringLiteral("];");
    return c;
}

// The condition of one group; the column is a quoted field name of the model.
Condition groupCondition(const GroupState &g, int number, const QMap<QString, QStringList> &sequences)
{
    // buildQuery() has compared the field with the known names before it calls this.
    const QString c = store::quoteName(g.field);
    Condition out;
    switch (g.kind) {
    // In SQL a NULL compared with != is not true, so this leaves out NULL as well as empty texts.
    case Kind::NotEmpty:
        out.sql = c + QStringLiteral(" != ?");
        out.params << QString();
        out.description = QStringLiteral("非空;");
        break;
    case Kind::Empty:
        // A comparison with = would miss NULL, so both forms of an empty field are asked for.
        out.sql = QStringLiteral("(%1 IS NULL or %1 = ?)").arg(c);
        out.params << QString();
        out.description = QStringLiteral("空;");
        break;
    case Kind::Exact: {
        const QString v = g.text.trimmed();
        // A blank search text asks for empty fields, with the same SQL as Kind::Empty.
        if (v.isEmpty()) {
            out.sql = QStringLiteral("(%1 IS NULL or %1 = ?)").arg(c);
            out.params << QString();
            out.description = QStringLiteral("精确[空];");
        } else {
            out.sql = c + QStringLiteral(" = ?");
            out.params << v;
            out.description = QStringLiteral("精确[") + v + QStringLiteral("];");
        }
        break;
    }
    case Kind::Contains: {
        const QString v = g.text.trimmed();
        // checkGroupInput() has already refused an empty text; this catches one made of spaces,
        // with its own message.
        if (v.isEmpty())
            throw Refusal{QStringLiteral("模糊查找时，内容不能只有空格！") + kStop};
        QString pattern = v;
        // Runs of white space become wildcards: "a b" gives %a%b%, which finds texts with a
        // somewhere before b.
        pattern.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("%"));
        out.sql = c + QStringLiteral(" LIKE ?");
        out.params << QLatin1Char('%') + pattern + QLatin1Char('%');
        out.description = QStringLiteral("模糊[") + v + QStringLiteral("];");
        break;
    }
    case Kind::Compare: {
        const QString v = g.compareValue.trimmed();
        const QString &type = g.compareType;
        if (type == QStringLiteral("数值")) {
            if (!can_convert_to_number(v))
                throw Refusal{QStringLiteral("不等关系检索值不是数值。") + kStop};
        } else if (type == QStringLiteral("时间")) {
            // Accepts 20240105 as well as 2024-1-5; the text is bound as it was typed.
            if (!is_date(v, QStringLiteral("%Y%m%d")) && !is_date(v, QStringLiteral("%Y-%m-%d")))
                throw Refusal{QStringLiteral("不等关系检索值不是有效的时间值。") + kStop};
        } else if (type != QStringLiteral("字符")) {
            throw BuildError{QStringLiteral("不等类型[") + type + QStringLiteral("]无效")};
        }
        out.sql = c + QLatin1Char(' ') + compareOperator(g.compareRelation) + QStringLiteral(" ?");
        out.params << typedValue(type, v);
        out.description = type + QLatin1Char('[') + g.compareRelation + QStringLiteral("][") + v + QStringLiteral("];");
        break;
    }
    case Kind::List: {
        QStringList pieces;
        // Blank pieces are dropped: A◆ ◆B gives A and B, hence IN (?,?).
        for (const QString &piece : g.list.split(kListSeparator)) {
            const QString value = piece.trimmed();
            if (!value.isEmpty())
                pieces << value;
        }
        out = anyOf(c, pieces);
        out.description = QStringLiteral("数组[") + g.list.trimmed() + QStringLiteral("];");
        break;
    }
    case Kind::Sequence:
        out = sequenceCondition(c, g, number, sequences);
        break;
    case Kind::Range:
        out = rangeCondition(c, g);
        break;
    case Kind::None:
        throw Refusal{QStringLiteral("检索字段%1没有选择检索方式！").arg(number) + kStop};
    }
    return out;
}

// The emptiness checks that precede the condition of a group.
void checkGroupInput(const GroupState &g)
{
    // Runs before the field name is checked, so missing input is reported first. Kinds not listed
    // pass: Exact may be blank, Empty and NotEmpty take no text, and None is refused later by
    // groupCondition().
    switch (g.kind) {
    case Kind::Contains:
        if (g.text.isEmpty())
            throw Refusal{QStringLiteral("模糊查找时，内容不能为空！") + kStop};
        break;
    case Kind::Compare:
        if (g.compareValue.trimmed().isEmpty())
            throw Refusal{QStringLiteral("不等关系查找内容不能为空！") + kStop};
        break;
    case Kind::Sequence:
        if (g.sequenceValue.trimmed().isEmpty())
            throw Refusal{QStringLiteral("序列关系查找内容不能为空！") + kStop};
        break;
    case Kind::Range:
        if (g.rangeStart.trimmed().isEmpty() || g.rangeEnd.trimmed().isEmpty())
            throw Refusal{QStringLiteral("始末关系查找内容不能为空！") + kStop};
        break;
    case Kind::List: {
        // Separators and spaces alone hold no value, so ◆ ◆ is refused.
        QString rest = g.list;
        rest.remove(kListSeparator);
        if (rest.trimmed().isEmpty())
            throw Refusal{QStringLiteral("数组内容至少一行！") + kStop};
        break;
    }
    default:
        break;
    }
}

QString roleColumn(const QString &role, const QString &caption)
{
    // An active filter needs a field to work on; without this test a quoted empty name would reach
    // the SQL.
    if (role.isEmpty())
        throw Refusal{QStringLiteral("项目表没有[") + caption + QStringLiteral("]字段，不能按") + caption +
                      QStringLiteral("状态检索。") + kStop};
    return store::quoteName(role);
}

} // namespace

// Gives the condition of one filter for one choice. For validity, review and secrecy, a choice
// outside the known ones leaves active false and fills in just the description; SecrecyLevel takes
// the choice as the level itself and so is active in every case. field may be empty, but then the
// sql is not usable: buildQuery() refuses it, and withClassification() tests the name before it
// calls.
FilterCondition globalFilter(GlobalFilter filter, const QString &choice, const QString &field)
{
    FilterCondition out;
    const QString c = store::quoteName(field);
    const auto set = [&](const QString &sql, const QVariantList &params, const QString &description) {
        out.active = true;
        out.sql = sql;
        out.params = params;
        out.description = description;
    };
    // What counts as "no secrecy": NULL, blank, "None", "NaN".
    const QVariantList noSecrecy{QString(), QStringLiteral("None"), QStringLiteral("NaN")};
    // The exact opposite of the 非密(空) condition below, with the same three values in the same
    // order, so a record falls under one or the other.
    const QString secret = QStringLiteral("(%1 IS NOT NULL and trim(%1) != ? and %1 not in (?, ?))").arg(c);
    const QString approved = QStringLiteral("已审核");
    const QString rejected = QStringLiteral("未通过");
    switch (filter) {
    case GlobalFilter::Validity:
        out.description = QStringLiteral("有效=全部;");
        // 0无效 takes NULL and whatever differs from 1, so the two choices split the records without
        // a gap.
        if (choice == QStringLiteral("1有效"))
            set(c + QStringLiteral(" = ?"), {QStringLiteral("1")}, QStringLiteral("有效=1;"));
        else if (choice == QStringLiteral("0无效"))
            set(QStringLiteral("(%1 IS NULL or %1 != ?)").arg(c), {QStringLiteral("1")}, QStringLiteral("有效=0;"));
        break;
    case GlobalFilter::Review:
        out.description = QStringLiteral("审核=全部;");
        // 待审核 is what is neither 已审核 nor 未通过, NULL included. The three states therefore cover
        // every record, which withClassification() relies on.
        if (choice == approved || choice == rejected)
            set(c + QStringLiteral(" = ?"), {choice}, QStringLiteral("审核=") + choice + QLatin1Char(';'));
        else if (choice == QStringLiteral("待审核"))
            set(QStringLiteral("(%1 IS NULL or %1 not in (?, ?))").arg(c), {approved, rejected},
                QStringLiteral("审核=待审核;"));
        break;
    case GlobalFilter::Secrecy:
        out.description = QStringLiteral("密级=全部;");
        if (choice == QStringLiteral("非密(空)"))
            set(QStringLiteral("(%1 IS NULL or trim(%1) = ? or %1 in (?, ?))").arg(c), noSecrecy,
                QStringLiteral("密级=非密(空);"));
        else if (choice == QStringLiteral("保密级"))
            set(secret, noSecrecy, QStringLiteral("密级=保密级(非空);"));
        break;
    // Four values are bound: the three of the no-secrecy test, then the level. The two-argument
    // arg() fills both places in one pass, so text brought in by the first is not searched for %2.
    case GlobalFilter::SecrecyLevel:
        set(QStringLiteral("(%1 and trim(%2) = ?)").arg(secret, c), noSecrecy + QVariantList{choice.trimmed()},
            QStringLiteral("密级=") + choice.trimmed() + QLatin1Char(';'));
        break;
    }
    return out;
}

// Rewrites the select list and leaves conditions and sort as they were. The result columns come in
// a fixed order: id, secrecy, validity, review, then the item fields; a role without a field gives
// NULL in its place, so the positions hold. A query that was refused or does not begin with
// kSelectAll comes back unchanged.
BuiltQuery withClassification(const BuiltQuery &built, const FieldNames &names)
{
    if (!built.ok || !built.sql.startsWith(kSelectAll))
        return built;
    QStringList columns{QStringLiteral("item.[id]")};
    QVariantList params;
    // CASE WHEN <condition> THEN <value> …, with the condition's values bound in order.
    const auto cases = [&](const QList<std::pair<FilterCondition, QString>> &branches, const QString &otherwise) {
        QString sql = QStringLiteral("CASE");
        // The values are appended while the text grows, so cases() has to be called in column
        // order for params to match the marks.
        for (const auto &[condition, value] : branches) {
            sql += QStringLiteral(" WHEN ") + condition.sql + QStringLiteral(" THEN ") + value;
            params += condition.params;
        }
        return sql + otherwise + QStringLiteral(" END");
    };
    if (names.secrecy.isEmpty()) {
        columns << QStringLiteral("NULL");
    } else {
        // Blank, None and NaN come out as NULL, so readers of the column see one form of "no
        // secrecy"; other levels come out as trimmed text.
        const FilterCondition none = globalFilter(GlobalFilter::Secrecy, QStringLiteral("非密(空)"), names.secrecy);
        columns << cases({{none, QStringLiteral("NULL")}},
                         QStringLiteral(" ELSE trim(") + store::quoteName(names.secrecy) + QLatin1Char(')'));
    }
    if (names.validity.isEmpty())
        columns << QStringLiteral("NULL");
    else
        columns << cases(
            {{globalFilter(GlobalFilter::Validity, QStringLiteral("1有效"), names.validity), QStringLiteral("1")}},
            QStringLiteral(" ELSE 0"));
    if (names.review.isEmpty()) {
        columns << QStringLiteral("NULL");
    } else {
        QList<std::pair<FilterCondition, QString>> branches;
        // Gives 1 for 已审核, 2 for 未通过 and 3 for 待审核. No ELSE is needed, because one of the three
        // conditions holds for every record.
        int value = 1;
        for (const QString &state : {QStringLiteral("已审核"), QStringLiteral("未通过"), QStringLiteral("待审核")})
            branches.append({globalFilter(GlobalFilter::Review, state, names.review), QString::number(value++)});
        columns << cases(branches, QString());
    }
    BuiltQuery out = built;
    out.sql = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(", item.* from item ") +
              built.sql.mid(kSelectAll.size());
    // The CASE marks stand in the select list, ahead of those in the where part, so their values
    // go first.
    out.params = params + built.params;
    return out;
}

// Accepts a sign, a point at either end and an exponent, as in -3, 5., .5 and 1e3. An empty text,
// a lone point, and digits with commas or spaces between them are no numbers. Callers trim the
// text first.
bool can_convert_to_number(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

QVariant numberValue(const QString &text)
{
    // Whole numbers stay qint64 and keep their digits, which a double can lose beyond 2^53. Texts
    // with a point or an exponent, such as 5.0 or 1e3, become double, and so does a whole number
    // too large for qint64.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('E'))) {
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return QVariant(whole);
    }
    return QVariant(text.toDouble());
}

bool is_date(const QString &text, const QString &format)
{
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    static const QRegularExpression dashed(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    // The format selects one of the two patterns; another format gives false.
    const QRegularExpression *pattern = nullptr;
    if (format == QLatin1String("%Y%m%d"))
        pattern = &compact;
    else if (format == QLatin1String("%Y-%m-%d"))
        pattern = &dashed;
    else
        return false;
    const QRegularExpressionMatch m = pattern->match(text);
    if (!m.hasMatch())
        return false;
    // The pattern looks at the digits alone; QDate turns away days that do not exist, such as
    // 20240230.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

// Works through the panel step by step and stops at the first refusal, so the order of the steps
// decides which message the user sees. The description grows along the way and is handed out only
// if the whole statement could be built.
BuiltQuery buildQuery(const PanelState &state, const FieldNames &names, const QMap<QString, QStringList> &sequences,
                      bool itemHasRows)
{
    BuiltQuery result;
    QString description;
    try {
        // 1. Nothing to search in.
        if (!itemHasRows)
            throw Refusal{QStringLiteral("已有项目表。但没有内容。") + kStop};

        // 2. Sort.
        // Without a sort field the records come in the order they were added, on either engine (a
        // database server keeps no order of its own once rows change).
        QString sortPart = QStringLiteral(" order by id");
        if (state.sort == PanelState::NoSort) {
            description = QStringLiteral("排序=无;");
        } else {
            const QString sortText = state.sortFields.trimmed();
            if (sortText.isEmpty())
                throw Refusal{QStringLiteral("排序字段不能为空！") + kStop};
            QStringList quoted;
            for (const QString &name : sortText.split(QLatin1Char(','))) {
                // A field name cannot be bound as a parameter, so it has to equal a known field
                // exactly, spaces included, before it is quoted into the SQL.
                if (!names.fields.contains(name))
                    throw Refusal{QStringLiteral("排序字段[") + name + QStringLiteral("]不是项目表字段！") + kStop};
                quoted << store::quoteName(name);
            }
            const bool up = state.sort == PanelState::Ascending;
            sortPart = QStringLiteral(" order by ") + quoted.join(QLatin1Char(',')) +
                       (up ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
            description =
                QStringLiteral("排序=(") + sortText + (up ? QStringLiteral(")升序;") : QStringLiteral(")降序;"));
        }

        // 3. Global filters.
        QStringList filters;
        // Grows in step with filters, so that the values follow the marks.
        QVariantList params;
        const QList<std::tuple<GlobalFilter, QString, QString, QString>> globals = {
            {GlobalFilter::Validity, state.validity, names.validity, QStringLiteral("有效")},
            {GlobalFilter::Review, state.review, names.review, QStringLiteral("审核")},
            {GlobalFilter::Secrecy, state.secrecy, names.secrecy, QStringLiteral("密级")},
        };
        for (const auto &[filter, choice, role, caption] : globals) {
            // An inactive filter adds its description but no condition, and then the role may lack
            // a field.
            const FilterCondition condition = globalFilter(filter, choice, role);
            if (condition.active) {
                roleColumn(role, caption); // refuses when the role has no field
                filters << condition.sql;
                params += condition.params;
            }
            description += condition.description;
        }

        // 4. Number of fields.
        if (state.fieldCount == 0) {
            description += QStringLiteral("检索字段=[无];");
        } else if (state.fieldCount == 1) {
            if (state.group1.field.isEmpty())
                throw Refusal{QStringLiteral("检索字段1不能为空！") + kStop};
        } else if (state.group1.field.isEmpty() || state.group2.field.isEmpty()) {
            throw Refusal{QStringLiteral("选2个检索字段时，检索字段1、检索字段2均不能为空！") + kStop};
        }

        // 5.–7. The groups.
        QString fieldPart;
        QVariantList fieldParams;
        // Build faults carry a bare reason. They become refusals here, with a common lead and
        // ending, so the outer handler has one type to deal with.
        try {
            QList<Condition> conditions;
            // Counts above 2 are treated as 2, one for each group of the panel state.
            const int groups = state.fieldCount >= 2 ? 2 : state.fieldCount;
            for (int number = 1; number <= groups; ++number) {
                const GroupState &g = number == 1 ? state.group1 : state.group2;
                checkGroupInput(g);
                description += QStringLiteral("检索字段%1=[").arg(number) + g.field + QStringLiteral("];");
                // Has to come before groupCondition(), which puts the name into the SQL.
                if (!names.fields.contains(g.field))
                    throw BuildError{QStringLiteral("字段[") + g.field + QStringLiteral("]不是项目表字段")};
                const Condition c = groupCondition(g, number, sequences);
                description += c.description;
                conditions << c;
            }
            // 8. Field part.
            if (conditions.size() == 1) {
                fieldPart = QLatin1Char('(') + conditions[0].sql + QLatin1Char(')');
            } else if (conditions.size() == 2) {
                const QString a = QLatin1Char('(') + conditions[0].sql + QLatin1Char(')');
                const QString b = QLatin1Char('(') + conditions[1].sql + QLatin1Char(')');
                // The or pair gets outer parentheses because it is joined to the filters with and,
                // which binds tighter: without them, records matching the second condition would
                // be found whatever the filters say. The and pair needs none.
                fieldPart = state.both ? a + QStringLiteral(" and ") + b
                                       : QLatin1Char('(') + a + QStringLiteral(" or ") + b + QLatin1Char(')');
            }
            for (const Condition &c : std::as_const(conditions))
                fieldParams += c.params;
        } catch (const BuildError &error) {
            throw Refusal{QStringLiteral("检索字段时错误：") + error.text + QStringLiteral("。") + kStop};
        }

        // 9. Statement.
        QStringList whereParts = filters;
        if (!fieldPart.isEmpty())
            whereParts << fieldPart;
        result.sql = kSelectAll;
        if (!whereParts.isEmpty())
            result.sql += QStringLiteral(" where ") + whereParts.join(QStringLiteral(" and "));
        result.sql += sortPart;
        // Filters stand before the field part in the where clause, so their values do too: 1有效
        // together with a Contains group for the text a gives the values 1 and %a%.
        result.params = params + fieldParams;
        result.description = description;
        result.ok = true;
    } catch (const Refusal &refusal) {
        // Drops the SQL and values gathered so far, so no half-built statement gets out; the
        // message takes the place of the description.
        result = BuiltQuery{};
        result.description = refusal.text;
    }
    return result;
}

} // namespace search
