// The settings windows as the item administrator uses them from the main window: what they
// change shows in the main window after its reload or restart.
#include "ItemFixture.h"
#include "OffscreenScreen.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "formats/workbook/Workbook.h"
#include "people/InitialAccounts.h"
#include "records/MyHelper.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "settings/WinXinxi.h"
#include "settings/WinXulieSet.h"
#include "store/DBHelper.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "Controls.h"

using app::MainWindow;
using testing::child;

namespace {

// Triggers the menu action and then looks for the window it opened among the top-level widgets,
// because trigger() returns nothing. The first match wins, so a settings window left over from an
// earlier test would be returned instead; cleanup() deletes them. Null means that the action is
// disabled or no such window appeared.
settings::WinXinxi *openSettings(MainWindow &w)
{
    QAction *action = child<QAction>(w, "actionXinxi");
    // Triggering a disabled action does nothing, so without this check an already open window
    // could pass for the result.
    if (!action->isEnabled())
        return nullptr;
    action->trigger();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<settings::WinXinxi *>(top))
            return window;
    }
    return nullptr;
}

// Clicks 8 pixels from the left edge at half height, on the round indicator. The default position
// is the centre, which can lie outside the clickable part when the button is wider than its text.
void clickRadio(QRadioButton *radio)
{
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

// Column 2 of the rows in the order shown. Without a model the loop condition fails at once and
// the list stays empty.
QStringList gridIds(const search::MyTableView &grid)
{
    QStringList ids;
    const search::ResultModel *model = grid.resultModel();
    for (int r = 0; model && r < model->rowCount(); ++r)
        ids << model->text(r, 2);
    return ids;
}

// Chooses a field of the search panel as search field 1.
void chooseField(MainWindow &w, const QString &name)
{
    clickRadio(child<QRadioButton>(w, QStringLiteral("rbField_") + name));
    QTest::mouseClick(child<QPushButton>(w, "btSetJiansuoLb1"), Qt::LeftButton);
}

} // namespace

// Each test calls start() for a logged-in main window and confirm() for a button that asks a
// question. The main window is a local of the test function, so it is gone before cleanup()
// removes the database folder.
class TestSettingsFlow : public QObject {
    Q_OBJECT

private:
    // Made anew by init() and released last in cleanup(), so that the folder outlives the windows.
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;

    std::unique_ptr<MainWindow> start()
    {
        auto window = std::make_unique<MainWindow>();
        // The terminator does nothing, so a window that asks for the end of the program leaves the
        // test process running.
        window->setTerminator([] {});
        window->show();
        testing::logIn(*window, QStringLiteral("admin2"), QStringLiteral("pass-2"));
        return window;
    }
    void confirm(QWidget &window, const char *button)
    {
        // The answer must be queued before the click: mouseClick() runs the slot, with its
        // question, before it returns.
        m_dialogs->answers.enqueue(true);
        QTest::mouseClick(child<QPushButton>(window, QString::fromLatin1(button)), Qt::LeftButton);
    }

private slots:
    void init()
    {
        // The work folder comes first, because the account below is written to the database inside
        // it.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        QVERIFY(people::InitialAccounts::addUser(store::DBHelper(), QStringLiteral("admin2"), QStringLiteral("管理员"),
                                                 2, QStringLiteral("pass-2")));
        m_dialogs = testing::ScriptedDialogs::install();
    }
    void cleanup()
    {
        // Deleting a window deletes its combo box popups, which count as top-level widgets too.
        QList<QPointer<settings::WinXinxi>> windows;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<settings::WinXinxi *>(top))
                windows << window;
        }
        // Deleting waits until the scan is over. A QPointer whose window has gone meanwhile reads
        // as null, and deleting null does nothing.
        qDeleteAll(windows);
        desktop::Dialogs::install(nullptr);
        // The logged-in user is shared by the whole process and would otherwise carry over into
        // the next test.
        records::User::current().clear();
        m_work.reset();
    }

    void menuActionsOpenTheWindows()
    {
        auto main = start();
        // Held in a QPointer, which turns null when the window is deleted; the check after close()
        // relies on that.
        QPointer<settings::WinXinxi> window = openSettings(*main);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessera_基本设置"));
        QCOMPARE(window->styleSheet(), MainWindow::inputStyle());
        // Closing it raises the refresh flag, which the main window's poll counts.
        records::myHelper::instance().isUpdateMain = false;
        window->close();
        // Deletion on close happens later, from the event loop, so the check is repeated while
        // events are processed.
        QTRY_VERIFY(!window); // deleted on close
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(*main, "txtUpdateMain")->text(), QStringLiteral("2"), 3000);

        // The sequences window is modal.
        bool shownModal = false;
        // Queued before the action is triggered, because trigger() does not return until the modal
        // dialog is closed. The timer fires inside the dialog's own event loop. A wrong title
        // still leads to reject(), so it fails the check afterwards instead of blocking the run.
        QTimer::singleShot(0, this, [&shownModal] {
            auto *dialog = qobject_cast<settings::WinXulieSet *>(QApplication::activeModalWidget());
            shownModal = dialog && dialog->windowTitle() == QStringLiteral("Tessera_序列表设置");
            if (dialog)
                dialog->reject();
        });
        child<QAction>(*main, "actXulieSet")->trigger();
        QVERIFY(shownModal);
    }

    void settingsShowAfterRestart()
    {
        auto main = start();
        settings::WinXinxi *window = openSettings(*main);
        QVERIFY(window);
        child<QLineEdit>(*window, "txtSysName")->setText(QStringLiteral("测试档案管理系统"));
        confirm(*window, "btUpdtSysName");
        child<QComboBox>(*window, "cmbFenbianlv")->setCurrentText(QStringLiteral("1000x720"));
        confirm(*window, "btUpdtWinMax");
        child<QSpinBox>(*window, "numericXJTS")->setValue(30);
        confirm(*window, "btXJTS");
        child<QLineEdit>(*window, "tbPort")->setText(QStringLiteral("30808"));
        confirm(*window, "btPort");
        QCOMPARE(m_dialogs->shown.size(), 4); // the four questions, nothing else
        window->close();
        // The old window is destroyed before the next start. Assigning directly would build the
        // new window while the old one still existed, since the right side is evaluated first.
        main.reset();

        main = start();
        // The window title is the stored name followed by V1.0.
        QCOMPARE(main->windowTitle(), QStringLiteral("测试档案管理系统V1.0"));
        QCOMPARE(main->size(), QSize(1000, 720));
        QCOMPARE(records::SharedState::xinxi()->限借天数, 30);
        QCOMPARE(records::SharedState::xinxi()->外部ip, QStringLiteral("http://127.0.0.1:30808"));
    }

    void fieldPropertiesDriveTheSearchPanel()
    {
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        // An older definition naming the list condition "字段列表" pre-selects it too.
        store::DBHelper().update2(QStringLiteral("update itemlbs set 检索方式 = ? where 字段名 = ?"),
                                  {QStringLiteral("字段列表"), QStringLiteral("类别")});
        auto main = start();
        child<QTabWidget>(*main, "tabs")->setCurrentIndex(app::TabSearch);
        chooseField(*main, QStringLiteral("类别"));
        QVERIFY(child<QRadioButton>(*main, "rbShuzu1")->isChecked());
        chooseField(*main, QStringLiteral("名称"));
        QVERIFY(child<QRadioButton>(*main, "rbMohu1")->isChecked());

        // 名称 becomes a list field in the editor; the reload of the search panel takes it.
        settings::WinXinxi *window = openSettings(*main);
        QVERIFY(window);
        confirm(*window, "btZdStarAdmin");
        QTest::mouseClick(child<QPushButton>(*window, "btCKItemZD"), Qt::LeftButton);
        QTableView *fields = child<QTableView>(*window, "dataGrid6");
        // The click below needs real cell positions, so the window has to be shown and laid out
        // first.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QModelIndex select = fields->model()->index(1, 0);
        // Item views take mouse events on their viewport, and visualRect() gives viewport
        // coordinates. The label check that follows confirms that row 1 really is 名称.
        QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, fields->visualRect(select).center());
        QCOMPARE(settings::shownText(child<QLabel>(*window, "tbZdName")), QStringLiteral("名称"));
        child<QComboBox>(*window, "cmbZdJsFangshi")->setCurrentText(QStringLiteral("列表"));
        confirm(*window, "btUptZdJsFangshi");

        // No restart here: the same main window must pick up the changed field through its reload
        // button.
        QTest::mouseClick(child<QPushButton>(*main, "btReLoadItem"), Qt::LeftButton);
        chooseField(*main, QStringLiteral("名称"));
        QVERIFY(child<QRadioButton>(*main, "rbShuzu1")->isChecked());
        QVERIFY(!child<QRadioButton>(*main, "rbMohu1")->isChecked());
    }

    void sequenceFromWorkbookDrivesHigherThan()
    {
        // The fixture ranks 级别 一级 > 二级 > 三级; the workbook turns the order round.
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        const QString path = m_work->file(QStringLiteral("级别.xlsx"));
        QVERIFY(formats::writeXlsx(
            path,
            {{"序列名", "序列值", "序列顺序"}, {"级别", "三级", "1"}, {"级别", "二级", "2"}, {"级别", "一级", "3"}}));
        auto main = start();
        {
            settings::WinXulieSet sequences;
            // Answers the file dialog that the next click opens.
            m_dialogs->paths.enqueue(path);
            QTest::mouseClick(child<QPushButton>(sequences, "btBrowserXulieMoban"), Qt::LeftButton);
            confirm(sequences, "btUpdtXulieShunxu");
            QCOMPARE(m_dialogs->last().text, QStringLiteral("已更新序列表。"));
        }
        main.reset();

        main = start();
        child<QTabWidget>(*main, "tabs")->setCurrentIndex(app::TabSearch);
        chooseField(*main, QStringLiteral("级别"));
        QVERIFY(child<QRadioButton>(*main, "rbXulie1")->isChecked());
        child<QComboBox>(*main, "cmbXulieGuanxi1")->setCurrentText(QStringLiteral("高于"));
        child<QLineEdit>(*main, "tbXulieValue1")->setText(QStringLiteral("二级"));
        QTest::mouseClick(child<QPushButton>(*main, "btStartSelItem"), Qt::LeftButton);
        // The workbook gives 三级 order 1 and 二级 order 2, so only 三级 now ranks higher than 二级, and
        // the one expected hit has id 3. Under the fixture's order the same search would look for
        // 一级.
        QCOMPARE(gridIds(*main->tableView()), QStringList{"3"});
    }
};

int main(int argc, char *argv[])
{
    // A desk-sized screen, so that the stored window sizes fit on it.
    testing::useOffscreenScreen(1920, 1080);
    // Constructed after the screen is configured, because QApplication loads the platform plugin
    // in its constructor.
    QApplication application(argc, argv);
    TestSettingsFlow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingsflow.moc"
