#pragma once

// Load for the web benchmarks: wrk runs and their figures, and a flood of idle and slow
// connections from several loopback addresses while fresh clients are timed.

#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct WrkResult {
    double rps = 0;
    double p99ms = 0;
    qint64 requests = 0;
    qint64 errors = 0; // socket errors and answers other than 2xx/3xx
};

inline double milliseconds(const QString &value, const QString &unit)
{
    const double number = value.toDouble();
    if (unit == QLatin1String("us"))
        return number / 1000;
    if (unit == QLatin1String("s"))
        return number * 1000;
    if (unit == QLatin1String("m"))
        return number * 60000;
    return number;
}

inline WrkResult runWrk(const QString &wrk, const QString &url, const QString &script)
{
    QStringList arguments = {QStringLiteral("-t2"), QStringLiteral("-c32"), QStringLiteral("-d10s"),
                             QStringLiteral("--latency")};
    if (!script.isEmpty())
        arguments << QStringLiteral("-s") << script;
    arguments << url;
    QProcess process;
    process.start(wrk, arguments);
    if (!process.waitForFinished(120000)) {
        std::fprintf(stderr, "wrk did not finish\n");
        std::exit(1);
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    std::fprintf(stderr, "%s\n", qPrintable(output));
    WrkResult result;
    QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(output);
    result.rps = match.captured(1).toDouble();
    match = QRegularExpression(QStringLiteral("99%\\s+([0-9.]+)(us|ms|s|m)")).match(output);
    result.p99ms = milliseconds(match.captured(1), match.captured(2));
    match = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(output);
    result.requests = match.captured(1).toLongLong();
    match = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)")).match(output);
    result.errors += match.captured(1).toLongLong();
    match =
        QRegularExpression(QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"))
            .match(output);
    for (int i = 1; i <= 4; ++i)
        result.errors += match.captured(i).toLongLong();
    return result;
}

inline void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A connection to the server on 127.0.0.1 from the loopback address source; -1 when refused. A
// receive buffer of receiveBytes (when not 0) keeps the kernel from taking in what a slow reader
// has not read, so that the server has to hold it.
inline int connectFrom(const std::string &source, int port, int receiveBytes = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Every connection of the client leaves from the loopback address source, as the clients behind
// one router or one Wi-Fi reach the server from one address.
inline void leaveFrom(httplib::Client &client, const std::string &source)
{
    client.set_socket_options([source](socket_t fd) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
    });
}

inline bool sendAll(int fd, const std::string &data)
{
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// A POST of a JSON body as a program sends it, on a connection kept open.
inline std::string jsonPost(const std::string &path, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads one whole answer (its length given or chunked) from a connection, looking at stop every
// 200 ms; its status, or -1 when the connection ended or stop came first.
inline int readAnswer(int fd, const std::atomic<bool> &stop)
{
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t whole = std::string::npos;
    bool chunked = false;
    char buffer[16384];
    while (!stop) {
        pollfd ready{fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, 200);
        if (events < 0)
            return -1;
        if (events == 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return -1;
        data.append(buffer, std::size_t(n));
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string head = data.substr(0, headEnd);
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            chunked = head.find("transfer-encoding: chunked") != std::string::npos;
            const std::size_t length = head.find("content-length:");
            whole = headEnd + 4 +
                    (length == std::string::npos ? 0 : std::strtoull(head.c_str() + length + 15, nullptr, 10));
        }
        if (headEnd == std::string::npos)
            continue;
        const bool done = chunked ? data.size() >= headEnd + 9 && data.compare(data.size() - 5, 5, "0\r\n\r\n") == 0
                                  : data.size() >= whole;
        if (done)
            return data.size() > 12 ? std::atoi(data.c_str() + 9) : -1;
    }
    return -1;
}

inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::size_t(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// p99 of GET /hello_world, each from a fresh client on 127.0.0.1, while 2,000 idle connections and
// 200 senders of one header byte every 3 s are held from other loopback addresses (100 and 10 of
// them per address). A probe without an answer within 10 s counts as 10 s.
inline double idleFloodP99(int port, int &held)
{
    std::vector<int> idle;
    std::vector<int> slow;
    for (int i = 0; i < 2000; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i % 20), port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i % 20), port);
        if (fd >= 0)
            slow.push_back(fd);
    }
    held = int(idle.size() + slow.size());
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (int fd : slow)
                ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 30 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    for (int i = 0; i < 300; ++i) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
        const auto start = std::chrono::steady_clock::now();
        const auto result = client.Get("/hello_world");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        latencies.push_back(result && result->status == 200 ? ms : 10000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    trickle.join();
    for (int fd : idle)
        ::close(fd);
    for (int fd : slow)
        ::close(fd);
    return percentile(latencies, 0.99);
}

} // namespace bench
