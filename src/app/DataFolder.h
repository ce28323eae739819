#pragma once

#include <QString>

namespace app {

// Where the program's read-only files lie when it was installed as a package: "<program
// folder>/../share/tessera" when that holds the web template store; empty otherwise.
QString installedFilesDir(const QString &programFile);

// The files a runtime folder takes from the installed ones (or from the runtime folder the
// program runs from): tutorials and prompt sounds in lib/, the template store and style files in
// pycss/, the icons; and the folders lib/, static/logos/, static/userimgs/ and temp/. A file is
// copied when it is missing or older than the source (a newer program version); the database,
// lib/tessera.ini and everything else the office made are never touched.
bool layOutDataFolder(const QString &folder, const QString &source, QString *error);

struct DataFolderChoice {
    bool ok = false;
    QString folder; // absolute; the working directory after enterDataFolder
    QString error;
};

// Chooses the runtime folder and makes it the working directory:
// - requested (--data DIR): that folder, made and laid out when needed;
// - else the working directory when it is a runtime folder (it holds lib/, pycss/ or
//   _internal/pycss/), as a folder laid out by scripts/run or cmake --install;
// - else, for an installed program, the user's data folder (~/.local/share/tessera), laid out
//   from the installed files;
// - else the working directory as it is.
// programFile is the running program's path (/proc/self/exe).
DataFolderChoice enterDataFolder(const QString &requested, const QString &programFile);

} // namespace app
