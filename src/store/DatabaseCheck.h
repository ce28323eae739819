#pragma once

#include <QString>
#include <QStringList>

namespace store {

// What the program finds at start where the database should be.
struct DatabaseState {
    // Busy: another program held the database past the busy timeout; nothing is wrong with it.
    // Unavailable: the database server cannot be used (unreachable, login refused, no such
    // database, no free connection, starting up); detail says which in its own words.
    enum Kind { Ready, Missing, NotDatabase, ReadOnly, MissingTables, Busy, Unavailable };
    Kind kind = Missing;
    QStringList missingTables;
    QString detail;

    // The Chinese sentence shown to the person when the file cannot be used (empty when it can).
    QString message(const QString &file) const;
};

// Looks at the file. It is opened for reading and writing (never created), so that the engine
// can roll back a transaction that a killed process left in its journal; nothing else is changed.
// A database server's address (database/url) is checked by one connection to it: a database
// without any of the fixed tables is Missing (the program makes them), one with some Missing
// tables; nothing is changed on the server.
DatabaseState checkDatabase(const QString &file);

// The database as a message names it: the file's full path, or host:port/database on the server
// (never a password).
QString shownDatabase(const QString &file);

} // namespace store
