/*
 * Three console commands return a status number after printing their outcome, and a timer object
 * runs the recurring backup inside the desktop program. The commands do their work in the calling
 * thread and leave the database work to the store functions, checking the source first where they
 * read it directly. The timer hands its work to a thread pool and gets the result back through a
 * future watcher, with one atomic flag keeping runs from overlapping.
 */
#include "app/Maintenance.h"

#include "store/AppConfig.h"
#include "store/CopyToServer.h"
#include "store/DBHelper.h"
#include "store/DailyBackup.h"
#include "store/DatabaseCheck.h"
#include "store/Restore.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace app {

namespace {
constexpr int kCheckMinutes = 10;

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // The progress text ends without a newline, so output is flushed explicitly to appear at once
    // even when stdout is buffered.
    std::fflush(stdout);
}
} // namespace

int runBackup()
{
    const QString file = store::DBHelper::defaultFile();
    const store::DatabaseState state = store::checkDatabase(file);
    if (state.kind != store::DatabaseState::Ready) {
        print(state.kind == store::DatabaseState::Missing
                  ? QStringLiteral("数据库不存在：") + store::shownDatabase(file)
                  : state.message(file));
        return 1;
    }
    const store::BackupResult result = store::backupDatabase(file, store::dailyBackupPlan(file));
    if (!result.ok()) {
        print(store::backupFailedMessage(result));
        return 1;
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first name is not
    // taken for a placeholder.
    print(QStringLiteral("已备份数据库 %1 到 %2。").arg(store::shownDatabase(file), result.path));
    return 0;
}

int runRestore(const QString &copy)
{
    const store::RestoreResult result = store::restoreDatabase(store::DBHelper::defaultFile(), copy);
    print(result.message);
    return result.ok ? 0 : 1;
}

int runCopyDatabase(const QString &url)
{
    QString error;
    std::optional<store::ServerAddress> target = store::ServerAddress::parse(url, &error);
    if (!target) {
        print(error);
        // 2 marks an address that could not be parsed; failures of the check or the copy return 1.
        return 2;
    }
    target->password = store::AppConfig::current().databasePassword;
    // The copy is always of the office's database file, whatever database/url says now.
    const QString file = store::DBHelper::localFile();
    const store::DatabaseState state = store::checkDatabase(file);
    if (state.kind != store::DatabaseState::Ready) {
        print(QStringLiteral("数据库文件不能复制：") + state.message(file));
        return 1;
    }
    print(QStringLiteral("正在把 %1 复制到 %2 ……").arg(file, target->shownName()));
    const store::CopyOutcome outcome =
        store::copyToServer(file, *target, [](const QString &table, qint64 done, qint64 total) {
            // The carriage return lets each report overwrite the last one; only the report with
            // done equal to total ends the line.
            std::printf("\r表 %s：%lld / %lld 行", table.toUtf8().constData(), static_cast<long long>(done),
                        static_cast<long long>(total));
            if (done == total)
                std::printf("\n");
            std::fflush(stdout);
        });
    if (!outcome.ok) {
        // The leading newline moves the error off a progress line that may have stopped halfway,
        // say at 500 / 2000.
        print(QStringLiteral("\n复制失败：") + outcome.error);
        return 1;
    }
    qint64 rows = 0;
    for (const store::CopiedTable &table : outcome.tables) {
        print(QStringLiteral("%1：%2 行，校验和 %3，两边一致。")
                  .arg(table.name)
                  .arg(table.rows)
                  .arg(QString::fromLatin1(table.checksum.left(16))));
        rows += table.rows;
    }
    print(QStringLiteral("已复制 %1 个表，共 %2 行。").arg(outcome.tables.size()).arg(rows));
    return 0;
}

DailyBackupTimer::DailyBackupTimer(const QString &dbFile, QObject *parent)
    : QObject(parent), m_dbFile(dbFile), m_timer(new QTimer(this))
{
    // 10 * 60 * 1000 = 600000 ms; with the single shot below, checks fall at about 1, 10, 20
    // minutes and so on.
    m_timer->setInterval(kCheckMinutes * 60 * 1000);
    connect(m_timer, &QTimer::timeout, this, &DailyBackupTimer::check);
    m_timer->start();
    // The first look once the window has settled.
    QTimer::singleShot(60 * 1000, this, &DailyBackupTimer::check);
}

DailyBackupTimer::~DailyBackupTimer() = default;

void DailyBackupTimer::check()
{
    // exchange() returns the previous value, so a check that comes while a run is in progress
    // leaves without starting a second.
    if (m_running.exchange(true))
        return;
    const QString file = m_dbFile;
    auto *watcher = new QFutureWatcher<store::BackupResult>(this);
    // Connected before setFuture() so that even a very quick run cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<store::BackupResult>::finished, this, [this, watcher] {
        const store::BackupResult result = watcher->result();
        watcher->deleteLater();
        m_running = false;
        // A successful result with an empty path emits nothing, so listeners hear only of a
        // written copy or a failure.
        if (!result.ok())
            emit finished({}, store::backupFailedMessage(result));
        else if (!result.path.isEmpty())
            emit finished(result.path, {});
    });
    // The lambda holds its own copy of the file name and not this object, which may be destroyed
    // while the worker still runs.
    watcher->setFuture(QtConcurrent::run([file] { return store::dailyBackupIfDue(file); }));
}

} // namespace app
