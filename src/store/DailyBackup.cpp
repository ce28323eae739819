/*
 * Takes at most one daily copy per date and leaves the copying itself to backupDatabase. A single
 * plan, built from the settings, is used both to look for earlier copies and to write the new one,
 * so the two agree on folder and name. No separate record of the last run is kept: its date is
 * read back from the file names.
 */
#include "store/DailyBackup.h"

#include "store/AppConfig.h"
#include "store/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace store {

namespace {
constexpr int kDailyKeptByDefault = 30;
} // namespace

BackupPlan dailyBackupPlan(const QString &dbFile)
{
    const AppConfig config = AppConfig::current();
    BackupPlan plan;
    plan.folder = config.backupFolder.isEmpty()
                      ? backupFolder(dbFile)
                      : QDir::cleanPath(QDir::current().absoluteFilePath(config.backupFolder)) + QLatin1Char('/');
    plan.name = backupBaseName(dbFile) + QStringLiteral("-daily");
    plan.suffix = backupSuffix(dbFile);
    bool whole = false;
    const int keep = config.backupKeep.toInt(&whole);
    // Text that is no whole number leaves whole false, so "abc", "0" and "-3" all give 30, while
    // "7" gives 7.
    plan.keep = whole && keep >= 1 ? keep : kDailyKeptByDefault;
    return plan;
}

QDate newestDailyBackup(const BackupPlan &plan)
{
    // With the name dagldb-daily and the suffix .db this accepts dagldb-daily-20240305-101500.db
    // and dagldb-daily-20240305-101500-2.db, and captures 20240305. Name and suffix are escaped so
    // that a dot in them matches only a dot.
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(plan.name) +
                                     QStringLiteral("-(\\d{8})-\\d{6}(?:-\\d+)?") +
                                     QRegularExpression::escape(plan.suffix) + QLatin1Char('$'));
    QDate newest;
    for (const QString &name : QDir(plan.folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
        // Eight digits can match and still be no date, such as 20241399; such a file is passed
        // over.
        if (date.isValid() && (newest.isNull() || date > newest))
            newest = date;
    }
    return newest;
}

BackupResult dailyBackupIfDue(const QString &dbFile)
{
    const BackupPlan plan = dailyBackupPlan(dbFile);
    const QDate newest = newestDailyBackup(plan);
    // A copy dated after today also counts as taken, so a clock set back starts no new copy until
    // it has passed that date.
    if (!newest.isNull() && newest >= store::Clock::now().date())
        return {};
    return backupDatabase(dbFile, plan);
}

} // namespace store
