/*
 * Ties the buttons and the state label of a window to one web service object. Both ways of
 * starting, the button and the automatic start, check the settings and then meet in startService,
 * which reports a failure and may start the vote timer. That timer keeps the votes current for as
 * long as the service runs. The label is a snapshot: it is rewritten when a start or a click
 * passes through here, while decisions ask the service itself.
 */
#include "app/WebControls.h"

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "records/SharedState.h"
#include "store/AppConfig.h"

#include "store/DBHelper.h"
#include "voting/VoteStore.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace app {

namespace {
// This desk leaves the web service to another program (web/serve = 0).
bool servedElsewhere()
{
    // Blanks around the value are ignored, and anything but "0", including an empty value, leaves
    // the service to this desk.
    return store::AppConfig::current().webServe.trimmed() == QLatin1String("0");
}
const QString kServedElsewhere = QStringLiteral(
    "本机设置为不运行Web服务（lib/tessera.ini 中 web/serve = 0）：Web服务由服务器上的 tessera --serve 运行。");

constexpr int kVoteReloadSeconds = 5;

QString localAddress()
{
    return QStringLiteral("http://127.0.0.1:") + records::SharedState::xinxi()->端口;
}
} // namespace

// The timer is only prepared here; it stays idle until startService needs it.
WebControls::WebControls(QWidget *window, QPushButton *start, QPushButton *status, QLabel *state, QPushButton *openWeb)
    : QObject(window), m_window(window), m_state(state), m_votes(new QTimer(this))
{
    showState(false);
    m_votes->setInterval(kVoteReloadSeconds * 1000);
    connect(m_votes, &QTimer::timeout, this, &WebControls::followVotes);
    connect(start, &QPushButton::clicked, this, &WebControls::btstartservice_Click);
    connect(status, &QPushButton::clicked, this, &WebControls::btstopservice_Click);
    connect(openWeb, &QPushButton::clicked, this, &WebControls::btLocalWeb2_Click);
}

void WebControls::showState(bool running)
{
    m_state->setText(running ? QStringLiteral("运行中...") : QStringLiteral("已停止"));
    m_state->setStyleSheet(running ? QStringLiteral("color: rgb(0, 170, 0);")
                                   : QStringLiteral("color: rgb(255, 0, 0);"));
}

// Reads the port at each call, so a start uses the settings published at that moment. The result
// is shown in the label before the error box opens.
bool WebControls::startService()
{
    const web::WebService::Started started = m_service.start(records::SharedState::xinxi()->端口);
    showState(started.ok);
    // The timer runs only when the tabs do not count the votes down themselves; otherwise each
    // minute would be taken off twice. The seconds restart at zero so that a new run begins with a
    // full minute.
    if (started.ok && !voting::tabsCountDown(store::DBHelper())) {
        m_voteSeconds = 0;
        m_votes->start();
    }
    if (!started.ok)
        desktop::Dialogs::instance().critical(m_window, QStringLiteral("错误"),
                                              QStringLiteral("Web服务未能启动：") + started.error);
    return started.ok;
}

void WebControls::followVotes()
{
    // A service that has ended stops the timer from its next tick, before the database is touched.
    if (!m_service.running()) {
        m_votes->stop();
        return;
    }
    const store::DBHelper db;
    // Each tick adds 5 seconds, so the 12th reaches 60, takes one minute off the running votes and
    // starts again at 0. The reload happens on every tick and comes last, so it reads the database
    // after the countdown.
    m_voteSeconds += kVoteReloadSeconds;
    if (m_voteSeconds >= 60) {
        m_voteSeconds = 0;
        voting::countDownOneMinute(db);
    }
    voting::rebuildDictionaries(db);
}

// Asks no question, unlike the button. With either setting not "1" it returns silently and leaves
// the label as it was.
void WebControls::autoStart()
{
    const auto xinxi = records::SharedState::xinxi();
    if (xinxi->使用Web != QStringLiteral("1") || xinxi->自动启动Web != QStringLiteral("1"))
        return;
    // Tested before the running check, so on such a desk the label names the server as the one
    // running the service.
    if (servedElsewhere()) {
        m_state->setText(QStringLiteral("由服务器运行"));
        return;
    }
    if (m_service.running()) {
        showState(true);
        desktop::Dialogs::instance().information(m_window, QStringLiteral("Web服务已启动"),
                                                 QStringLiteral("Web服务已运行，不能重复启动。"));
        return;
    }
    startService();
}

// The checks go from the setting to the running service to the desk's own configuration, and each
// one ends the click with its own message. The confirmation comes last, so it is asked only when a
// start would really be tried.
void WebControls::btstartservice_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (records::SharedState::xinxi()->使用Web != QStringLiteral("1")) {
        showState(false);
        dialogs.critical(m_window, QStringLiteral("错误"),
                         QStringLiteral("系统已设置为不使用Web服务，不能启动。可在基本设置中进行设置。"));
        return;
    }
    if (m_service.running()) {
        showState(true);
        dialogs.information(m_window, QStringLiteral("Web服务已启动"), QStringLiteral("Web服务已运行，不能重复启动。"));
        return;
    }
    if (servedElsewhere()) {
        dialogs.information(m_window, QStringLiteral("Web服务"), kServedElsewhere);
        return;
    }
    if (!dialogs.question(m_window, QStringLiteral("启动Web服务确认"),
                          QStringLiteral("Web服务启动后将不能停止，待关闭本程序后停止。确定要启动Web服务吗?")))
        return;
    startService();
}

// Reports the state and refreshes the label; the service is left as it is.
void WebControls::btstopservice_Click()
{
    const bool running = m_service.running();
    showState(running);
    if (running)
        desktop::Dialogs::instance().information(m_window, QStringLiteral("Web服务已启动"),
                                                 QStringLiteral("Web服务已运行。"));
    else
        desktop::Dialogs::instance().critical(m_window, QStringLiteral("已停止"), QStringLiteral("Web服务已停止。"));
}

// Opens the browser only while this desk's own service runs, and corrects the label either way.
void WebControls::btLocalWeb2_Click()
{
    if (!m_service.running()) {
        showState(false);
        desktop::Dialogs::instance().critical(m_window, QStringLiteral("不能打开"),
                                              QStringLiteral("web服务未启动，不能打开web检索。"));
        return;
    }
    desktop::Desktop::instance().openUrl(QUrl(localAddress()));
    showState(true);
}

// Goes straight to the local address without asking the service for its state.
void WebControls::btLocalWeb_Click()
{
    desktop::Desktop::instance().openUrl(QUrl(localAddress()));
}

} // namespace app
