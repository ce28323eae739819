#pragma once

#include <QString>

#include <functional>

namespace store {
class DBHelper;
}

namespace app {

// Shows the first-start dialog for the system setter named adminName; true when the accounts exist
// afterwards.
using AskFirstAccounts = std::function<bool(const store::DBHelper &db, const QString &adminName)>;

// Makes the database usable before the main window opens: creates it when missing (a demo one with
// demo), refuses a file that cannot be used and says so, and asks for the first accounts while the
// system setter does not exist. A busy or unreadable database is reported and never taken for one
// without a system setter. False ends the program.
bool prepareDatabase(bool demo, const AskFirstAccounts &askFirstAccounts);

} // namespace app
