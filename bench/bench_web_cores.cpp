// The two event-driven HTTP cores the web service could stand on, side by side in one run: the
// program's server (Boost.Beast on Asio) and GNU libmicrohttpd (epoll thread, connections
// suspended while a worker answers). Both hand the request to a pool of 8 workers and answer
// GET /hello_world. Figures per core: wrk with 2 threads and 32 connections for 10 s, the p99 of
// fresh clients while 2,000 idle connections and 200 slow senders are held, and how many of 50
// clients that send their request head one byte a second are still connected after 12 s (the
// program's head deadline is 10 s). Prints "name: value unit" lines.

#include "WebLoad.h"

#include "web/HttpServer.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTcpServer>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <microhttpd.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const std::string kHello = "Hello World，123456!";
constexpr int kWorkers = 8;

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// ---- libmicrohttpd: the request waits suspended while a worker makes the answer.

struct Pending {
    std::atomic<bool> done{false};
    std::string body;
    int status = 200;
};

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *, const char *, const char *,
                  size_t *uploadSize, void **state)
{
    auto *pool = static_cast<boost::asio::thread_pool *>(cls);
    if (!*state) {
        *state = new Pending;
        return MHD_YES;
    }
    auto *pending = static_cast<Pending *>(*state);
    if (*uploadSize) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!pending->done) {
        MHD_suspend_connection(connection);
        boost::asio::post(*pool, [connection, pending, path = std::string(url)] {
            if (path == "/hello_world") {
                pending->body = kHello;
            } else {
                pending->status = 404;
                pending->body = "not found";
            }
            pending->done = true;
            MHD_resume_connection(connection);
        });
        return MHD_YES;
    }
    MHD_Response *response =
        MHD_create_response_from_buffer(pending->body.size(), pending->body.data(), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(pending->status), response);
    MHD_destroy_response(response);
    return queued;
}

void completed(void *, MHD_Connection *, void **state, MHD_RequestTerminationCode)
{
    delete static_cast<Pending *>(*state);
    *state = nullptr;
}

// ---- load

// Of 50 clients that send a request head one byte a second, those still connected after 12 s.
int slowStillHeld(int port)
{
    std::vector<int> sockets;
    for (int i = 0; i < 50; ++i) {
        const int fd = bench::connectFrom("127.0.0.1", port);
        if (fd >= 0)
            sockets.push_back(fd);
    }
    const std::string head = "GET /hello_world HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<bool> open(sockets.size(), true);
    for (int second = 0; second < 12; ++second) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!open[i])
                continue;
            const char byte = second < int(head.size()) ? head[std::size_t(second)] : 'x';
            if (::send(sockets[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                open[i] = false;
            pollfd ready{sockets[i], POLLIN, 0};
            char buffer[512];
            if (::poll(&ready, 1, 0) > 0 && ::recv(sockets[i], buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
                open[i] = false;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    int held = 0;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        held += open[i] ? 1 : 0;
        ::close(sockets[i]);
    }
    return held;
}

void measure(const char *name, const QString &wrk, int port)
{
    const bench::WrkResult floor = bench::runWrk(wrk, QStringLiteral("http://127.0.0.1:%1/hello_world").arg(port), {});
    int held = 0;
    const double flood = bench::idleFloodP99(port, held);
    // The flood's connections end with their deadlines before the slow clients come.
    std::this_thread::sleep_for(std::chrono::seconds(16));
    const int slow = slowStillHeld(port);
    std::printf("web_core_%s_rps: %.2f req/s\n", name, floor.rps);
    std::printf("web_core_%s_p99_ms: %.2f ms\n", name, floor.p99ms);
    std::printf("web_core_%s_errors: %.2f answers\n", name, double(floor.errors));
    std::printf("web_core_%s_flood_held: %.2f connections\n", name, double(held));
    std::printf("web_core_%s_idle_flood_p99_ms: %.2f ms\n", name, flood);
    std::printf("web_core_%s_slow_heads_held: %.2f connections\n", name, double(slow));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::fprintf(stderr, "bench_web_cores: wrk is not installed\n");
        return 1;
    }
    bench::raiseFileLimit();

    {
        web::HttpServer server;
        web::HttpLimits limits;
        limits.workers = kWorkers;
        server.set_limits(limits);
        server.Get("/hello_world", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kHello, "text/plain; charset=utf-8");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        measure("beast", wrk, port);
        server.stop();
        serving.join();
    }
    {
        boost::asio::thread_pool pool(kWorkers);
        const int port = freePort();
        MHD_Daemon *daemon =
            MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, quint16(port), nullptr, nullptr,
                             answer, &pool, MHD_OPTION_CONNECTION_TIMEOUT, 15u, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                             256u, MHD_OPTION_CONNECTION_LIMIT, 8192u, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
                             MHD_OPTION_NOTIFY_COMPLETED, completed, nullptr, MHD_OPTION_END);
        if (!daemon) {
            std::fprintf(stderr, "bench_web_cores: libmicrohttpd did not start\n");
            return 1;
        }
        measure("microhttpd", wrk, port);
        MHD_stop_daemon(daemon);
        pool.join();
    }
    return 0;
}
