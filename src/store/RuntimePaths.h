#pragma once

#include <QString>

namespace store {

// Folders of the runtime tree, relative to the working directory.
namespace RuntimePaths {
// "static/" when that folder exists, else "_internal/static/".
QString staticDir();
// "pycss/" when that folder exists, else "_internal/pycss/".
QString pycssDir();
QString libDir();
QString tempDir();
} // namespace RuntimePaths

} // namespace store
