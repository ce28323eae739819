#pragma once

#include <QString>

namespace app {

// Installs a desktop entry and icon for the running program in the user's home folder (Linux).
class DesktopIconInstaller {
public:
    enum Outcome { Done, NotLinux, NoLogo, Failed };
    struct Result {
        Outcome outcome = Failed;
        QString error;
    };

    static Result install(const QString &homeDir, const QString &programFile);
    // The Exec value of the desktop entry: the program's path as one quoted argument.
    static QString execValue(const QString &programFile);
};

} // namespace app
