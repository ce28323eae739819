#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QTimer;

namespace app {

// `tessera --backup`: an online copy of the database now, into the daily copies' folder. Prints
// what it wrote or why it could not; 0 on success.
int runBackup();

// `tessera --restore FILE`: checks the copy and puts it in place of the database (see
// store::restoreDatabase). Prints what it did; 0 on success.
int runRestore(const QString &copy);

// `tessera --copy-database URL`: copies the database file into the empty server database at
// URL (password from database/password or ~/.pgpass), with a progress line on the console and a
// line per table with its rows and checksum. 0 when everything was copied and checked.
int runCopyDatabase(const QString &url);

// The desktop's daily copy: checked at start and every few minutes while the program is open;
// the copy is written on a worker thread, so the window never waits for it.
class DailyBackupTimer : public QObject {
    Q_OBJECT
public:
    explicit DailyBackupTimer(const QString &dbFile, QObject *parent = nullptr);
    ~DailyBackupTimer() override;

    void check();

signals:
    // A copy that was due has been written (path) or could not be (error).
    void finished(const QString &path, const QString &error);

private:
    QString m_dbFile;
    QTimer *m_timer;
    std::atomic_bool m_running{false};
};

} // namespace app
