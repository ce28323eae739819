#include "search/SearchRun.h"

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "store/RuntimePaths.h"

#include <QDir>
#include <QFileInfo>

namespace search {

int allRbLbToPnl(QWidget *parent, MyTableView &grid, const QString &source, store::Rows rows)
{
    grid.setResultModel(nullptr);
    if (rows.size() < 2)
        return 0;
    auto &helper = records::myHelper::instance();
    if (helper.labelRow < 0) {
        platform::Dialogs::instance().warning(
            parent, QStringLiteral("无标签名[序号]"),
            QStringLiteral("采集表中无标签名[序号]，请整理xls、xlsx或et采集表后重新加载。"));
        return 0;
    }
    auto &gs = records::GlobalSetting::instance();
    gs.strItemFrom = source;
    QStringList headers;
    for (const QVariant &name : rows.first())
        headers << name.toString();
    rows.removeFirst();
    auto *model = new ResultModel(headers, std::move(rows));
    model->insertLeadingColumns();
    helper.dtColNames = model->headers();
    if (source == kItemSearchSource)
        model->setLinkColumns(gs.lstITEMLIANJIEatNum, store::RuntimePaths::staticDir());
    grid.setResultModel(model);
    return model->rowCount();
}

void locateRoleColumns(const QStringList &columns)
{
    auto &gs = records::GlobalSetting::instance();
    const auto at = [&](const QString &name) { return name.isEmpty() ? -1 : int(columns.indexOf(name)); };
    gs.itemIdAtNum = at(QStringLiteral("id"));
    gs.itembiaoshiAtNum = at(gs.ITEMBIAOSHI);
    gs.itemmijiAtNum = at(gs.ITEMMIJI);
    gs.itemyouxiaoAtNum = at(gs.ITEMYOUXIAO);
    gs.itemshengheAtNum = at(gs.ITEMSHENHE);
}

ItemCounts classifyRows(const ResultModel &model)
{
    auto &gs = records::GlobalSetting::instance();
    gs.lstItemFm.clear();
    gs.lstItemBm.clear();
    gs.dicItemMiji.clear();
    gs.lstItemYouxiao.clear();
    gs.lstItemWuxiao.clear();
    gs.lstItemSHYi.clear();
    gs.lstItemSHWei.clear();
    gs.lstItemSHDai.clear();
    ItemCounts counts;
    counts.rows = model.rowCount();
    counts.hasSecrecyField = gs.itemmijiAtNum >= 0;
    const QString unclassified = QStringLiteral("非密(空)");
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString id = model.text(r, gs.itemIdAtNum);
        if (gs.itemmijiAtNum >= 0) {
            const QString secrecy = model.text(r, gs.itemmijiAtNum).trimmed();
            const QString key = secrecy.isEmpty() ? unclassified : secrecy;
            (secrecy.isEmpty() ? gs.lstItemFm : gs.lstItemBm) << id;
            if (!gs.dicItemMiji.contains(key))
                counts.secrecyValues << key;
            gs.dicItemMiji[key] << id;
        }
        if (gs.itemyouxiaoAtNum >= 0)
            (model.text(r, gs.itemyouxiaoAtNum) == QLatin1String("1") ? gs.lstItemYouxiao : gs.lstItemWuxiao) << id;
        if (gs.itemshengheAtNum >= 0) {
            const QString review = model.text(r, gs.itemshengheAtNum);
            if (review == QStringLiteral("已审核"))
                gs.lstItemSHYi << id;
            else if (review == QStringLiteral("未通过"))
                gs.lstItemSHWei << id;
            else
                gs.lstItemSHDai << id;
        }
    }
    counts.fm = int(gs.lstItemFm.size());
    counts.bm = int(gs.lstItemBm.size());
    counts.youxiao = int(gs.lstItemYouxiao.size());
    counts.wuxiao = int(gs.lstItemWuxiao.size());
    counts.shDai = int(gs.lstItemSHDai.size());
    counts.shYi = int(gs.lstItemSHYi.size());
    counts.shWei = int(gs.lstItemSHWei.size());
    return counts;
}

SelectedItem loadSelectedItem(const store::DBHelper &db, const ResultModel &grid, int row)
{
    SelectedItem item;
    if (row < 0 || row >= grid.rowCount() || grid.columnCount() < 3)
        return item;
    item.row = row;
    item.id = grid.text(row, 2);
    const QVariant id = grid.value(row, 2);
    item.rows = db.select2(QStringLiteral("SELECT *  FROM item where id=?"), {id});
    if (item.rows.size() < 2)
        return item;
    for (const QVariant &name : item.rows.first())
        item.columns << name.toString();
    const QVariantList &values = item.rows.at(1);
    const QString staticDir = store::RuntimePaths::staticDir();
    const auto &gs = records::GlobalSetting::instance();
    for (int c = 0; c < values.size(); ++c) {
        if (!gs.lstITEMLIANJIEatNum.contains(c + 2))
            continue;
        const QString path = ResultModel::linkPath(cellText(values.at(c)));
        if (!path.isEmpty() && QFileInfo(staticDir + path).isFile())
            ++item.linkCount;
    }
    const auto roleValue = [&](int position) {
        return position > 1 && position - 2 < values.size() ? cellText(values.at(position - 2)) : QString();
    };
    item.identifier = roleValue(gs.itembiaoshiAtNum);
    item.secrecy = roleValue(gs.itemmijiAtNum);
    item.validity = roleValue(gs.itemyouxiaoAtNum);
    item.review = roleValue(gs.itemshengheAtNum);
    item.ok = true;
    return item;
}

ResultModel *selectedItemModel(const SelectedItem &item)
{
    store::Rows rows = item.rows;
    rows.removeFirst();
    auto *model = new ResultModel(item.columns, std::move(rows));
    QList<int> linkColumns;
    for (int column : records::GlobalSetting::instance().lstITEMLIANJIEatNum)
        linkColumns << column - 2;
    model->setLinkColumns(linkColumns, store::RuntimePaths::staticDir());
    return model;
}

void openLinkedFile(QWidget *parent, const QString &cellText)
{
    QString relative = cellText;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = store::RuntimePaths::staticDir() + relative;
    auto &dialogs = platform::Dialogs::instance();
    if (!QFileInfo(path).isFile()) {
        dialogs.warning(parent, QStringLiteral("错误"), QStringLiteral("文件不存在: ") + path);
        return;
    }
    const QString absolute = QDir::current().absoluteFilePath(path);
    if (!platform::Desktop::instance().openFile(absolute))
        dialogs.warning(parent, QStringLiteral("错误"),
                        QStringLiteral("无法打开文件，请检查是否安装相关软件（如 WPS/LibreOffice）\n错误: ") +
                            QStringLiteral("桌面程序无法打开") + absolute);
}

} // namespace search
