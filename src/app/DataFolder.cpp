/*
 * Picks the folder the program works in, fills it with the program's own files and makes it the
 * process's working directory. enterDataFolder decides on the folder and on the source of the
 * files, layOutDataFolder makes the subfolders, and refresh brings over one file at a time. The
 * working directory changes last, so a failed layout leaves it as it was. When the current
 * directory is chosen, nothing is made or copied.
 */
#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

namespace {

// One of the three is enough: a directory holding just lib/ is accepted.
bool isRuntimeFolder(const QDir &dir)
{
    return dir.exists(QStringLiteral("lib")) || dir.exists(QStringLiteral("pycss")) ||
           dir.exists(QStringLiteral("_internal/pycss"));
}

// Copies from/name to to/name when it is missing there or older than the source.
bool refresh(const QDir &from, const QDir &to, const QString &name, QString *error)
{
    const QFileInfo source(from.filePath(name));
    // A file the source does not have is no error, so the fixed names in layOutDataFolder may be
    // absent.
    if (!source.isFile())
        return true;
    const QFileInfo target(to.filePath(name));
    // Equal times count as up to date, and a target newer than its source is kept.
    if (target.exists() && target.lastModified() >= source.lastModified())
        return true;
    // The copy is made under a second name, so a failure halfway, on a full disk for instance,
    // leaves the old file in place.
    const QString partial = target.filePath() + QStringLiteral(".new");
    // QFile::copy does not overwrite, so a partial file left by an interrupted run would block
    // every later copy.
    QFile::remove(partial);
    if (!QFile::copy(source.filePath(), partial)) {
        if (error)
            *error = QStringLiteral("无法复制 %1 到 %2。").arg(source.filePath(), to.path());
        return false;
    }
    // Installed files are read-only; the copies belong to the folder's owner.
    QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // QFile::rename refuses an existing target, so the old file has to go first.
    QFile::remove(target.filePath());
    if (!QFile::rename(partial, target.filePath())) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("无法写入 %1。").arg(target.filePath());
        return false;
    }
    return true;
}

} // namespace

QString installedFilesDir(const QString &programFile)
{
    // Resolves symbolic links, so a link to the program leads to the real installation;
    // /usr/bin/tessera gives /usr/share/tessera. The result is empty when the file does not exist.
    const QString programDir = QFileInfo(programFile).canonicalPath();
    if (programDir.isEmpty())
        return {};
    const QString share = QDir::cleanPath(programDir + QStringLiteral("/../share/tessera"));
    return QFileInfo::exists(share + QStringLiteral("/pycss/pyask.zip")) ? share : QString();
}

bool layOutDataFolder(const QString &folder, const QString &source, QString *error)
{
    QDir root(folder);
    for (const QString &sub : {QStringLiteral("lib"), QStringLiteral("pycss"), QStringLiteral("static/logos"),
                               QStringLiteral("static/userimgs"), QStringLiteral("temp")}) {
        if (!root.mkpath(sub)) {
            if (error)
                *error = QStringLiteral("无法建立文件夹 %1。").arg(root.filePath(sub));
            return false;
        }
    }
    // A folder that is its own source needs no copying; canonical paths make different spellings
    // of it compare equal.
    if (source.isEmpty() || QDir(source).canonicalPath() == root.canonicalPath())
        return true;
    const QDir from(source);
    const QDir fromLib(from.filePath(QStringLiteral("lib")));
    const QDir toLib(root.filePath(QStringLiteral("lib")));
    // Only the program's own files of lib/: never a database or settings lying in a source
    // runtime folder.
    for (const QString &name :
         fromLib.entryList({QStringLiteral("*.pdf"), QStringLiteral("*.mp3")}, QDir::Files | QDir::NoSymLinks)) {
        if (!refresh(fromLib, toLib, name, error))
            return false;
    }
    const QDir fromPycss(from.filePath(QStringLiteral("pycss")));
    const QDir toPycss(root.filePath(QStringLiteral("pycss")));
    for (const QString &name : fromPycss.entryList(QDir::Files)) {
        if (!refresh(fromPycss, toPycss, name, error))
            return false;
    }
    for (const QString &name : {QStringLiteral("logo.png"), QStringLiteral("qmrw.ico")}) {
        if (!refresh(from, root, name, error))
            return false;
    }
    return true;
}

DataFolderChoice enterDataFolder(const QString &requested, const QString &programFile)
{
    DataFolderChoice choice;
    const QString installed = installedFilesDir(programFile);
    QString folder;
    QString source = installed;
    if (!requested.isEmpty()) {
        // Resolved against the directory the program was started in, before setCurrent below
        // changes what a relative path means.
        folder = QDir::current().absoluteFilePath(requested);
        if (source.isEmpty()) {
            // A program run from a runtime folder lays the new folder out from its own.
            const QDir programDir = QFileInfo(programFile).absoluteDir();
            if (programDir.exists(QStringLiteral("pycss/pyask.zip")))
                source = programDir.absolutePath();
        }
    } else if (isRuntimeFolder(QDir::current()) || installed.isEmpty()) {
        choice.ok = true;
        choice.folder = QDir::currentPath();
        return choice;
    } else {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessera");
    }
    folder = QDir::cleanPath(folder);
    if (!QDir().mkpath(folder)) {
        choice.error = QStringLiteral("无法建立数据目录 %1。").arg(folder);
        return choice;
    }
    // The layout writes its message straight into choice.error, and ok is still false.
    if (!layOutDataFolder(folder, source, &choice.error))
        return choice;
    if (!QDir::setCurrent(folder)) {
        choice.error = QStringLiteral("无法进入数据目录 %1。").arg(folder);
        return choice;
    }
    choice.ok = true;
    choice.folder = folder;
    return choice;
}

} // namespace app
