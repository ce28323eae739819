/*
 * Sets up the first two user rows of a database: the system setter and one item administrator.
 * hasSystemSetter tells whether they are still needed, validate checks the typed values, and
 * create stores them. create does not call validate, so the caller has to do that first. It does
 * repeat the setter query inside its own transaction, because an earlier answer may be out of date
 * by then.
 */
#include "people/InitialAccounts.h"

#include "eventlog/EventLog.h"
#include "records/Password.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

namespace people::InitialAccounts {

namespace {
const QString kInsertUser =
    QStringLiteral("insert into users (用户名,密码,初始密码,姓名,权限,部门,有效,查阅次数,登陆次数,添加人,添加时间) "
                   "values (?,?,?,?,?,?,?,?,?,?,?)");

// Shared by hasSystemSetter and create, so both judge by the same condition. 有效 is not part of it:
// a level-1 row with this name counts whatever its validity.
const QString kSetter = QStringLiteral("select id from users where 权限 = 1 and 用户名 = ?");

// The eleven values are bound by position, so their order must stay that of the column list in
// kInsertUser.
store::Params userRow(const QString &name, const QString &fullName, int level, const QString &password,
                      const QString &department)
{
    // Trimmed before hashing because CDenglu trims the typed password too; otherwise a stored "
    // abc" would never match a login with "abc".
    const QString digest = records::passwordDigest(password.trimmed());
    return {name.trimmed(),
            digest,
            digest,
            fullName,
            qint64(level),
            department,
            QStringLiteral("1"),
            qint64(0),
            qint64(0),
            QStringLiteral("系统"),
            store::nowText()};
}
} // namespace

store::Checked<bool> hasSystemSetter(const store::DBHelper &db, const QString &adminName)
{
    const store::Checked<qint64> found = db.countChecked(kSetter, {adminName.trimmed()});
    return {found.value > 0, found.status};
}

// The first failing check decides the message. Comparisons use trimmed values, as userRow stores
// them: "abc " repeated as "abc" is accepted.
QString validate(const QString &adminName, const QString &adminPassword, const QString &adminRepeat,
                 const QString &itemAdminName, const QString &itemAdminPassword, const QString &itemAdminRepeat)
{
    if (adminPassword.trimmed().isEmpty())
        return QStringLiteral("请输入系统设置员的密码。");
    if (adminPassword.trimmed() != adminRepeat.trimmed())
        return QStringLiteral("系统设置员的两次密码输入不一致。");
    if (itemAdminName.trimmed().isEmpty())
        return QStringLiteral("请输入项目管理员的用户名。");
    if (itemAdminName.trimmed() == adminName.trimmed())
        return QStringLiteral("项目管理员的用户名不能与系统设置员相同。");
    if (itemAdminPassword.trimmed().isEmpty())
        return QStringLiteral("请输入项目管理员的密码。");
    if (itemAdminPassword.trimmed() != itemAdminRepeat.trimmed())
        return QStringLiteral("项目管理员的两次密码输入不一致。");
    return {};
}

bool addUser(const store::DBHelper &db, const QString &name, const QString &fullName, int level,
             const QString &password, const QString &department)
{
    return db.insert(kInsertUser, userRow(name, fullName, level, password, department)) == 1;
}

CreateOutcome create(const store::DBHelper &db, const QString &adminName, const QString &adminPassword,
                     const QString &itemAdminName, const QString &itemAdminPassword)
{
    bool setterExists = false;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> found = unit.count(kSetter, {adminName.trimmed()});
        // Both a failed count and an existing setter end the unit with false. setterExists is
        // assigned only after a successful count, so it tells the two apart afterwards.
        if (!found.ok() || (setterExists = found.value > 0))
            return false;
        unit.execMany(kInsertUser,
                      {userRow(adminName, QStringLiteral("系统设置员"), 1, adminPassword, QString()),
                       userRow(itemAdminName, QStringLiteral("项目管理员"), 2, itemAdminPassword, QString())});
        const QString who = eventlog::userDescription(QStringLiteral("系统"));
        eventlog::write(unit, QStringLiteral("建立初始用户"), who,
                        QStringLiteral("首次启动建立系统设置员[") + adminName.trimmed() + QStringLiteral("]。"), 1);
        eventlog::write(unit, QStringLiteral("建立初始用户"), who,
                        QStringLiteral("首次启动建立项目管理员[") + itemAdminName.trimmed() + QStringLiteral("]。"), 1);
        return true;
    });
    // Tested before status, since the unit was also given up in this case and would otherwise be
    // reported as Failed.
    if (setterExists)
        return CreateOutcome::SetterExists;
    return status == store::Status::Ok ? CreateOutcome::Created : CreateOutcome::Failed;
}

} // namespace people::InitialAccounts
