/*
 * Turns a .docx into a PDF by starting the word processor as a child process, waiting in a local
 * event loop and moving the file it produced to the target path. convert() settles the executable
 * and the shared profile folder first, gives the run a temporary output folder of its own, and
 * judges success by whether the PDF is there, not by the exit code. Program override, timeout and
 * profile sit in one process-wide State behind a mutex, so they can be set from any thread.
 */
#include "formats/docx/OfficeConverter.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace formats {

namespace {

struct State {
    QMutex mutex;
    QString program;
    int timeout = 10 * 60 * 1000;
    // The word processor's own settings for this process, made once: a fresh profile costs
    // seconds on its first start only.
    std::unique_ptr<QTemporaryDir> profile;
};

State &state()
{
    static State s;
    return s;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString profileUrl()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.profile) {
        s.profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessera-office-XXXXXX"));
        // An invalid folder is dropped at once so that the next call tries again; the empty string
        // makes convert() give up.
        if (!s.profile->isValid()) {
            s.profile.reset();
            return QString();
        }
    }
    return QUrl::fromLocalFile(s.profile->path()).toString(QUrl::FullyEncoded);
}

// Moves the finished PDF into place; a copy goes through a side file so that the target path
// never holds a partial file.
bool moveInto(const QString &from, const QString &to, QString *error)
{
    // QFile::rename() refuses an existing target, so the old file has to go first.
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        setError(error, QStringLiteral("无法替换已有的文件：") + QDir::toNativeSeparators(to));
        return false;
    }
    if (QFile::rename(from, to))
        return true;
    // A leftover side file is removed before copying because QFile::copy() does not overwrite
    // either.
    const QString side = to + QStringLiteral(".part");
    QFile::remove(side);
    if (QFile::copy(from, side) && QFile::rename(side, to))
        return true;
    QFile::remove(side);
    setError(error, QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(to));
    return false;
}

} // namespace

QString OfficeConverter::program()
{
    {
        // The inner block releases the lock before the search below. An override is returned
        // unchecked, so a wrong one shows up as a failed start in convert(); a search result is
        // not stored, so a suite installed meanwhile is found by the next call.
        State &s = state();
        QMutexLocker lock(&s.mutex);
        if (!s.program.isEmpty())
            return s.program;
    }
    for (const QString &name : {QStringLiteral("soffice"), QStringLiteral("libreoffice")}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
#ifdef Q_OS_WIN
    for (const QString &path : {QStringLiteral("C:/Program Files/LibreOffice/program/soffice.exe"),
                                QStringLiteral("C:/Program Files (x86)/LibreOffice/program/soffice.exe")})
        if (QFileInfo::exists(path))
            return path;
#endif
    return QString();
}

void OfficeConverter::setProgram(const QString &program)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.program = program;
}

void OfficeConverter::releaseProfile()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Deletes the folder from disk; the next conversion makes a new one. Call it while no
    // conversion is running, since the child process works in that folder.
    s.profile.reset();
}

void OfficeConverter::setTimeout(int milliseconds)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.timeout = milliseconds;
}

int OfficeConverter::timeout()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.timeout;
}

bool OfficeConverter::convert(const QString &docx, const QString &pdf, QString *error)
{
    const QString executable = program();
    if (executable.isEmpty()) {
        setError(error, QStringLiteral("未找到LibreOffice(soffice)，无法转换为PDF，请先安装LibreOffice。"));
        return false;
    }
    const QFileInfo input(docx);
    if (!input.isFile()) {
        setError(error, QStringLiteral("文件不存在：") + QDir::toNativeSeparators(docx));
        return false;
    }
    const QString profile = profileUrl();
    // Deleted with everything in it on each return, so the PDF must be moved out before this
    // function ends.
    QTemporaryDir outDir(QDir::tempPath() + QStringLiteral("/tessera-pdf-XXXXXX"));
    if (profile.isEmpty() || !outDir.isValid()) {
        setError(error, QStringLiteral("无法创建临时文件夹。"));
        return false;
    }

    QProcess process;
    process.setProgram(executable);
    // The input goes in as an absolute path, so a file name that begins with a dash cannot be
    // taken for an option.
    process.setArguments({QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                          QStringLiteral("--invisible"), QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                          QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                          QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                          outDir.path(), input.absoluteFilePath()});
    process.setProcessChannelMode(QProcess::MergedChannels);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that never starts emits no finished signal, so this error has to end the loop.
    // Other errors must not: a crash is still followed by finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        process.kill();
        loop.quit();
    });
    timer.start(timeout());
    process.start();
    // A failed start can be reported inside start() itself, when quitting the loop has no effect
    // yet; entering it then would wait for the whole timeout. User input is held back so that no
    // click starts another action in the middle of this call.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // After a timeout the killed process may still be ending; waiting keeps it from using the
    // output folder while that is deleted.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }

    if (process.error() == QProcess::FailedToStart) {
        setError(error, QStringLiteral("无法启动LibreOffice：") + QDir::toNativeSeparators(executable));
        return false;
    }
    if (timedOut) {
        setError(error, QStringLiteral("转换超时(超过%1秒)，已停止。").arg(timeout() / 1000));
        return false;
    }
    // Only the last suffix is replaced, as the converter does: "report.v2.docx" gives
    // "report.v2.pdf".
    const QString produced = QDir(outDir.path()).filePath(input.completeBaseName() + QStringLiteral(".pdf"));
    if (!QFileInfo(produced).isFile()) {
        QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        if (output.size() > 500)
            output = output.left(500) + QStringLiteral("…");
        // The program's output is inserted last, so a "%1" inside it is not mistaken for a
        // placeholder.
        setError(error, QStringLiteral("LibreOffice未能生成PDF(退出码%1)%2")
                            .arg(process.exitCode())
                            .arg(output.isEmpty() ? QString() : QStringLiteral("：") + output));
        return false;
    }
    return moveInto(produced, pdf, error);
}

} // namespace formats
