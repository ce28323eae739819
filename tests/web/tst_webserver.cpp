// The HTTP server under the web application, over real sockets on 127.0.0.1: connections that send
// nothing or send slowly hold no worker and are cut off at their deadlines, the connection caps
// are answered with 503, and a port that is taken is never shared.

#include "WebFixture.h"

#include "store/DBHelper.h"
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
using testing::WebServer;

namespace {

// A client socket connected to the server (blocking), closed with the object.
class Socket {
public:
    explicit Socket(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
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
    std::optional<std::string> receive(int ms) const
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, ms) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
    }
    // True when the server closed the connection within ms (anything it wrote first is read).
    bool closedWithin(int ms) const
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

private:
    int m_fd;
};

// A fresh client's GET; status 0 when nothing came back in time.
int statusOf(int port, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    const auto result = client.Get(path.c_str());
    return result ? result->status : 0;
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
    void cleanup() { m_office.reset(); }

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
        QTest::newRow("silent connection") << 60000 << 60000 << 400 << QByteArray() << QByteArray();
        QTest::newRow("head a byte at a time")
            << 400 << 60000 << 60000 << QByteArray("GET /hello_world HTTP/1.1\r\n") << QByteArray("X");
        QTest::newRow("body a byte at a time")
            << 60000 << 400 << 60000
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 1000\r\n\r\n")
            << QByteArray("a");
    }
    void deadlinesCutSlowClientsOff()
    {
        QFETCH(int, headMs);
        QFETCH(int, bodyMs);
        QFETCH(int, idleMs);
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, trickle);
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
        std::vector<std::unique_ptr<Socket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<Socket>(server.port()));
            QVERIFY(held.back()->ok());
        }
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

    void takenPortIsNeverShared()
    {
        WebServer first;
        QVERIFY(first.port() > 0);
        const QString port = QString::number(first.port());
        for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0")}) {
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
