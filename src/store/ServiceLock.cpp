#include "store/ServiceLock.h"

#include "store/AppConfig.h"
#include "store/ServerConnection.h"
#include "store/Session.h"

namespace store {

namespace {
// A key of its own, apart from the writers' lock.
constexpr const char *kServiceLockSql = "select pg_try_advisory_lock(7308604897068083202)";
} // namespace

// The server connection whose session holds the lock (none for a database file).
struct ServiceLock::Held {
    server::Connection connection;
};

ServiceLock::ServiceLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}

ServiceLock::~ServiceLock() = default;

std::unique_ptr<ServiceLock> ServiceLock::take(const QString &database, QString *why)
{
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
    const server::Result answer = server::run(held->connection.get(), kServiceLockSql, &error);
    if (!answer)
        return refuse(QStringLiteral("无法向数据库服务器确认Web服务：") + error);
    if (QByteArray(PQgetvalue(answer.get(), 0, 0)) != "t")
        return refuse(
            QStringLiteral("同一数据库的Web服务已由另一台电脑或服务器（tessera --serve）运行，本机不再启动。"));
    return std::unique_ptr<ServiceLock>(new ServiceLock(std::move(held)));
}

} // namespace store
