#pragma once

// The benchmark's office copied to a database of its own on the PostgreSQL server of the run
// (scripts/bench starts a throwaway one), as an office moves with `tessera --copy-database`.

#include "store/CopyToServer.h"
#include "store/DBHelper.h"
#include "store/ServerDatabase.h"

#include "TestServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace bench {

// The server's copy of the database file, or null when the run has no server. A copy that fails
// ends the run.
inline std::unique_ptr<testing::ServerDatabase> copyToServer(const QString &file = store::DBHelper::localFile())
{
    if (!testing::serverAtHand())
        return nullptr;
    auto server = std::make_unique<testing::ServerDatabase>();
    const std::optional<store::ServerAddress> address = store::ServerAddress::parse(server->url());
    std::fprintf(stderr, "copying the database to the PostgreSQL server…\n");
    const store::CopyOutcome copied =
        server->ok() && address ? store::copyToServer(file, *address, {}) : store::CopyOutcome{};
    if (!copied.ok) {
        std::fprintf(stderr, "could not copy to the server: %s\n", qPrintable(copied.error));
        std::exit(1);
    }
    return server;
}

} // namespace bench
