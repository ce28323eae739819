/*
 * Opens addresses and files through a replaceable service kept in one process-wide slot. Callers
 * reach it through Desktop::instance, which fills an empty slot with the system version on first
 * use. That version prefers xdg-open and judges success by its exit, waiting in a local event loop
 * for a limited time; otherwise it hands the address to Qt.
 */
#include "desktop/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace desktop {

namespace {

class SystemDesktop final : public Desktop {
public:
    explicit SystemDesktop(int graceMs) : m_graceMs(graceMs) {}

    bool openUrl(const QUrl &url) override
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // A local file is passed as a plain path, anything else as the full address.
        if (!opener.isEmpty())
            return runOpener(opener, url.isLocalFile() ? url.toLocalFile() : url.toString());
#endif
        return QDesktopServices::openUrl(url);
    }

private:
    // The desktop services only report whether the opener started; its exit status says whether
    // the file was opened. The window keeps painting while it is awaited.
    bool runOpener(const QString &opener, const QString &target)
    {
        // Owned by the application and not by this call, because the opener may still run after
        // the call returns.
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        QEventLoop wait;
        bool finished = false;
        // The loop is the context object of both handlers, so they are disconnected when it is
        // destroyed and cannot write to the local variables after the return.
        QObject::connect(process, &QProcess::finished, &wait, [&] {
            finished = true;
            wait.quit();
        });
        QObject::connect(process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
            // Only a failed start is handled here, since Qt emits finished as well when a running
            // process crashes.
            if (error == QProcess::FailedToStart) {
                finished = true;
                wait.quit();
            }
        });
        QTimer::singleShot(m_graceMs, &wait, &QEventLoop::quit);
        process->start(opener, {target});
        // A start can fail inside start() itself. A quit sent before exec has no effect, so
        // entering the loop then would wait out the whole grace time.
        if (!finished)
            wait.exec();
        if (!finished) {
            // Still running: the opener is showing the file (some openers wait for the viewer).
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return true;
        }
        // Success needs all three: the opener started, did not crash and returned 0. An exit code
        // of 3, for example, gives false.
        const bool opened = process->error() != QProcess::FailedToStart &&
                            process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        return opened;
    }

    int m_graceMs;
};

// A static inside a function is created at first use, so the slot is ready even for calls made
// during static initialisation.
std::unique_ptr<Desktop> &slot()
{
    static std::unique_ptr<Desktop> current;
    return current;
}
} // namespace

std::unique_ptr<Desktop> systemDesktop(int graceMs)
{
    return std::make_unique<SystemDesktop>(graceMs);
}

Desktop &Desktop::instance()
{
    auto &current = slot();
    if (!current)
        current = systemDesktop();
    return *current;
}

// The caller receives the previous service and owns it; references to it from instance() last only
// as long as that pointer. Installing nullptr empties the slot, and the next instance() call
// creates the system version again.
std::unique_ptr<Desktop> Desktop::install(std::unique_ptr<Desktop> desktop)
{
    auto previous = std::move(slot());
    slot() = std::move(desktop);
    return previous;
}

} // namespace desktop
