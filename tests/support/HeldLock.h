#pragma once

#include "store/DBHelper.h"

#include <sqlite3.h>

namespace testing {

// Another program holding lib/dagldb.db (an import, a BEGIN EXCLUSIVE) for as long as this object
// lives; the busy timeout of the store is shortened to 100 ms meanwhile.
class HeldLock {
public:
    HeldLock()
    {
        store::DBHelper::setBusyTimeout(100);
        sqlite3_open_v2("lib/dagldb.db", &m_db, SQLITE_OPEN_READWRITE, nullptr);
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldLock()
    {
        sqlite3_close(m_db);
        store::DBHelper::setBusyTimeout(10000);
    }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    bool held() const { return m_held; }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

} // namespace testing
