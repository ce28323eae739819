#include "web/HttpServer.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Largest piece of a provided answer produced at once.
constexpr std::size_t kChunkBytes = 256 * 1024;
// An answer at least this large gives its memory back to the system once it is sent.
constexpr std::size_t kTrimBytes = 4 * 1024 * 1024;
// What is read and dropped of a refused body, so that the client sees the answer, not a reset.
constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{2};
// From this size on an answer counts as large for the answer memory (HttpLimits::answerMemory).
constexpr std::size_t kLargeAnswerBytes = 256 * 1024;

const char *reasonOf(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return status < 400 ? "OK" : "Error";
    }
}

bool sameText(const std::string &a, const char *b)
{
    return beast::iequals(a, b);
}

struct Route {
    std::string method;
    std::regex pattern;
    HttpServer::Handler handler;
    Lane lane;
};

// Raises the soft limit of open files to the hard one; the connections the server may hold.
int fileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur > 1000000 ? 1000000 : int(limit.rlim_cur);
}

// The threads of the statement routes. Each client address has a bounded number of statements
// running and waiting, so that a few clients sending endless statements cannot take the threads
// from the others; the next statement to run is the oldest one whose address may run one more.
class StatementQueue {
public:
    using Job = std::function<void()>;

    void start(const HttpLimits &limits)
    {
        m_perClient = std::max(1, limits.statementsPerClient);
        m_waitingPerClient = std::max(0, limits.statementsWaitingPerClient);
        m_waitingTotal = std::max(0, limits.statementsWaiting);
        for (int i = 0; i < std::max(1, limits.statementWorkers); ++i)
            m_threads.emplace_back([this] { run(); });
    }

    // False when the address, or all of them, already have as many statements as they may.
    bool push(const std::string &address, Job job)
    {
        std::lock_guard lock(m_mutex);
        Client &client = m_clients[address];
        if (client.running + client.waiting >= m_perClient + m_waitingPerClient ||
            int(m_waiting.size()) >= m_waitingTotal) {
            if (client.running == 0 && client.waiting == 0)
                m_clients.erase(address);
            return false;
        }
        ++client.waiting;
        m_waiting.push_back({address, std::move(job)});
        m_wake.notify_one();
        return true;
    }

    // Waiting statements are dropped; running ones end first.
    void stop()
    {
        std::deque<Waiting> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            dropped.swap(m_waiting);
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    ~StatementQueue() { stop(); }

private:
    struct Client {
        int running = 0;
        int waiting = 0;
    };
    struct Waiting {
        std::string address;
        Job job;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto next = m_waiting.end();
            m_wake.wait(lock, [&] {
                if (m_stopping)
                    return true;
                next = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [&](const Waiting &w) { return m_clients[w.address].running < m_perClient; });
                return next != m_waiting.end();
            });
            if (m_stopping)
                return;
            Waiting taken = std::move(*next);
            m_waiting.erase(next);
            Client &client = m_clients[taken.address];
            --client.waiting;
            ++client.running;
            lock.unlock();
            taken.job();
            taken.job = nullptr;
            lock.lock();
            Client &done = m_clients[taken.address];
            if (--done.running == 0 && done.waiting == 0)
                m_clients.erase(taken.address);
            // A statement of this address may wait for the place just given back.
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Waiting> m_waiting;
    std::map<std::string, Client> m_clients;
    std::vector<std::thread> m_threads;
    int m_perClient = 1;
    int m_waitingPerClient = 0;
    int m_waitingTotal = 0;
    bool m_stopping = false;
};

} // namespace

class HttpConnection;

struct HttpServer::Impl {
    std::vector<Route> routes;
    httplib::Headers defaultHeaders;
    httplib::Server::HandlerWithResponse errorHandler;
    ExceptionHandler exceptionHandler;
    HttpLimits limits;

    // What one client address holds: its open connections, those with a request under way, the
    // idle ones by the order they fell idle, and the bytes of its answers not yet taken.
    struct Client {
        int open = 0;
        int busy = 0;
        std::map<std::uint64_t, std::weak_ptr<HttpConnection>> idle;
        std::size_t held = 0;
    };

    // Open connections and held answers, in total and per client address (any thread closes
    // them).
    mutable std::mutex countMutex;
    int total = 0;
    std::size_t held = 0;
    std::uint64_t idleOrder = 0;
    std::map<std::string, Client> perClient;

    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    // The answer of a connection beyond the caps, made once.
    std::string refusal;

    // Declared after the counts: the connections that the I/O context still holds when it is
    // destroyed give their places back.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::unique_ptr<asio::thread_pool> pool;
    std::unique_ptr<StatementQueue> statements;

    // A new connection of address. An address at its cap whose connections are not all busy
    // makes room by giving up the one idle longest (shed, to be closed by the caller): a crowd
    // behind one address is refused only when it has that many requests under way.
    bool admit(const std::string &address, std::shared_ptr<HttpConnection> &shed)
    {
        std::lock_guard lock(countMutex);
        Client &mine = perClient[address];
        bool admitted = total < limits.maxConnections && mine.busy < limits.maxPerClient;
        if (admitted && mine.open >= limits.maxPerClient) {
            while (!shed && !mine.idle.empty()) {
                shed = mine.idle.begin()->second.lock();
                mine.idle.erase(mine.idle.begin());
            }
            admitted = bool(shed);
        }
        if (!admitted) {
            if (mine.open == 0 && mine.held == 0)
                perClient.erase(address);
            return false;
        }
        ++mine.open;
        ++total;
        return true;
    }

    void release(const std::string &address, bool busy, std::uint64_t idleKey)
    {
        std::lock_guard lock(countMutex);
        --total;
        const auto it = perClient.find(address);
        if (it == perClient.end())
            return;
        --it->second.open;
        if (busy)
            --it->second.busy;
        it->second.idle.erase(idleKey);
        if (it->second.open <= 0 && it->second.held == 0)
            perClient.erase(it);
    }

    // A connection waits for its next request; the key of its place among the idle ones.
    std::uint64_t becomeIdle(const std::string &address, bool &busy, std::weak_ptr<HttpConnection> connection)
    {
        std::lock_guard lock(countMutex);
        Client &mine = perClient[address];
        if (busy)
            --mine.busy;
        busy = false;
        mine.idle.emplace(++idleOrder, std::move(connection));
        return idleOrder;
    }

    void becomeBusy(const std::string &address, bool &busy, std::uint64_t &idleKey)
    {
        std::lock_guard lock(countMutex);
        Client &mine = perClient[address];
        mine.idle.erase(idleKey);
        idleKey = 0;
        if (!busy)
            ++mine.busy;
        busy = true;
    }

    // Takes bytes of an answer for address out of the answer memory; false when they do not
    // fit. One answer always fits when nothing else is held, however large (the routes cap it).
    bool holdAnswer(const std::string &address, std::size_t bytes, bool always)
    {
        std::lock_guard lock(countMutex);
        Client &mine = perClient[address];
        const std::size_t room = bytes >= kLargeAnswerBytes ? limits.answerMemory / 4 * 3 : limits.answerMemory;
        if (!always &&
            ((held > 0 && held + bytes > room) || (mine.held > 0 && mine.held + bytes > limits.answerMemory / 4)))
            return false;
        held += bytes;
        mine.held += bytes;
        return true;
    }

    void dropAnswer(const std::string &address, std::size_t bytes)
    {
        if (bytes == 0)
            return;
        std::lock_guard lock(countMutex);
        held -= bytes;
        const auto it = perClient.find(address);
        if (it == perClient.end())
            return;
        it->second.held -= bytes;
        if (it->second.open <= 0 && it->second.held == 0)
            perClient.erase(it);
    }

    // The route that answers a request, its captures left in req.matches; nullptr when none does.
    const Route *routeOf(httplib::Request &req) const
    {
        for (const Route &route : routes)
            if (route.method == req.method && std::regex_match(req.path, req.matches, route.pattern))
                return &route;
        return nullptr;
    }

    // The whole answer head; the body follows as it is.
    static std::string head(const httplib::Response &res, std::size_t length, bool keepAlive)
    {
        std::string out;
        out.reserve(256);
        out += "HTTP/1.1 ";
        out += std::to_string(res.status);
        out += ' ';
        out += reasonOf(res.status);
        out += "\r\n";
        for (const auto &[name, value] : res.headers) {
            if (sameText(name, "Content-Length") || sameText(name, "Connection") || sameText(name, "Transfer-Encoding"))
                continue;
            out += name;
            out += ": ";
            out += value;
            out += "\r\n";
        }
        out += "Content-Length: ";
        out += std::to_string(length);
        out += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
        return out;
    }

    void accept();

    // The routes for one request: status, default headers, error page.
    void handle(httplib::Request &req, httplib::Response &res) const { handle(req, res, routeOf(req)); }

    // The request answered by the route routeOf found for it.
    void handle(httplib::Request &req, httplib::Response &res, const Route *route) const
    {
        res.version = "HTTP/1.1";
        res.headers = defaultHeaders;
        if (!route) {
            res.status = 404;
        } else {
            try {
                route->handler(req, res);
            } catch (...) {
                if (exceptionHandler)
                    exceptionHandler(req, res, std::current_exception());
                res.status = 500;
            }
        }
        if (res.status == -1)
            res.status = 200;
        if (res.status >= 400 && errorHandler)
            errorHandler(req, res);
    }

    // An answer of the server itself with its error page.
    std::shared_ptr<httplib::Response> errorAnswer(int status) const
    {
        httplib::Request req;
        auto res = std::make_shared<httplib::Response>();
        res->status = status;
        res->headers = defaultHeaders;
        if (errorHandler)
            errorHandler(req, *res);
        return res;
    }

    // A whole answer of the server itself, for a request it did not pass on; the connection ends.
    std::string answer(int status) const
    {
        const auto res = errorAnswer(status);
        return head(*res, res->body.size(), false) + res->body;
    }
};

// One client connection. Every step waits on the I/O thread under its own deadline; the handler
// runs on a worker and hands the answer back.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpServer::Impl &server, tcp::socket socket, std::string address, int port)
        : m_server(server), m_stream(std::move(socket)), m_timer(m_stream.get_executor()),
          m_address(std::move(address)), m_port(port)
    {
    }
    ~HttpConnection()
    {
        m_server.dropAnswer(m_address, m_held);
        m_server.release(m_address, m_busy, m_idleKey);
    }

    void start() { waitForRequest(); }
    // Ends the connection (on the I/O thread).
    void end() { close(); }

private:
    HttpServer::Impl &m_server;
    beast::tcp_stream m_stream;
    // The deadline of a body, which is answered 408 (the stream's own deadline would close the
    // socket before the answer).
    asio::steady_timer m_timer;
    bool m_late = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::string m_address;
    int m_port;
    int m_served = 0;

    // The answer under way: its head (or a provided piece), then the body as the route left it.
    std::string m_out;
    std::string m_body;
    std::shared_ptr<httplib::Response> m_provided; // a provider still has pieces to give
    std::size_t m_offset = 0;
    std::size_t m_sent = 0;
    bool m_keepAlive = false;
    bool m_head = false;
    // Bytes of m_out and m_body taken from the answer memory.
    std::size_t m_held = 0;
    // Whether a request is under way, and the place among the idle connections of the address.
    bool m_busy = false;
    std::uint64_t m_idleKey = 0;

    const HttpLimits &limits() const { return m_server.limits; }

    // The connection waits for the first byte of a request under the idle deadline.
    void waitForRequest()
    {
        if (m_buffer.size() > 0)
            return readHead();
        m_idleKey = m_server.becomeIdle(m_address, m_busy, weak_from_this());
        m_stream.expires_after(limits().idle);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec)
                                         return self->close();
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    void readHead()
    {
        m_server.becomeBusy(m_address, m_busy, m_idleKey);
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(std::min<std::size_t>(limits().maxHeadBytes, UINT32_MAX)));
        m_parser->body_limit(limits().maxBodyBytes);
        m_stream.expires_after(limits().head);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec)
    {
        if (ec == http::error::header_limit)
            return refuse(431);
        if (ec == http::error::body_limit)
            return refuse(413);
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return close();
        if (ec)
            return refuse(400);
        const auto length = m_parser->content_length();
        if (length && *length > limits().maxBodyBytes)
            return refuse(413);
        if (m_parser->is_done())
            return dispatch();
        const auto expect = m_parser->get().find(http::field::expect);
        if (expect != m_parser->get().end() && beast::iequals(expect->value(), "100-continue")) {
            m_out = "HTTP/1.1 100 Continue\r\n\r\n";
            m_stream.expires_after(limits().write);
            asio::async_write(m_stream, asio::buffer(m_out),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        m_stream.expires_never();
        m_late = false;
        m_timer.expires_after(limits().body);
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->m_late = true;
            self->m_stream.cancel();
        });
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_timer.cancel();
            if (ec && self->m_late)
                return self->refuse(408);
            if (ec == http::error::body_limit)
                return self->refuse(413);
            if (ec)
                return self->close();
            self->dispatch();
        });
    }

    // The request goes to a worker; nothing waits for it on this thread.
    void dispatch()
    {
        m_stream.expires_never();
        auto request = std::make_shared<http::request<http::string_body>>(m_parser->release());
        m_parser.reset();
        ++m_served;
        m_keepAlive = request->keep_alive() && m_served < limits().keepAliveRequests && !m_server.stopped;
        m_head = request->method() == http::verb::head;
        // The route is found once, here, as its lane decides where the request waits; the
        // worker fills in the rest of the request.
        auto req = std::make_shared<httplib::Request>();
        req->method = m_head ? std::string("GET") : std::string(request->method_string());
        req->target = std::string(request->target());
        req->path = httplib::detail::decode_url(req->target.substr(0, req->target.find('?')), false);
        const Route *route = m_server.routeOf(*req);
        auto job = [self = shared_from_this(), request, req, route] { self->work(*request, *req, route); };
        if (route && route->lane == Lane::Statements) {
            if (!m_server.statements->push(m_address, std::move(job)))
                prepare(m_server.errorAnswer(503));
            return;
        }
        asio::post(*m_server.pool, std::move(job));
    }

    // On a worker: the routes, then the answer's head and its first piece.
    void work(http::request<http::string_body> &message, httplib::Request &req, const Route *route)
    {
        req.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        const std::size_t query = req.target.find('?');
        if (query != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
        for (const auto &field : message)
            req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        req.body = std::move(message.body());
        req.remote_addr = m_address;
        req.remote_port = m_port;
        auto res = std::make_shared<httplib::Response>();
        m_server.handle(req, *res, route);
        prepare(std::move(res));
    }

    void prepare(std::shared_ptr<httplib::Response> res)
    {
        const bool provided = bool(res->content_provider_);
        if (provided && res->is_chunked_content_provider_) {
            // Answers of unknown length are collected whole.
            httplib::DataSink sink;
            bool more = true;
            sink.write = [&res](const char *data, std::size_t size) {
                res->body.append(data, size);
                return true;
            };
            sink.is_writable = [] { return true; };
            sink.done = [&more] { more = false; };
            for (std::size_t offset = 0; more;) {
                const std::size_t before = res->body.size();
                if (!res->content_provider_(offset, 0, sink) || (more && res->body.size() == before))
                    break;
                offset = res->body.size();
            }
            res->content_provider_ = nullptr;
        }
        assemble(res);
        if (!m_server.holdAnswer(m_address, m_out.size() + m_body.size(), false)) {
            // The answer memory is spent: this answer is dropped rather than held, and the client
            // told to come back.
            std::string().swap(m_out);
            std::string().swap(m_body);
            m_provided.reset();
            m_keepAlive = false;
            assemble(m_server.errorAnswer(503));
            m_server.holdAnswer(m_address, m_out.size() + m_body.size(), true);
        }
        m_held = m_out.size() + m_body.size();
        asio::post(m_stream.get_executor(), [self = shared_from_this()] { self->write(); });
    }

    // The head and the body of res (its first piece when provided) into m_out and m_body.
    void assemble(const std::shared_ptr<httplib::Response> &answer)
    {
        httplib::Response &res = *answer;
        const std::size_t length = res.content_provider_ ? res.content_length_ : res.body.size();
        m_out = HttpServer::Impl::head(res, length, m_keepAlive);
        m_sent = length;
        if (m_head)
            return;
        if (res.content_provider_) {
            m_offset = 0;
            m_provided = answer;
            if (!produce())
                m_keepAlive = false;
        } else {
            m_body = std::move(res.body);
        }
    }

    // On a worker: the next piece of a provided answer into m_out; false when the provider failed.
    bool produce()
    {
        httplib::Response &res = *m_provided;
        httplib::DataSink sink;
        sink.write = [this](const char *data, std::size_t size) {
            m_out.append(data, size);
            m_offset += size;
            return true;
        };
        sink.is_writable = [] { return true; };
        sink.done = [] {};
        const std::size_t limit = m_out.size() + kChunkBytes;
        while (m_offset < res.content_length_ && m_out.size() < limit) {
            const std::size_t before = m_offset;
            if (!res.content_provider_(m_offset, res.content_length_ - m_offset, sink) || m_offset == before) {
                m_provided.reset();
                return false;
            }
        }
        if (m_offset >= res.content_length_) {
            res.content_provider_success_ = true;
            m_provided.reset();
        }
        return true;
    }

    void write()
    {
        m_stream.expires_after(limits().write);
        const std::array<asio::const_buffer, 2> pieces{asio::buffer(m_out), asio::buffer(m_body)};
        asio::async_write(m_stream, pieces,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    void written(beast::error_code ec)
    {
        m_out.clear();
        std::string().swap(m_body);
        m_server.dropAnswer(m_address, m_held);
        m_held = 0;
        if (ec)
            return close();
        if (m_provided) {
            asio::post(*m_server.pool, [self = shared_from_this()] {
                if (!self->produce())
                    self->m_keepAlive = false;
                // A piece of a provided answer is small and already promised: it is counted, never
                // refused.
                self->m_server.holdAnswer(self->m_address, self->m_out.size(), true);
                self->m_held = self->m_out.size();
                if (self->m_out.empty())
                    return asio::post(self->m_stream.get_executor(), [self] { self->close(); });
                asio::post(self->m_stream.get_executor(), [self] { self->write(); });
            });
            return;
        }
        if (m_sent >= kTrimBytes) {
            std::string().swap(m_out);
            asio::post(*m_server.pool, [] { malloc_trim(0); });
        }
        if (!m_keepAlive)
            return close();
        waitForRequest();
    }

    // An answer of the server itself (bad or too large request), then the connection ends. The
    // rest of a refused request is read and dropped for a moment, so that the client gets to see
    // the answer rather than a reset.
    void refuse(int status)
    {
        m_parser.reset();
        m_out = m_server.answer(status);
        m_stream.expires_after(limits().write);
        asio::async_write(m_stream, asio::buffer(m_out),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              beast::error_code ignored;
                              self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                              self->m_buffer.clear();
                              self->m_sent = 0;
                              self->m_stream.expires_after(kDrainTime);
                              self->drain();
                          });
    }

    void drain()
    {
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(64 * 1024),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_sent += n;
                                     if (ec || self->m_sent > kDrainBytes)
                                         return self->close();
                                     self->drain();
                                 });
    }

    void close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }
};

namespace {

// A connection beyond the caps: the 503 answer, then the end.
void refuseConnection(HttpServer::Impl &server, tcp::socket socket)
{
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    stream->expires_after(std::chrono::seconds(2));
    asio::async_write(*stream, asio::buffer(server.refusal), [stream](beast::error_code, std::size_t) {
        beast::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream->close();
    });
}

} // namespace

void HttpServer::Impl::accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or a connection that ended before it was taken: try again shortly.
            acceptRetry.expires_after(std::chrono::milliseconds(ec == asio::error::no_descriptors ? 50 : 0));
            acceptRetry.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        beast::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        if (!error) {
            socket.set_option(tcp::no_delay(true), error);
            asio::ip::address address = peer.address();
            if (address.is_v6() && address.to_v6().is_v4_mapped())
                address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
            std::string text = address.to_string();
            std::shared_ptr<HttpConnection> shed;
            if (admit(text, shed)) {
                if (shed)
                    shed->end();
                std::make_shared<HttpConnection>(*this, std::move(socket), std::move(text), peer.port())->start();
            } else
                refuseConnection(*this, std::move(socket));
        }
        accept();
    });
}

// ---- HttpServer ---------------------------------------------------------------------------------

HttpServer::HttpServer() : d(std::make_unique<Impl>()) {}

HttpServer::~HttpServer()
{
    stop();
    if (d->pool)
        d->pool->join();
}

void HttpServer::Get(const std::string &pattern, Handler handler, Lane lane)
{
    d->routes.push_back({"GET", std::regex(pattern), std::move(handler), lane});
}

void HttpServer::Post(const std::string &pattern, Handler handler, Lane lane)
{
    d->routes.push_back({"POST", std::regex(pattern), std::move(handler), lane});
}

void HttpServer::Options(const std::string &pattern, Handler handler)
{
    d->routes.push_back({"OPTIONS", std::regex(pattern), std::move(handler), Lane::Pages});
}

void HttpServer::set_default_headers(httplib::Headers headers)
{
    d->defaultHeaders = std::move(headers);
}

void HttpServer::set_error_handler(httplib::Server::HandlerWithResponse handler)
{
    d->errorHandler = std::move(handler);
}

void HttpServer::set_exception_handler(ExceptionHandler handler)
{
    d->exceptionHandler = std::move(handler);
}

void HttpServer::set_limits(const HttpLimits &limits)
{
    d->limits = limits;
    d->limits.workers = std::max(1, limits.workers);
}

const HttpLimits &HttpServer::limits() const
{
    return d->limits;
}

void HttpServer::handle(httplib::Request &req, httplib::Response &res) const
{
    d->handle(req, res);
}

namespace {

// Opens acceptor at endpoint; both protocols on an IPv6 endpoint when dualStack.
bool openAt(tcp::acceptor &acceptor, const tcp::endpoint &endpoint, bool dualStack, beast::error_code &ec)
{
    beast::error_code ignored;
    if (acceptor.is_open())
        acceptor.close(ignored);
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return false;
    if (dualStack)
        acceptor.set_option(asio::ip::v6_only(false), ec);
    // Address reuse lets a restart take the port out of TIME_WAIT; it never lets two servers
    // listen on one port (port reuse, which would, is not asked for).
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(1024, ec);
    if (ec) {
        acceptor.close(ignored);
        return false;
    }
    return true;
}

} // namespace

bool HttpServer::bind_to_port(const std::string &host, int port)
{
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535)
        return false;
    const auto number = static_cast<unsigned short>(port);
    const bool everyAddress = address.is_v6() && address.is_unspecified();
    if (openAt(d->acceptor, tcp::endpoint(address, number), everyAddress, ec))
        return true;
    // A machine without IPv6 is served on IPv4 alone; a port that is taken stays refused.
    if (everyAddress && ec != asio::error::address_in_use && ec != asio::error::access_denied)
        return openAt(d->acceptor, tcp::endpoint(tcp::v4(), number), false, ec);
    return false;
}

int HttpServer::bind_to_any_port(const std::string &host)
{
    if (!bind_to_port(host, 0))
        return -1;
    beast::error_code ec;
    const tcp::endpoint local = d->acceptor.local_endpoint(ec);
    return ec ? -1 : local.port();
}

bool HttpServer::listen_after_bind()
{
    if (!d->acceptor.is_open() || d->running.exchange(true))
        return false;
    // Each connection takes one descriptor; a few stay for files and the database.
    d->limits.maxConnections = std::min(d->limits.maxConnections, std::max(16, fileLimit() - 64));
    // Large blocks (answers being built) are mapped on their own and go back to the system when
    // freed, rather than raising the allocator's threshold and staying in its heap.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    d->refusal = d->answer(503);
    d->pool = std::make_unique<asio::thread_pool>(std::size_t(d->limits.workers));
    d->statements = std::make_unique<StatementQueue>();
    d->statements->start(d->limits);
    d->accept();
    d->io.run();
    beast::error_code ignored;
    d->acceptor.close(ignored);
    d->statements->stop();
    d->pool->join();
    d->running = false;
    return true;
}

void HttpServer::stop()
{
    d->stopped = true;
    d->io.stop();
}

bool HttpServer::is_running() const
{
    return d->running;
}

int HttpServer::connections() const
{
    std::lock_guard lock(d->countMutex);
    return d->total;
}

std::size_t HttpServer::answerBytes() const
{
    std::lock_guard lock(d->countMutex);
    return d->held;
}

} // namespace web
