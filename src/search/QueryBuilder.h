#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace search {

// Condition kind of one search-field group.
enum class Kind { None, Exact, Contains, NotEmpty, Empty, Compare, Sequence, List, Range };

// What one condition group of the search panel holds.
struct GroupState {
    QString field;
    Kind kind = Kind::None;
    QString text;        // exact / contains
    QString compareType; // 时间, 数值, 字符
    QString compareRelation;
    QString compareValue;
    QString sequenceName;
    QString sequenceRelation;
    QString sequenceValue;
    QString list;      // values separated by ◆
    QString rangeType; // 时间, 数值, 字符
    QString rangeRelation;
    QString rangeStart;
    QString rangeEnd;
};

// The whole search panel as the builder reads it.
struct PanelState {
    int fieldCount = 1; // 0不限, 1个, 2个
    bool both = false;  // 与(并且) when true, 或(或者) otherwise
    GroupState group1;
    GroupState group2;
    enum Sort { NoSort, Ascending, Descending } sort = NoSort;
    QString sortFields; // one or two names joined by ","
    // Captions of the checked global-filter radios.
    QString validity = QStringLiteral("全部"); // 全部, 1有效, 0无效
    QString review = QStringLiteral("全部");   // 全部, 已审核, 未通过, 待审核
    QString secrecy = QStringLiteral("全部");  // 全部, 非密(空), 保密级
};

// The part of the field model the builder needs.
struct FieldNames {
    QStringList fields; // every item field, metadata order
    QString validity;   // ITEMYOUXIAO
    QString review;     // ITEMSHENHE
    QString secrecy;    // ITEMMIJI
};

// Result of a build: the statement with its bound values and the description, or a refusal.
struct BuiltQuery {
    bool ok = false;
    QString sql;
    QVariantList params;
    QString description; // the refusal text when !ok
};

// The three global filters of the search panel, each on its role field, and the secrecy level
// of the batch changes (one value found in the secrecy field).
enum class GlobalFilter { Validity, Review, Secrecy, SecrecyLevel };

// One global-filter condition on a role column, with its bound values and its description.
struct FilterCondition {
    bool active = false; // false for "全部": no condition
    QString sql;
    QVariantList params;
    QString description; // "有效=1;" and the like, also for "全部"
};

// The condition a choice of a global filter puts on the role field `field` (a field name of the
// model; quoted here). This is the one definition of the state classes: the search filters by
// it, the classification of the found rows (counters, lists for the batch changes) is computed
// by it, and a batch change writes only rows that still meet it.
//   Validity:  "1有效" takes validity "1"; "0无效" every other row, NULL included.
//   Review:    "已审核", "未通过" take that text; "待审核" every other row: empty, NULL or any
//              other text.
//   Secrecy:   "非密(空)" takes every row whose secrecy is NULL, blank (after trimming blanks) or
//              the text "None" or "NaN"; "保密级" every other row.
//   SecrecyLevel: choice is a secrecy value as the classification lists it (trimmed); takes the
//              secret rows whose trimmed secrecy is that value.
FilterCondition globalFilter(GlobalFilter filter, const QString &choice, const QString &field);

// Columns put in front of an item search's own columns, computed by the global-filter
// conditions: 0 the item's id; 1 its secrecy class (NULL for "非密(空)", else the trimmed value);
// 2 validity (1 "1有效", 0 otherwise); 3 review (1 "已审核", 2 "未通过", 3 "待审核"). A role
// without a field gives NULL in its column.
inline constexpr int kClassificationColumns = 4;
// The built statement with those columns in front (the same rows in the same order).
BuiltQuery withClassification(const BuiltQuery &built, const FieldNames &names);

// Turns the panel state into one query on the item table. Only names of the field model are
// written into the statement (quoted); every typed or chosen value is bound.
// itemHasRows: whether the item table exists and holds at least one row.
BuiltQuery buildQuery(const PanelState &state, const FieldNames &names, const QMap<QString, QStringList> &sequences,
                      bool itemHasRows);

// A decimal number: optional sign, digits with optional point and fraction, optional exponent.
bool can_convert_to_number(const QString &text);
// The number as it is bound: an integer without point or exponent, else a double.
QVariant numberValue(const QString &text);
// A real calendar date written as "%Y%m%d" (eight digits) or "%Y-%m-%d".
bool is_date(const QString &text, const QString &format);

} // namespace search
