#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace testing {

class ServerDatabase;

// Puts the office database of a SQLite file (a demo or a fixture made once for many tests) in
// place of the work folder's database: a copy of the file, or on a database server everything
// of the work folder's database replaced by a copy made as an office moves there
// (store::copyToServer).
bool replaceDatabase(const QString &sqliteFile);

// The backup copies of the office database in a folder, oldest name first: SQLite copies (.db)
// or, on a database server, the server's archives (.dump).
QStringList backupCopies(const QString &folder = QStringLiteral("lib/backup"));

// A backup copy opened for reading: the file itself, or on a database server the archive restored
// with pg_restore into a database of its own (dropped with this object). database() is what
// store::DBHelper opens.
class RestoredCopy {
public:
    explicit RestoredCopy(const QString &path);
    ~RestoredCopy();
    RestoredCopy(const RestoredCopy &) = delete;
    RestoredCopy &operator=(const RestoredCopy &) = delete;

    bool ok() const { return !m_database.isEmpty(); }
    QString database() const { return m_database; }

private:
    std::unique_ptr<ServerDatabase> m_server;
    QString m_database;
};

} // namespace testing
