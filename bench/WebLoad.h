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
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A connection to the server on 127.0.0.1 from the loopback address source; -1 when refused.
inline int connectFrom(const std::string &source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
