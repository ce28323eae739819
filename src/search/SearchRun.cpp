/*
 * Runs a query into packed byte rows, shows them in the grid and keeps global lists of the found
 * ids by secrecy, validity and review. After selectPacked, the caller gives the rows to
 * allRbLbToPnl, then the model's headers to locateRoleColumns, and last the classes to
 * classifyRows, which reads a position set by that step. GlobalSetting and myHelper hold the
 * shared state, so positions and lists describe the latest search. The functions for a selected
 * item use those grid positions on a freshly read record, whose columns stand two places further
 * left.
 */
#include "search/SearchRun.h"

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "search/MyTableView.h"
#include "search/QueryBuilder.h"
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
    // Row 0 holds the column names, so a result with just that row packs nothing and ends as an
    // empty grid. Cells are appended in column order, because a packed row carries no names.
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
    // The old model goes first, so the early returns below leave an empty grid and not the rows of
    // a former query.
    grid.setResultModel(nullptr);
    if (packedRows.isEmpty())
        return 0;
    auto &helper = records::myHelper::instance();
    // A negative labelRow drops the rows with a warning, even though the query found some. SelItem
    // therefore sets it to 0 before it calls this function.
    if (helper.labelRow < 0) {
        desktop::Dialogs::instance().warning(
            parent, QStringLiteral("无标签名[序号]"),
            QStringLiteral("采集表中无标签名[序号]，请整理xls、xlsx或et采集表后重新加载。"));
        return 0;
    }
    auto &gs = records::GlobalSetting::instance();
    gs.strItemFrom = source;
    auto *model = ResultModel::fromPacked(headers, std::move(packedRows));
    // The leading columns must be in place before headers and link positions are used, since those
    // positions count them: the query's first column ends up at grid position 2.
    model->insertLeadingColumns();
    helper.dtColNames = model->headers();
    if (source == kItemSearchSource)
        model->setLinkColumns(gs.lstITEMLIANJIEatNum, store::RuntimePaths::staticDir());
    grid.setResultModel(model);
    return model->rowCount();
}

PackedResult selectPacked(const store::DBHelper &db, const QString &sql, const store::Params &params, bool classified)
{
    PackedResult result;
    using Raw = store::DBHelper::RawValue;
    const int lead = classified ? kClassificationColumns : 0;
    result.ok = db.selectEach(
        sql, params, [&](const QStringList &names) { result.headers = names.mid(lead); },
        [&](const Raw *all, int total) {
            // Such a row is left out of classes and rows alike, so in a classified result index i
            // means the same row in both lists.
            if (total < lead)
                return;
            if (classified) {
                RowClass row;
                // An id that is not an integer becomes 0. A validity or review that is not an
                // integer keeps the −1 of RowClass, and classifyRows then puts the row in no list
                // for it.
                row.id = all[0].type == Raw::Integer ? all[0].integer : 0;
                const Raw &secrecy = all[1];
                const Raw &validity = all[2];
                const Raw &review = all[3];
                // trim() gives text for every value; NULL stands for "非密(空)".
                if (secrecy.type == Raw::Text)
                    row.secrecy = QString::fromUtf8(secrecy.data, secrecy.size);
                if (validity.type == Raw::Integer)
                    row.validity = qint8(validity.integer);
                if (review.type == Raw::Integer)
                    row.review = qint8(review.integer);
                result.classes.append(std::move(row));
            }
            const Raw *values = all + lead;
            const int count = total - lead;
            // The packed layout of ResultModel, written in one go.
            qsizetype size = 0;
            for (int c = 0; c < count; ++c) {
                const Raw &v = values[c];
                // One byte for the tag, eight for a number, and four plus the data for text or a
                // blob. The values 5, "ab" and NULL need 9 + 7 + 1 = 17 bytes. The buffer gets
                // exactly this size, so the sum and the writes below must change together.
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
                    // Copied bytewise because p follows values of varying length and need not be
                    // aligned for an eight-byte store.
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
                    // An empty value writes just its tag and a length of 0; its data pointer is
                    // not used.
                    if (length > 0)
                        memcpy(p, v.data, size_t(length));
                    p += length;
                    break;
                }
                }
            }
            result.rows.append(std::move(row));
        });
    if (!result.ok) {
        // Rows delivered before the failure are dropped, so a caller never takes part of a result
        // for the whole.
        result.rows.clear();
        result.classes.clear();
    }
    return result;
}

void locateRoleColumns(const QStringList &columns)
{
    auto &gs = records::GlobalSetting::instance();
    // A role without a configured name gets −1, the same value as a name missing from the columns,
    // so readers need one test for both.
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

ItemCounts classifyRows(const QList<RowClass> &classes)
{
    auto &gs = records::GlobalSetting::instance();
    clearClassification();
    ItemCounts counts;
    counts.rows = int(classes.size());
    // This relies on locateRoleColumns having run for the same result. Without a secrecy column
    // the rows get no secrecy list at all, instead of counting as "非密(空)".
    counts.hasSecrecyField = gs.itemmijiAtNum >= 0;
    const QString unclassified = QStringLiteral("非密(空)");
    for (const RowClass &row : classes) {
        const QString id = QString::number(row.id);
        if (counts.hasSecrecyField) {
            const QString &key = row.secrecy.isEmpty() ? unclassified : row.secrecy;
            (row.secrecy.isEmpty() ? gs.lstItemFm : gs.lstItemBm) << id;
            auto found = gs.dicItemMiji.find(key);
            // The first row with a value also records it in secrecyValues. Secrecies "", "A", "A"
            // give fm 1, bm 2 and the values "非密(空)", "A".
            if (found == gs.dicItemMiji.end()) {
                counts.secrecyValues << key;
                found = gs.dicItemMiji.insert(key, {});
            }
            found.value() << id;
        }
        // Validity −1 joins neither list, so youxiao and wuxiao may add up to less than rows.
        if (row.validity >= 0)
            (row.validity == 1 ? gs.lstItemYouxiao : gs.lstItemWuxiao) << id;
        switch (row.review) {
        case 1:
            gs.lstItemSHYi << id;
            break;
        case 2:
            gs.lstItemSHWei << id;
            break;
        case 3:
            gs.lstItemSHDai << id;
            break;
        default:
            break;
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
    // Three columns are the least that can hold the two leading ones and the id at position 2. A
    // row outside the grid returns an item with ok false.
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
        // lstITEMLIANJIEatNum counts grid columns, the record does not have the leading two: value
        // 3 of the record is tested as position 5.
        if (!gs.lstITEMLIANJIEatNum.contains(c + 2))
            continue;
        if (!linkedFile(staticDir, ResultModel::linkPath(cellText(values.at(c)))).isEmpty())
            ++item.linkCount;
    }
    const auto roleValue = [&](int position) {
        // The way back from grid to record: position 5 reads value 3. Positions −1 to 1 and those
        // past the end give an empty string.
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
    // The item must come from a successful loadSelectedItem, because the first row is removed as
    // the column names without a test. The new model has no parent, so the caller has to take care
    // of its lifetime.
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
    // Links written with backslashes are brought to the form with slashes before the lookup and
    // the error text use them.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString staticDir = store::RuntimePaths::staticDir();
    const QString path = staticDir + relative;
    auto &dialogs = desktop::Dialogs::instance();
    const QString file = linkedFile(staticDir, relative);
    if (file.isEmpty()) {
        dialogs.warning(parent, QStringLiteral("错误"), QStringLiteral("文件不存在: ") + path);
        return;
    }
    // The static folder may be a relative path, so the file is resolved against the current
    // directory before another program gets it.
    const QString absolute = QDir::current().absoluteFilePath(file);
    if (!desktop::Desktop::instance().openFile(absolute))
        dialogs.warning(parent, QStringLiteral("错误"),
                        QStringLiteral("无法打开文件，请检查是否安装相关软件（如 WPS/LibreOffice）\n错误: ") +
                            QStringLiteral("桌面程序无法打开") + absolute);
}

} // namespace search
