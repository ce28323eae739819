#include "TestServer.h"
#include "WebFixture.h"

#include "items/Import.h"
#include "lending/Loans.h"
#include "records/LoanClose.h"
#include "store/DBHelper.h"
#include "store/ServerDatabase.h"
#include "store/ServiceLock.h"
#include "web/WebService.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <iostream>
#include <memory>
#include <string>

using namespace testing;

// Several desks and the web service on one database on the server, at the same moment. Each desk
// is a process of its own (this program started again with --desk), waiting on its standard
// input so that the desks act together.
namespace {

const QString kTime = QStringLiteral("2025-03-04 10:11:12");

lending::Loan loanOf(const QString &reader, const QString &item)
{
    lending::Loan loan;
    loan.项目标识 = item;
    loan.用户名 = reader;
    loan.姓名 = reader;
    loan.借出管理员 = QStringLiteral("desk");
    loan.借出时间 = kTime;
    return loan;
}

lending::BorrowRule studentRule()
{
    lending::BorrowRule rule;
    rule.student = true;
    rule.limit = 1;
    rule.cutoff = QStringLiteral("2025-01-01");
    return rule;
}

// A desk's one action, once the test says go: its outcome on one line.
int deskMain(const QStringList &args)
{
    const store::DBHelper db; // the office's database as lib/tessera.ini names it
    if (!db.selecttopChecked(QStringLiteral("select count(*) from xinxi")).ok()) {
        std::cout << "unready" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    const QString action = args.value(0);
    if (action == QLatin1String("lend")) {
        const lending::LendResult result = lending::lend(db, loanOf(args.value(1), args.value(2)), studentRule());
        std::cout << (result.outcome == lending::LendResult::Lent      ? "lent"
                      : result.outcome == lending::LendResult::Refused ? "refused"
                                                                       : "failed")
                  << std::endl;
    } else if (action == QLatin1String("return")) {
        const records::CloseResult result =
            records::closeLoan(db, args.value(1).toLongLong(), QStringLiteral("desk"), kTime);
        std::cout << (result.outcome == records::CloseResult::Closed          ? "closed"
                      : result.outcome == records::CloseResult::AlreadyClosed ? "already"
                                                                              : "failed")
                  << std::endl;
    } else if (action == QLatin1String("serve")) {
        QString why;
        const auto lock = store::ServiceLock::take(db.dbfile, &why);
        std::cout << (lock ? std::string("taken") : "refused " + why.toStdString()) << std::endl;
    } else if (action == QLatin1String("import")) {
        items::ImportSheet sheet;
        sheet.headings = {QStringLiteral("档号"), QStringLiteral("题名")};
        const int count = args.value(1).toInt();
        for (int i = 0; i < count; ++i)
            sheet.rows.append(
                {QStringLiteral("IM-%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("导入%1").arg(i)});
        items::ImportOptions options;
        options.table = QStringLiteral("item");
        options.identifier = QStringLiteral("档号");
        options.userName = QStringLiteral("desk");
        options.time = kTime;
        const items::ImportResult result = items::importRows(db, sheet, options);
        std::cout << "added " << result.added << " status " << int(result.status) << std::endl;
    }
    return 0;
}

// A desk process started on the test's work folder.
class Desk {
public:
    explicit Desk(const QStringList &args)
    {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments(QStringList{QStringLiteral("--desk")} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Desk()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString line(int ms = 60000)
    {
        if (!m_process.canReadLine())
            m_process.waitForReadyRead(ms);
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && m_process.waitForReadyRead(ms)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    void go() { m_process.write("go\n"); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool finish() { return m_process.waitForFinished(120000) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
};

qint64 openLoans(const QString &reader)
{
    return store::DBHelper()
        .countChecked(QStringLiteral("select * from jieyue where 姓名 = ? and 状态 = '1'"), {reader})
        .value;
}

// `tessera --serve` of the test build in the test's work folder, its output merged.
class ServeProcess {
public:
    ServeProcess()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TESSERA_TEST_SERVER), {QStringLiteral("--serve")});
        m_process.waitForStarted();
    }
    ~ServeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Everything the process printed so far.
    QString said()
    {
        m_said += QString::fromUtf8(m_process.readAll());
        return m_said;
    }
    // Waits until the process printed the text (or ended without it).
    bool says(const QString &text, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!said().contains(text) && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        return said().contains(text);
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_said;
};

// The service lock taken by the test as soon as the restarted server answers.
std::unique_ptr<store::ServiceLock> takeServiceLock(int ms)
{
    std::unique_ptr<store::ServiceLock> lock;
    QDeadlineTimer deadline(ms);
    while (!lock && !deadline.hasExpired()) {
        lock = store::ServiceLock::take(store::DBHelper::defaultFile());
        if (!lock)
            QThread::msleep(50);
    }
    return lock;
}

} // namespace

class TestSeveralDesks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TESSERA_REQUIRE_SERVER();
        qputenv("TESSERA_TEST_DATABASE", "server");
    }
    void init()
    {
        m_office = std::make_unique<WebOffice>();
        QVERIFY(m_office->ok());
        QVERIFY(store::DBHelper::defaultFile().startsWith(QLatin1String("postgresql://")));
    }
    void cleanup() { m_office.reset(); }

    // Two desks lend to one student at the same moment: the limit of one loan holds, because each
    // desk checks the reader's loans again under the writers' lock.
    void concurrentLoansKeepTheLimit()
    {
        for (int round = 0; round < 4; ++round) {
            const QString reader = QStringLiteral("同时读者%1").arg(round);
            Desk first({QStringLiteral("lend"), reader, QStringLiteral("WS-001")});
            Desk second({QStringLiteral("lend"), reader, QStringLiteral("WS-002")});
            QCOMPARE(first.line(), QStringLiteral("ready"));
            QCOMPARE(second.line(), QStringLiteral("ready"));
            first.go();
            second.go();
            QStringList outcomes{first.line(), second.line()};
            outcomes.sort();
            QCOMPARE(outcomes, (QStringList{QStringLiteral("lent"), QStringLiteral("refused")}));
            QVERIFY(first.finish() && second.finish());
            QCOMPARE(openLoans(reader), 1);
        }
    }

    // One loan returned at a desk and on the web at the same moment is closed once.
    void returnAtDeskAndOnTheWebClosesOnce()
    {
        WebServer server;
        Browser browser(server.port());
        browser.login(QStringLiteral("guanli"), kPassword);
        browser.get("/guihuan");
        int deskClosed = 0;
        int webClosed = 0;
        for (int round = 0; round < 4; ++round) {
            const QString reader = QStringLiteral("归还读者%1").arg(round);
            lending::BorrowRule rule = studentRule();
            const lending::LendResult lent =
                lending::lend(store::DBHelper(), loanOf(reader, QStringLiteral("WS-003")), rule);
            QCOMPARE(lent.outcome, lending::LendResult::Lent);
            const qint64 id = lent.row.value(0).toLongLong();
            QVERIFY(id > 0);
            Desk desk({QStringLiteral("return"), QString::number(id)});
            QCOMPARE(desk.line(), QStringLiteral("ready"));
            desk.go();
            const auto page = browser.get(browser.returnLink(id));
            QVERIFY(page);
            const QString atDesk = desk.line();
            QVERIFY2(atDesk == QLatin1String("closed") || atDesk == QLatin1String("already"), qPrintable(atDesk));
            const QStringList said = alerts(page->body);
            const bool web = !said.isEmpty() && said.first().startsWith(QStringLiteral("success:已归还"));
            QVERIFY2(web != (atDesk == QLatin1String("closed")), qPrintable(said.join('/') + " / " + atDesk));
            deskClosed += atDesk == QLatin1String("closed");
            webClosed += web;
            QVERIFY(desk.finish());
            QCOMPARE(openLoans(reader), 0);
            const store::Rows row =
                store::DBHelper().select2(QStringLiteral("select 归还管理员 from jieyue where id = ?"), {id});
            QCOMPARE(row.value(1).value(0).toString(), web ? QStringLiteral("guanli") : QStringLiteral("desk"));
        }
        QCOMPARE(deskClosed + webClosed, 4);
    }

    // An import at one desk while another searches: every search answers, sees the import whole
    // or not at all, and the next search after it finds the new records, on the web too.
    void importWhileAnotherDeskSearches()
    {
        const store::DBHelper db;
        const qint64 before = db.countChecked(QStringLiteral("select * from item")).value;
        constexpr int kRows = 20000;
        Desk desk({QStringLiteral("import"), QString::number(kRows)});
        QCOMPARE(desk.line(), QStringLiteral("ready"));
        desk.go();
        int searches = 0;
        while (desk.running()) {
            const store::Checked<qint64> seen =
                db.countChecked(QStringLiteral("select * from item where 题名 like ?"), {QStringLiteral("%")});
            QVERIFY(seen.ok());
            QVERIFY2(seen.value == before || seen.value == before + kRows, qPrintable(QString::number(seen.value)));
            ++searches;
            QCoreApplication::processEvents();
        }
        QCOMPARE(desk.line(), QStringLiteral("added %1 status 0").arg(kRows));
        QVERIFY(searches > 1);
        QCOMPARE(db.countChecked(QStringLiteral("select * from item")).value, before + kRows);
        WebServer server;
        Browser browser(server.port());
        browser.login(QStringLiteral("guanli"), kPassword);
        const auto page = browser.post(
            "/query",
            {{"search_type", "精确"}, {"order_type", ""}, {"ziduan", "档号"}, {"shownum", "10"}, {"jsci", "IM-00042"}});
        QVERIFY(page && page->body.find("导入42") != std::string::npos);
    }

    // The web service runs in one process of the office only: another desk is refused while it
    // serves, and may serve once it has stopped.
    void webServedByOneProcess()
    {
        web::WebService service;
        QVERIFY(startOnAFreePort(service));
        {
            Desk desk({QStringLiteral("serve")});
            QCOMPARE(desk.line(), QStringLiteral("ready"));
            desk.go();
            const QString said = desk.line();
            QVERIFY2(said.startsWith(QLatin1String("refused")) && said.contains(QStringLiteral("另一台电脑")),
                     qPrintable(said));
            QVERIFY(desk.finish());
        }
        service.stop();
        Desk desk({QStringLiteral("serve")});
        QCOMPARE(desk.line(), QStringLiteral("ready"));
        desk.go();
        QCOMPARE(desk.line(), QStringLiteral("taken"));
        QVERIFY(desk.finish());
    }

    // A serving process whose lock another program took while its connection was lost (the
    // server restarted between two of its asks) stops serving.
    void webServiceStopsWhenItsLockIsTaken()
    {
        web::WebService service;
        QVERIFY(startOnAFreePort(service));
        const auto address = store::ServerAddress::parse(store::DBHelper::defaultFile());
        QVERIFY(address);
        const testing::ServerClient admin(address->database);
        QVERIFY(admin.ok());
        std::unique_ptr<store::ServiceLock> other;
        // The service asks every few seconds: should it take its lock back first, cut again.
        for (int attempt = 0; attempt < 3 && !other; ++attempt) {
            QCOMPARE(admin.run("select count(pg_terminate_backend(pid, 5000)) from pg_locks where locktype = "
                               "'advisory' and database = (select oid from pg_database where datname = "
                               "current_database()) and (classid::bigint << 32 | objid::bigint) = "
                               "7308604897068083202"),
                     QStringLiteral("1"));
            other = store::ServiceLock::take(store::DBHelper::defaultFile());
        }
        QVERIFY(other);
        QVERIFY(service.running());
        QTRY_VERIFY_WITH_TIMEOUT(!service.running(), 15000);
        service.stop();
    }

    // `tessera --serve` started while another program serves the database waits for its turn
    // (saying so once) instead of ending; it serves through restarts of the database server; and
    // when another program took the lock meanwhile it says so and ends as a failure, so that the
    // system starts it again.
    void serveProcessWaitsServesAndEndsAsAFailure()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QCOMPARE(store::DBHelper().update2(QStringLiteral("update xinxi set 端口 = ?"), {QString::number(port)}), 1);
        auto held = store::ServiceLock::take(store::DBHelper::defaultFile());
        QVERIFY(held);
        ServeProcess serving;
        QVERIFY2(serving.says(QStringLiteral("正在等待")), qPrintable(serving.said()));
        QTest::qWait(7000); // past its next try
        QCOMPARE(serving.process().state(), QProcess::Running);
        QCOMPARE(serving.said().count(QStringLiteral("正在等待")), 1);
        QVERIFY(!serving.said().contains(QStringLiteral("Web服务已启动")));
        held.reset();
        QVERIFY2(serving.says(QStringLiteral("Web服务已启动")), qPrintable(serving.said()));
        QCOMPARE(statusOf(port, "/hello_world"), 200);

        // The server restarts: the process takes its lock back and serves on.
        QVERIFY(controlServer(QStringLiteral("restart")));
        QTest::qWait(12000); // two of its asks
        QCOMPARE(serving.process().state(), QProcess::Running);
        QVERIFY(!store::ServiceLock::take(store::DBHelper::defaultFile()));
        QCOMPARE(statusOf(port, "/hello_world"), 200);

        // Another program takes the lock while the server restarts again.
        std::unique_ptr<store::ServiceLock> other;
        for (int attempt = 0; attempt < 3 && !other; ++attempt) {
            QVERIFY(controlServer(QStringLiteral("restart")));
            other = takeServiceLock(4000);
        }
        QVERIFY(other);
        QVERIFY(serving.process().waitForFinished(30000));
        QCOMPARE(serving.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(serving.process().exitCode(), 1);
        QVERIFY2(
            serving.said().contains(QStringLiteral("另一台电脑或服务器（tessera --serve）已运行同一数据库的Web服务")),
            qPrintable(serving.said()));
    }

private:
    // Starts the service of this process on a free port of the loopback.
    static bool startOnAFreePort(web::WebService &service)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        const QString port = QString::number(probe.serverPort());
        probe.close();
        return service.start(port, QStringLiteral("127.0.0.1")).ok;
    }

    std::unique_ptr<WebOffice> m_office;
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--desk") {
        QCoreApplication application(argc, argv);
        return deskMain(QCoreApplication::arguments().mid(2));
    }
    QGuiApplication application(argc, argv);
    TestSeveralDesks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_severaldesks.moc"
