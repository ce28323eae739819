#pragma once

#include <QString>

namespace store {

// Why a copy cannot take the database's place, in Chinese; empty when it can: it opens as a
// database, its integrity check answers "ok" and every fixed table is there.
QString checkBackupCopy(const QString &copy);

struct RestoreResult {
    bool ok = false;
    QString message;      // what was done, or why nothing was
    QString replacedFile; // where the database that was replaced now lies (empty when none)
};

// Puts a checked copy in place of the database: refused while another Tessera process uses the
// database (DatabaseUse); the replaced file (with any journal of it) is kept beside it as
// "<database>.replaced-YYYYMMDD-HHMMSS", and the copy is written under a temporary name and
// renamed, so the database is either the old one or the whole copy.
RestoreResult restoreDatabase(const QString &dbFile, const QString &copy);

} // namespace store
