#include "store/Engine.h"

#include <sqlite3.h>

namespace store {

void configureEngine()
{
    // Both settings are refused once the engine has started; then the defaults stay.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 128, 64);
}

} // namespace store
