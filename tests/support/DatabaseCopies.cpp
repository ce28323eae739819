/*
 * Serves tests with a database as either a SQLite file or a PostgreSQL database. Replacing and
 * listing follow what the store reports through onServer(), while opening a backup goes by the
 * file's suffix. A restored archive lives in a database the RestoredCopy owns, so that object must
 * outlive its readers.
 */
#include "DatabaseCopies.h"

#include "TestServer.h"

#include "store/CopyToServer.h"
#include "store/DBHelper.h"
#include "store/ServerDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace testing {

bool replaceDatabase(const QString &sqliteFile)
{
    const store::DBHelper db;
    const QString target = store::DBHelper::defaultFile();
    // QFile::copy does not overwrite, so the old file goes first; if there is none, remove fails
    // and nothing is copied.
    if (!db.onServer())
        return QFile::remove(target) && QFile::copy(sqliteFile, target);
    const auto address = store::ServerAddress::parse(target);
    // Emptied outside the store: its writers' lock lives in the schema that goes.
    if (!address || ServerClient(address->database).run("DROP SCHEMA public CASCADE; CREATE SCHEMA public") == "error")
        return false;
    const store::CopyOutcome copied = store::copyToServer(sqliteFile, *address);
    if (!copied.ok)
        qWarning("copy to the server failed: %s", qPrintable(copied.error));
    return copied.ok;
}

QStringList backupCopies(const QString &folder)
{
    const QString pattern = store::DBHelper().onServer() ? QStringLiteral("*.dump") : QStringLiteral("*.db");
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

RestoredCopy::RestoredCopy(const QString &path)
{
    if (!path.endsWith(QLatin1String(".dump"))) {
        m_database = path;
        return;
    }
    m_server = std::make_unique<ServerDatabase>();
    if (!m_server->ok())
        return;
    QProcess restore;
    restore.start(QStringLiteral("pg_restore"),
                  {QStringLiteral("--no-owner"), QStringLiteral("--dbname"), m_server->name(), path});
    if (!restore.waitForFinished(120000) || restore.exitStatus() != QProcess::NormalExit || restore.exitCode() != 0) {
        qWarning("pg_restore %s: %s", qPrintable(path), restore.readAllStandardError().constData());
        return;
    }
    // Set only after pg_restore ended with code 0, because ok() takes a non-empty m_database as
    // success.
    m_database = m_server->url();
}

// Defined here because the header only declares ServerDatabase, and unique_ptr needs the complete
// type to delete it.
RestoredCopy::~RestoredCopy() = default;

} // namespace testing
