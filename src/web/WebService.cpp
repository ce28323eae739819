/*
 * Runs a WebApp on one background thread, with a second thread that watches the lock on its
 * database. A start takes the service lock, then the port, and launches the threads once it has
 * both; a stop ends serving, joins both threads and then frees the app and the lock. One mutex
 * serialises start and stop, a second one guards the flag that ends the watch, and atomics let
 * other threads read the state without locking.
 */
#include "web/WebService.h"

#include "formats/images/CaptchaImage.h"
#include "records/SharedState.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace web {

namespace {
// Flushes after each line, because stdout is buffered in blocks when it goes to a file or pipe and
// the line would show up late.
void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

WebService::WebService(std::function<WebOptions()> options) : m_options(std::move(options))
{
    if (!m_options)
        m_options = defaultOptions;
}

WebService::~WebService()
{
    // Destroying a std::thread that is still joinable ends the process, so both threads are joined
    // first.
    stop();
}

WebOptions WebService::defaultOptions()
{
    WebOptions options;
    options.programDir = QCoreApplication::applicationDirPath();
    const store::AppConfig config = store::AppConfig::current();
    options.sessionKey = config.webSessionKey.toUtf8();
    options.dataClients = config.webDataClients;
    options.hostNames = config.webHostNames;
    options.threads = config.webThreads;
    // The cap of one day keeps the product inside an int: 86400 s gives 86400000 ms, while 2147484
    // s would overflow.
    const auto milliseconds = [](int seconds) { return std::min(seconds, 86400) * 1000; };
    options.headMs = milliseconds(config.webHeadSeconds);
    options.bodyMs = milliseconds(config.webBodySeconds);
    options.idleMs = milliseconds(config.webIdleSeconds);
    options.maxConnections = config.webMaxConnections;
    options.maxClientConnections = config.webClientConnections;
    options.answerRows = config.webAnswerRows;
    // Widened before multiplying, since 2048 megabytes already exceed an int.
    options.answerBytes = qint64(config.webAnswerMegabytes) * 1024 * 1024;
    options.statementThreads = config.webStatementThreads;
    options.statementsPerClient = config.webClientStatements;
    options.statementsWaitingPerClient = 4 * std::min(config.webClientStatements, 1000);
    options.answerMemoryBytes = qint64(config.webAnswerMemoryMegabytes) * 1024 * 1024;
    options.captchaFont = formats::captchaFontFamily(records::SharedState::xinxi()->字体名称);
    options.log = printLine;
    return options;
}

WebService::Started WebService::start(const QString &port, const QString &host)
{
    std::lock_guard lock(m_mutex);
    if (m_serving)
        return {false, QStringLiteral("Web服务已运行。")};
    bool isNumber = false;
    const int number = port.trimmed().toInt(&isNumber);
    if (!isNumber || number < 1 || number > 65535)
        return {false, QStringLiteral("端口[%1]不是有效的端口号。").arg(port)};
    // A thread whose listen() returned on its own is still joinable, and assigning a new thread
    // over it would end the process.
    if (m_thread.joinable())
        m_thread.join();
    if (m_watch.joinable()) {
        // The watch of a service that stopped on its own.
        {
            std::lock_guard ends(m_watchMutex);
            m_watchEnds = true;
        }
        m_watchWake.notify_all();
        m_watch.join();
    }
    WebOptions options = m_options();
    QString held;
    bool heldByAnother = false;
    auto serving = store::ServiceLock::take(
        options.databaseFile.isEmpty() ? store::DBHelper::defaultFile() : options.databaseFile, &held, &heldByAnother);
    if (!serving)
        return {false, held, heldByAnother};
    auto log = options.log;
    auto app = std::make_unique<WebApp>(std::move(options));
    if (!app->bind(host, number)) {
        return {false, QStringLiteral("端口%1无法打开，可能已被其他程序占用或没有使用权限。").arg(number)};
    }
    m_app = std::move(app);
    m_lock = std::move(serving);
    m_lostLock = false;
    // Set before the thread exists; set later, it could overwrite the false of a listen() that
    // returned at once.
    m_serving = true;
    if (log)
        log(QStringLiteral("Web服务已启动：%1:%2")
                .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
                .arg(number));
    m_thread = std::thread([this, log] {
        m_app->listen();
        m_serving = false;
        if (log)
            log(QStringLiteral("Web服务已停止。"));
    });
    {
        // A previous stop leaves the flag true, which would end the new watch at its first test.
        std::lock_guard ends(m_watchMutex);
        m_watchEnds = false;
    }
    m_watch = std::thread([this, log] { watchLock(log); });
    return {true, {}};
}

void WebService::watchLock(std::function<void(const QString &)> log)
{
    constexpr auto kEvery = std::chrono::seconds(5);
    std::unique_lock lock(m_watchMutex);
    // wait_for gives the flag's value: false after five quiet seconds, which leads to a check,
    // true when asked to end.
    while (!m_watchWake.wait_for(lock, kEvery, [this] { return m_watchEnds; })) {
        QString why;
        if (m_lock->keep(&why) != store::ServiceLock::Kept::TakenByAnother)
            continue;
        m_lostLock = true;
        if (log)
            log(why);
        // Joining and freeing stay with start() or stop(), as this thread cannot join itself.
        m_app->stop();
        return;
    }
}

bool WebService::running() const
{
    return m_serving;
}

void WebService::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_app) {
        // The thread may not have begun listening yet; a stop before that would be lost.
        for (int i = 0; i < 500 && m_serving && !m_app->running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_app->stop();
    }
    {
        std::lock_guard ends(m_watchMutex);
        m_watchEnds = true;
    }
    m_watchWake.notify_all();
    if (m_watch.joinable())
        m_watch.join();
    if (m_thread.joinable())
        m_thread.join();
    m_app.reset();
    m_lock.reset();
}

} // namespace web
