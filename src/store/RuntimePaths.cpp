/*
 * Names the runtime folders with a trailing slash, so that a file name can be appended directly.
 * Whether static and pycss exist is looked up again on each call, so the answer depends on the
 * current working directory.
 */
#include "store/RuntimePaths.h"

#include "store/AppConfig.h"

#include <QDir>

namespace store::RuntimePaths {

QString staticDir()
{
    QString shared = QDir::fromNativeSeparators(AppConfig::current().staticFolder.trimmed());
    if (!shared.isEmpty())
        return shared.endsWith(QLatin1Char('/')) ? shared : shared + QLatin1Char('/');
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
