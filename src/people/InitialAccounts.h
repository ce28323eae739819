#pragma once

#include <QString>

namespace store {
class DBHelper;
}

namespace people {

// The accounts a new database needs before anyone can work with it: the system setter (level 1,
// named by the gateway administrator setting) and one item administrator (level 2).
namespace InitialAccounts {

// True when the users table holds a level-1 user.
bool hasSystemSetter(const store::DBHelper &db);

// Checks the typed values; returns the Chinese reason when they cannot be used, else the empty text.
QString validate(const QString &adminName, const QString &adminPassword, const QString &adminRepeat,
                 const QString &itemAdminName, const QString &itemAdminPassword, const QString &itemAdminRepeat);

// Stores one valid user with the password's stored form as 密码 and 初始密码.
bool addUser(const store::DBHelper &db, const QString &name, const QString &fullName, int level,
             const QString &password, const QString &department = QString());

// Stores both accounts in one transaction; false when nothing could be stored.
bool create(const store::DBHelper &db, const QString &adminName, const QString &adminPassword,
            const QString &itemAdminName, const QString &itemAdminPassword);

} // namespace InitialAccounts

} // namespace people
