// Votes at office scale:
//  - 500 readers, logged in beforehand, submitting one 20-row ballot at the same moment to
//    `tessera --serve` of the test build over loopback, all from one address as behind a meeting
//    room's Wi-Fi: every vote recorded exactly once (target 500 of 500), and each reader's second
//    submission refused; the floor is the same 500 concurrent requests of the server's plain-text
//    route from that address. The figures are printed whatever the server refused; the run fails
//    afterwards unless every vote was recorded exactly once.
//  - the summary of 100,000 result rows (grouped by ballot row, and by a recommended name); the
//    floor is one pass that only groups the key texts.
//  - a 1,000-row result table saved as pictures of 50 rows with the zone seal and the watermark;
//    the floor is writing the same number of blank PNG files of the same size.
// Prints "name: value unit" lines.

#include "records/Password.h"
#include "store/DBHelper.h"
#include "store/Schema.h"
#include "voting/BallotTemplate.h"
#include "voting/ResultPictures.h"
#include "voting/ResultStats.h"
#include "voting/VoteStore.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The figure names carry the 500 as plain text, so a change here has to be made there too.
constexpr int kReaders = 500;
constexpr int kBallotRows = 20;
constexpr int kResultRows = 100'000;
constexpr int kPictureRows = 1000;
// Given to the server through its environment and sent back by each login, so the captcha can be
// answered without reading the picture.
const char *kCaptcha = "VoteQ";
const QString kPassword = QStringLiteral("bench-pass-1");
const QString kZone = QStringLiteral("机关第一选区");
// The meeting room's Wi-Fi: every reader reaches the server from this one address.
const char *kRoom = "127.0.0.9";

// std::exit does not run the destructors of local objects, so submissions stops its server and
// prints its figures before it makes its last check.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_voting: %s\n", what);
    std::exit(1);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Office-like names: a surname and one or two given characters.
struct Names {
    // The fixed seed makes a fresh Names yield the same names on each run, which keeps the data
    // comparable between runs.
    QRandomGenerator random{20250304};
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁");
    const QString given =
        QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚华玉萍红玲芬燕彬鹏辉浩宇晨阳欣怡");
    QString pick(const QString &from) { return from.at(int(random.bounded(quint32(from.size())))); }
    QString name() { return pick(surnames) + pick(given) + (random.bounded(2) ? pick(given) : QString()); }
};

// The ballot of the benchmark: 20 candidates with three single choices, a tick box, a recommended
// name whose answers must differ and an opinion.
QList<QStringList> ballotSheet(Names &names)
{
    // The marks in 〖〗 give the kind of answer of a column. The form fields built in submissions
    // end in 9, 10 and 11 for the last three columns in this order, so moving a column means
    // changing those too.
    QList<QStringList> sheet{{"序号", "候选人", "部门", "计数", "称职〖单选按钮〗", "基本称职〖单选按钮〗",
                              "不称职〖单选按钮〗", "优秀〖多选按钮〗", "另选他人〖文本N〗", "意见〖文本〗"}};
    const QStringList departments = {"办公室", "人事处", "财务处", "档案室", "信息中心", "后勤处", "审计处"};
    for (int i = 1; i <= kBallotRows; ++i)
        sheet << QStringList{
            QString::number(i), names.name(), departments.at(i % departments.size()), "", "", "", "", "", "", ""};
    return sheet;
}

// Listening without a port number lets the system choose a free one. The probe closes on return,
// which leaves the port to the server; 0 means that listening failed.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// A client of a reader in the meeting room.
struct RoomClient : httplib::Client {
    explicit RoomClient(int port) : httplib::Client("127.0.0.1", port)
    {
        // Runs on each new socket before it connects. The port in from stays zero, so the system
        // picks a different source port for each client while the address remains kRoom.
        set_socket_options([](socket_t fd) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, kRoom, &from.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        });
    }
};

// The cookie of that name an answer sets ("session", or "captcha" of the captcha picture), as
// name=value.
std::string cookieOf(const httplib::Result &result, const std::string &name = "session")
{
    if (!result)
        return {};
    for (std::size_t i = 0, n = result->get_header_value_count("Set-Cookie"); i < n; ++i) {
        const std::string header = result->get_header_value("Set-Cookie", i);
        // A test for the beginning of the header; the "=" keeps a longer cookie name with the same
        // start from matching. "session=abc; Path=/" gives "session=abc", and a header without
        // attributes is returned whole.
        if (header.rfind(name + "=", 0) == 0)
            return header.substr(0, header.find(';'));
    }
    return {};
}

// Runs one request per reader on threads of their own, all released together; the wall time from
// the release to the last answer.
double burst(int count, const std::function<bool(int)> &request, std::atomic<int> &succeeded)
{
    // mutex guards go. The request function is called from all the threads at once, so what it
    // changes needs protection of its own.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock lock(mutex);
                // The condition is tested before waiting, so a thread that gets here after the
                // release goes straight on instead of missing the signal.
                released.wait(lock, [&] { return go; });
            }
            if (request(i))
                ++succeeded;
        });
    }
    // Gives the threads time to start and reach the wait, so that creating them does not spread
    // the requests out or count in the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QElapsedTimer timer;
    {
        std::lock_guard lock(mutex);
        go = true;
        // Started while the lock is held: no thread can see go and send its request before the
        // clock runs.
        timer.start();
    }
    released.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    return timer.nsecsElapsed() / 1e9;
}

// Builds an office in a temporary folder, starts the server on it and prepares each reader, then
// runs three bursts: the floor, the votes and the repeated votes. The outcome is read from the
// database itself, and the figures are printed before the final check can end the run.
void submissions(const QString &server, const QString &assets)
{
    QTemporaryDir folder;
    // The database and the web assets are found by relative paths, and the server process inherits
    // this working folder, so both sides use the same files.
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        fail("no work folder");
    QDir().mkpath(QStringLiteral("lib"));
    QDir().mkpath(QStringLiteral("pycss"));
    for (const char *name : {"pyask.zip", "bootstrap.min.css", "bootstrap.bundle.min.js"})
        if (!QFile::copy(QDir(assets).filePath(QLatin1String(name)), QStringLiteral("pycss/") + QLatin1String(name)))
            fail("no web assets");
    if (!store::Schema::createDatabase(store::DBHelper::defaultFile(), QStringLiteral("基准档案")))
        fail("no database");
    const int port = freePort();
    const store::DBHelper db;
    Names names;
    store::Batch readers;
    // Computed once and shared by all the readers, who have the same password.
    const QString digest = records::passwordDigest(kPassword);
    const QString initial = records::passwordDigest(QStringLiteral("573916"));
    // The columns follow the insert statement below. The user name, v0001 to v0500, has to stay
    // first, as the login loop reads it back from cell 0.
    for (int i = 1; i <= kReaders; ++i)
        readers << QVariantList{QStringLiteral("v%1").arg(i, 4, 10, QLatin1Char('0')),
                                digest,
                                initial,
                                names.name(),
                                qint64(4),
                                QStringLiteral("1"),
                                QStringLiteral("投票=") + kZone};
    // The port goes into the database because the server is started with --serve alone and gets no
    // port on its command line.
    if (!db.transaction(
            {{QStringLiteral("insert into users (用户名,密码,初始密码,姓名,权限,有效,查阅范围) values (?,?,?,?,?,?,?)"),
              readers},
             {QStringLiteral("update xinxi set 端口 = ?, 使用Web = '1'"), {{QString::number(port)}}}}))
        fail("cannot add the readers");
    const voting::ParsedBallot parsed = voting::parseBallot(voting::templateSheet(ballotSheet(names)));
    voting::addZone(db, kZone, QStringLiteral("guanli"));
    voting::addBallot(db, kZone, 1, QStringLiteral("2025年度干部民主测评"), QString(), parsed.ballot,
                      QStringLiteral("guanli"));
    // The database is new and holds one ballot, so the first vid found is the right one; it
    // becomes part of each field name in the form.
    const QString vid = db.selecttop(QStringLiteral("select vid from voteadmin")).toString();
    voting::startZone(db, kZone, 60, voting::kAnonymous, vid, QStringLiteral("guanli"));
    // The ids of the ballot rows in the order of hang; row 0 of the answer is skipped. They name
    // the form fields and decide how many rows a reader answers.
    QList<qint64> iids;
    const store::Rows rows = db.select(QStringLiteral("select iid from voteitems order by hang"));
    for (qsizetype r = 1; r < rows.size(); ++r)
        iids << rows.at(r).value(0).toLongLong();

    // The server keeps the system's environment and gets two additions: the known captcha text,
    // and a Qt platform that needs no display.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSERA_TEST_CAPTCHA"), QString::fromLatin1(kCaptcha));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its lines go to a file: a pipe nobody reads would stall the server once full.
    const QString serverLog = QDir(folder.path()).filePath(QStringLiteral("server.log"));
    process.setStandardOutputFile(serverLog);
    process.start(server, {QStringLiteral("--serve")});
    if (!process.waitForStarted())
        fail("cannot start the server");
    httplib::Client probe("127.0.0.1", port);
    bool up = false;
    // Up to 200 attempts with 100 ms between them, so a server that refuses connections while it
    // starts has about 20 s to come up.
    for (int i = 0; i < 200 && !up; ++i) {
        up = bool(probe.Get("/hello_world"));
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up)
        fail("the server did not answer");

    // Every reader logs in and opens the ballot page beforehand, one after the other. One the
    // server turns away here cannot vote: that counts against the votes recorded below rather
    // than ending the run before any figure.
    std::vector<std::string> cookies(kReaders);
    std::vector<std::string> tokens(kReaders); // the form token each ballot page carries
    int unprepared = 0;
    QElapsedTimer preparing;
    preparing.start();
    for (int i = 0; i < kReaders; ++i) {
        RoomClient client(port);
        // The login has to carry the cookie of the captcha it answers; the session cookie of the
        // login's answer then takes its place.
        std::string cookie = cookieOf(client.Get("/captcha"), "captcha");
        const auto login = client.Post("/login", {{"Cookie", cookie}},
                                       httplib::Params{{"username", readers.at(i).at(0).toString().toStdString()},
                                                       {"password", kPassword.toStdString()},
                                                       {"captcha", kCaptcha}});
        cookie = cookieOf(login);
        const auto page = client.Get("/vote", {{"Cookie", cookie}});
        const std::string field = "name=\"form_token\" value=\"";
        const std::size_t at = page ? page->body.find(field) : std::string::npos;
        // A refused login gives no session cookie, and a page without the submit button or the
        // token cannot be voted on. Such a reader's cookie stays empty, which is the mark submit
        // looks for.
        if (cookie.empty() || !page || page->body.find("vote-submit") == std::string::npos || at == std::string::npos) {
            ++unprepared;
            continue;
        }
        cookies[size_t(i)] = cookie;
        // The token runs from the end of the field text to the next quotation mark, so its length
        // is the position of that mark less at and less the length of field.
        tokens[size_t(i)] =
            page->body.substr(at + field.size(), page->body.find('"', at + field.size()) - at - field.size());
    }
    print("vote_prepare_500_sessions", preparing.nsecsElapsed() / 1e9, "s");
    if (unprepared > 0)
        std::fprintf(stderr, "bench_voting: %d readers did not get a ballot page with a form token\n", unprepared);

    // The answers follow from the reader's and the row's number, so the ballots differ but stay
    // the same from run to run. Reader 4 at row 2 has the sum 6: divisible by 3, so 基本称职, and not
    // by 4, so no tick.
    const auto form = [&](int reader) {
        httplib::Params params;
        params.emplace("form_token", tokens[size_t(reader)]);
        for (int r = 0; r < iids.size(); ++r) {
            const std::string key = std::to_string(iids.at(r)) + "_" + vid.toStdString();
            params.emplace("QRadio_" + key, (reader + r) % 3 == 0 ? "基本称职" : "称职");
            if ((reader + r) % 4 == 0)
                params.emplace("QCheckbox_" + key + "_9", "优秀");
            // Each reader recommends a name in a single row, which keeps the names within one
            // ballot different: reader 23 does so at row 23 % 20 = 3.
            if (r == reader % kBallotRows)
                params.emplace("QTextarea_" + key + "_10", names.name().toStdString());
            params.emplace("QTextarea_" + key + "_11", "工作认真负责，第" + std::to_string(reader) + "号意见");
        }
        return params;
    };
    // Made beforehand on this one thread: form draws from the shared random generator, which must
    // not be used by several threads at once, and building the forms would otherwise count in the
    // measured time.
    std::vector<httplib::Params> forms;
    for (int i = 0; i < kReaders; ++i)
        forms.push_back(form(i));
    // Guards failures, which the submitting threads write. They only read cookies and forms, so
    // those need no lock.
    std::mutex failuresMutex;
    std::map<std::string, int> failures; // what the readers who were not answered as expected got
    // Serves both bursts; expected is the text that tells success from refusal. Status 200 alone
    // is not enough, since both kinds of answer come with it.
    const auto submit = [&](int i, const char *expected) {
        if (cookies[size_t(i)].empty()) {
            std::lock_guard lock(failuresMutex);
            ++failures["no ballot page beforehand"];
            return false;
        }
        RoomClient client(port);
        // Long enough for a request to wait its turn behind the others, so that a slow answer
        // shows in the time and not as a failure.
        client.set_read_timeout(60, 0);
        client.set_connection_timeout(30, 0);
        const auto result = client.Post("/vote", {{"Cookie", cookies[size_t(i)]}}, forms[size_t(i)]);
        if (result && result->status == 200 && result->body.find(expected) != std::string::npos)
            return true;
        std::string why = result ? std::string("status ").append(std::to_string(result->status))
                                 : std::string("error ").append(httplib::to_string(result.error()));
        if (result && result->status == 200) {
            const std::size_t alert = result->body.find("alert-");
            // The page's message from "alert-" on, at most 160 bytes, becomes part of the key, so
            // readers who got the same message are counted together.
            why += alert == std::string::npos ? std::string(" without message") : " " + result->body.substr(alert, 160);
        }
        std::lock_guard lock(failuresMutex);
        ++failures[why];
        return false;
    };

    std::atomic<int> floorAnswered{0};
    // Uses the same kind of client, address and number of threads as the votes, so the difference
    // between the two times is the work of voting.
    const double floor = burst(
        kReaders,
        [&](int) {
            RoomClient client(port);
            client.set_connection_timeout(30, 0);
            const auto result = client.Get("/hello_world");
            return result && result->status == 200;
        },
        floorAnswered);
    std::atomic<int> recorded{0};
    const double first = burst(
        kReaders, [&](int i) { return submit(i, "您已投票成功"); }, recorded);
    // Has to follow the first burst: the same cookies and forms are sent again, and a refusal is
    // only right once the vote is stored.
    std::atomic<int> refused{0};
    const double second = burst(
        kReaders, [&](int i) { return submit(i, "不能再次投票"); }, refused);

    // Counted in the database rather than taken from the server's answers, so a vote that was
    // confirmed but not stored, or stored twice, shows up.
    const qint64 results = db.selecttop(QStringLiteral("select count(*) from votejieguo")).toLongLong();
    const qint64 voters = db.selecttop(QStringLiteral("select count(*) from voteuser")).toLongLong();
    const qint64 distinct = db.selecttop(QStringLiteral("select count(distinct uid) from voteuser")).toLongLong();
    // The server is asked to stop and gets 20 s to do so before it is killed.
    process.terminate();
    if (!process.waitForFinished(20000))
        process.kill();
    // Leaves the temporary folder, which is removed when this function returns.
    QDir::setCurrent(QDir::tempPath());

    print("vote_submit_500", first, "s");
    print("vote_submit_floor_500", floor, "s");
    print("vote_submit_vs_floor", floor > 0 ? first / floor : 0, "x");
    print("vote_submit_recorded", recorded.load(), "readers");
    print("vote_submit_readers", kReaders, "readers");
    print("vote_submit_result_rows", double(results), "rows");
    print("vote_submit_voter_rows", double(voters), "rows");
    print("vote_resubmit_500", second, "s");
    print("vote_resubmit_refused", refused.load(), "readers");
    print("vote_submit_floor_answered", floorAnswered.load(), "readers");
    for (const auto &[why, count] : failures)
        std::fprintf(stderr, "bench_voting: %d answered %s\n", count, why.c_str());
    // The last 4,000 bytes of the server's output, printed only when some reader did not get the
    // expected answer.
    if (!failures.empty()) {
        QFile log(serverLog);
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "server output:\n%s\n", log.readAll().right(4000).constData());
    }
    // The result rows have to be 500 * 20 = 10,000. The voter rows are compared both in number and
    // by distinct uid: 499 readers with one of them stored twice would still make 500 rows, but
    // only 499 distinct ones.
    if (recorded != kReaders || refused != kReaders || floorAnswered != kReaders ||
        results != qint64(kReaders) * kBallotRows || voters != kReaders || distinct != kReaders) {
        std::fprintf(stderr, "bench_voting: %d of %d votes recorded, %d of %d second submissions refused\n",
                     recorded.load(), kReaders, refused.load(), kReaders);
        fail("not every vote was recorded exactly once");
    }
}

// Result rows as the result window holds them: jid,vid,iid,uid,投票人,投票时间 and the answers.
QList<QStringList> resultTable(int count, Names &names)
{
    // Each row has the six leading cells and ten more in the order of the headers that summaries
    // and pictures build; a new column has to be added in all three places. The ballot rows repeat
    // every 20: i = 45 gives jid 46, row 5, iid 105 and number 6.
    QList<QStringList> rows;
    rows.reserve(count);
    QStringList candidates;
    for (int i = 0; i < kBallotRows; ++i)
        candidates << names.name();
    // The pool of recommended names. About one result row in ten takes a name from it and the
    // others leave the cell empty, so grouping by name gives at most 400 names beside the empty
    // one.
    QStringList recommended;
    for (int i = 0; i < 400; ++i)
        recommended << names.name();
    for (int i = 0; i < count; ++i) {
        const int row = i % kBallotRows;
        const int choice = int(names.random.bounded(3));
        const bool named = names.random.bounded(10) == 0;
        rows << QStringList{QString::number(i + 1),
                            QStringLiteral("7"),
                            QString::number(100 + row),
                            QString(),
                            QString(),
                            QString(),
                            QString::number(row + 1),
                            candidates.at(row),
                            QStringLiteral("处室%1").arg(row % 7),
                            QString(),
                            choice == 0 ? "1" : "0",
                            choice == 1 ? "1" : "0",
                            choice == 2 ? "1" : "0",
                            names.random.bounded(4) == 0 ? "1" : "0",
                            named ? recommended.at(int(names.random.bounded(400))) : QString(),
                            QStringLiteral("第%1号意见：%2").arg(i).arg(names.name())};
    }
    return rows;
}

// Takes a copy, so sorting leaves the caller's list in its order. The list must not be empty; for
// five values the result is the third smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void summaries()
{
    Names names;
    const QList<QStringList> rows = resultTable(kResultRows, names);
    const QStringList headers = voting::kResultLead + QStringList{"序号",     "候选人", "部门", "计数",     "称职",
                                                                  "基本称职", "不称职", "优秀", "另选他人", "意见"};
    // One kind for each of the ten ballot columns, in the order of the headers above.
    const QStringList kinds = voting::resultKinds(
        headers, {"无", "无", "无", "无", "单选", "单选", "单选", "多选", "文本", "文本"}, {QStringLiteral("意见")});
    const int countColumn = int(headers.indexOf(QStringLiteral("计数")));
    QList<double> byRow, byName, floor;
    qsizetype groups = 0;
    // Five rounds with the median taken of each figure, so that a single slow round does not
    // decide the result.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Column 2 is the iid, of which resultTable makes 20, so each group gathers 5,000 of the
        // 100,000 rows. The number of groups is checked after the rounds.
        groups = voting::summarize(rows, kinds, 2, countColumn, true).size();
        byRow << timer.nsecsElapsed() / 1e6;
        timer.restart();
        voting::summarize(rows, kinds, int(headers.indexOf(QStringLiteral("另选他人"))), countColumn, true);
        byName << timer.nsecsElapsed() / 1e6;
        timer.restart();
        // Groups by the same iid texts as the first summary but only counts them, which leaves out
        // the work on the answers.
        QHash<QString, int> keys;
        for (const QStringList &row : rows)
            ++keys[row.at(2)];
        floor << timer.nsecsElapsed() / 1e6;
    }
    if (groups != kBallotRows)
        fail("the summary has the wrong groups");
    print("vote_summary_100k", median(byRow), "ms");
    print("vote_summary_100k_by_name", median(byName), "ms");
    print("vote_summary_floor_100k", median(floor), "ms");
    print("vote_summary_vs_floor", median(byRow) / median(floor), "x");
}

void pictures()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no picture folder");
    Names names;
    const QList<QStringList> rows = resultTable(kPictureRows, names);
    const QStringList headers = voting::kResultLead + QStringList{"序号",     "候选人", "部门", "计数",     "称职",
                                                                  "基本称职", "不称职", "优秀", "另选他人", "意见"};
    voting::PageOptions options;
    // With 1,000 rows this makes 20 pages, the number checked after saving. The seal and the
    // options are ready before the timer starts, so drawing the seal is not part of the figure.
    options.rowsPerPage = 50;
    options.seal = voting::drawZoneSeal(voting::kZoneSealSide, kZone, QStringLiteral("投票结果表"));
    options.watermarkText = QStringLiteral("[") + kZone + QStringLiteral("]2025年度干部民主测评");
    options.font = QApplication::font();
    QElapsedTimer timer;
    timer.start();
    const voting::PagesSaved saved =
        voting::saveTablePages(headers, rows, options, QDir(folder.path()).filePath(QStringLiteral("结果")));
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (saved.pages != kPictureRows / 50 || saved.failure != voting::PagesSaved::None)
        fail("the pictures were not saved");
    // Loaded only for its size, before the timer restarts, so that reading it does not count in
    // the floor.
    QImage page(voting::pageFile(QDir(folder.path()).filePath(QStringLiteral("结果")), 1));
    timer.restart();
    for (int p = 1; p <= saved.pages; ++p) {
        // A new image each time, so the floor covers allocating, filling, encoding and writing
        // each page. All the blanks take the size of the first page.
        QImage blank(page.size(), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        blank.save(QDir(folder.path()).filePath(QStringLiteral("空白%1.png").arg(p)), "PNG");
    }
    const double floor = timer.nsecsElapsed() / 1e9;
    // The variable holds the path to which the first page is copied for looking at; it has to
    // happen here, before the temporary folder is removed. QFile::copy does not overwrite, so an
    // existing file stays as it is.
    if (!qEnvironmentVariableIsEmpty("TESSERA_BENCH_KEEP"))
        QFile::copy(voting::pageFile(QDir(folder.path()).filePath(QStringLiteral("结果")), 1),
                    qEnvironmentVariable("TESSERA_BENCH_KEEP"));
    print("vote_pictures_1000", seconds, "s");
    print("vote_pictures_pages", saved.pages, "pages");
    print("vote_pictures_floor_blank_png", floor, "s");
    print("vote_pictures_vs_floor", floor > 0 ? seconds / floor : 0, "x");
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is created, because the constructor picks the platform; a value
    // already in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The part with the server comes last: it changes the working folder and can end the run, and
    // by then the other figures are printed.
    summaries();
    pictures();
    submissions(QStringLiteral(TESSERA_TEST_SERVER), QStringLiteral(TESSERA_WEB_ASSETS));
    return 0;
}
