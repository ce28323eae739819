#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "records/User.h"

namespace records {

User &User::current()
{
    static User user;
    return user;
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
