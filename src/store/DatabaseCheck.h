#pragma once

#include <QString>
#include <QStringList>

namespace store {

// What the program finds at start where the database should be.
struct DatabaseState {
    // Busy: another program held the database past the busy timeout; nothing is wrong with it.
    enum Kind { Ready, Missing, NotDatabase, ReadOnly, MissingTables, Busy };
    Kind kind = Missing;
    QStringList missingTables;

    // The Chinese sentence shown to the person when the file cannot be used (empty when it can).
    QString message(const QString &file) const;
};

// Looks at the file. It is opened for reading and writing (never created), so that the engine
// can roll back a transaction that a killed process left in its journal; nothing else is changed.
DatabaseState checkDatabase(const QString &file);

} // namespace store
