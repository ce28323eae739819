#pragma once

#include "store/ServerDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace store {

// One table as copied: its rows and the checksum of its values (the same on both sides).
struct CopiedTable {
    QString name;
    qint64 rows = 0;
    QByteArray checksum; // SHA-256, hexadecimal
};

struct CopyOutcome {
    bool ok = false;
    QString error; // why nothing was copied (Chinese)
    QList<CopiedTable> tables;
};

// Rows of a table copied so far, out of its total.
using CopyProgress = std::function<void(const QString &table, qint64 done, qint64 total)>;

// Copies every table of the SQLite database file (the fixed tables and the item and volume
// tables made at run time, with their definitions, keys and indexes) into the empty server
// database, as one transaction: the tables are made with the server's types (integers, reals,
// texts, bytea for blobs, jsonb for the kept rows of deletions), the rows go over with COPY, and
// every table's row count and checksum are compared on both sides before the copy is committed.
// A database that holds any table, a value the server's column cannot hold, or a difference found
// afterwards leaves the server database as it was. The file is read in one read transaction, so
// desks may keep working while it is copied.
CopyOutcome copyToServer(const QString &sqliteFile, const ServerAddress &target, const CopyProgress &progress = {});

} // namespace store
