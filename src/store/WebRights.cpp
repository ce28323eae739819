/*
 * Rebuilds the database rights of the web service's role from scratch. Checks made through plain
 * queries come first, and each one returns early with a reason: the target must be a server, and
 * the role's name must be plain, must differ from the user logged in here and must exist. Only
 * then does one unit take away what the role held on the schema's tables and grant the wanted
 * rights again, so the function can be run repeatedly with the same result.
 */
#include "store/WebRights.h"

#include "store/AppConfig.h"
#include "store/Session.h"

#include <QRegularExpression>

namespace store {

Status grantWebRights(const QString &url, QString *error)
{
    if (!engine::isServerTarget(url))
        return Status::Ok;
    const auto fail = [error](Status status, const QString &why) {
        if (error)
            *error = why;
        return status;
    };
    // An unquoted name in a PostgreSQL statement is folded to lower case, while the comparison
    // with rolname is exact. Lowering it here makes both mean the same role: " Web_Role " becomes
    // "web_role".
    const QString role = AppConfig::current().databaseWebUser.trimmed().toLower();
    // The role's name goes into statement text: a plain name only.
    if (!QRegularExpression(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$")).match(role).hasMatch())
        return fail(Status::Error, QStringLiteral("database/web_user 不是有效的角色名：%1").arg(role));
    const DBHelper db(url);
    // Taking the rights away from the tables' own user would lock every desk out.
    const Checked<QVariant> self = db.selecttopChecked(QStringLiteral("select current_user"));
    if (!self.ok())
        return fail(self.status, failureMessage(self.status));
    if (self.value.toString() == role)
        return fail(Status::Error,
                    QStringLiteral("database/web_user（%1）不能是 database/url 中登录的用户：Web服务的语句接口"
                                   "需要一个只有查询和借阅权限的角色。")
                        .arg(role));
    const Checked<QVariant> exists =
        db.selecttopChecked(QStringLiteral("select count(*) from pg_catalog.pg_roles where rolname = ?"), {role});
    if (!exists.ok())
        return fail(exists.status, failureMessage(exists.status));
    if (exists.value.toLongLong() == 0)
        return fail(Status::Error, QStringLiteral("数据库服务器上没有角色 %1：Web服务的语句接口无法使用，请按 README "
                                                  "“多台桌面”一节建立该角色。")
                                       .arg(role));
    const Status status = db.unit([&](Unit &unit) {
        const Checked<Rows> tables = unit.select(
            QStringLiteral("select tablename from pg_catalog.pg_tables where schemaname = current_schema()"));
        const Checked<QVariant> schema = unit.selecttop(QStringLiteral("select current_schema()"));
        if (!tables.ok() || !schema.ok())
            return false;
        const QString inSchema = quoteName(schema.value.toString());
        unit.exec(QStringLiteral("grant usage on schema %1 to %2").arg(inSchema, role));
        // Must come before the grants, or it would take them away again. Revoking on a table also
        // drops the rights held on its single columns.
        unit.exec(QStringLiteral("revoke all on all tables in schema %1 from %2").arg(inSchema, role));
        // Row 0 holds the column names, so the tables start at 1.
        for (qsizetype i = 1; i < tables.value.size(); ++i) {
            const QString table = tables.value.at(i).value(0).toString();
            // The writers' lock is taken through its function only (made by the unit's start).
            if (table != QLatin1String("users") && table != QLatin1String(engine::kWritersTable))
                unit.exec(QStringLiteral("grant select on %1 to %2").arg(quoteName(table), role));
        }
        // users is granted column by column, so a column added to it later stays unreadable for
        // the role until this runs again.
        QStringList readable;
        const Checked<QList<ColumnInfo>> columns = unit.columnInfo(QStringLiteral("users"));
        for (const ColumnInfo &column : columns.value) {
            if (column.name != QStringLiteral("密码") && column.name != QStringLiteral("初始密码"))
                readable << quoteName(column.name);
        }
        // An empty column list would not be a valid grant.
        if (!readable.isEmpty())
            unit.exec(QStringLiteral("grant select (%1) on users to %2").arg(readable.join(QLatin1Char(',')), role));
        unit.exec(QStringLiteral("grant insert on jieyue, alarminfo to %1").arg(role));
        unit.exec(QStringLiteral("grant update on jieyue to %1").arg(role));
        unit.exec(
            QStringLiteral("grant execute on function %1() to %2").arg(QLatin1String(engine::kWritersTurn), role));
        unit.exec(QStringLiteral("grant update ([查阅次数], [登陆次数]) on users to %1").arg(role));
        // Reaches only tables created from now on by the user who runs this; the existing ones
        // were granted in the loop above.
        unit.exec(
            QStringLiteral("alter default privileges in schema %1 grant select on tables to %2").arg(inSchema, role));
        return true;
    });
    if (status != Status::Ok)
        return fail(status, QStringLiteral("无法设置角色 %1 的权限：%2").arg(role, failureMessage(status)));
    return Status::Ok;
}

} // namespace store
