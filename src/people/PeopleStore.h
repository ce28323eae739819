#pragma once

#include "store/Backup.h"
#include "store/DBHelper.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace people {

// The rows of a person list as the grids keep them: column names and rows packed for
// search::ResultModel, with the ids of the listed people in grid order.
struct PersonList {
    store::Status status = store::Status::Ok;
    QStringList headers;
    QList<QByteArray> rows;
    QList<qint64> ids;
    bool ok() const { return status == store::Status::Ok; }
};

// Filters of a reader list (level-4 users).
struct ReaderFilter {
    enum Validity { All, Valid, Invalid };
    Validity validity = All;
    std::optional<QString> department; // 部门 equal to it
    std::optional<QString> scope;      // 查阅范围 equal to it; the empty text also finds NULL
    std::optional<QString> name;       // 姓名 pattern: blanks stand for any run of characters
    std::optional<qint64> fromId;      // id at least this
    int limit = 0;                     // at most this many rows after ordering (0: no limit)
    QString orderColumn;               // one of the fixed order lists; empty for the store's order
    bool descending = false;
};

// Columns that the reader lists may be ordered by.
QStringList userOrderColumns();   // users tab
QStringList departOrderColumns(); // departments window
// Columns of the departments window's reader list.
QStringList departReaderColumns();

// Everyone who is not a reader, every column, ordered by 编号: users of levels 1 to 3, and
// people without a usable level (so that they can be found and put right).
PersonList listUsers(const store::DBHelper &db);
// Readers narrowed by the filter; every column of users when columns is empty.
PersonList listReaders(const store::DBHelper &db, const ReaderFilter &filter, const QStringList &columns = {});

// The LIKE pattern of a name filter: the trimmed text with every run of blanks standing for any
// run of characters; '%', '_' and '\' typed by the user match themselves (escape '\').
QString namePattern(const QString &text);

// Distinct departments of users (ascending, NULL and empty left out).
store::Checked<QStringList> distinctDepartments(const store::DBHelper &db);
// Distinct reader scopes of users (ascending); NULL and blank values give one empty entry.
store::Checked<QStringList> distinctScopes(const store::DBHelper &db);

// One person as the selection panels show it.
struct Person {
    qint64 id = 0;
    QString 用户名;
    QString 姓名;
    QString 权限;
    QString 有效;
    QString 查阅范围;
    QString 部门;
    QString 图片;
    QByteArray 照片;
    bool hasPhoto = false;
};
// The person with that id; nullopt when there is none.
store::Checked<std::optional<Person>> readPerson(const store::DBHelper &db, qint64 id);

// Writes on one person; each gives the number of rows changed.
store::Checked<qint64> setValidity(const store::DBHelper &db, qint64 id, const QString &value);
store::Checked<qint64> setPasswordDigest(const store::DBHelper &db, qint64 id, const QString &digest);
store::Checked<qint64> restoreInitialPassword(const store::DBHelper &db, qint64 id);
store::Checked<qint64> setScope(const store::DBHelper &db, qint64 id, const QString &scope);
store::Checked<qint64> clearPhoto(const store::DBHelper &db, qint64 id);
// Sets the photo 照片 only; the picture path 图片 and its file stay as they are.
store::Checked<qint64> setPhoto(const store::DBHelper &db, qint64 id, const QByteArray &photo);
store::Checked<qint64> setPicturePath(const store::DBHelper &db, qint64 id, const QString &path);

// Batch writes on the listed readers: the ids are bound in chunks below the engine's parameter
// limit, all inside one transaction, and only rows that are still readers (level 4) change.
store::Checked<qint64> setReadersValidity(const store::DBHelper &db, const QList<qint64> &ids, const QString &value);
// Only valid readers get the new scope.
store::Checked<qint64> setValidReadersScope(const store::DBHelper &db, const QList<qint64> &ids, const QString &scope);

// What a deletion took away: the rows deleted and the picture paths those rows named. A batch
// deletion writes a backup first (backup); NotBackedUp when it could not, and nothing is deleted.
struct Deletion {
    enum Outcome { Deleted, NotFound, SystemSetter, LastAdministrator, NothingToDelete, NotBackedUp };
    Outcome outcome = Deleted;
    qint64 deleted = 0;
    QStringList pictures;
    store::BackupResult backup;
};
// Deletes one person with their fingerprint rows; a system setter is never deleted. With
// keepAdministrator, a level-2 user is deleted only while another valid level-2 user remains
// (decided inside the same transaction).
store::Checked<Deletion> deletePerson(const store::DBHelper &db, qint64 id, bool keepAdministrator);
// Deletes the listed readers (with invalidOnly, those whose 有效 is not "1") and their
// fingerprint rows in one transaction, after a backup of the database taken inside it before the
// first row goes (none when no listed row qualifies).
store::Checked<Deletion> deleteReaders(const store::DBHelper &db, const QList<qint64> &ids, bool invalidOnly);

// Number of valid level-2 users other than that id.
store::Checked<qint64> otherAdministrators(const store::DBHelper &db, qint64 id);

// Readers with generated names for a temporary vote.
struct GeneratedReader {
    int n = 0;
    QString code;     // 编号: ten million plus n
    QString userName; // the last four digits of 10000 + n and four random letters
};
// The generated row of sequence number n (random letters drawn from the system's secure source).
GeneratedReader generatedReader(int n);

struct GenerationPlan {
    QList<GeneratedReader> readers;
    int overwrites = 0; // reader rows that hold one of the codes and are overwritten
    int skipped = 0;    // numbers whose 编号 a user of level 1 to 3 holds: left alone
};
// The run from..to (swapped when from is larger), with the overwrites the store holds now.
store::Checked<GenerationPlan> planReaders(const store::DBHelper &db, int from, int to);

struct GenerationResult {
    qint64 updated = 0;
    qint64 added = 0;
    int skipped = 0;
};
// Writes the plan in one transaction, matching the codes again: readers with the same 编号 are
// overwritten, numbers whose 编号 belongs to a level 1–3 user are skipped, the rest inserted.
store::Checked<GenerationResult> writeReaders(const store::DBHelper &db, const GenerationPlan &plan,
                                              const QString &initialPassword, const QString &operatorName,
                                              const QString &time);

// Departments.
struct Department {
    qint64 id = 0;
    QString name;
    QString code;
    QString note;
};
store::Checked<store::Rows> listDepartments(const store::DBHelper &db);
store::Checked<std::optional<Department>> readDepartment(const store::DBHelper &db, qint64 id);

enum class DepartChange { Done, NotFound, NameTaken, CodeTaken };
// Whether another department than exceptId already has the name or the code (either may be left out).
store::Checked<DepartChange> departmentClash(const store::DBHelper &db, const std::optional<QString> &name,
                                             const std::optional<QString> &code, qint64 exceptId = -1);
// Adds one department unless its name or code is taken (checked in the same transaction).
store::Checked<DepartChange> addDepartment(const store::DBHelper &db, const QString &name, const QString &code,
                                           const QString &note);
store::Checked<DepartChange> renameDepartment(const store::DBHelper &db, qint64 id, const QString &name);
store::Checked<DepartChange> recodeDepartment(const store::DBHelper &db, qint64 id, const QString &code);
store::Checked<qint64> setDepartmentNote(const store::DBHelper &db, qint64 id, const QString &note);
store::Checked<qint64> deleteDepartment(const store::DBHelper &db, qint64 id);
// Deletes every department after a backup taken in the same transaction (none when there is no
// department); NotBackedUp when the copy could not be written, and nothing is deleted.
store::Checked<Deletion> deleteAllDepartments(const store::DBHelper &db);
// Rows of name, code and note, inserted in one transaction without duplicate checks.
store::Checked<qint64> addDepartments(const store::DBHelper &db, const QList<QStringList> &rows);

} // namespace people
