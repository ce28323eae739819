#pragma once

#include <QString>
#include <QStringList>

namespace store {

// What the program finds at start where the database should be.
struct DatabaseState {
    enum Kind { Ready, Missing, NotDatabase, ReadOnly, MissingTables };
    Kind kind = Missing;
    QStringList missingTables;

    // The Chinese sentence shown to the person when the file cannot be used (empty when it can).
    QString message(const QString &file) const;
};

// Looks at the file without changing it.
DatabaseState checkDatabase(const QString &file);

} // namespace store
