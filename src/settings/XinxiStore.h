#pragma once

#include "store/DBHelper.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace settings {

// The columns of the settings row that the settings window writes. Statement text only ever
// names a column of this list; the value is always bound.
enum class Setting {
    SysName,
    Danwei,
    Fenbianlv,
    WaibuIp,
    Port,
    Mylogo,
    UseWeb,
    AutoStartWeb,
    CanWebMohu,
    CanDuozd,
    WebGuihuan,
    WebLogo,
    LogoWidth,
    NoDbZhaiyao,
    FontName,
    UserBaobiao,
    ItemBaobiao,
    UserSCzd,
    ItemSCzd,
    XJCS,
    XJTS,
    CanUserCover,
    NowUserCover,
    NowItemCover,
};

// The xinxi column of a setting.
QString columnOf(Setting setting);

// The event row that records a change.
struct ChangeEvent {
    QString name;
    QString record;
    int level = 1;
};

// Writes one setting and, when the row changed, its event row (desktop address, the user's
// description), both in one unit. The value is the number of rows changed (0: there is no
// settings row); a failure of the store says so.
store::Checked<qint64> storeSetting(const store::DBHelper &db, Setting setting, const QVariant &value,
                                    const ChangeEvent &event, const QString &userName);

// The settings row as read: its values in column order (as the settings load takes them) and by
// column name. Without a row both are empty.
struct SettingsRow {
    QVariantList values;
    QVariantMap byName;
    bool present() const { return !values.isEmpty(); }
    QVariant value(Setting setting) const { return byName.value(columnOf(setting)); }
};
store::Checked<SettingsRow> readSettingsRow(const store::DBHelper &db);

// A dotted-quad IPv4 address: four decimal numbers 0 to 255 separated by points, without
// leading zeros, signs or blanks.
bool isDottedQuad(const QString &text);

enum class PortCheck { Ok, NotInteger, OutOfRange };
// A port as typed: digits only, greater than 10000 and less than 65000.
PortCheck checkPort(const QString &text);

// A typed field list made fit to store: every blank removed, empty names dropped (also at both
// ends), the names joined by ",".
QString cleanFieldList(const QString &text);
// The names of a cleaned list that allowed does not hold, in list order, each once.
QStringList invalidFields(const QString &cleaned, const QStringList &allowed);

// Columns of users that a user import may be allowed to overwrite: every column but 用户名, 权限,
// 角色, 指纹 and 照片.
store::Checked<QStringList> userCoverCandidates(const store::DBHelper &db);
// The stored 用户允许覆盖 list.
store::Checked<QStringList> storedUserCoverAllowed(const store::DBHelper &db);
// Item fields whose 允许覆盖 is "覆盖", in metadata order (none without field definitions).
store::Checked<QStringList> itemCoverAllowed(const store::DBHelper &db);

} // namespace settings
