/*
 * Keeps the fixed table of item field properties that can be edited and stores a new value for one
 * of them. A caller picks an entry by its index in fieldProperties(); that entry gives
 * storeFieldProperty the column to update and the wording of the event row. The update and its
 * event row share one database unit, so a change is not kept without its record.
 */
#include "settings/FieldProperties.h"

#include "eventlog/EventLog.h"

namespace settings {

namespace {

// Fills a FieldProperty by position, so the parameters must follow the order of the struct's
// members. All nine have the same type, which means the compiler does not notice two that are
// swapped.
FieldProperty property(const char *column, const char *current, const char *input, const char *button,
                       const char *title, const char *question, const char *same, const char *alarm, const char *suffix)
{
    return {QString::fromUtf8(column), QString::fromUtf8(current), QString::fromUtf8(input),
            QString::fromUtf8(button), QString::fromUtf8(title),   QString::fromUtf8(question),
            QString::fromUtf8(same),   QString::fromUtf8(alarm),   QString::fromUtf8(suffix)};
}

} // namespace

const QList<FieldProperty> &fieldProperties()
{
    // Built on the first call and kept until the program ends, so references to entries stay
    // valid. The order is part of the contract: index 0 is 特定类型 and index 3 is 检索顺序, and an entry
    // inserted between others shifts every index after it.
    static const QList<FieldProperty> properties = {
        property("特定类型", "lbZdTdType", "cmbZdTdType", "btUptZdTdType", "更改特定类型",
                 "确定更改所选字段的特定类型吗?", "选择的特定类型与原特定类型相同，不需修改。", "更改字段的特定类型",
                 "的特定类型为："),
        property("是否记录", "lbZdIsJilu", "cmbZdIsJilu", "btUptZdIsJilu", "更改是否记录",
                 "确定更改所选字段的是否记录吗?", "选择的是否记录与原是否记录相同，不需修改。", "更改字段的是否记录",
                 "的是否记录为："),
        property("Web检索", "lbZdWebJiansuo", "cmZdWebJiansuo", "btUptZdWebJiansuo", "更改Web检索",
                 "确定更改所选字段的是否Web检索吗?", "选择的是否Web检索与原是否Web检索相同，不需修改。",
                 "更改字段的Web检索", "的是否Web检索为："),
        property("检索顺序", "lbZdWebJsOrder", "cmbZdWebJsOrder", "btUptZdWebJsOrder", "更改检索顺序",
                 "确定更改所选字段的检索顺序吗?", "选择的检索顺序与原检索顺序相同，不需修改。", "更改字段的检索顺序",
                 "的检索顺序为："),
        property("检索方式", "lbZdJsFangshi", "cmbZdJsFangshi", "btUptZdJsFangshi", "更改检索方式",
                 "确定更改所选字段的检索方式吗?", "选择的检索方式与原检索方式相同，不需修改。", "更改字段的检索方式",
                 "的检索方式为："),
        property("始末关系", "lbZdSMGuanxi", "cmbZdSMGuanxi", "btUptZdSMGuanxi", "更改始末关系",
                 "确定更改所选字段的始末关系吗?", "选择的始末关系与原始末关系相同，不需修改。", "更改字段的始末关系",
                 "的始末关系为："),
        property("起始值", "lbZdQishizhi", "txtZdQishizhi", "btUptZdQishizhi", "更改起始值",
                 "确定更改所选字段始末关系的起始值吗?", "选择的起始值与原起始值相同，不需修改。", "更改字段的起始值",
                 "的始末关系起始值为："),
        property("结束值", "lbZdJieshuzhi", "txtZdJieshuzhi", "btUptZdJieshuzhi", "更改结束值",
                 "确定更改所选字段始末关系的结束值吗?", "选择的结束值与原结束值相同，不需修改。", "更改字段的结束值",
                 "的始末关系结束值为："),
        property("始末类型", "lbZdShimoType", "cmbZdShimoType", "btUptZdShimoType", "更改始末类型",
                 "确定更改所选字段的始末类型吗?", "选择的始末类型与原始末类型相同，不需修改。", "更改字段的始末类型",
                 "的始末类型为："),
        property("不等关系", "lbZdBudengGX", "cmbZdBudengGX", "btUptZdBudengGX", "更改不等关系",
                 "确定更改所选字段的不等关系吗?", "选择的不等关系与原不等关系相同，不需修改。", "更改字段的不等关系",
                 "的不等关系为："),
        property("不等值", "lbZdBudengZhi", "txtZdBudengZhi", "btUptZdBudengZhi", "更改不等值",
                 "确定更改所选字段的不等值吗?", "选择的不等值与不等值相同，不需修改。", "更改字段的不等值",
                 "的不等值为："),
        property("不等类型", "lbZdBudengType", "cmbZdBudengType", "btUptZdBudengType", "更改不等类型",
                 "确定更改所选字段的不等类型吗?", "选择的不等类型与原不等类型相同，不需修改。", "更改字段的不等类型",
                 "的不等类型为："),
        property("序列关系", "lbZdXulieGX", "cmbZdXulieGX", "btUptZdXulieGX", "更改序列关系",
                 "确定更改所选字段的序列关系吗?", "选择的序列关系与原序列关系相同，不需修改。", "更改字段的序列关系",
                 "的序列关系为："),
        property("序列名称", "lbZdXulieName", "cmbZdXulieName", "btUptZdXulieName", "更改序列名称",
                 "确定更改所选字段的序列名称吗?", "选择的序列名称与原序列名称相同，不需修改。", "更改字段的序列名称",
                 "的序列名称为："),
        property("序列默认值", "lbZdXulieZhi", "cmbZdXulieZhi", "btUptZdXulieZhi", "更改序列默认值",
                 "确定更改所选字段的序列默认值吗?", "选择的序列默认值与原序列默认值相同，不需修改。",
                 "更改字段的序列默认值", "的序列默认值为："),
        property("允许覆盖", "lbSelCovZD", "cmbSelCovZD", "btUptSelCovZD", "更改字段是否为覆盖",
                 "确定更改所选字段是否覆盖吗?", "选择的是否覆盖与原是否覆盖相同，不需修改。", "更改字段是否为覆盖",
                 "是否覆盖为："),
    };
    return properties;
}

store::Checked<qint64> storeFieldProperty(const store::DBHelper &db, int which, const QVariant &id,
                                          const QString &fieldName, const QString &value, const QString &userName)
{
    store::Checked<qint64> result;
    // The index must lie between 0 and 15, because at() does not handle a position outside the
    // list.
    const FieldProperty &property = fieldProperties().at(which);
    // A column name cannot be a bound parameter, so it goes into the statement as quoted text and
    // is taken from the fixed table alone. The value and the id are bound.
    const QString sql =
        QStringLiteral("update itemlbs set ") + store::quoteName(property.column) + QStringLiteral(" = ? where id = ?");
    result.status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> changed = unit.exec(sql, {value, id});
        if (!changed.ok())
            return false;
        result.value = changed.value;
        // An id that matches no row is a success with 0 rows and leaves no event. For the field
        // 姓名, index 3 and the value 2 the record reads 更改字段[姓名]的检索顺序为：2.
        if (changed.value > 0)
            eventlog::write(unit, property.alarm, eventlog::userDescription(userName),
                            QStringLiteral("更改字段[") + fieldName + QStringLiteral("]") + property.suffix + value, 1);
        return true;
    });
    // The count is set inside the unit, which can still fail afterwards. A failed result then says
    // 0 rows instead of naming a change that was not kept.
    if (!result.ok())
        result.value = 0;
    return result;
}

} // namespace settings
