/*
 * Provides the process-wide user, login signal, settings and helper objects as function-local
 * statics, each built on first use, and answers role questions about a user.
 */
#include "records/GlobalSetting.h"
#include "records/LoginWatch.h"
#include "records/MyHelper.h"
#include "records/User.h"
#include "store/AppConfig.h"

namespace records {

User &User::current()
{
    static User user;
    return user;
}

bool User::atDesk() const
{
    return loggedIn() && (权限 == QLatin1String("2") || 权限 == QLatin1String("3"));
}

bool User::isSystemSetter() const
{
    // Role "1" is not enough: the name must also match the configured gateway administrator.
    return loggedIn() && 权限 == QLatin1String("1") && 用户名 == store::AppConfig::current().gatewayAdminName;
}

LoginWatch &LoginWatch::instance()
{
    static LoginWatch watch;
    return watch;
}

GlobalSetting &GlobalSetting::instance()
{
    static GlobalSetting setting;
    return setting;
}

myHelper &myHelper::instance()
{
    static myHelper helper;
    return helper;
}

} // namespace records
