#pragma once

#include "store/DBHelper.h"

#include <QString>

namespace store {

// How many backups are kept in the backup folder; older ones are removed after each new one.
inline constexpr int kBackupsKept = 10;

// The folder of the backups: "backup/" beside the database file (lib/backup/ for lib/dagldb.db);
// lib/backup/ for a database on the server.
QString backupFolder(const QString &dbFile);
// The name a database's copies start with: the file's base name ("dagldb"), or the server
// database's name.
QString backupBaseName(const QString &dbFile);
// The copies' ending: ".db" for a copy of the file, ".dump" for a server database's copy in the
// server's own archive format (pg_dump -Fc; pg_restore puts it back).
QString backupSuffix(const QString &dbFile);

struct BackupResult {
    Status status = Status::Ok;
    QString path;  // the backup written
    QString error; // what went wrong, for the message that stops the change
    bool ok() const { return status == Status::Ok; }
};

// Writes a consistent copy of the database through the engine's online backup (on the server:
// pg_dump's archive of one snapshot, suffix ".dump") to
// "<backup folder>/<name>-YYYYMMDD-HHMMSS.db" (owner-only; a second copy within the same second
// gets "-2", "-3", … before ".db"), then removes all but the newest kBackupsKept copies of that
// database. The copy is written under a temporary name and put in place only when complete.
//
// Half-written copies of this database that an earlier backup left behind (".part" files of a
// backup that was killed) are removed first: every backup runs inside a unit, whose write lock
// keeps any other backup of the same database from running at the same time.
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
    QString suffix = QStringLiteral(".db");
};
// The copy as above, into the plan's folder under the plan's name; only copies of that name are
// counted and removed beyond keep.
BackupResult backupDatabase(const QString &dbFile, const BackupPlan &plan);

// A backup taken at most once, just before the first write of a unit that may find nothing to
// delete: a change that deletes nothing writes no copy, so it pushes no kept copy out.
class BackupOnce {
public:
    explicit BackupOnce(QString dbFile) : m_dbFile(std::move(dbFile)) {}
    // Writes the copy the first time; true while the copy exists.
    bool take()
    {
        if (!m_taken) {
            m_taken = true;
            m_result = backupDatabase(m_dbFile);
        }
        return m_result.ok();
    }
    bool taken() const { return m_taken; }
    const BackupResult &result() const { return m_result; }

private:
    QString m_dbFile;
    bool m_taken = false;
    BackupResult m_result;
};

// "无法备份数据库，没有做任何修改。" followed by the reason, for a failed backup.
QString backupFailedMessage(const BackupResult &result);

} // namespace store
