// The HTTP server under the web application, over real sockets on loopback: connections that send
// nothing or send slowly hold no worker and are cut off at their deadlines, the connection caps
// are answered with 503 while idle connections make room, statements never hold pages, answers
// held for slow clients stay within their memory, and a port that is taken is never shared.

#include "WebFixture.h"

#include "store/DBHelper.h"
#include "store/GuardedStatement.h"
#include "web/WebService.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

using testing::Browser;
using testing::statusOf;
using testing::WebServer;

namespace {

// A client socket connected to the server (blocking) from a loopback address, closed with the
// object; a receive buffer makes a client that takes its answer slowly.
class Socket {
public:
    explicit Socket(int port, const char *from = "127.0.0.1", int receiveBuffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool ok() const { return m_fd >= 0; }
    bool send(const std::string &text) const
    {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // Whatever arrives within ms; nothing when the server neither wrote nor closed meanwhile.
    std::optional<std::string> receive(int ms)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, ms) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        const std::string text = got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
        received += text;
        return text;
    }
    // True when the server closed the connection within ms (anything it wrote first is read).
    bool closedWithin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            const std::optional<std::string> got = receive(int(ms - timer.elapsed()));
            if (got && got->empty())
                return true;
        }
        return false;
    }

    // Everything received so far.
    std::string received;

private:
    int m_fd;
};

// A whole request for a JSON route.
std::string postJson(const std::string &path, const nlohmann::json &body)
{
    const std::string text = body.dump();
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

// The status of the answer a socket has begun to receive within ms (0: none).
int answerStatus(Socket &socket, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (socket.received.size() < 12 && timer.elapsed() < ms) {
        const std::optional<std::string> got = socket.receive(int(ms - timer.elapsed()));
        if (got && got->empty())
            break;
    }
    return socket.received.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(socket.received.c_str() + 9) : 0;
}

} // namespace

class TestWebServer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_office = std::make_unique<testing::WebOffice>();
        QVERIFY(m_office->ok());
    }
    void cleanup()
    {
        store::GuardedStatement::setTimeBudget(10000);
        m_office.reset();
    }

    void idleAndSlowClientsHoldNoWorker()
    {
        // Two workers: with one worker per connection, the first two idle connections would stop
        // every answer.
        WebServer server([](web::WebOptions &options) {
            options.threads = 2;
            options.maxClientConnections = 1000;
            options.idleMs = 60000;
            options.headMs = 60000;
        });
        std::vector<std::unique_ptr<Socket>> held;
        for (int i = 0; i < 300; ++i) {
            held.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(held.back()->ok());
        }
        for (int i = 0; i < 30; ++i) {
            held.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(held.back()->send("GET /hello_world HTTP/1.1\r\nHo"));
        }
        QCOMPARE(statusOf(server.port(), "/login"), 200);
        // Every slow sender goes on; the answers too.
        for (std::size_t i = 300; i < held.size(); ++i)
            QVERIFY(held[i]->send("s"));
        QCOMPARE(statusOf(server.port(), "/hello_world"), 200);
        QCOMPARE(statusOf(server.port(), "/login"), 200);
    }

    void deadlinesCutSlowClientsOff_data()
    {
        QTest::addColumn<int>("headMs");
        QTest::addColumn<int>("bodyMs");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("trickle");
        // What the client is told before the end: a late body is answered, a late head is not.
        QTest::addColumn<QByteArray>("answer");
        const QByteArray bodyHead(
            "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 1000\r\n\r\n");
        QTest::newRow("silent connection") << 60000 << 60000 << 400 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("head a byte at a time")
            << 400 << 60000 << 60000 << QByteArray("GET /hello_world HTTP/1.1\r\n") << QByteArray("X") << QByteArray();
        QTest::newRow("body a byte at a time")
            << 60000 << 400 << 60000 << bodyHead << QByteArray("a") << QByteArray("HTTP/1.1 408");
        QTest::newRow("body that stops halfway")
            << 60000 << 400 << 60000 << bodyHead + "username=a&pass" << QByteArray() << QByteArray("HTTP/1.1 408");
    }
    void deadlinesCutSlowClientsOff()
    {
        QFETCH(int, headMs);
        QFETCH(int, bodyMs);
        QFETCH(int, idleMs);
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, trickle);
        QFETCH(QByteArray, answer);
        WebServer server([&](web::WebOptions &options) {
            options.headMs = headMs;
            options.bodyMs = bodyMs;
            options.idleMs = idleMs;
        });
        Socket slow(server.port());
        QVERIFY(slow.ok());
        if (!opening.isEmpty())
            QVERIFY(slow.send(opening.toStdString()));
        // The sender keeps sending well past the deadline; the server ends the connection.
        bool closed = false;
        for (int i = 0; i < 40 && !closed; ++i) {
            if (!trickle.isEmpty() && !slow.send(trickle.toStdString())) {
                closed = true;
                break;
            }
            closed = slow.closedWithin(100);
        }
        QVERIFY(closed);
        if (answer.isEmpty())
            QCOMPARE(slow.received, std::string());
        else
            QVERIFY2(slow.received.rfind(answer.toStdString(), 0) == 0, slow.received.c_str());
        // A whole request in time is answered.
        QCOMPARE(statusOf(server.port(), "/hello_world"), 200);
    }

    void connectionCapsAnswer503_data()
    {
        QTest::addColumn<int>("perClient");
        QTest::addColumn<int>("total");
        QTest::newRow("one client address") << 3 << 100;
        QTest::newRow("all clients") << 100 << 3;
    }
    void connectionCapsAnswer503()
    {
        QFETCH(int, perClient);
        QFETCH(int, total);
        WebServer server([&](web::WebOptions &options) {
            options.maxClientConnections = perClient;
            options.maxConnections = total;
        });
        // Connections with a request under way (idle ones would make room, see below).
        std::vector<std::unique_ptr<Socket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(held.back()->send("GET /hello_world HTTP/1.1\r\nHo"));
        }
        // The server reads those beginnings before the next connection comes.
        QTest::qWait(300);
        Socket beyond(server.port());
        QVERIFY(beyond.ok());
        const std::optional<std::string> answer = beyond.receive(5000);
        QVERIFY(answer);
        QVERIFY2(answer->rfind("HTTP/1.1 503", 0) == 0, answer->c_str());
        QVERIFY(beyond.closedWithin(5000));
        // A place given back is taken again.
        held.pop_back();
        int status = 0;
        for (int i = 0; i < 50 && status != 200; ++i) {
            status = statusOf(server.port(), "/hello_world");
            if (status != 200)
                QTest::qWait(20);
        }
        QCOMPARE(status, 200);
    }

    void idleConnectionsMakeRoomAtTheCap()
    {
        WebServer server([](web::WebOptions &options) { options.maxClientConnections = 4; });
        // The address's every place is taken by connections kept open after their answer.
        std::vector<std::unique_ptr<Socket>> kept;
        for (int i = 0; i < 4; ++i) {
            kept.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(kept.back()->send("GET /hello_world HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            QCOMPARE(answerStatus(*kept.back(), 5000), 200);
        }
        // New connections are served; the connection idle longest gives way.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(statusOf(server.port(), "/hello_world"), 200);
        QVERIFY(kept.front()->closedWithin(5000));
        kept.back()->received.clear();
        QVERIFY(kept.back()->send("GET /hello_world HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        QCOMPARE(answerStatus(*kept.back(), 5000), 200);
    }

    void statementsNeverHoldPages()
    {
        // Endless statements still run when the pages are asked for, and end on their own.
        store::GuardedStatement::setTimeBudget(8000);
        WebServer server([](web::WebOptions &options) {
            options.threads = 4;
            options.statementThreads = 2;
            options.statementsPerClient = 1;
            options.statementsWaitingPerClient = 2;
        });
        const std::string endless = postJson(
            "/selectisexit2",
            {{"selStr", "with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r"},
             {"selParams", nlohmann::json::array()}});
        // One address sends ten, a crowd of others three each.
        std::vector<std::unique_ptr<Socket>> own;
        std::vector<std::unique_ptr<Socket>> crowd;
        for (int i = 0; i < 10; ++i) {
            own.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(own.back()->send(endless));
        }
        for (const char *from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
            for (int i = 0; i < 3; ++i) {
                crowd.push_back(std::make_unique<Socket>(server.port(), from));
                QVERIFY(crowd.back()->send(endless));
            }
        // Beyond one running and two waiting, an address is told at once that the server is busy.
        int refused = 0;
        std::vector<Socket *> running;
        QElapsedTimer waited;
        waited.start();
        while (refused < 7 && waited.elapsed() < 5000) {
            refused = 0;
            running.clear();
            for (auto &socket : own) {
                const int status = answerStatus(*socket, 20);
                QVERIFY2(status == 0 || status == 503, socket->received.c_str());
                if (status == 503)
                    ++refused;
                else
                    running.push_back(socket.get());
            }
        }
        QCOMPARE(refused, 7);
        for (auto &socket : crowd)
            running.push_back(socket.get());

        QCOMPARE(statusOf(server.port(), "/login"), 200);
        QCOMPARE(statusOf(server.port(), "/hello_world"), 200);
        for (Socket *socket : running)
            QVERIFY2(!socket->receive(0), "the statements are still running");
    }

    void answersHeldWithinTheirMemory()
    {
        constexpr std::size_t kMemory = 40 * 1024 * 1024;
        // Slow machines build the answers in time.
        store::GuardedStatement::setTimeBudget(60000);
        WebServer server([](web::WebOptions &options) {
            options.answerMemoryBytes = kMemory;
            options.statementsPerClient = 3;
        });
        std::vector<std::unique_ptr<Socket>> slow;
        // Answers of about 8 MB each (larger than what the system buffers of a connection take).
        const std::string large = postJson(
            "/select2", {{"selStr", "with recursive n(i) as (select 1 union all select i + 1 from n where i < 80) "
                                    "select i, ? from n"},
                         {"selParams", {std::string(100000, 'x')}},
                         {"colNumFile", nlohmann::json::array()}});
        // Clients that take their answers a little at a time: three from one address, then one from
        // each of four others.
        const auto slowClients = [&](std::vector<const char *> addresses) {
            std::vector<std::unique_ptr<Socket>> sockets;
            for (const char *from : addresses) {
                sockets.push_back(std::make_unique<Socket>(server.port(), from, 4096));
                if (!sockets.back()->send(large))
                    return -1;
            }
            int answered = 0;
            for (auto &socket : sockets) {
                const int status = answerStatus(*socket, 30000);
                if (status != 200 && status != 503)
                    return -1;
                // A failed statement would be a small answer.
                if (status == 200 && socket->received.find("Content-Length: 80") == std::string::npos)
                    return -1;
                answered += status == 200 ? 1 : 0;
            }
            slow.insert(slow.end(), std::make_move_iterator(sockets.begin()), std::make_move_iterator(sockets.end()));
            return answered;
        };
        // A quarter of the memory for one address: one answer of the three.
        QCOMPARE(slowClients({"127.0.0.1", "127.0.0.1", "127.0.0.1"}), 1);
        // Three quarters for large answers: two more of the four.
        QCOMPARE(slowClients({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}), 2);
        QVERIFY(server.app().heldAnswerBytes() <= kMemory);
        QVERIFY(server.app().heldAnswerBytes() >= 3 * 8000000);

        // Others are still served, pages and small answers.
        QCOMPARE(statusOf(server.port(), "/login"), 200);
        Browser browser(server.port());
        const auto small = browser.postJson("/select2", {{"selStr", "select 1 as one"},
                                                         {"selParams", nlohmann::json::array()},
                                                         {"colNumFile", nlohmann::json::array()}});
        QVERIFY(small);
        QCOMPARE(small->body, std::string(R"([["one"],[1]])"));
        // Clients that go away give their answers' memory back.
        slow.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server.app().heldAnswerBytes(), std::size_t(0), 10000);
    }

    void takenPortIsNeverShared()
    {
        WebServer first;
        QVERIFY(first.port() > 0);
        const QString port = QString::number(first.port());
        for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0"), QStringLiteral("::")}) {
            web::WebApp second(web::WebOptions{});
            QVERIFY2(!second.bind(host, first.port()), qPrintable(host));
        }
        web::WebService service;
        const web::WebService::Started started = service.start(port, QStringLiteral("127.0.0.1"));
        QVERIFY(!started.ok);
        QCOMPARE(started.error, QStringLiteral("端口%1无法打开，可能已被其他程序占用或没有使用权限。").arg(port));
        QVERIFY(!service.running());

        // A second server process on that port ends at once with the reason.
        store::DBHelper().update2(QStringLiteral("update xinxi set 端口 = ?"), {port});
        QProcess process;
        startServing(process);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(process.readAll()).contains(QStringLiteral("端口%1无法打开").arg(port)),
                 "the failure names the port");
        QCOMPARE(statusOf(first.port(), "/hello_world"), 200);
    }

    void servesIPv6AndIPv4OnOnePort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        web::WebService service;
        const web::WebService::Started started = service.start(QString::number(port));
        QVERIFY2(started.ok, qPrintable(started.error));
        for (const char *host : {"127.0.0.1", "::1"}) {
            httplib::Client client(host, port);
            client.set_connection_timeout(5, 0);
            const std::string name = std::string(host) == "::1" ? "[::1]" : host;
            const auto result = client.Get("/hello_world", {{"Host", name + ":" + std::to_string(port)}});
            QVERIFY2(result && result->status == 200, host);
        }
        // Neither protocol's port is left for another server.
        for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("::")}) {
            web::WebApp second(web::WebOptions{});
            QVERIFY2(!second.bind(host, port), qPrintable(host));
        }
        service.stop();
    }

    // On a database several desks share, the serving process counts a running vote down: after a
    // minute of `tessera --serve` the zone has a minute less (on a file the desk's tab counts).
    void servingProcessCountsVotesDown()
    {
        const store::DBHelper db;
        if (!db.onServer())
            QSKIP("on a database file the desk's voting tab counts (tst_votingtab)");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        QVERIFY(db.update2(QStringLiteral("update xinxi set 端口 = ?"), {port}) == 1);
        QVERIFY(db.insert(QStringLiteral("insert into votexuanqu (选区,投票状态,超时,投票方式,全部选票,投票中选票) "
                                         "values ('一区', '正在投票中', 3, '无记名投票', '', '')"),
                          {}) == 1);
        QProcess process;
        startServing(process);
        QVERIFY(process.waitForStarted());
        const auto minutes = [&] {
            return db.selecttop(QStringLiteral("select 超时 from votexuanqu where 选区 = '一区'")).toLongLong();
        };
        QTest::qWait(50000);
        QCOMPARE(minutes(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(minutes(), 2, 45000);
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
    }

private:
    // `tessera --serve` in the test's work folder, its output merged.
    static void startServing(QProcess &process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TESSERA_TEST_SERVER), {QStringLiteral("--serve")});
    }

    std::unique_ptr<testing::WebOffice> m_office;
};

QTEST_MAIN(TestWebServer)
#include "tst_webserver.moc"
