#pragma once

#include <QString>

namespace store {

// Folders of the runtime tree, relative to the working directory.
namespace RuntimePaths {
// The folder set as paths/static in lib/tessera.ini; without one, "static/" when that folder
// exists, else "_internal/static/". Always ends with "/".
QString staticDir();
// "pycss/" when that folder exists, else "_internal/pycss/".
QString pycssDir();
QString libDir();
QString tempDir();
} // namespace RuntimePaths

} // namespace store
