/*
 * Takes consistent copies of a database, from a SQLite file through the online backup API or from
 * a server through pg_dump, and prunes the old ones. backupDatabase clears stale parts, picks a
 * free name, creates an empty owner-only part file, has it filled, renames it and then drops
 * copies beyond the number kept. A failure once the part exists removes it and returns a result
 * without a path. The name built there and the patterns in backupsNewestFirst and removeStaleParts
 * describe one format and must change together.
 */
#include "store/Backup.h"

#include "store/AppConfig.h"
#include "store/Clock.h"
#include "store/Connection.h"
#include "store/DBHelper.h"
#include "store/ServerDatabase.h"
#include "store/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>

namespace store {

namespace {

using engine::Connection;
using engine::statusOf;

QString engineError(sqlite3 *db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Backups of one database, newest first: (file name, stamp, sequence).
QStringList backupsNewestFirst(const QDir &folder, const QString &base, const QString &suffix)
{
    // The base name is escaped and the pattern anchored, so neither a dot in the name nor another
    // database whose name merely starts the same can match. For base dagldb, a file
    // dagldb-STAMP-2.db yields its stamp and sequence 2.
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(base) +
                                     QStringLiteral("-(\\d{8}-\\d{6})(?:-(\\d+))?") +
                                     QRegularExpression::escape(suffix) + QLatin1Char('$'));
    struct Entry {
        QString name;
        QString stamp;
        int sequence;
    };
    QList<Entry> entries;
    for (const QString &name : folder.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(name);
        // A name without a number is the first copy of its second and counts as 1, below the -2
        // that follows it.
        if (m.hasMatch())
            entries.append({name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    // Stamps have a fixed width, so comparing them as text gives time order. Sequences are
    // compared as numbers, which puts 10 above 9.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.sequence > b.sequence;
    });
    QStringList names;
    for (const Entry &e : entries)
        names << e.name;
    return names;
}

constexpr qint64 kPartSettledSeconds = 10 * 60;

// Copies of a killed backup: "<base>-<stamp>[-n].db.part" and the engine's journal beside it.
// A part written to within the last minutes may belong to a backup another process (the office
// server beside a desk) is taking right now: it is left alone.
void removeStaleParts(const QDir &folder, const QString &base, const QString &suffix)
{
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(base) +
                                     QStringLiteral("-\\d{8}-\\d{6}(?:-\\d+)?") + QRegularExpression::escape(suffix) +
                                     QStringLiteral("\\.part(?:-journal)?$"));
    // File times come from the file system, so the limit is taken from the system clock and not
    // from Clock, whose source can be replaced.
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-kPartSettledSeconds);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (pattern.match(entry.fileName()).hasMatch() && entry.lastModified() < settled)
            QFile::remove(entry.filePath());
    }
}

// pg_dump's archive of the server database, written to path. The dump reads one snapshot; inside
// a unit, whose writer lock keeps every other writer out, it is the database as the unit found it.
BackupResult dumpServer(const QString &url, const QString &path)
{
    BackupResult result;
    const std::optional<ServerAddress> address = ServerAddress::parse(url);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (!address || program.isEmpty()) {
        result.status = Status::Error;
        result.error = address ? QStringLiteral("找不到备份程序 pg_dump，请安装 postgresql-client。")
                               : QStringLiteral("数据库地址无效：") + url;
        return result;
    }
    QProcess dump;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, which keeps it out of the argument list that
    // process listings show. With --no-password a missing one makes pg_dump fail instead of
    // waiting for input that nobody can give.
    const QString password = AppConfig::current().databasePassword;
    if (!password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), password);
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    dump.setProcessEnvironment(environment);
    // The lock timeout added further down is at least 1, since 0 would switch the server's limit
    // off.
    QStringList arguments{QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                          QStringLiteral("--file=") + path, QStringLiteral("--host=") + address->host,
                          QStringLiteral("--port=") + QString::number(address->port)};
    if (!address->user.isEmpty())
        arguments << QStringLiteral("--username=") + address->user;
    // A table another program holds (a desk changing the field definitions) is waited for no longer
    // than any other wait for the database.
    arguments << QStringLiteral("--lock-wait-timeout=") + QString::number(qMax(1, DBHelper::busyTimeout()));
    arguments << QStringLiteral("--dbname=") + address->database;
    dump.start(program, arguments);
    const bool finished = dump.waitForStarted() && dump.waitForFinished(-1);
    if (!finished || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        // Busy when another program holds a table, as on the file; the dump's own words follow.
        const Checked<QVariant> held = DBHelper(url).selecttopChecked(
            QStringLiteral("select count(*) from pg_locks where locktype = 'relation' and mode = "
                           "'AccessExclusiveLock' and granted and pid <> pg_backend_pid() and database = "
                           "(select oid from pg_database where datname = current_database())"));
        // The locks are looked at after the dump has ended, so a lock released in between, or a
        // query that fails, gives Error rather than Busy.
        result.status = held.ok() && held.value.toLongLong() > 0 ? Status::Busy : Status::Error;
        const QString said = QString::fromUtf8(dump.readAllStandardError()).trimmed();
        result.error = QStringLiteral("pg_dump 未能备份数据库 %1：%2")
                           .arg(address->shownName(), said.isEmpty() ? dump.errorString() : said);
    }
    return result;
}

} // namespace

QString backupFolder(const QString &dbFile)
{
    const QString file = engine::isServerTarget(dbFile) ? DBHelper::localFile() : dbFile;
    return QFileInfo(file).absolutePath() + QStringLiteral("/backup/");
}

// completeBaseName drops just the last extension, so archive.v2.db gives archive.v2. A server
// address that cannot be parsed gets a fixed name here and is refused later by dumpServer.
QString backupBaseName(const QString &dbFile)
{
    if (engine::isServerTarget(dbFile)) {
        const std::optional<ServerAddress> address = ServerAddress::parse(dbFile);
        return address ? address->database : QStringLiteral("server");
    }
    return QFileInfo(dbFile).completeBaseName();
}

QString backupSuffix(const QString &dbFile)
{
    return engine::isServerTarget(dbFile) ? QStringLiteral(".dump") : QStringLiteral(".db");
}

// The text of failureMessage is added for the more specific statuses, such as Busy; a plain Error
// shows just its own reason.
QString backupFailedMessage(const BackupResult &result)
{
    QString text = QStringLiteral("无法备份数据库，没有做任何修改。");
    if (!result.error.isEmpty())
        text += QStringLiteral("\n") + result.error;
    if (result.status != Status::Ok && result.status != Status::Error)
        text += QStringLiteral("\n") + failureMessage(result.status);
    return text;
}

BackupResult backupDatabase(const QString &dbFile)
{
    return backupDatabase(dbFile,
                          BackupPlan{backupFolder(dbFile), backupBaseName(dbFile), kBackupsKept, backupSuffix(dbFile)});
}

BackupResult backupDatabase(const QString &dbFile, const BackupPlan &plan)
{
    BackupResult result;
    const auto fail = [&](Status status, const QString &error) {
        result.status = status;
        result.error = error;
        result.path.clear();
        return result;
    };
    const bool server = engine::isServerTarget(dbFile);
    // Checked before anything is created, so a mistyped path leaves no backup folder behind.
    if (!server && !QFileInfo(dbFile).isFile())
        return fail(Status::Error, QStringLiteral("数据库文件不存在：") + dbFile);

    const QString folderPath = plan.folder;
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral(".")))
        return fail(Status::Error, QStringLiteral("无法建立备份文件夹：") + folderPath);
    QFile::setPermissions(folderPath, kOwnerFolder);

    const QString &base = plan.name;
    removeStaleParts(folder, base, plan.suffix);
    const QString stamp = store::Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base + QLatin1Char('-') + stamp + plan.suffix;
    // The first copy has no number, so counting starts at 2. Part names are tested as well, since
    // another process may be filling one whose final name does not exist yet.
    for (int sequence = 2; folder.exists(name) || folder.exists(name + QStringLiteral(".part")); ++sequence)
        name = base + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(sequence) + plan.suffix;
    const QString finalPath = folder.filePath(name);
    const QString partPath = finalPath + QStringLiteral(".part");

    // The copy is created owner-only before the engine writes a page into it.
    {
        QFile part(partPath);
        // NewOnly makes the open fail if the file has appeared since the name was tested, so two
        // processes cannot end up writing one part.
        if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(Status::Error, QStringLiteral("无法建立备份文件：") + partPath);
        part.setPermissions(kOwnerFile);
    }
    const auto discard = [&] {
        QFile::remove(partPath);
        QFile::remove(partPath + QStringLiteral("-journal"));
    };

    const auto keepNewest = [&] {
        QFile::setPermissions(finalPath, kOwnerFile);
        result.path = finalPath;
        const QStringList kept = backupsNewestFirst(folder, base, plan.suffix);
        // Starting at 1 or later keeps the newest copy even when keep is 0 or negative. With keep
        // 10 and eleven matching files, index 10, the oldest, is removed.
        for (qsizetype i = std::max(1, plan.keep); i < kept.size(); ++i)
            folder.remove(kept.at(i));
        return result;
    };
    if (server) {
        const BackupResult dumped = dumpServer(dbFile, partPath);
        if (!dumped.ok()) {
            discard();
            return fail(dumped.status, dumped.error);
        }
        // QFile::rename does not overwrite, so a file that has taken the final name meanwhile
        // turns into an error.
        if (!QFile::rename(partPath, finalPath)) {
            discard();
            return fail(Status::Error, QStringLiteral("无法写入备份文件：") + finalPath);
        }
        return keepNewest();
    }

    int rc = SQLITE_OK;
    // Without SQLITE_OPEN_CREATE a file that vanished after the check is an error, not a new empty
    // database that would then be backed up.
    const Connection source = engine::open(dbFile, SQLITE_OPEN_READWRITE, &rc);
    if (!source) {
        discard();
        return fail(statusOf(rc), QString::fromUtf8(sqlite3_errstr(rc)));
    }
    Connection target = engine::open(partPath, SQLITE_OPEN_READWRITE, &rc);
    if (!target) {
        discard();
        return fail(statusOf(rc), QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_backup *backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    // sqlite3_backup_init leaves its error on the target connection, so text and code must be read
    // before the target is closed.
    if (!backup) {
        const QString error = engineError(target.get(), sqlite3_errcode(target.get()));
        const int code = sqlite3_errcode(target.get());
        target.reset();
        discard();
        return fail(statusOf(code), error);
    }
    // One step copies every page under one read lock, so the copy is one consistent state.
    const int step = sqlite3_backup_step(backup, -1);
    // The finish call is needed after a failed step too, as it releases the backup object. A busy
    // or locked step does not show in its result, so both codes are tested.
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK) {
        const int code = step != SQLITE_DONE ? step : finish;
        const QString error = QString::fromUtf8(sqlite3_errstr(code));
        target.reset();
        discard();
        return fail(statusOf(code), error);
    }
    // Closed before the rename, so that SQLite has let go of the file when it gets its final name;
    // Windows refuses to rename an open one.
    target.reset();
    if (!QFile::rename(partPath, finalPath)) {
        discard();
        return fail(Status::Error, QStringLiteral("无法写入备份文件：") + finalPath);
    }
    return keepNewest();
}

} // namespace store
