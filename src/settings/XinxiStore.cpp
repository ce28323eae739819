/*
 * Reads and writes the xinxi settings row and checks or cleans text typed for it. storeSetting()
 * finds the column through columnOf() and updates it together with an event row;
 * SettingsRow::value() uses the same mapping, so reading and writing agree on the column. The
 * address, port and field list checks touch no database, and storeSetting() does not call them, so
 * a caller has to run them first. The remaining functions collect the field names that may be
 * overwritten and pass a store failure on in the status of their result.
 */
#include "settings/XinxiStore.h"

#include "eventlog/EventLog.h"
#include "records/SettingsLoad.h"

#include <QRegularExpression>

namespace settings {

// The switch has no default, so a compiler can warn when a new Setting lacks a case. That matters
// because reaching Q_UNREACHABLE() is undefined behaviour, not an empty name. A string that
// differs from the real column name would break the update and make SettingsRow::value() return an
// invalid QVariant.
QString columnOf(Setting setting)
{
    switch (setting) {
    case Setting::SysName:
        return QStringLiteral("档案类型");
    case Setting::Danwei:
        return QStringLiteral("单位名称");
    case Setting::Fenbianlv:
        return QStringLiteral("分辨率");
    case Setting::WaibuIp:
        return QStringLiteral("外部ip");
    case Setting::Port:
        return QStringLiteral("端口");
    case Setting::Mylogo:
        return QStringLiteral("mylogo");
    case Setting::UseWeb:
        return QStringLiteral("使用Web");
    case Setting::AutoStartWeb:
        return QStringLiteral("自动启动Web");
    case Setting::CanWebMohu:
        return QStringLiteral("允许Web模糊");
    case Setting::CanDuozd:
        return QStringLiteral("允许Web多字段");
    case Setting::WebGuihuan:
        return QStringLiteral("web归还");
    case Setting::WebLogo:
        return QStringLiteral("WebLogo");
    case Setting::LogoWidth:
        return QStringLiteral("LogoWidth");
    case Setting::NoDbZhaiyao:
        return QStringLiteral("非库摘要");
    case Setting::FontName:
        return QStringLiteral("字体名称");
    case Setting::UserBaobiao:
        return QStringLiteral("用户报表");
    case Setting::ItemBaobiao:
        return QStringLiteral("项目报表");
    case Setting::UserSCzd:
        return QStringLiteral("用户速查字段");
    case Setting::ItemSCzd:
        return QStringLiteral("项目速查字段");
    case Setting::XJCS:
        return QStringLiteral("限借次数");
    case Setting::XJTS:
        return QStringLiteral("限借天数");
    case Setting::CanUserCover:
        return QStringLiteral("用户允许覆盖");
    case Setting::NowUserCover:
        return QStringLiteral("用户覆盖字段");
    case Setting::NowItemCover:
        return QStringLiteral("项目覆盖字段");
    }
    Q_UNREACHABLE();
}

store::Checked<qint64> storeSetting(const store::DBHelper &db, Setting setting, const QVariant &value,
                                    const ChangeEvent &event, const QString &userName)
{
    store::Checked<qint64> result;
    // The table holds one row, so the update carries no condition.
    const QString sql =
        QStringLiteral("update xinxi set ") + store::quoteName(columnOf(setting)) + QStringLiteral(" = ?");
    result.status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> changed = unit.exec(sql, {value});
        // Leaves the unit before the event row is written, so a failed update is not logged as a
        // change.
        if (!changed.ok())
            return false;
        result.value = changed.value;
        // Without a settings row the update succeeds but changes 0 rows; no event is written then,
        // and the caller gets an ok status with the value 0.
        if (changed.value > 0)
            eventlog::write(unit, event.name, eventlog::userDescription(userName), event.record, event.level);
        return true;
    });
    // The count was set inside the unit, which can still fail after that point; clearing it keeps
    // a failure from reporting changed rows.
    if (!result.ok())
        result.value = 0;
    return result;
}

store::Checked<SettingsRow> readSettingsRow(const store::DBHelper &db)
{
    store::Checked<SettingsRow> result;
    const store::Checked<store::Rows> rows = db.selectChecked(QStringLiteral("select * from xinxi"));
    result.status = rows.status;
    // The first row of a result holds the column names, so fewer than two rows means there is no
    // settings row. That case keeps its ok status with empty values, and present() tells it apart.
    if (!rows.ok() || rows.value.size() < 2)
        return result;
    const QVariantList &names = rows.value.first();
    result.value.values = rows.value.at(1);
    // Stops at the shorter of the two lists, so a name without a value is left out of byName.
    for (qsizetype i = 0; i < names.size() && i < result.value.values.size(); ++i)
        result.value.byName.insert(names.at(i).toString(), result.value.values.at(i));
    return result;
}

bool isDottedQuad(const QString &text)
{
    static const QRegularExpression quad(QStringLiteral("^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\."
                                                        "(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})$"));
    const QRegularExpressionMatch match = quad.match(text);
    if (!match.hasMatch())
        return false;
    for (int part = 1; part <= 4; ++part) {
        if (match.captured(part).toInt() > 255)
            return false;
    }
    return true;
}

PortCheck checkPort(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Tested before the conversion because toLongLong() would accept a sign or surrounding blanks.
    // Empty text is also NotInteger, as the pattern needs at least one digit.
    if (!digits.match(text).hasMatch())
        return PortCheck::NotInteger;
    bool ok = false;
    // Both limits are themselves excluded: 10000 and 65000 are OutOfRange, 10001 and 64999 are Ok.
    const qint64 port = text.toLongLong(&ok);
    // A run of digits too long for a number is a whole number all the same, only far too large.
    if (!ok || port <= 10000 || port >= 65000)
        return PortCheck::OutOfRange;
    return PortCheck::Ok;
}

QString cleanFieldList(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar ch : text) {
        // Blanks inside a name go as well, not just those around it: " ab , ,c d," becomes
        // "ab,,cd," here and "ab,cd" after the split and join. Repeated names are kept.
        if (!ch.isSpace())
            compact.append(ch);
    }
    QStringList names = compact.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return names.join(QLatin1Char(','));
}

QStringList invalidFields(const QString &cleaned, const QStringList &allowed)
{
    QStringList invalid;
    for (const QString &name : cleaned.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Names are compared exactly and are not trimmed, so the text should come from
        // cleanFieldList(). With "b" allowed, "a,b,a,c" gives "a" and "c".
        if (!allowed.contains(name) && !invalid.contains(name))
            invalid.append(name);
    }
    return invalid;
}

store::Checked<QStringList> userCoverCandidates(const store::DBHelper &db)
{
    store::Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("users"));
    if (!columns.ok())
        return columns;
    static const QStringList excluded = {QStringLiteral("用户名"), QStringLiteral("权限"), QStringLiteral("角色"),
                                         QStringLiteral("指纹"), QStringLiteral("照片")};
    // removeAll() does nothing for a name the table does not have, so a users table lacking one of
    // these columns is no error.
    for (const QString &name : excluded)
        columns.value.removeAll(name);
    return columns;
}

store::Checked<QStringList> storedUserCoverAllowed(const store::DBHelper &db)
{
    store::Checked<QStringList> result;
    const store::Checked<QVariant> stored = db.selecttopChecked(QStringLiteral("select 用户允许覆盖 from xinxi"));
    result.status = stored.status;
    if (stored.ok()) {
        // Each name is trimmed, so a stored "a, b" gives "a" and "b". After a failed read the list
        // stays empty and the status carries the failure.
        for (const QString &name : records::valueText(stored.value).split(QLatin1Char(','), Qt::SkipEmptyParts))
            result.value.append(name.trimmed());
    }
    return result;
}

store::Checked<QStringList> itemCoverAllowed(const store::DBHelper &db)
{
    store::Checked<QStringList> result;
    const store::Checked<bool> exists = db.tableExistsChecked(QStringLiteral("itemlbs"));
    result.status = exists.status;
    // A database without the itemlbs table is a normal case: the result is ok and empty, where
    // selecting from the missing table would have failed.
    if (!exists.ok() || !exists.value)
        return result;
    const store::Checked<store::Rows> rows = db.selectChecked(
        QStringLiteral("select 字段名 from itemlbs where 允许覆盖 = ? order by id"), {QStringLiteral("覆盖")});
    result.status = rows.status;
    // Starts at 1 to skip the heading row. The rows.ok() condition keeps the loop from running
    // after a failed select, whose status has already been copied.
    for (qsizetype i = 1; rows.ok() && i < rows.value.size(); ++i)
        result.value.append(records::valueText(rows.value.at(i).value(0)));
    return result;
}

} // namespace settings
