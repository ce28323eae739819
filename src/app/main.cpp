/*
 * Takes the program from its command line to one of several modes. Options that only print are
 * answered first, then the data folder is entered, and after that the backup, restore, copy and
 * server modes each return their own exit code. What remains is the desktop: the application
 * object, the database preparation, the main window and the daily backup timer, in that order.
 * Exit code 2 marks a command line error, and 1 a start that failed.
 */
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/FirstStartDialog.h"
#include "app/MainWindow.h"
#include "app/Maintenance.h"
#include "app/ServeMode.h"
#include "app/StartUp.h"
#include "desktop/QtTranslation.h"
#include "store/DBHelper.h"
#include "store/DatabaseUse.h"
#include "store/Engine.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include <cstdio>
#include <exception>

namespace {

const QString kButtonStyle = QStringLiteral(
    "QPushButton { border: 1px solid rgb(89, 173, 229); border-radius: 5px; min-height: 18px; padding: 0 4px; }"
    "QPushButton:hover { background: qconicalgradient(cx:0.5, cy:0.5, angle:0, stop:0 rgb(255, 255, 160), "
    "stop:0.5 rgb(255, 230, 90), stop:1 rgb(255, 255, 160)); }"
    "QPushButton:disabled { color: gray; }");

// Flushed at once, so a line also arrives promptly when the stream is a pipe or a file.
void print(const QString &text, FILE *stream = stdout)
{
    std::fprintf(stream, "%s\n", text.toUtf8().constData());
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    store::configureEngine();
    QStringList arguments;
    // Converted by hand because no application object exists yet that could supply the arguments.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine line = app::CommandLine::parse(arguments);
    if (!line.error.isEmpty()) {
        print(line.error + QStringLiteral("\n用 tessera --help 查看选项。"), stderr);
        return 2;
    }
    if (line.help) {
        print(app::CommandLine::helpText());
        return 0;
    }
    if (line.version) {
        print(app::CommandLine::versionText());
        return 0;
    }
    const app::DataFolderChoice folder = app::enterDataFolder(line.dataDir, QStringLiteral("/proc/self/exe"));
    if (!folder.ok) {
        print(folder.error, stderr);
        return 1;
    }
    // The first mode that is set wins, in the order backup, restore, copy, serve.
    if (line.backup)
        return app::runBackup();
    if (!line.restoreFile.isEmpty())
        return app::runRestore(line.restoreFile);
    if (!line.copyTarget.isEmpty())
        return app::runCopyDatabase(line.copyTarget);
    // Must come before the QApplication below: runServer creates its own QGuiApplication, and a
    // process can hold just one application object.
    if (line.serve)
        return app::runServer(argc, argv);

    // Held while the program runs: a restore waits for no window to close, it refuses.
    const auto inUse = store::DatabaseUse::share(store::DBHelper::defaultFile());

    QApplication application(argc, argv);
    // Registers the built-in resources, which the icon path starting with ":/" relies on.
    tesseraInitResources();
    desktop::installChineseQtTexts();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(kButtonStyle);
    application.setWindowIcon(QIcon(QStringLiteral(":/imgs/qmrw.ico")));

    // The dialog is built only if prepareDatabase finds no system setter. Accepting it lets the
    // start go on, while closing it ends the program with code 1.
    const bool ready = app::prepareDatabase(line.demo, [](const store::DBHelper &db, const QString &adminName) {
        app::FirstStartDialog dialog(db, adminName);
        return dialog.exec() == QDialog::Accepted;
    });
    if (!ready)
        return 1;

    // Declared after the application, so the window is destroyed before it, as Qt requires of
    // widgets.
    std::unique_ptr<app::MainWindow> window;
    // An exception while the window is being built becomes a message and exit code 1 instead of an
    // abort.
    try {
        window = std::make_unique<app::MainWindow>();
    } catch (const std::exception &error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    window->setWindowIcon(QIcon(QStringLiteral("qmrw.ico")).isNull() ? QIcon(QStringLiteral(":/imgs/qmrw.ico"))
                                                                     : QIcon(QStringLiteral("qmrw.ico")));
    window->setStyleSheet(app::MainWindow::inputStyle());
    window->show();
    // Lives on the stack until the event loop returns, so the timer ends before the window does.
    // Its result comes as a signal, where an empty error means success.
    app::DailyBackupTimer dailyBackup(store::DBHelper::defaultFile());
    QObject::connect(&dailyBackup, &app::DailyBackupTimer::finished, [](const QString &path, const QString &error) {
        if (!error.isEmpty())
            print(QStringLiteral("每日备份失败：") + error, stderr);
        else
            print(QStringLiteral("已写入每日备份：") + path);
    });
    return application.exec();
}
