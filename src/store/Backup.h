#pragma once

#include "store/DBHelper.h"

#include <QString>

namespace store {

// How many backups are kept in the backup folder; older ones are removed after each new one.
inline constexpr int kBackupsKept = 10;

// The folder of the backups: "backup/" beside the database file (lib/backup/ for lib/dagldb.db).
QString backupFolder(const QString &dbFile);

struct BackupResult {
    Status status = Status::Ok;
    QString path;  // the backup written
    QString error; // what went wrong, for the message that stops the change
    bool ok() const { return status == Status::Ok; }
};

// Writes a consistent copy of the database through the engine's online backup to
// "<backup folder>/<name>-YYYYMMDD-HHMMSS.db" (owner-only; a second copy within the same second
// gets "-2", "-3", … before ".db"), then removes all but the newest kBackupsKept copies of that
// database. The copy is written under a temporary name and put in place only when complete.
//
// Call it before a change that destroys many rows or a table; a failure must stop the change.
// Inside DBHelper::unit, before the unit's first write, the copy shows the database exactly as
// the unit found it: the unit's reserved lock keeps other writers out while readers (this copy)
// may still read.
BackupResult backupDatabase(const QString &dbFile);

// Where a copy goes and how many of its kind are kept: "<folder>/<name>-YYYYMMDD-HHMMSS.db".
struct BackupPlan {
    QString folder;
    QString name;
    int keep = kBackupsKept;
};
// The copy as above, into the plan's folder under the plan's name; only copies of that name are
// counted and removed beyond keep.
BackupResult backupDatabase(const QString &dbFile, const BackupPlan &plan);

// "无法备份数据库，没有做任何修改。" followed by the reason, for a failed backup.
QString backupFailedMessage(const BackupResult &result);

} // namespace store
