#pragma once

#include "store/DBHelper.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing {

// Another program holding the office's database for as long as this object lives; the busy
// timeout of the store is shortened to 100 ms meanwhile. On the file: an import's BEGIN
// EXCLUSIVE, which keeps writers and readers out. On a database server: a writer inside its unit
// that changes the definitions of the tables (as a new field does), which keeps the other writers
// and the readers of those tables out.
class HeldLock {
public:
    // Who is kept out: with Writers only, the other program is an ordinary writer inside its
    // unit (BEGIN IMMEDIATE on the file), and readers go on.
    enum Kept { WritersAndReaders, Writers };

    explicit HeldLock(Kept kept = WritersAndReaders)
    {
        store::DBHelper::setBusyTimeout(100);
        const store::DBHelper db;
        if (!db.onServer()) {
            sqlite3_open_v2("lib/dagldb.db", &m_db, SQLITE_OPEN_READWRITE, nullptr);
            m_held = sqlite3_exec(m_db, kept == Writers ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", nullptr, nullptr,
                                  nullptr) == SQLITE_OK;
            return;
        }
        m_writer = std::thread([this, db, kept] {
            db.unit([this, kept](store::Unit &unit) {
                const bool locked =
                    kept == Writers ||
                    unit
                        .exec(QStringLiteral(
                            "DO $$ DECLARE t text; BEGIN FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = "
                            "current_schema() LOOP EXECUTE format('LOCK TABLE %I IN ACCESS EXCLUSIVE MODE', t); END "
                            "LOOP; "
                            "END $$"))
                        .ok();
                std::unique_lock lock(m_mutex);
                m_held = locked;
                m_released = !locked;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
                return false;
            });
            std::unique_lock lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held || m_released; });
    }
    ~HeldLock()
    {
        if (m_writer.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_released = true;
            }
            m_changed.notify_all();
            m_writer.join();
        }
        sqlite3_close(m_db);
        store::DBHelper::setBusyTimeout(10000);
    }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    bool held() const { return m_held; }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace testing
