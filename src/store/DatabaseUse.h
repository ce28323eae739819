#pragma once

#include <QString>

#include <memory>

namespace store {

// Every Tessera process that works on a database holds a shared lock on "<database>-inuse" beside
// it for as long as it runs; a restore holds the lock alone, so that a database is never replaced
// under a running program and no program starts on one half put in place.
class DatabaseUse {
public:
    // The shared lock, waiting while a restore holds the lock alone. Null when the lock file
    // cannot be made (the folder is missing or not writable).
    static std::unique_ptr<DatabaseUse> share(const QString &dbFile);
    // The lock alone, without waiting; null while another process holds it in either way.
    static std::unique_ptr<DatabaseUse> takeAlone(const QString &dbFile);

    ~DatabaseUse();
    DatabaseUse(const DatabaseUse &) = delete;
    DatabaseUse &operator=(const DatabaseUse &) = delete;

    static QString lockFile(const QString &dbFile);

private:
    explicit DatabaseUse(int fd);
    int m_fd = -1;
};

} // namespace store
