#include "store/ServiceLock.h"

#include "store/AppConfig.h"
#include "store/ServerConnection.h"
#include "store/Session.h"

namespace store {

namespace {
// A lock of this program's own session, which holds nothing else back on the server: a row's or a
// table's lock would need a transaction open for as long as the service runs, and such a
// transaction keeps vacuum from its work (with a row lock, everywhere in the database). The web
// role never holds it: statements from outside never call the advisory functions
// (GuardedStatement), and its kept connections let go of their session's locks before each use.
constexpr const char *kServiceLockKey = "7308604897068083202";
const QByteArray kServiceLockSql = QByteArray("select pg_try_advisory_lock(") + kServiceLockKey + ')';
} // namespace

// The server connection whose session holds the lock (none for a database file).
struct ServiceLock::Held {
    std::optional<ServerAddress> address;
    server::Connection connection;
    int pid = 0; // the server process of that connection
};

namespace {
const QString kTakenByAnother =
    QStringLiteral("同一数据库的Web服务已由另一台电脑或服务器（tessera --serve）运行，本机不再启动。");
} // namespace

ServiceLock::ServiceLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}

ServiceLock::~ServiceLock() = default;

std::unique_ptr<ServiceLock> ServiceLock::take(const QString &database, QString *why, bool *heldByAnother)
{
    if (heldByAnother)
        *heldByAnother = false;
    auto held = std::make_unique<Held>();
    if (!engine::isServerTarget(database))
        return std::unique_ptr<ServiceLock>(new ServiceLock(std::move(held)));
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<ServiceLock>();
    };
    std::optional<ServerAddress> address = ServerAddress::parse(database);
    if (!address)
        return refuse(QStringLiteral("数据库地址无效。"));
    address->password = AppConfig::current().databasePassword;
    ServerCheck check;
    held->connection = server::connect(*address, 10, check);
    if (!held->connection)
        return refuse(serverFailureMessage(*address, check));
    QString error;
    const server::Result answer = server::run(held->connection.get(), kServiceLockSql.constData(), &error);
    if (!answer)
        return refuse(QStringLiteral("无法向数据库服务器确认Web服务：") + error);
    if (QByteArray(PQgetvalue(answer.get(), 0, 0)) != "t") {
        if (heldByAnother)
            *heldByAnother = true;
        return refuse(kTakenByAnother);
    }
    held->address = std::move(address);
    held->pid = PQbackendPID(held->connection.get());
    return std::unique_ptr<ServiceLock>(new ServiceLock(std::move(held)));
}

ServiceLock::Kept ServiceLock::keep(QString *why)
{
    if (!m_held->address)
        return Kept::Held;
    PGconn *connection = m_held->connection.get();
    if (connection && PQstatus(connection) == CONNECTION_OK && server::run(connection, "select 1"))
        return Kept::Held;
    ServerCheck check;
    m_held->connection = server::connect(*m_held->address, 10, check);
    if (!m_held->connection) {
        if (why)
            *why = serverFailureMessage(*m_held->address, check);
        return Kept::Unreachable;
    }
    // The lost connection's server process may not have ended yet (the network was cut, the
    // server did not notice): it still holds the lock for this program, so it is ended first.
    const QByteArray former = QByteArray::number(m_held->pid);
    const QByteArray endFormer = "select pg_terminate_backend(pid, 5000) from pg_locks where locktype = 'advisory' "
                                 "and granted and pid = " +
                                 former + " and (classid::bigint << 32 | objid::bigint) = " + kServiceLockKey;
    server::run(m_held->connection.get(), endFormer.constData());
    QString error;
    const server::Result answer = server::run(m_held->connection.get(), kServiceLockSql.constData(), &error);
    if (!answer) {
        m_held->connection.reset();
        if (why)
            *why = QStringLiteral("无法向数据库服务器确认Web服务：") + error;
        return Kept::Unreachable;
    }
    if (QByteArray(PQgetvalue(answer.get(), 0, 0)) == "t") {
        m_held->pid = PQbackendPID(m_held->connection.get());
        return Kept::Held;
    }
    m_held->connection.reset();
    if (why)
        *why =
            QStringLiteral("数据库服务器连接中断期间，另一台电脑或服务器（tessera --serve）已运行同一数据库的Web服务，"
                           "本机的Web服务停止。");
    return Kept::TakenByAnother;
}

} // namespace store
