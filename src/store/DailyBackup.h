#pragma once

#include "store/Backup.h"

#include <QDate>

namespace store {

// The daily copies of the database, from lib/tessera.ini: backup/folder (relative to the working
// folder; empty: the backup folder beside the database) and backup/keep (a whole number from 1,
// else 30). They are named "<database>-daily-YYYYMMDD-HHMMSS.db", apart from the copies taken
// before a deletion, and counted apart from them.
BackupPlan dailyBackupPlan(const QString &dbFile);

// The local date of the newest daily copy in the plan's folder; null when there is none.
QDate newestDailyBackup(const BackupPlan &plan);

// Writes a daily copy when none was written on today's date (the program's clock). An office may
// run a desk and the server on one database: whichever comes first takes the day's copy.
// Returns the copy written; an empty path with an ok status when none was due.
BackupResult dailyBackupIfDue(const QString &dbFile);

} // namespace store
