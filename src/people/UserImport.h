#pragma once

#include "items/Import.h"
#include "store/DBHelper.h"

#include <QStringList>

namespace people {

struct UserImportOptions {
    // Columns an update overwrites (the checked cover fields).
    QStringList coverFields;
    // Every row is added, also when its 用户名 exists.
    bool addOnly = false;
    QString userName;
    QString time;
};

struct UserImportResult {
    store::Status status = store::Status::Ok;
    qint64 updated = 0;
    qint64 added = 0;
    // Headings the import never takes from a workbook (the columns the system writes itself,
    // photos and fingerprints).
    QStringList ignoredHeadings;
    // Headings that are not columns of users.
    QStringList unknownHeadings;
    // Checked cover fields that an update never overwrites (权限, 角色, …).
    QStringList ignoredCoverFields;
    // Rows that would add a person of a level other than 2, 3 or 4.
    int refusedLevelRows = 0;
    // Rows with something other than a whole number in a whole-number column, and those columns.
    int badNumberRows = 0;
    QStringList badNumberColumns;
    // Rows whose 用户名 belongs to a system setter: never updated from a workbook.
    int protectedRows = 0;
    // People added without a level: they cannot log in anywhere until one is given.
    int addedWithoutLevel = 0;
    bool ok() const { return status == store::Status::Ok; }
};

// Columns an update may never overwrite.
QStringList neverCoverColumns();

// Adds the sheet's people to users and updates those whose trimmed 用户名 exists (in the cover
// fields only), matching and writing in one immediate transaction: a failure keeps nothing.
// 密码 and 初始密码 are stored as digests of the trimmed cell (an empty cell adds no password and
// leaves an existing one); whole-number columns take whole numbers, an empty cell as NULL.
UserImportResult importUsers(const store::DBHelper &db, const items::ImportSheet &sheet,
                             const UserImportOptions &options);

// The sentences of the closing message after the counts: what was ignored and why.
QString importNotes(const UserImportResult &result);

} // namespace people
