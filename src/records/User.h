#pragma once

#include <QString>

namespace records {

// The user logged in at the desktop; every field is empty while nobody is.
struct User {
    QString uid;
    QString 序号;
    QString 编号;
    QString 用户名;
    QString 密码;
    QString 初始密码;
    QString 姓名;
    QString 性别;
    QString 权限;
    QString 角色;
    QString 类别;
    QString 电话;
    QString 邮箱;
    QString 部门;
    QString 身份证;
    QString 查阅范围;
    QString 查阅次数;
    QString 登陆次数;
    QString 备注;

    bool loggedIn() const { return !用户名.isEmpty(); }
    // Logged in at the desk (levels 2 and 3 only log in there).
    bool atDesk() const;
    // Logged in at the settings gateway: level 1 under the gateway administrator name.
    bool isSystemSetter() const;
    void clear() { *this = User(); }

    // The one desktop user of the process (GUI thread only).
    static User &current();
};

} // namespace records
