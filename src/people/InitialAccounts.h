#pragma once

#include "store/DBHelper.h"

#include <QString>

namespace people {

// The accounts a new database needs before anyone can work with it: the system setter (level 1,
// named by the gateway administrator setting) and one item administrator (level 2).
namespace InitialAccounts {

// Whether the system setter exists: a level-1 user named adminName (the only account the settings
// gateway accepts). A failed read says so and is never taken for "none".
store::Checked<bool> hasSystemSetter(const store::DBHelper &db, const QString &adminName);

// Checks the typed values; returns the Chinese reason when they cannot be used, else the empty text.
QString validate(const QString &adminName, const QString &adminPassword, const QString &adminRepeat,
                 const QString &itemAdminName, const QString &itemAdminPassword, const QString &itemAdminRepeat);

// Stores one valid user with the password's stored form as 密码 and 初始密码.
bool addUser(const store::DBHelper &db, const QString &name, const QString &fullName, int level,
             const QString &password, const QString &department = QString());

enum class CreateOutcome {
    Created,      // both accounts and their event rows are stored
    SetterExists, // the system setter appeared meanwhile (another first start); nothing stored
    Failed,       // the database refused; nothing stored
};

// Stores both accounts and one event row for each, in one transaction that first makes sure the
// system setter does not exist yet.
CreateOutcome create(const store::DBHelper &db, const QString &adminName, const QString &adminPassword,
                     const QString &itemAdminName, const QString &itemAdminPassword);

} // namespace InitialAccounts

} // namespace people
