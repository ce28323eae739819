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

#include <cstring>

namespace search {

int allRbLbToPnl(QWidget *parent, MyTableView &grid, const QString &source, const store::Rows &rows)
{
    QStringList headers;
    QList<QByteArray> packed;
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            headers << name.toString();
        packed.reserve(rows.size() - 1);
        for (qsizetype r = 1; r < rows.size(); ++r) {
            QByteArray row;
            for (const QVariant &cell : rows.at(r))
                ResultModel::appendValue(row, cell);
            packed.append(std::move(row));
        }
    }
    return allRbLbToPnl(parent, grid, source, headers, std::move(packed));
}

int allRbLbToPnl(QWidget *parent, MyTableView &grid, const QString &source, const QStringList &headers,
                 QList<QByteArray> packedRows)
{
    grid.setResultModel(nullptr);
    if (packedRows.isEmpty())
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
    auto *model = ResultModel::fromPacked(headers, std::move(packedRows));
    model->insertLeadingColumns();
    helper.dtColNames = model->headers();
    if (source == kItemSearchSource)
        model->setLinkColumns(gs.lstITEMLIANJIEatNum, store::RuntimePaths::staticDir());
    grid.setResultModel(model);
    return model->rowCount();
}

PackedResult selectPacked(const store::DBHelper &db, const QString &sql, const store::Params &params)
{
    PackedResult result;
    using Raw = store::DBHelper::RawValue;
    result.ok = db.selectEach(
        sql, params, [&](const QStringList &names) { result.headers = names; },
        [&](const Raw *values, int count) {
            // The packed layout of ResultModel, written in one go.
            qsizetype size = 0;
            for (int c = 0; c < count; ++c) {
                const Raw &v = values[c];
                size += 1 + (v.type == Raw::Text || v.type == Raw::Blob ? 4 + v.size : v.type == Raw::Null ? 0 : 8);
            }
            QByteArray row(size, Qt::Uninitialized);
            char *p = row.data();
            for (int c = 0; c < count; ++c) {
                const Raw &v = values[c];
                switch (v.type) {
                case Raw::Null:
                    *p++ = 0;
                    break;
                case Raw::Integer:
                    *p++ = 1;
                    memcpy(p, &v.integer, 8);
                    p += 8;
                    break;
                case Raw::Real:
                    *p++ = 2;
                    memcpy(p, &v.real, 8);
                    p += 8;
                    break;
                case Raw::Text:
                case Raw::Blob: {
                    *p++ = v.type == Raw::Text ? 3 : 4;
                    const qint32 length = v.size;
                    memcpy(p, &length, 4);
                    p += 4;
                    if (length > 0)
                        memcpy(p, v.data, size_t(length));
                    p += length;
                    break;
                }
                }
            }
            result.rows.append(std::move(row));
        });
    if (!result.ok)
        result.rows.clear();
    return result;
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

void clearClassification()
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
}

ItemCounts classifyRows(const ResultModel &model)
{
    auto &gs = records::GlobalSetting::instance();
    clearClassification();
    ItemCounts counts;
    counts.rows = model.rowCount();
    counts.hasSecrecyField = gs.itemmijiAtNum >= 0;
    const QString unclassified = QStringLiteral("非密(空)");
    const QList<int> wanted = {gs.itemIdAtNum, gs.itemmijiAtNum, gs.itemyouxiaoAtNum, gs.itemshengheAtNum};
    QString cells[4];
    for (int r = 0; r < model.rowCount(); ++r) {
        model.rowTexts(r, wanted, cells);
        const QString &id = cells[0];
        if (gs.itemmijiAtNum >= 0) {
            const QString secrecy = cells[1].trimmed();
            const QString &key = secrecy.isEmpty() ? unclassified : secrecy;
            (secrecy.isEmpty() ? gs.lstItemFm : gs.lstItemBm) << id;
            auto found = gs.dicItemMiji.find(key);
            if (found == gs.dicItemMiji.end()) {
                counts.secrecyValues << key;
                found = gs.dicItemMiji.insert(key, {});
            }
            found.value() << id;
        }
        if (gs.itemyouxiaoAtNum >= 0)
            (cells[2] == QLatin1String("1") ? gs.lstItemYouxiao : gs.lstItemWuxiao) << id;
        if (gs.itemshengheAtNum >= 0) {
            const QString &review = cells[3];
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
        if (!linkedFile(staticDir, ResultModel::linkPath(cellText(values.at(c)))).isEmpty())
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
    const QString staticDir = store::RuntimePaths::staticDir();
    const QString path = staticDir + relative;
    auto &dialogs = platform::Dialogs::instance();
    const QString file = linkedFile(staticDir, relative);
    if (file.isEmpty()) {
        dialogs.warning(parent, QStringLiteral("错误"), QStringLiteral("文件不存在: ") + path);
        return;
    }
    const QString absolute = QDir::current().absoluteFilePath(file);
    if (!platform::Desktop::instance().openFile(absolute))
        dialogs.warning(parent, QStringLiteral("错误"),
                        QStringLiteral("无法打开文件，请检查是否安装相关软件（如 WPS/LibreOffice）\n错误: ") +
                            QStringLiteral("桌面程序无法打开") + absolute);
}

} // namespace search
