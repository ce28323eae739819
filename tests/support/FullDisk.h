#pragma once

#include <sqlite3.h>

#include <map>
#include <mutex>

namespace testing {

// A full disk for as long as this object lives: every database file the process opens meanwhile
// can still be read, but each write to it (its journal included) fails as the disk would answer,
// with SQLITE_FULL. Files already open stay writable.
class FullDisk {
public:
    FullDisk()
    {
        m_vfs = *sqlite3_vfs_find(nullptr);
        m_vfs.zName = "testing-full-disk";
        m_vfs.pAppData = sqlite3_vfs_find(nullptr);
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDisk() { sqlite3_vfs_unregister(&m_vfs); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *real = static_cast<sqlite3_vfs *>(vfs->pAppData);
        const int rc = real->xOpen(real, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods)
            file->pMethods = refusingWrites(file->pMethods);
        return rc;
    }

    // The file's own methods but for the write, one copy per kind of file for the process's life.
    static const sqlite3_io_methods *refusingWrites(const sqlite3_io_methods *methods)
    {
        static std::mutex lock;
        static std::map<const sqlite3_io_methods *, sqlite3_io_methods> copies;
        const std::lock_guard<std::mutex> guard(lock);
        auto found = copies.find(methods);
        if (found == copies.end()) {
            sqlite3_io_methods copy = *methods;
            copy.xWrite = [](sqlite3_file *, const void *, int, sqlite3_int64) { return SQLITE_FULL; };
            found = copies.emplace(methods, copy).first;
        }
        return &found->second;
    }

    sqlite3_vfs m_vfs{};
};

} // namespace testing
