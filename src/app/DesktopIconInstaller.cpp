/*
 * Installs a launcher for the running program under the given home folder on Linux, and reports
 * NotLinux elsewhere. install() creates the two target folders, replaces the icon, writes the
 * desktop entry and lastly refreshes the icon cache if a tool for it is found. Each step needs the
 * one before, so the first failure ends the run and earlier results stay on disk.
 */
#include "app/DesktopIconInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace app {

// Escapes one character at a time, so an added backslash is never escaped again. A dollar sign
// gets two backslashes in the file, a backslash becomes four and a percent sign two: /opt/a$b 5%
// is written as "/opt/a\\$b 5%%", with the quotes.
QString DesktopIconInstaller::execValue(const QString &programFile)
{
    // The path is one quoted argument. Inside the quotes the double quote, backtick, dollar sign and
    // backslash take a backslash, and the file's own string escapes then double every backslash;
    // a percent sign would start a field code.
    QString value = QStringLiteral("\"");
    for (const QChar ch : programFile) {
        switch (ch.unicode()) {
        case '"':
        case '`':
        case '$':
            value += QStringLiteral("\\\\") + ch;
            break;
        case '\\':
            value += QStringLiteral("\\\\\\\\");
            break;
        case '%':
            value += QStringLiteral("%%");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += ch;
        }
    }
    return value + QLatin1Char('"');
}

DesktopIconInstaller::Result DesktopIconInstaller::install(const QString &homeDir, const QString &programFile)
{
#ifndef Q_OS_LINUX
    Q_UNUSED(homeDir);
    Q_UNUSED(programFile);
    return {NotLinux, {}};
#else
    const QDir home(homeDir);
    const QString iconsDir = home.filePath(QStringLiteral(".local/share/icons"));
    const QString appsDir = home.filePath(QStringLiteral(".local/share/applications"));
    if (!QDir().mkpath(iconsDir) || !QDir().mkpath(appsDir))
        return {Failed, QStringLiteral("无法创建文件夹 %1 或 %2").arg(iconsDir, appsDir)};

    const QString logo = QFileInfo(programFile).absoluteDir().filePath(QStringLiteral("logo.png"));
    if (!QFileInfo::exists(logo))
        return {NoLogo, {}};
    const QString icon = QDir(iconsDir).filePath(QStringLiteral("myapp-logo.png"));
    // QFile::copy() refuses to overwrite, so a second installation would fail without this
    // removal.
    QFile::remove(icon);
    if (!QFile::copy(logo, icon))
        return {Failed, QStringLiteral("无法复制 %1 到 %2").arg(logo, icon)};

    QFile entry(QDir(appsDir).filePath(QStringLiteral("myapp.desktop")));
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return {Failed, entry.errorString()};
    QTextStream out(&entry);
    out << "[Desktop Entry]\n"
        << "Name=我的应用\n"
        << "Exec=" << execValue(QFileInfo(programFile).absoluteFilePath()) << '\n'
        << "Icon=myapp-logo.png\n"
        << "Type=Application\n"
        << "Categories=Utility;\n"
        << "StartupWMClass=myapp\n";
    // Empties the stream's buffer while the file is still open; the stream's destructor would run
    // after close().
    out.flush();
    entry.close();
    if (entry.error() != QFile::NoError)
        return {Failed, entry.errorString()};
    // Gives the owner read, write and execute, and group and others read and execute (0755).
    entry.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther);

    // The tool is optional and its exit code is ignored, so the result is Done either way.
    const QString cacheTool = QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache"));
    if (!cacheTool.isEmpty())
        QProcess::execute(cacheTool, {iconsDir});
    return {Done, {}};
#endif
}

} // namespace app
