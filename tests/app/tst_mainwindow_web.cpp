// The web service controls of the main window, driven as a person does, with a real service.

#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"

#include <httplib.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include "Controls.h"

using app::MainWindow;
using testing::child;

namespace {

// Listening without naming a port lets the system pick a free one. The probe closes on return, so
// the service can then bind that number. A failed listen gives 0, which init() rejects.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any))
        return 0;
    return probe.serverPort();
}

void click(MainWindow &window, const char *button)
{
    child<QPushButton>(window, QString::fromLatin1(button))->click();
}

QString state(MainWindow &window)
{
    return child<QLabel>(window, QStringLiteral("lbWebState"))->text();
}

// Asks over real HTTP instead of trusting the label. The result is empty when nothing accepts the
// connection, so it has to be tested before its status is read.
bool answers(int port)
{
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get("/hello_world");
    return result && result->status == 200;
}

} // namespace

class TestMainWindowWeb : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The working folder comes first and the port is chosen before setSettings(), which writes
        // m_port into the database in use.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        m_desktop = testing::RecordingDesktop::install();
        m_port = freePort();
        QVERIFY(m_port > 0);
        // In use but not automatic: a window built on these settings stays stopped until a test
        // clicks the start button. portInUse() and stateAndLocalPage() rely on this default.
        setSettings("1", "0");
    }
    // The windows are locals of the test functions, so they are already destroyed when the folder
    // goes.
    void cleanup() { m_work.reset(); }

    // Both settings have to be "1" for the service to run; each of the other two rows switches one
    // of them off.
    void startAtStartUp_data()
    {
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("autoStart");
        QTest::addColumn<bool>("running");
        QTest::newRow("both on") << "1"
                                 << "1" << true;
        QTest::newRow("not automatic") << "1"
                                       << "0" << false;
        QTest::newRow("not in use") << "0"
                                    << "1" << false;
    }

    void startAtStartUp()
    {
        QFETCH(QString, use);
        QFETCH(QString, autoStart);
        QFETCH(bool, running);
        // The settings are written before the window is built, because the automatic start is
        // expected as part of its construction.
        setSettings(use, autoStart);
        MainWindow window;
        QCOMPARE(state(window), running ? QStringLiteral("运行中...") : QStringLiteral("已停止"));
        QCOMPARE(answers(m_port), running);
        // Neither an automatic start nor the lack of one may bring up a message.
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void startButton()
    {
        // Not in use: the click is refused with an error. The inner block destroys this window
        // before the settings change, so the next window is built on the new ones.
        setSettings("0", "0");
        {
            MainWindow window;
            click(window, "btstartservice");
            QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
            QCOMPARE(m_dialogs->last().text,
                     QStringLiteral("系统已设置为不使用Web服务，不能启动。可在基本设置中进行设置。"));
            QCOMPARE(state(window), QStringLiteral("已停止"));
        }
        setSettings("1", "0");
        MainWindow window;
        m_dialogs->shown.clear();
        // No: nothing starts.
        click(window, "btstartservice");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("启动Web服务确认"));
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("Web服务启动后将不能停止，待关闭本程序后停止。确定要启动Web服务吗?"));
        QVERIFY(!answers(m_port));
        // Yes: it runs and answers.
        m_dialogs->answers.enqueue(true);
        click(window, "btstartservice");
        QCOMPARE(state(window), QStringLiteral("运行中..."));
        QVERIFY(answers(m_port));
        // Again: refused without a question.
        m_dialogs->shown.clear();
        click(window, "btstartservice");
        // Exactly one message means that the refusal came without the confirmation question before
        // it.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Web服务已启动"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("Web服务已运行，不能重复启动。"));
    }

    // A desk whose office server runs the web service (web/serve = 0) neither starts it at start
    // nor offers to; it says who does.
    void servedElsewhere()
    {
        // These are the values of the "both on" row, which would start the service, so the stopped
        // port below is due to web/serve alone.
        setSettings("1", "1");
        QVERIFY(store::AppConfig::store(QStringLiteral("web/serve"), QStringLiteral("0")));
        MainWindow window;
        QCOMPARE(state(window), QStringLiteral("由服务器运行"));
        click(window, "btstartservice");
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("web/serve = 0")));
        QVERIFY(!answers(m_port));
    }

    void portInUse()
    {
        // Occupies the configured port for the whole first attempt, so the service cannot bind it
        // although the question is answered with yes.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, quint16(m_port)));
        MainWindow window;
        m_dialogs->answers.enqueue(true);
        click(window, "btstartservice");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("端口%1无法打开").arg(m_port)));
        QCOMPARE(state(window), QStringLiteral("已停止"));
        // Once the port is free the service can be started.
        taken.close();
        // The first attempt used up its queued answer, and the second click asks again.
        m_dialogs->answers.enqueue(true);
        click(window, "btstartservice");
        QCOMPARE(state(window), QStringLiteral("运行中..."));
    }

    void stateAndLocalPage()
    {
        MainWindow window;
        // Despite its name the button just reports the state: an error message while the service
        // is stopped and, after the start below, an information message while it runs.
        click(window, "btstopservice");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("已停止"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("Web服务已停止。"));
        click(window, "btLocalWeb2");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("不能打开"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("web服务未启动，不能打开web检索。"));
        // The refusal must not have handed any address to the desktop.
        QVERIFY(m_desktop->opened.isEmpty());

        m_dialogs->answers.enqueue(true);
        click(window, "btstartservice");
        click(window, "btstopservice");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Web服务已启动"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("Web服务已运行。"));
        const QUrl local(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        click(window, "btLocalWeb2");
        QCOMPARE(m_desktop->opened, QList<QUrl>{local});
        click(window, "btLocalWeb");
        // The recorded list grows with each click, so the second button adds a second, equal
        // address. The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(m_desktop->opened, (QList<QUrl>{local, local}));
    }

    void addressChoices()
    {
        store::DBHelper().update2(QStringLiteral("update xinxi set 外部ip = ?"), {QStringLiteral("203.0.113.7")});
        MainWindow window;
        auto *addresses = child<QComboBox>(window, QStringLiteral("cmLocalWeb"));
        auto *address = child<QLineEdit>(window, QStringLiteral("content_edit"));
        addresses->addItem(QStringLiteral("http://192.168.1.5:%1").arg(m_port));
        addresses->setCurrentIndex(addresses->count() - 1);
        // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test
        // emits it by hand.
        emit addresses->activated(addresses->count() - 1);
        QCOMPARE(address->text(), QStringLiteral("http://192.168.1.5:%1").arg(m_port));
        // Choosing the first entry empties the address field.
        emit addresses->activated(0);
        QVERIFY(address->text().isEmpty());
        click(window, "btoutwebip");
        QCOMPARE(address->text(), QStringLiteral("http://203.0.113.7:%1").arg(m_port));
    }

private:
    // Needs m_port to be set and the working folder to exist. It affects windows built afterwards;
    // the tests call it before they construct one.
    void setSettings(const QString &use, const QString &autoStart)
    {
        store::DBHelper().update2(QStringLiteral("update xinxi set 使用Web = ?, 自动启动Web = ?, 端口 = ?"),
                                  {use, autoStart, QString::number(m_port)});
    }

    std::unique_ptr<testing::TestWorkDir> m_work;
    // init() sets both pointers anew for each test, so messages and opened addresses are read from
    // the objects installed last.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    testing::RecordingDesktop *m_desktop = nullptr;
    int m_port = 0;
};

QTEST_MAIN(TestMainWindowWeb)
#include "tst_mainwindow_web.moc"
