#include "app/DemoDatabase.h"
#include "app/FirstStartDialog.h"
#include "app/MainWindow.h"
#include "app/ServeMode.h"
#include "people/InitialAccounts.h"
#include "platform/Dialogs.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/DatabaseCheck.h"
#include "store/Engine.h"
#include "store/Schema.h"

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

// Makes the database usable: creates it when missing (a demo one with --demo), refuses a file
// that cannot be used, and sets up the first accounts. False ends the program.
bool prepareDatabase(bool demo)
{
    const QString file = store::DBHelper::defaultFile();
    const store::AppConfig config = store::AppConfig::load();
    auto &dialogs = platform::Dialogs::instance();
    store::DatabaseState state = store::checkDatabase(file);
    if (state.kind == store::DatabaseState::Missing) {
        bool created = false;
        if (demo) {
            const app::DemoDatabase::Result result = app::DemoDatabase::build(file, config.gatewayAdminName);
            created = result.ok;
            if (created)
                std::printf("演示数据库已建立，账户(权限 用户名 密码)只显示这一次：\n%s\n",
                            result.accounts.toUtf8().constData());
            std::fflush(stdout);
        } else {
            created = store::Schema::createDatabase(file);
        }
        if (!created) {
            dialogs.critical(nullptr, QStringLiteral("错误"), QStringLiteral("无法建立数据库文件 ") + file + "。");
            return false;
        }
        state = store::checkDatabase(file);
    }
    if (state.kind != store::DatabaseState::Ready) {
        dialogs.critical(nullptr, QStringLiteral("错误"), state.message(file));
        return false;
    }
    const store::DBHelper db(file);
    if (!people::InitialAccounts::hasSystemSetter(db)) {
        app::FirstStartDialog dialog(db, config.gatewayAdminName);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    return true;
}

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
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(kButtonStyle);
    application.setWindowIcon(QIcon(QStringLiteral(":/imgs/qmrw.ico")));

    const bool demo = QApplication::arguments().contains(QStringLiteral("--demo"));
    if (!prepareDatabase(demo))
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
