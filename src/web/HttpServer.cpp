#include "web/HttpServer.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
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
#include <map>
#include <mutex>
#include <optional>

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

} // namespace

struct HttpServer::Impl {
    std::vector<Route> routes;
    httplib::Headers defaultHeaders;
    httplib::Server::HandlerWithResponse errorHandler;
    ExceptionHandler exceptionHandler;
    HttpLimits limits;

    // Open connections, in total and per client address (any thread closes them).
    mutable std::mutex countMutex;
    int total = 0;
    std::map<std::string, int> perClient;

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

    bool admit(const std::string &address)
    {
        std::lock_guard lock(countMutex);
        int &mine = perClient[address];
        if (total >= limits.maxConnections || mine >= limits.maxPerClient) {
            if (mine == 0)
                perClient.erase(address);
            return false;
        }
        ++mine;
        ++total;
        return true;
    }

    void release(const std::string &address)
    {
        std::lock_guard lock(countMutex);
        --total;
        const auto it = perClient.find(address);
        if (it != perClient.end() && --it->second <= 0)
            perClient.erase(it);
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
    void handle(httplib::Request &req, httplib::Response &res) const
    {
        res.version = "HTTP/1.1";
        res.headers = defaultHeaders;
        bool found = false;
        for (const Route &route : routes) {
            if (route.method != req.method || !std::regex_match(req.path, req.matches, route.pattern))
                continue;
            found = true;
            try {
                route.handler(req, res);
            } catch (...) {
                if (exceptionHandler)
                    exceptionHandler(req, res, std::current_exception());
                res.status = 500;
            }
            break;
        }
        if (!found)
            res.status = 404;
        if (res.status == -1)
            res.status = 200;
        if (res.status >= 400 && errorHandler)
            errorHandler(req, res);
    }

    // A whole answer of the server itself, for a request it did not pass on; the connection ends.
    std::string answer(int status) const
    {
        httplib::Request req;
        httplib::Response res;
        res.status = status;
        res.headers = defaultHeaders;
        if (errorHandler)
            errorHandler(req, res);
        return head(res, res.body.size(), false) + res.body;
    }
};

namespace {

// One client connection. Every step waits on the I/O thread under its own deadline; the handler
// runs on a worker and hands the answer back.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl &server, tcp::socket socket, std::string address, int port)
        : m_server(server), m_stream(std::move(socket)), m_address(std::move(address)), m_port(port)
    {
    }
    ~Connection() { m_server.release(m_address); }

    void start() { waitForRequest(); }

private:
    HttpServer::Impl &m_server;
    beast::tcp_stream m_stream;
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

    const HttpLimits &limits() const { return m_server.limits; }

    // The connection waits for the first byte of a request under the idle deadline.
    void waitForRequest()
    {
        if (m_buffer.size() > 0)
            return readHead();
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
        m_stream.expires_after(limits().body);
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
        asio::post(*m_server.pool, [self = shared_from_this(), request] { self->work(*request); });
    }

    // On a worker: the routes, then the answer's head and its first piece.
    void work(http::request<http::string_body> &message)
    {
        httplib::Request req;
        req.method = std::string(message.method_string());
        if (req.method == "HEAD")
            req.method = "GET";
        req.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        req.target = std::string(message.target());
        const std::size_t query = req.target.find('?');
        req.path = httplib::detail::decode_url(req.target.substr(0, query), false);
        if (query != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
        for (const auto &field : message)
            req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        req.body = std::move(message.body());
        req.remote_addr = m_address;
        req.remote_port = m_port;
        auto res = std::make_shared<httplib::Response>();
        m_server.handle(req, *res);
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
        const std::size_t length = res->content_provider_ ? res->content_length_ : res->body.size();
        m_out = HttpServer::Impl::head(*res, length, m_keepAlive);
        m_sent = length;
        if (!m_head) {
            if (res->content_provider_) {
                m_offset = 0;
                m_provided = res;
                if (!produce())
                    m_keepAlive = false;
            } else {
                m_body = std::move(res->body);
            }
        }
        asio::post(m_stream.get_executor(), [self = shared_from_this()] { self->write(); });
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
        if (ec)
            return close();
        if (m_provided) {
            asio::post(*m_server.pool, [self = shared_from_this()] {
                if (!self->produce())
                    self->m_keepAlive = false;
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
            if (admit(text))
                std::make_shared<Connection>(*this, std::move(socket), std::move(text), peer.port())->start();
            else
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

void HttpServer::Get(const std::string &pattern, Handler handler)
{
    d->routes.push_back({"GET", std::regex(pattern), std::move(handler)});
}

void HttpServer::Post(const std::string &pattern, Handler handler)
{
    d->routes.push_back({"POST", std::regex(pattern), std::move(handler)});
}

void HttpServer::Options(const std::string &pattern, Handler handler)
{
    d->routes.push_back({"OPTIONS", std::regex(pattern), std::move(handler)});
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

bool HttpServer::bind_to_port(const std::string &host, int port)
{
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535)
        return false;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor &acceptor = d->acceptor;
    if (acceptor.is_open())
        acceptor.close(ec);
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return false;
    // Address reuse lets a restart take the port out of TIME_WAIT; it never lets two servers
    // listen on one port (port reuse, which would, is not asked for).
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(1024, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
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
    d->accept();
    d->io.run();
    beast::error_code ignored;
    d->acceptor.close(ignored);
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

} // namespace web
