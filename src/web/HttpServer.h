#pragma once

// The HTTP server under the web application: event-driven connection handling on one I/O thread,
// handlers on a bounded pool of workers. Requests and answers are the httplib types the routes use.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace web {

// What one client, and all of them together, may hold of the server.
struct HttpLimits {
    // Handler threads; database work runs there, never on the I/O thread.
    int workers = 64;
    // From the first byte of a request to the end of its head (a slower head closes the connection).
    std::chrono::milliseconds head{10000};
    // For the whole body once the head is read.
    std::chrono::milliseconds body{30000};
    // Wait for the first byte of a connection's first and every further request.
    std::chrono::milliseconds idle{15000};
    // For each piece of an answer handed to the client.
    std::chrono::milliseconds write{30000};
    // Open connections in total and from one client address; beyond them a connection is answered
    // 503 and closed.
    int maxConnections = 8192;
    int maxPerClient = 1024;
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    // Requests one connection may carry.
    int keepAliveRequests = 100;
    // Statement routes run on threads of their own, so that however long statements run, pages
    // never wait behind them. One client address has at most statementsPerClient of them running
    // and statementsWaitingPerClient waiting; beyond that, or beyond statementsWaiting waiting in
    // all, the request is answered 503 at once.
    int statementWorkers = 6;
    int statementsPerClient = 2;
    int statementsWaitingPerClient = 8;
    int statementsWaiting = 256;
    // Bytes of answers handed to connections and not yet taken by their clients, for the whole
    // process. A large answer (256 KB or more) may take three quarters of it, so that
    // small answers (pages) always find room; one client address may take a quarter. An answer
    // that does not fit is dropped and answered 503, and the connection ends.
    std::size_t answerMemory = 128 * 1024 * 1024;
};

// Which threads a route runs on.
enum class Lane {
    Pages,      // the workers
    Statements, // the statement threads, bounded per client address
};

class HttpServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using ExceptionHandler = std::function<void(const httplib::Request &, httplib::Response &, std::exception_ptr)>;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Routes: the first whose method and pattern (matched against the whole decoded path; the
    // groups land in Request::matches) fit handles the request. HEAD is served as GET.
    void Get(const std::string &pattern, Handler handler, Lane lane = Lane::Pages);
    void Post(const std::string &pattern, Handler handler, Lane lane = Lane::Pages);
    void Options(const std::string &pattern, Handler handler);
    // Headers every answer starts with.
    void set_default_headers(httplib::Headers headers);
    // Called for every answer of status 400 or more (those of the server itself included).
    void set_error_handler(httplib::Server::HandlerWithResponse handler);
    void set_exception_handler(ExceptionHandler handler);
    void set_limits(const HttpLimits &limits);
    const HttpLimits &limits() const;

    // Binds to host at port: false when it cannot be opened, in particular when another socket
    // already listens there (the port is never shared). "::" takes IPv6 and IPv4 together, or
    // IPv4 alone on a machine without IPv6.
    bool bind_to_port(const std::string &host, int port);
    // Binds to host at a free port; the port, or −1.
    int bind_to_any_port(const std::string &host);
    // Serves until stop(); false when nothing was bound.
    bool listen_after_bind();
    void stop();
    bool is_running() const;

    // Open connections right now (for tests and logs).
    int connections() const;
    // Bytes of answers held for their clients right now (for tests and logs).
    std::size_t answerBytes() const;

    // Runs the routes for one request as the workers do (status, default headers, error page).
    void handle(httplib::Request &req, httplib::Response &res) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace web
