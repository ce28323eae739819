/*
 * Turns the field definitions stored in itemlbs into the lists and special names that searches and
 * grids work from. Both queries run before anything is cleared, so a failed read leaves the former
 * model in place. The rows then fill GlobalSetting directly, and the parts needed on request
 * threads are published through SharedState as separate values. The returned FieldModelInfo
 * repeats the outcome for the panels.
 */
#include "search/FieldModel.h"

#include "records/GlobalSetting.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/DBHelper.h"

namespace search {

namespace {

records::DbLabel labelFromRow(const QStringList &columns, const QVariantList &row)
{
    records::DbLabel label;
    // Looks a value up by column name, so the column order of the table does not matter; an absent
    // column or a short row gives an empty text.
    const auto text = [&](const char *name) {
        const qsizetype at = columns.indexOf(QString::fromUtf8(name));
        return at >= 0 && at < row.size() ? records::valueText(row.at(at)).trimmed() : QString();
    };
    label.字段名 = text("字段名");
    label.数据类型 = text("数据类型");
    label.类型长度 = text("类型长度");
    label.特定类型 = text("特定类型");
    label.是否记录 = text("是否记录");
    label.Web检索 = text("Web检索");
    label.检索顺序 = text("检索顺序");
    label.检索方式 = text("检索方式");
    label.始末关系 = text("始末关系");
    label.起始值 = text("起始值");
    label.结束值 = text("结束值");
    label.始末类型 = text("始末类型");
    label.不等关系 = text("不等关系");
    label.不等值 = text("不等值");
    label.不等类型 = text("不等类型");
    label.序列关系 = text("序列关系");
    label.序列名称 = text("序列名称");
    label.序列默认值 = text("序列默认值");
    label.允许覆盖 = text("允许覆盖");
    return label;
}

} // namespace

FieldModelInfo loadFieldModel(const store::DBHelper &db)
{
    const store::Checked<store::Rows> read = db.selectChecked(QStringLiteral("SELECT *  FROM itemlbs order by id"));
    // The cast sorts the order numbers as numbers, 9 before 10, where text order would put 10
    // first; equal numbers fall back to id. If the first read failed, its status is passed on
    // here, so the one check below covers both reads.
    const store::Checked<store::Rows> searchable =
        read.ok() ? db.selectChecked(QStringLiteral("SELECT 字段名 FROM itemlbs  where Web检索='检索' order by "
                                                    "CAST(检索顺序 AS INTEGER), id"))
                  : store::Checked<store::Rows>{{}, read.status};
    if (!searchable.ok()) {
        FieldModelInfo failed;
        failed.status = searchable.status;
        return failed;
    }
    const store::Rows &rows = read.value;

    records::GlobalSetting &gs = records::GlobalSetting::instance();
    gs.lstItemLbAll.clear();
    gs.dicJiansuoLb.clear();
    gs.ITEMBIAOSHI.clear();
    gs.ITEMMIJI.clear();
    gs.ITEMSHENHE.clear();
    gs.ITEMYOUXIAO.clear();
    gs.lstITEMLIANJIE.clear();
    gs.lstITEMLIANJIEatNum.clear();
    gs.lstWebJilv.clear();
    gs.lstWebJiansuo.clear();

    QStringList overwritable;
    QStringList columns;
    // Row 0 holds the column names; the definitions start at row 1.
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            columns << name.toString();
    }
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const records::DbLabel label = labelFromRow(columns, rows.at(r));
        const QString &name = label.字段名;
        gs.dicJiansuoLb.insert(name, label);
        gs.lstItemLbAll << name;
        // If several rows carry the same one of the first four types, the last by id wins; link
        // fields are collected in a list instead.
        if (label.特定类型 == QStringLiteral("标识"))
            gs.ITEMBIAOSHI = name;
        else if (label.特定类型 == QStringLiteral("密级"))
            gs.ITEMMIJI = name;
        else if (label.特定类型 == QStringLiteral("审核"))
            gs.ITEMSHENHE = name;
        else if (label.特定类型 == QStringLiteral("有效"))
            gs.ITEMYOUXIAO = name;
        else if (label.特定类型 == QStringLiteral("链接")) {
            gs.lstITEMLIANJIE << name;
            // r starts at 1, so the first field is recorded as 3 and the fourth as 6.
            gs.lstITEMLIANJIEatNum << int(r) + 2;
        }
        if (label.是否记录 == QStringLiteral("记录"))
            gs.lstWebJilv << name;
        if (label.允许覆盖 == QStringLiteral("覆盖"))
            overwritable << name;
    }

    for (qsizetype r = 1; r < searchable.value.size(); ++r)
        gs.lstWebJiansuo << records::valueText(searchable.value.at(r).value(0)).trimmed();

    // Replaces one list in a copy of the settings and leaves the rest as published.
    records::SharedState::updateXinxi([&](records::Xinxi &x) { x.项目允许覆盖 = overwritable; });
    records::SharedState::publishWebSearchFields(gs.lstWebJiansuo);
    records::SharedState::publishLinkColumns(gs.lstITEMLIANJIEatNum);

    FieldModelInfo info;
    info.hasFields = !gs.lstItemLbAll.isEmpty();
    info.identifier = gs.ITEMBIAOSHI;
    info.secrecy = gs.ITEMMIJI;
    info.review = gs.ITEMSHENHE;
    info.validity = gs.ITEMYOUXIAO;
    info.linkFields = gs.lstITEMLIANJIE;
    info.summaryFields = gs.lstWebJilv;
    info.searchableFields = gs.lstWebJiansuo;
    return info;
}

} // namespace search
