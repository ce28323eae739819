#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The program's options. Qt's own options (-platform, -style, …) pass through untouched; an
// unknown option of this program's form ("--name") is an error.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool serve = false;
    bool demo = false;
    bool backup = false;
    QString restoreFile; // --restore FILE
    QString copyTarget;  // --copy-database URL
    QString dataDir;     // --data DIR
    QString error;       // why the line cannot be used (Chinese); empty when it can

    static CommandLine parse(const QStringList &arguments);
    // The text of --help, in Chinese.
    static QString helpText();
    static QString versionText();
};

} // namespace app
