#pragma once

#include "store/DBHelper.h"

#include <sqlite3.h>

#include <map>
#include <mutex>

namespace testing {

// A full disk for as long as this object lives: every database file the process opens meanwhile
// can still be read, but each write to it (its journal included) fails as the disk would answer,
// with SQLITE_FULL. Files already open stay writable. On a database server: every write to a
// table of the office's database is answered as the server answers when its disk is full.
class FullDisk {
public:
    FullDisk()
    {
        if (m_db.onServer()) {
            m_db.creatTable(QStringLiteral("CREATE OR REPLACE FUNCTION full_disk() RETURNS trigger LANGUAGE plpgsql "
                                           "AS $$ BEGIN RAISE EXCEPTION 'could not extend file: No space left on "
                                           "device' USING ERRCODE = 'disk_full'; END $$"));
            everyTable(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON "
                                      "%I FOR EACH STATEMENT EXECUTE FUNCTION full_disk()"));
            return;
        }
        m_vfs = *sqlite3_vfs_find(nullptr);
        m_vfs.zName = "testing-full-disk";
        m_vfs.pAppData = sqlite3_vfs_find(nullptr);
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDisk()
    {
        if (m_db.onServer())
            everyTable(QStringLiteral("DROP TRIGGER IF EXISTS full_disk ON %I"));
        else
            sqlite3_vfs_unregister(&m_vfs);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    // Runs a statement on every table of the server database (%I: the table's name).
    void everyTable(const QString &statement) const
    {
        m_db.creatTable(QStringLiteral("DO $$ DECLARE t text; BEGIN FOR t IN SELECT tablename FROM pg_tables WHERE "
                                       "schemaname = current_schema() LOOP EXECUTE format('%1', t); END LOOP; "
                                       "END $$")
                            .arg(statement));
    }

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

    const store::DBHelper m_db;
    sqlite3_vfs m_vfs{};
};

} // namespace testing
