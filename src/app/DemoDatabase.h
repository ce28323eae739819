#pragma once

#include <QString>

namespace app {

// A database with something real to show for every capability: accounts of every level,
// departments, readers and sequences. Account passwords are random and returned once as
// "level name password" lines for the console.
namespace DemoDatabase {

struct Result {
    bool ok = false;
    QString accounts;
};

// Builds a new demo database at file (which must not exist yet).
Result build(const QString &file, const QString &adminName);

} // namespace DemoDatabase

} // namespace app
