#include "app/FirstStartDialog.h"
#include "app/MainWindow.h"
#include "app/ServeMode.h"
#include "app/StartUp.h"
#include "platform/QtTranslation.h"
#include "store/DBHelper.h"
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

} // namespace

int main(int argc, char *argv[])
{
    store::configureEngine();
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--serve")
            return app::runServer(argc, argv);
    }

    QApplication application(argc, argv);
    tesseraInitResources();
    platform::installChineseQtTexts();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(kButtonStyle);
    application.setWindowIcon(QIcon(QStringLiteral(":/imgs/qmrw.ico")));

    const bool demo = QApplication::arguments().contains(QStringLiteral("--demo"));
    const bool ready = app::prepareDatabase(demo, [](const store::DBHelper &db, const QString &adminName) {
        app::FirstStartDialog dialog(db, adminName);
        return dialog.exec() == QDialog::Accepted;
    });
    if (!ready)
        return 1;

    std::unique_ptr<app::MainWindow> window;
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
    return application.exec();
}
