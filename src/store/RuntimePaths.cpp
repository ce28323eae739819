#include "store/RuntimePaths.h"

#include <QDir>

namespace store::RuntimePaths {

QString staticDir()
{
    return QDir(QStringLiteral("static")).exists() ? QStringLiteral("static/") : QStringLiteral("_internal/static/");
}

QString pycssDir()
{
    return QDir(QStringLiteral("pycss")).exists() ? QStringLiteral("pycss/") : QStringLiteral("_internal/pycss/");
}

QString libDir()
{
    return QStringLiteral("lib/");
}

QString tempDir()
{
    return QStringLiteral("temp/");
}

} // namespace store::RuntimePaths
