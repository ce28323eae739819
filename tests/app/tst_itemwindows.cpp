/*
 * Two Qt Test cases reach child windows of the main window as a user would, by triggering an
 * action and by clicking a button, and look for the result among the application's top-level
 * widgets. Each case builds its own working directory, scripted dialogs and window, as there is no
 * init or cleanup slot. The dialogs go in before the window is built and come out with
 * install(nullptr) as the last step.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "items/WinAddUpdtItems.h"
#include "items/WinSysSet.h"
#include "records/User.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// The main window opens the windows of the item structure: the settings gateway from the
// system-settings action, the import dialog from the item administration tab.
class TestItemWindows : public QObject {
    Q_OBJECT

private slots:
    void systemSettingsOpensTheGateway()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        testing::ScriptedDialogs *dialogs = testing::ScriptedDialogs::install();
        app::MainWindow window;
        window.setTerminator([] {});
        records::User::current().用户名 = QStringLiteral("guanli");
        dialogs->answers.enqueue(true); // "主界面已登录的用户将退出登录。…"
        auto *action = window.findChild<QAction *>(QStringLiteral("actionPySM"));
        QVERIFY(action);
        action->trigger();
        QVERIFY(!records::User::current().loggedIn());
        items::WinSysSet *gateway = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<items::WinSysSet *>(widget))
                gateway = found;
        }
        QVERIFY(gateway);
        QVERIFY(gateway->isVisible());
        QCOMPARE(gateway->windowTitle(), QStringLiteral("Tessera_系统设置"));
        QCOMPARE(gateway->styleSheet(), app::MainWindow::inputStyle());
        // The attribute lets close() below destroy the gateway, so the pointer must not be used
        // after that call.
        QVERIFY(gateway->testAttribute(Qt::WA_DeleteOnClose));
        gateway->close();
        desktop::Dialogs::install(nullptr);
    }

    void itemAdminTabOpensTheImportDialog()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        testing::ScriptedDialogs::install();
        app::MainWindow window;
        window.setTerminator([] {});
        auto *button = window.findChild<QPushButton *>(QStringLiteral("btXlsAddUpdtItem"));
        QVERIFY(button);
        QVERIFY(!button->isEnabled()); // the tab is locked while nobody is logged in
        window.applyLevel(2);
        QVERIFY(button->isEnabled());
        QString opened;
        // The modal dialog holds click() until it is dismissed, so the timer has to be armed
        // first; it fires inside the dialog's event loop, notes the title and rejects the dialog.
        // If no visible modal dialog is there after 100 ms, opened stays empty and the comparison
        // fails.
        QTimer::singleShot(100, this, [&opened] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<items::WinAddUpdtItems *>(widget);
                if (dialog && dialog->isVisible() && dialog->isModal()) {
                    opened = dialog->windowTitle();
                    dialog->reject();
                }
            }
        });
        button->click();
        QCOMPARE(opened, QStringLiteral("Tessera_ 从xls添加或修改项目"));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("btXlsAddUpdtANJUAN")));
        desktop::Dialogs::install(nullptr);
    }
};

QTEST_MAIN(TestItemWindows)
#include "tst_itemwindows.moc"
