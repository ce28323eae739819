// Web service throughput and latency: `tessera --serve` of the test build (its captcha text set
// through the environment) on loopback over an office of 100,000 items, loaded by wrk with 2
// threads and 32 connections for 10 s each: GET /login, and POST /query (fuzzy, 20 rows) in a
// logged-in session (twice, to see that memory stays flat). The floor is the same server's
// plain-text route /hello_world in the same run; the query page is also set against the same
// query in a small Flask application (fresh sqlite3 connection, Jinja page) in the same run.
// Then the server under pressure: the resident memory while 4 clients ask /select2 for
// 200,000 rows of 1 KB each at once (stopped at the answer caps), and again for 15,000 rows of
// 1 KB each (answered whole), and the latency of GET /hello_world from fresh clients while 2,000
// idle connections and 200 clients sending one header byte every 3 s are held. Then hostile and
// crowded clients, each part on a server started afresh (about 2.5 minutes in all): the p99 of
// GET /login from fresh clients while 80 connections from one data address send a statement
// without end to /selectisexit2 (target 50 ms; the floor is the same probes before them); the
// peak resident memory while 200 clients each read a byte a second of a 15 MB /select2 answer
// for 25 s (target 400 MB; beside the server's memory after one such answer read at once); the
// growth of the login page after 20,000 refused requests to a guarded page on one cookie, at most
// 60 s of them (target 16 KB; beside the page after one refusal). `bench_web --hostile` runs only
// these. Last, the query page again with the office copied to a PostgreSQL server, against the
// file's figure. Prints "name: value unit" lines.

#include "ServerCopy.h"
#include "WebLoad.h"

#include "records/Password.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

using bench::runWrk;
using bench::WrkResult;

constexpr int kItems = 100000;
constexpr int kBulkRows = 15000;
const char *kCaptcha = "BenchQ";
const QString kPassword = QStringLiteral("bench-pass-1");

void fail(const char *what)
{
    std::fprintf(stderr, "bench_web: %s\n", what);
    std::exit(1);
}

// An office's item table: distinct titles, authors and numbers.
bool buildOffice(const QString &port)
{
    QDir().mkpath(QStringLiteral("lib"));
    if (!store::Schema::createDatabase(store::DBHelper::defaultFile(), QStringLiteral("基准档案")))
        return false;
    const store::DBHelper db;
    const QString labels =
        QStringLiteral("insert into itemlbs (字段名,数据类型,类型长度,特定类型,是否记录,Web检索,检索顺序,"
                       "检索方式) values (?,?,?,?,?,?,?,?)");
    const store::Batch fields = {
        {"档号", "字符", "30", "标识", "记录", "检索", "2", "精确"},
        {"题名", "字符", "200", "", "记录", "检索", "1", "模糊"},
        {"责任者", "字符", "50", "", "", "", "", "模糊"},
        {"年度", "字符", "10", "", "", "", "", "精确"},
        {"电子文件", "字符", "200", "链接", "", "", "", "非空"},
    };
    const QStringList departments = {"办公室", "人事处", "财务处", "档案室", "信息中心", "后勤处", "审计处", "宣传部"};
    const QStringList subjects = {"年度工作总结", "会议纪要",     "人事任免通知", "财务预算报告",
                                  "设备采购合同", "档案移交清单", "信息化方案",   "安全检查记录",
                                  "培训计划",     "调研报告",     "工作要点",     "请示批复"};
    const QStringList surnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙"};
    const QStringList given = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "婷", "强", "军", "杰", "丽", "涛", "明"};
    // Whole answers just under the answer cap for the slow readers: 15,000 rows of 1,000 letters.
    store::Batch bulk;
    bulk.reserve(kBulkRows);
    for (int i = 0; i < kBulkRows; ++i)
        bulk.append({QString(1000, QChar(u'a' + i % 26))});
    store::Batch items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        const int year = 2000 + i % 25;
        items.append(
            {QStringLiteral("WS%1-%2").arg(year).arg(i + 1, 6, 10, QLatin1Char('0')),
             departments.at(i % departments.size()) + QString::number(year) + QStringLiteral("年") +
                 subjects.at((i / 7) % subjects.size()) + QStringLiteral("第%1号").arg(i / 97 + 1),
             surnames.at(i % surnames.size()) + given.at((i / 11) % given.size()) + given.at((i / 3) % given.size()),
             QString::number(year), i % 50 == 0 ? QStringLiteral("files/f%1.pdf").arg(i) : QString()});
    }
    const bool ok = db.transaction(
        {{labels, fields},
         {QStringLiteral("CREATE TABLE item ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL, [档号] varchar(30), "
                         "[题名] varchar(200), [责任者] varchar(50), [年度] varchar(10), [电子文件] varchar(200))"),
          {}},
         {QStringLiteral("insert into item (档号,题名,责任者,年度,电子文件) values (?,?,?,?,?)"), items},
         {QStringLiteral("CREATE TABLE bulk (id integer PRIMARY KEY, body text)"), {}},
         {QStringLiteral("insert into bulk (body) values (?)"), bulk},
         {QStringLiteral("insert into users (用户名,密码,初始密码,姓名,权限,有效) values (?,?,?,?,?,?)"),
          {{"guanli", records::passwordDigest(kPassword), "", "管理员", 2, "1"}}},
         {QStringLiteral("update xinxi set 端口 = ?, 使用Web = '1', 允许Web模糊 = '1', 允许Web多字段 = '1', "
                         "项目速查字段 = '档号'"),
          {{port}}}});
    if (!ok)
        return false;
    QDir().mkpath(QStringLiteral("static/files"));
    for (int i = 0; i < 200; i += 50) {
        QFile file(QStringLiteral("static/files/f%1.pdf").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("%PDF-1.4\n");
    }
    QDir().mkpath(QStringLiteral("pycss"));
    for (const char *name : {"pyask.zip", "bootstrap.min.css", "bootstrap.bundle.min.js"})
        if (!QFile::copy(QDir(QStringLiteral(TESSERA_WEB_ASSETS)).filePath(QLatin1String(name)),
                         QStringLiteral("pycss/") + QLatin1String(name)))
            return false;
    return true;
}

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any) ? probe.serverPort() : 0;
}

// Resident memory of a process in MB.
double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.captured(1).toDouble() / 1024;
}

// The resident memory of a process at its highest while work runs, sampled every 10 ms.
double peakResidentMb(qint64 pid, const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    double peak = residentMb(pid);
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, residentMb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak, residentMb(pid));
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", name, value, unit);
}

// Logs in with the known captcha; the session cookie.
std::string loginCookie(httplib::Client &client)
{
    const auto captcha = client.Get("/captcha");
    std::string cookie = captcha ? captcha->get_header_value("Set-Cookie") : std::string();
    cookie = cookie.substr(0, cookie.find(';'));
    const auto login = client.Post(
        "/login", {{"Cookie", cookie}},
        httplib::Params{{"username", "guanli"}, {"password", kPassword.toStdString()}, {"captcha", kCaptcha}});
    if (!login || login->status != 302 || login->get_header_value("Location") != "/query")
        fail("login refused");
    // The session's cookie; the captcha's is cleared beside it.
    for (std::size_t i = 0, n = login->get_header_value_count("Set-Cookie"); i < n; ++i) {
        cookie = login->get_header_value("Set-Cookie", i);
        if (cookie.rfind("session=", 0) == 0)
            return cookie.substr(0, cookie.find(';'));
    }
    fail("login gave no session");
    return {};
}

// wrk's script of the query page in that session.
void writeScript(const QString &path, const std::string &body, const std::string &cookie)
{
    QFile lua(path);
    lua.open(QIODevice::WriteOnly);
    lua.write(("wrk.method = \"POST\"\nwrk.body = \"" + body +
               "\"\nwrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n"
               "wrk.headers[\"Cookie\"] = \"" +
               cookie + "\"\n")
                  .c_str());
}

// Starts the test build's server on the folder; fails the run when it does not answer.
void startServer(QProcess &process, const QString &server, const QString &folder, int port)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSERA_TEST_CAPTCHA"), QString::fromLatin1(kCaptcha));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(server, {QStringLiteral("--serve")});
    if (!process.waitForStarted())
        fail("cannot start the server");
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    for (int i = 0; i < 200; ++i) {
        if (client.Get("/hello_world"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fail("the server did not answer");
}

std::string cookieOf(const httplib::Result &result)
{
    if (!result)
        return {};
    for (std::size_t i = 0, n = result->get_header_value_count("Set-Cookie"); i < n; ++i) {
        const std::string header = result->get_header_value("Set-Cookie", i);
        if (header.rfind("session=", 0) == 0)
            return header.substr(0, header.find(';'));
    }
    return {};
}

// A hostile part that cannot run: thrown so that its server is stopped before the run fails.
struct PartFailed {
    const char *what;
};

// A server of its own for one hostile part, so that nothing a part leaves running (statements
// within their time budget, answers being written) weighs on the next and its memory starts
// from the program's own. Its lines go to a file: a pipe nobody reads would stall it once full.
struct OwnServer {
    QProcess process;
    OwnServer(const QString &server, const QString &folder, int port)
    {
        process.setStandardOutputFile(QDir(folder).filePath(QStringLiteral("hostile-server.log")), QIODevice::Append);
        startServer(process, server, folder, port);
    }
    ~OwnServer()
    {
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }
};

// Latencies of GET /login, each from a fresh client on 127.0.0.1, one every 50 ms, until count of
// them or the time is up; no answer within 10 s, or one other than 200, counts as 10 s.
std::vector<double> loginProbes(int port, int count, std::chrono::seconds within)
{
    std::vector<double> latencies;
    const auto end = std::chrono::steady_clock::now() + within;
    while (int(latencies.size()) < count && std::chrono::steady_clock::now() < end) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
        const auto start = std::chrono::steady_clock::now();
        const auto result = client.Get("/login");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        latencies.push_back(result && result->status == 200 ? std::min(ms, 10000.0) : 10000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return latencies;
}

// A program of the office gone wrong: connections from one data address that send a statement
// without end to /selectisexit2 again as soon as it is answered (each runs until the statement
// time budget stops it).
const char *kStatementSource = "127.0.0.2";
constexpr int kStatementConnections = 80;

struct StatementFigures {
    double quietP99 = 0; // /login on the same fresh server before the statements start: the floor
    double p99 = 0;
    int probes = 0;
    int answered = 0; // statements answered while the probes ran
};

StatementFigures loginUnderStatements(const QString &server, const QString &folder, int port)
{
    OwnServer own(server, folder, port);
    httplib::Client check("127.0.0.1", port);
    bench::leaveFrom(check, kStatementSource);
    const auto allowed = check.Post("/selectisexit2", R"({"selStr":"select 1","selParams":[]})", "application/json");
    if (!allowed || allowed->status != 200 || allowed->body.find("\"i\":1") == std::string::npos)
        throw PartFailed{"127.0.0.2 is not answered on the data routes (web/data_clients)"};

    StatementFigures figures;
    figures.quietP99 = bench::percentile(loginProbes(port, 40, std::chrono::seconds(20)), 0.99);

    const std::string request =
        bench::jsonPost("/selectisexit2", R"({"selStr":"with recursive r(n) as (select 1 union all select n+1 from r) )"
                                          R"(select count(*) from r","selParams":[]})");
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> statements;
    for (int c = 0; c < kStatementConnections; ++c)
        statements.emplace_back([&] {
            while (!stop) {
                const int fd = bench::connectFrom(kStatementSource, port);
                while (fd >= 0 && !stop && bench::sendAll(fd, request) && bench::readAnswer(fd, stop) > 0)
                    ++answered;
                if (fd >= 0)
                    ::close(fd);
                // A refused or closed connection is tried again soon, not in a tight loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    // The statements take the server's request threads before the first probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int answeredBefore = answered;
    const std::vector<double> busy = loginProbes(port, 100, std::chrono::seconds(25));
    figures.answered = answered - answeredBefore;
    stop = true;
    for (std::thread &thread : statements)
        thread.join();
    figures.p99 = bench::percentile(busy, 0.99);
    figures.probes = int(busy.size());
    return figures;
}

// Readers of the data interface on a poor link: each asks /select2 for a whole answer of about
// 15 MB (under the 16 MB answer cap) and then takes one byte a second.
constexpr int kSlowReaders = 200;
constexpr int kSlowReaderSeconds = 25;
// Past this the server's memory is plainly unbounded; the readers let go before the machine runs
// short.
constexpr double kSlowReadersCeilingMb = 2048;

struct SlowReaderFigures {
    double baselineMb = 0; // the fresh server once it has answered one such answer in full
    double peakMb = 0;
    int connected = 0;
    int answered = 0; // readers whose answer began with status 200 within the time
    bool ceiling = false;
};

// Peak resident memory of a process so far (VmHWM), in MB.
double highWaterMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.captured(1).toDouble() / 1024;
}

SlowReaderFigures slowReaders(const QString &server, const QString &folder, int port)
{
    OwnServer own(server, folder, port);
    const std::string body = R"({"selStr":"select id, body from bulk","selParams":[],"colNumFile":[]})";
    httplib::Client whole("127.0.0.1", port);
    whole.set_read_timeout(60, 0);
    const auto answer = whole.Post("/select2", body, "application/json");
    if (!answer || answer->status != 200 || answer->body.size() < 15'000'000 || answer->body.size() > 16'777'216)
        throw PartFailed{"/select2 does not answer the slow readers' statement whole"};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SlowReaderFigures figures;
    figures.baselineMb = residentMb(own.pid());

    const std::string request = bench::jsonPost("/select2", body);
    std::vector<int> readers;
    // Ten data addresses, 20 readers each: what is measured is the memory the answers take, not
    // how many connections one address may hold.
    for (int i = 0; i < kSlowReaders; ++i) {
        const int fd = bench::connectFrom("127.0.0." + std::to_string(30 + i % 10), port, 4096);
        if (fd >= 0 && bench::sendAll(fd, request))
            readers.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    }
    figures.connected = int(readers.size());
    std::atomic<bool> stop{false};
    std::atomic<double> peak{figures.baselineMb};
    std::thread sampler([&] {
        while (!stop) {
            const double now = residentMb(own.pid());
            peak = std::max(peak.load(), now);
            if (now > kSlowReadersCeilingMb)
                stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<std::string> heads(readers.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowReaderSeconds);
    while (!stop && std::chrono::steady_clock::now() < end) {
        for (std::size_t r = 0; r < readers.size(); ++r) {
            char byte = 0;
            if (::recv(readers[r], &byte, 1, MSG_DONTWAIT) == 1 && heads[r].size() < 12)
                heads[r] += byte;
        }
        for (int i = 0; i < 10 && !stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    figures.ceiling = stop;
    stop = true;
    sampler.join();
    figures.peakMb = std::max({peak.load(), residentMb(own.pid()), highWaterMb(own.pid())});
    for (const std::string &head : heads)
        figures.answered += head.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
    for (int fd : readers)
        ::close(fd);
    return figures;
}

// A visitor without a login asking a guarded page again and again on one cookie: each refusal
// leaves a message for the login page.
constexpr int kGuardedRequests = 20000;
constexpr int kGuardedSeconds = 60;

struct SessionFigures {
    double floorKb = 0; // the login page after one refusal
    double grownKb = 0; // after all of them
    int requests = 0;
};

SessionFigures sessionGrowth(const QString &server, const QString &folder, int port)
{
    OwnServer own(server, folder, port);
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    const auto refused = [&client](std::string &cookie) {
        const auto result = cookie.empty() ? client.Get("/query") : client.Get("/query", {{"Cookie", cookie}});
        if (!result || result->status != 302 ||
            result->get_header_value("Location").find("/login") == std::string::npos)
            throw PartFailed{"the guarded page does not send a visitor without a login to the login page"};
        const std::string renewed = cookieOf(result);
        if (!renewed.empty())
            cookie = renewed;
    };
    const auto loginPageKb = [&client](const std::string &cookie) {
        const auto page = client.Get("/login", {{"Cookie", cookie}});
        if (!page || page->status != 200)
            throw PartFailed{"no login page"};
        return double(page->body.size()) / 1024;
    };
    SessionFigures figures;
    std::string once;
    refused(once);
    if (once.empty())
        throw PartFailed{"a refused visitor gets no session"};
    figures.floorKb = loginPageKb(once);

    std::string cookie;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardedSeconds);
    for (; figures.requests < kGuardedRequests && std::chrono::steady_clock::now() < end; ++figures.requests)
        refused(cookie);
    figures.grownKb = loginPageKb(cookie);
    return figures;
}

struct HostileFigures {
    StatementFigures statements;
    SlowReaderFigures slow;
    SessionFigures session;
};

HostileFigures hostileParts(const QString &server, const QString &folder, int port)
{
    bench::raiseFileLimit();
    HostileFigures figures;
    try {
        figures.statements = loginUnderStatements(server, folder, port);
        figures.slow = slowReaders(server, folder, port);
        figures.session = sessionGrowth(server, folder, port);
    } catch (const PartFailed &failed) {
        fail(failed.what);
    }
    return figures;
}

// The figures of the hostile parts, each beside its floor and its share of the target (at most 1
// meets it).
void printHostile(const HostileFigures &h)
{
    std::fprintf(stderr,
                 "bench_web: %d statements answered while /login was probed; %d of %d slow readers connected%s\n",
                 h.statements.answered, h.slow.connected, kSlowReaders,
                 h.slow.ceiling ? "; the readers let go at the memory ceiling" : "");
    print("web_login_p99_ms_under_statements", h.statements.p99, "ms");
    print("web_login_p99_ms_quiet", h.statements.quietP99, "ms");
    print("web_login_under_statements_vs_target", h.statements.p99 / 50, "x");
    print("web_login_under_statements_probes", h.statements.probes, "probes");
    print("web_slow_readers_peak_mb", h.slow.peakMb, "MB");
    print("web_slow_readers_baseline_mb", h.slow.baselineMb, "MB");
    print("web_slow_readers_vs_target", h.slow.peakMb / 400, "x");
    print("web_slow_readers_answered", h.slow.answered, "readers");
    print("web_session_growth_kb", h.session.grownKb - h.session.floorKb, "KB");
    print("web_session_floor_kb", h.session.floorKb, "KB");
    print("web_session_growth_vs_target", (h.session.grownKb - h.session.floorKb) / 16, "x");
    print("web_session_requests", h.session.requests, "requests");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty())
        fail("wrk is not installed");
    const QString server = QStringLiteral(TESSERA_TEST_SERVER);
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        fail("no work folder");
    const int port = freePort();
    if (!buildOffice(QString::number(port)))
        fail("cannot build the office database");
    // --hostile: only the parts with hostile and crowded clients.
    if (application.arguments().contains(QStringLiteral("--hostile"))) {
        printHostile(hostileParts(server, folder.path(), port));
        return 0;
    }

    QProcess process;
    startServer(process, server, folder.path(), port);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);

    const std::string body = "search_type=" + httplib::detail::encode_query_param("模糊") +
                             "&order_type=&ziduan=" + httplib::detail::encode_query_param("题名") +
                             "&shownum=20&jsci=" + httplib::detail::encode_query_param("工作");
    const std::string cookie = loginCookie(client);
    const auto probe = client.Post("/query", {{"Cookie", cookie}}, body, "application/x-www-form-urlencoded");
    if (!probe || probe->status != 200)
        fail("query refused");
    qsizetype rows = 0;
    for (std::size_t at = 0; (at = probe->body.find("<tr><td>", at)) != std::string::npos; ++at)
        ++rows;
    if (rows != 20)
        fail("the query does not return 20 rows");

    const QString script = QDir(folder.path()).filePath(QStringLiteral("query.lua"));
    writeScript(script, body, cookie);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const WrkResult floor = runWrk(wrk, base + QStringLiteral("/hello_world"), {});
    const WrkResult loginPage = runWrk(wrk, base + QStringLiteral("/login"), {});
    // Memory is compared over two query runs: the first warms the allocator's pools and the
    // page caches up, the second must not grow.
    const WrkResult query = runWrk(wrk, base + QStringLiteral("/query"), script);
    const double rssBefore = residentMb(process.processId());
    const WrkResult again = runWrk(wrk, base + QStringLiteral("/query"), script);
    const double rssAfter = residentMb(process.processId());

    // The anchor: the same query page in Flask, loaded the same way.
    const int flaskPort = freePort();
    QProcess flask;
    flask.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flask.setStandardOutputFile(QProcess::nullDevice());
    flask.start(QStringLiteral("python3"),
                {QStringLiteral(TESSERA_FLASK_ANCHOR), store::DBHelper::defaultFile(), QString::number(flaskPort)});
    httplib::Client flaskClient("127.0.0.1", flaskPort);
    bool flaskUp = false;
    for (int i = 0; i < 200 && !flaskUp; ++i) {
        const auto answer = flaskClient.Post("/query", body, "application/x-www-form-urlencoded");
        flaskUp = answer && answer->status == 200 && answer->body.find("<td>") != std::string::npos;
        if (!flaskUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!flaskUp)
        fail("the Flask anchor did not answer");
    const WrkResult flaskQuery = runWrk(wrk, QStringLiteral("http://127.0.0.1:%1/query").arg(flaskPort), script);
    flask.terminate();
    if (!flask.waitForFinished(10000))
        flask.kill();

    // Four clients at once ask /select2 for 200,000 rows of 1 KB each (stopped at the answer
    // caps), then for 15,000 rows of 1 KB each (answered whole, 15 MB apiece).
    const auto selectLoad = [&](int rows, std::atomic<std::size_t> &bytes) {
        return peakResidentMb(process.processId(), [&] {
            const std::string body = R"({"selStr":"select a.id, substr(hex(zeroblob(500)), 1, 1000) from item a, )"
                                     R"(item b where b.id <= 2 and a.id * 2 <= )" +
                                     std::to_string(rows) + R"(","selParams":[],"colNumFile":[]})";
            std::vector<std::thread> clients;
            for (int c = 0; c < 4; ++c)
                clients.emplace_back([&] {
                    httplib::Client select("127.0.0.1", port);
                    select.set_read_timeout(120, 0);
                    const auto answer = select.Post("/select2", body, "application/json");
                    if (answer)
                        bytes += answer->body.size();
                });
            for (std::thread &client : clients)
                client.join();
        });
    };
    const double selectBefore = residentMb(process.processId());
    std::atomic<std::size_t> selectBytes{0};
    const double selectPeak = selectLoad(200000, selectBytes);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double selectAfter = residentMb(process.processId());
    std::atomic<std::size_t> fullBytes{0};
    const double fullPeak = selectLoad(15000, fullBytes);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double fullAfter = residentMb(process.processId());

    bench::raiseFileLimit();
    int held = 0;
    const double floodP99 = bench::idleFloodP99(port, held);

    process.terminate();
    if (!process.waitForFinished(20000))
        process.kill();

    const HostileFigures hostile = hostileParts(server, folder.path(), port);

    // The same query page with the office's database copied to a PostgreSQL server (scripts/bench
    // starts a throwaway one), served by the same program on it.
    WrkResult serverCold;
    WrkResult serverQuery;
    const std::unique_ptr<testing::ServerDatabase> database = bench::copyToServer();
    if (database) {
        store::AppConfig::store(QStringLiteral("database/url"), database->url());
        QProcess onServer;
        startServer(onServer, server, folder.path(), port);
        httplib::Client serverClient("127.0.0.1", port);
        const QString serverScript = QDir(folder.path()).filePath(QStringLiteral("query-server.lua"));
        writeScript(serverScript, body, loginCookie(serverClient));
        // The first run opens the workers' connections to the server (each a login of its own);
        // the second is the service as an office has it all day.
        serverCold = runWrk(wrk, base + QStringLiteral("/query"), serverScript);
        serverQuery = runWrk(wrk, base + QStringLiteral("/query"), serverScript);
        onServer.terminate();
        if (!onServer.waitForFinished(20000))
            onServer.kill();
    }

    print("web_floor_rps", floor.rps, "req/s");
    print("web_login_rps", loginPage.rps, "req/s");
    print("web_login_p99_ms", loginPage.p99ms, "ms");
    print("web_login_floor_ratio", floor.rps > 0 ? loginPage.rps / floor.rps : 0, "x");
    print("web_query_rps", query.rps, "req/s");
    print("web_query_p99_ms", query.p99ms, "ms");
    print("web_query_floor_ratio", floor.rps > 0 ? query.rps / floor.rps : 0, "x");
    print("web_query_again_rps", again.rps, "req/s");
    print("web_errors", double(loginPage.errors + query.errors + again.errors + floor.errors), "answers");
    print("web_rss_mb", rssAfter, "MB");
    print("web_rss_growth_mb", rssAfter - rssBefore, "MB");
    print("web_flask_query_rps", flaskQuery.rps, "req/s");
    print("web_flask_query_p99_ms", flaskQuery.p99ms, "ms");
    print("web_query_vs_flask", flaskQuery.rps > 0 ? query.rps / flaskQuery.rps : 0, "x");
    print("web_select_before_mb", selectBefore, "MB");
    print("web_select_peak_mb", selectPeak, "MB");
    print("web_select_after_mb", selectAfter, "MB");
    print("web_select_answer_bytes", double(selectBytes.load()), "B");
    print("web_select_full_peak_mb", fullPeak, "MB");
    print("web_select_full_after_mb", fullAfter, "MB");
    print("web_select_full_answer_bytes", double(fullBytes.load()), "B");
    print("web_idle_flood_held", double(held), "connections");
    print("web_idle_flood_p99_ms", floodP99, "ms");
    printHostile(hostile);
    if (database) {
        print("web_query_first_rps_server", serverCold.rps, "req/s");
        print("web_query_first_p99_ms_server", serverCold.p99ms, "ms");
        print("web_query_rps_server", serverQuery.rps, "req/s");
        print("web_query_p99_ms_server", serverQuery.p99ms, "ms");
        print("web_query_server_vs_file", query.rps > 0 ? serverQuery.rps / query.rps : 0, "x");
    }
    return 0;
}
