/*
 * Checks a backup copy and swaps it in for a database file. restoreDatabase first does what leaves
 * the database untouched: it checks the copy, takes sole use of the database and writes the copy
 * under a temporary name. Only then does it rename the old file aside and the new one into place.
 * Each early return carries a message for the user, and ok is set only once the final rename has
 * succeeded.
 */
#include "store/Restore.h"

#include "store/Clock.h"
#include "store/Connection.h"
#include "store/DatabaseUse.h"
#include "store/PrivateFile.h"
#include "store/Schema.h"
#include "store/Session.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace store {

namespace {
// SQLite finds these files by adding the suffix to the database's own name, so they have to be
// renamed with the same new base name.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};
} // namespace

QString checkBackupCopy(const QString &copy)
{
    if (!QFileInfo(copy).isFile())
        return QStringLiteral("备份文件不存在：") + copy;
    int rc = SQLITE_OK;
    // Opened read-only, so that checking does not alter the backup.
    const engine::Connection db = engine::open(copy, SQLITE_OPEN_READONLY, &rc);
    if (!db)
        return QStringLiteral("无法打开备份文件：") + copy;
    Rows check;
    const engine::Statement integrity = engine::prepareOne(db.get(), QStringLiteral("pragma integrity_check"), &rc);
    // SQLite reads the file header on first access, so a file that is no database may open and
    // fail only here. A size below 2 means a heading without any answer.
    if (!integrity || engine::readRows(integrity.get(), 10, check) != SQLITE_OK || check.size() < 2)
        return QStringLiteral("备份文件不是有效的SQLite数据库：") + copy;
    const QString verdict = check.at(1).value(0).toString();
    // A sound database answers with the single row "ok"; otherwise the first row describes a
    // problem and is quoted in the message.
    if (verdict != QStringLiteral("ok"))
        return QStringLiteral("备份文件已损坏（完整性检查：%1）：%2").arg(verdict, copy);
    Rows tables;
    const engine::Statement list =
        engine::prepareOne(db.get(), QStringLiteral("select lower(name) from sqlite_master where type = 'table'"), &rc);
    if (!list || engine::readRows(list.get(), -1, tables) != SQLITE_OK)
        return QStringLiteral("无法读取备份文件的数据表：") + copy;
    QStringList present;
    for (qsizetype i = 1; i < tables.size(); ++i)
        present << tables.at(i).value(0).toString();
    QStringList missing;
    for (const QString &table : Schema::fixedTables()) {
        // Both sides are in lower case, so AlarmInfo in the list matches alarminfo from the query.
        if (!present.contains(table.toLower()))
            missing << table;
    }
    if (!missing.isEmpty())
        return QStringLiteral("备份文件缺少数据表：%1：%2").arg(missing.join(QStringLiteral("，")), copy);
    return {};
}

RestoreResult restoreDatabase(const QString &dbFile, const QString &copy)
{
    RestoreResult result;
    if (engine::isServerTarget(dbFile)) {
        result.message = QStringLiteral("数据库在数据库服务器上（database/url）：请停止各桌面程序和Web服务后，用 "
                                        "pg_restore 恢复 lib/backup 中的 .dump 备份（见 README）。\n没有做任何修改。");
        return result;
    }
    const QString problem = checkBackupCopy(copy);
    if (!problem.isEmpty()) {
        result.message = problem + QStringLiteral("\n没有做任何修改。");
        return result;
    }
    // Held in a local until the function returns, so the sole use covers all the file moves below.
    const auto alone = DatabaseUse::takeAlone(dbFile);
    if (!alone) {
        result.message = QStringLiteral("另一个Tessera程序正在使用数据库 %1，请先关闭它（桌面程序和Web服务）再恢复。"
                                        "\n没有做任何修改。")
                             .arg(dbFile);
        return result;
    }

    // The temporary name lies in the database's own folder, which keeps the later rename within
    // one file system. A leftover from an interrupted restore is removed first, because
    // QFile::copy does not overwrite.
    const QString restoring = dbFile + QStringLiteral(".restoring");
    QFile::remove(restoring);
    if (!QFile::copy(copy, restoring)) {
        QFile::remove(restoring);
        result.message = QStringLiteral("无法写入 %1。\n没有做任何修改。").arg(restoring);
        return result;
    }
    restrictToOwner(restoring);

    QString replaced;
    if (QFileInfo::exists(dbFile)) {
        const QString stamp = store::Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        replaced = dbFile + QStringLiteral(".replaced-") + stamp;
        // A second restore within the same second gets "-2" after the stamp, the next one "-3", so
        // an earlier replaced database keeps its name.
        for (int sequence = 2; QFileInfo::exists(replaced); ++sequence)
            replaced = dbFile + QStringLiteral(".replaced-") + stamp + QLatin1Char('-') + QString::number(sequence);
        if (!QFile::rename(dbFile, replaced)) {
            QFile::remove(restoring);
            result.message = QStringLiteral("无法移开数据库 %1。\n没有做任何修改。").arg(dbFile);
            return result;
        }
        // A journal belongs to the file it was written for: it goes with the replaced database and
        // is never applied to the copy.
        for (const char *suffix : kCompanions) {
            const QString companion = dbFile + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, replaced + QLatin1String(suffix));
        }
    }
    // QFile::rename does not overwrite, so this relies on the old database having been moved away
    // above. An empty replaced means there was none to put back.
    if (!QFile::rename(restoring, dbFile)) {
        QFile::remove(restoring);
        if (!replaced.isEmpty())
            QFile::rename(replaced, dbFile);
        result.message = QStringLiteral("无法把备份放到 %1。\n数据库保持原样。").arg(dbFile);
        return result;
    }
    result.ok = true;
    result.replacedFile = replaced;
    result.message = QStringLiteral("已用备份 %1 恢复数据库 %2。").arg(copy, dbFile);
    if (!replaced.isEmpty())
        result.message += QStringLiteral("\n原来的数据库保存为 %1。").arg(replaced);
    return result;
}

} // namespace store
