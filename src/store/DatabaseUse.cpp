/*
 * Coordinates processes through flock on a lock file next to the database. share waits for a
 * shared lock, while takeAlone asks for the exclusive one and gives up at once. The object
 * returned owns the descriptor, so the lock lasts exactly as long as the object.
 */
#include "store/DatabaseUse.h"

#include "store/Session.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace store {

namespace {
int openLockFile(const QString &dbFile)
{
    const QByteArray path = QFile::encodeName(DatabaseUse::lockFile(dbFile));
    // Without O_CLOEXEC a program started from this one would inherit the descriptor and could
    // keep the lock held after this process ends.
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

int lockWith(int fd, int operation)
{
    int rc = 0;
    do {
        // A signal can interrupt the wait, which is no refusal, so the call is repeated. A lock
        // held elsewhere under LOCK_NB sets EWOULDBLOCK and ends the loop.
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}
} // namespace

QString DatabaseUse::lockFile(const QString &dbFile)
{
    return dbFile + QStringLiteral("-inuse");
}

DatabaseUse::DatabaseUse(int fd) : m_fd(fd) {}

DatabaseUse::~DatabaseUse()
{
    // Closing releases the lock. The descriptor is -1 for a server database, where share returns
    // an object without a lock so that the caller still sees success.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<DatabaseUse> DatabaseUse::share(const QString &dbFile)
{
    // A database on the server is never replaced under its programs by this program: its
    // copies are put back by the server's own tools.
    if (engine::isServerTarget(dbFile))
        return std::unique_ptr<DatabaseUse>(new DatabaseUse(-1));
    const int fd = openLockFile(dbFile);
    if (fd < 0)
        return nullptr;
    if (lockWith(fd, LOCK_SH) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DatabaseUse>(new DatabaseUse(fd));
}

std::unique_ptr<DatabaseUse> DatabaseUse::takeAlone(const QString &dbFile)
{
    if (engine::isServerTarget(dbFile))
        return nullptr;
    const int fd = openLockFile(dbFile);
    if (fd < 0)
        return nullptr;
    if (lockWith(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DatabaseUse>(new DatabaseUse(fd));
}

} // namespace store
