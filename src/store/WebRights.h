#pragma once

#include "store/DBHelper.h"

namespace store {

// Gives the server role that the web service's statement routes log in as (database/web_user)
// exactly what the statement guard allows there: SELECT on every table but the two password
// columns of users, INSERT on jieyue and AlarmInfo, UPDATE on jieyue and on the two counters of
// users; every other right it held on the tables is taken back. Tables made later are readable
// by it (default privileges of the tables' owner). Run by the owner of the tables, as the desks
// and the server log in. Ok for a database file, which has no roles. *error says why not.
Status grantWebRights(const QString &url, QString *error = nullptr);

} // namespace store
