/*
 * Turns a PostgreSQL url into checked parts, opens libpq connections from them, runs statements,
 * and sorts connection failures into kinds that have their own Chinese message. An address comes
 * from parse, with its password filled in separately; connect pings the server, then logs in and
 * records the outcome in a ServerCheck. The failure kind and the server's text travel together in
 * that check, because serverFailureMessage reads the text again to choose between finer cases.
 * Connections and results are held by owning pointers, so an early return also releases them.
 */
#include "store/ServerDatabase.h"

#include "store/ServerConnection.h"
#include "store/ServerDialect.h"

#include <QUrl>

namespace store {

namespace {

// The server's words for the cases that have their own message (servers speak English unless
// their lc_messages says otherwise; anything not recognised keeps its own words).
bool says(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases)
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    return false;
}

// Sorts the text of a failed login by its phrases, first match wins, so the order of the tests
// matters. The connection must still be open as an object here, since libpq is also asked about
// it.
ServerFailure failureOf(PGconn *connection, const QString &text)
{
    // Tested before the login phrases: `too many connections for role "anna"` also contains `role
    // "` and would otherwise count as a refused login.
    if (says(text, {"too many clients", "too many connections", "remaining connection slots"}))
        return ServerFailure::NoFreeConnection;
    if (says(text,
             {"the database system is starting up", "the database system is shutting down",
              "the database system is in recovery mode", "not yet accepting connections", "not accepting connections"}))
        return ServerFailure::NotAccepting;
    // Both pieces are required because `role "anna" does not exist` shares the second one; that
    // text falls through to LoginRefused. The database's name stands between the pieces, so they
    // can't be one phrase.
    if (text.contains(QLatin1String("database \"")) && text.contains(QLatin1String("does not exist")))
        return ServerFailure::NoDatabase;
    // libpq's own answer that a password was asked for and none was at hand holds whatever
    // language the server speaks; the phrases cover the other refusals.
    if (PQconnectionNeedsPassword(connection) ||
        says(text,
             {"password authentication failed", "authentication failed", "no password supplied", "no pg_hba.conf entry",
              "pg_hba.conf rejects", "role \"", "permission denied for database", "does not have CONNECT privilege"}))
        return ServerFailure::LoginRefused;
    return ServerFailure::Other;
}

} // namespace

std::optional<ServerAddress> ServerAddress::parse(const QString &url, QString *error)
{
    // Lets each check below refuse in one statement; the reason is dropped when the caller passed
    // no error pointer.
    const auto refuse = [error](const QString &why) -> std::optional<ServerAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return refuse(QStringLiteral("数据库地址应写作 postgresql://用户@服务器:端口/数据库名。"));
    if (!parsed.password().isEmpty())
        return refuse(
            QStringLiteral("数据库地址中不能写密码：请写在 ~/.pgpass 或 lib/tessera.ini 的 database/password 中。"));
    ServerAddress address;
    address.url = url.trimmed();
    address.user = parsed.userName();
    address.host = parsed.host();
    // A url without a port gets 5432. An explicit 0 is kept here and refused by the range check
    // below.
    address.port = parsed.port(5432);
    // The path begins with a slash, so "/shop" gives "shop". "/shop/old" gives "shop/old", which
    // the next check refuses for its inner slash.
    address.database = parsed.path().mid(1);
    if (address.host.isEmpty() || address.database.isEmpty() || address.database.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("数据库地址应写作 postgresql://用户@服务器:端口/数据库名。"));
    if (address.port <= 0 || address.port > 65535)
        return refuse(QStringLiteral("数据库地址的端口无效。"));
    // The password field is still empty at this point; the caller sets it when it has one.
    return address;
}

QString ServerAddress::shownName() const
{
    return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}

namespace server {

Connection connect(const ServerAddress &address, int timeoutSeconds, ServerCheck &check)
{
    // These byte arrays own the text that the pointer lists below refer to, so they must live
    // until the last libpq call of this function.
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = QByteArray::number(address.port);
    const QByteArray user = address.user.toUtf8();
    const QByteArray database = address.database.toUtf8();
    const QByteArray password = address.password.toUtf8();
    // Raised to at least 1 because libpq takes zero or a negative connect_timeout as waiting
    // without limit.
    const QByteArray timeout = QByteArray::number(qMax(1, timeoutSeconds));
    // A server that vanishes (a cut cable, a machine switched off) is noticed within about half a
    // minute instead of the network's quarter of an hour: unanswered data and a silent line end the
    // connection, and the store reports the server offline.
    std::vector<const char *> keys{"host",
                                   "port",
                                   "dbname",
                                   "connect_timeout",
                                   "application_name",
                                   "client_encoding",
                                   "keepalives",
                                   "keepalives_idle",
                                   "keepalives_interval",
                                   "keepalives_count",
                                   "tcp_user_timeout"};
    // Pairs with keys by position, so an entry added to one list needs its partner at the same
    // place in the other. A silent line is given up after 15 s idle plus 3 probes 5 s apart, 30 s
    // in all, which matches the 30000 ms allowed for unanswered data.
    std::vector<const char *> values{host.constData(),
                                     port.constData(),
                                     database.constData(),
                                     timeout.constData(),
                                     "tessera",
                                     "UTF8",
                                     "1",
                                     "15",
                                     "5",
                                     "3",
                                     "30000"};
    // Left out when empty, so that libpq applies its own default user; the password below likewise
    // falls back to libpq's sources.
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    // libpq finds the end of the lists by a null key, so nothing may be added after this.
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // Clears whatever an earlier attempt left in check; a successful connection leaves it at None.
    check = {};
    // Whether anything answers at all is told apart by the ping, which does not depend on the
    // language of the messages.
    const PGPing ping = PQpingParams(keys.data(), values.data(), 0);
    switch (ping) {
    case PQPING_NO_RESPONSE:
        check = {ServerFailure::Unreachable, QString()};
        return nullptr;
    case PQPING_REJECT:
        // The server answers that it takes no connection now; the attempt below brings its words.
        break;
    case PQPING_NO_ATTEMPT:
        check = {ServerFailure::Other, QStringLiteral("连接参数无效")};
        return nullptr;
    case PQPING_OK:
        break;
    }
    Connection connection(PQconnectdbParams(keys.data(), values.data(), 0));
    // libpq returns null just when it can't allocate the object; a failed login still yields an
    // object, which carries the error text.
    if (!connection) {
        check = {ServerFailure::Other, QStringLiteral("内存不足")};
        return nullptr;
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        // Copied into a QString because libpq's message belongs to the connection, which is closed
        // on return.
        const QString text = QString::fromUtf8(PQerrorMessage(connection.get())).trimmed();
        check = {failureOf(connection.get(), text), text};
        // Covers a server whose messages are in another language: the phrases match nothing, but
        // the ping has already shown that it turns connections away. A kind recognised from the
        // text is kept.
        if (check.failure == ServerFailure::Other && ping == PQPING_REJECT)
            check.failure = ServerFailure::NotAccepting;
        return nullptr;
    }
    return connection;
}

Result run(PGconn *connection, const char *sql, QString *error)
{
    return run(connection, sql, {}, error);
}

Result run(PGconn *connection, const char *sql, const QList<QByteArray> &params, QString *error)
{
    // Holds borrowed pointers into params, valid for the duration of the call.
    std::vector<const char *> values;
    values.reserve(std::size_t(params.size()));
    // A null byte array is sent as SQL NULL, while an empty one is sent as an empty string, so
    // callers must keep the two apart.
    for (const QByteArray &param : params)
        values.push_back(param.isNull() ? nullptr : param.constData());
    // A statement without values goes the simple way, which COPY needs.
    Result result(values.empty()
                      ? PQexec(connection, sql)
                      : PQexecParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // COPY IN counts as success so the caller can go on to send its rows. Any other status gives
    // null, and the result is cleared on return.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return result;
    // The text is kept by the connection, not the result, so it can be read even when libpq
    // returned no result at all.
    if (error)
        *error = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    return nullptr;
}

QByteArray quoted(const QString &name)
{
    // Lower case comes first because the server compares quoted names exactly. For example,
    // Sys"Log becomes "sys""log".
    QByteArray text = dialect::serverName(name).toUtf8();
    text.replace('"', "\"\"");
    return '"' + text + '"';
}

} // namespace server

ServerCheck checkServer(const ServerAddress &address, int timeoutSeconds)
{
    ServerCheck check;
    // The returned connection is a temporary, closed at the end of this statement; what remains is
    // the outcome in check.
    server::connect(address, timeoutSeconds, check);
    return check;
}

QString serverFailureMessage(const ServerAddress &address, const ServerCheck &check)
{
    const QString where = QStringLiteral("%1:%2").arg(address.host).arg(address.port);
    switch (check.failure) {
    case ServerFailure::None:
        return QString();
    case ServerFailure::Unreachable:
        return QStringLiteral("无法连接数据库服务器 %1：请检查服务器是否运行，地址和端口是否正确。").arg(where);
    case ServerFailure::LoginRefused:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录：请检查用户名和密码（~/.pgpass 或 "
                              "database/password）。")
            .arg(where, address.user.isEmpty() ? QStringLiteral("（默认用户）") : address.user);
    case ServerFailure::NoDatabase:
        return QStringLiteral("数据库服务器 %1 上没有数据库 %2。").arg(where, address.database);
    case ServerFailure::NotAccepting:
        // The detail is searched again to tell apart states that share one failure kind. When it
        // is empty or in another language, the message about starting up is used.
        if (says(check.detail, {"shutting down"}))
            return QStringLiteral("数据库服务器 %1 正在关闭，暂不接受连接，请稍后重试。").arg(where);
        if (says(check.detail, {"recovery", "not yet accepting", "not accepting"}))
            return QStringLiteral("数据库服务器 %1 正在恢复数据，暂不接受连接，请稍后重试。").arg(where);
        return QStringLiteral("数据库服务器 %1 正在启动，请稍后重试。").arg(where);
    case ServerFailure::NoFreeConnection:
        // `too many connections for role "anna"` names the user's limit and the same text with
        // `for database` the database's; `too many clients already` matches neither and gets the
        // server-wide message.
        if (says(check.detail, {"for role"}))
            return QStringLiteral("数据库服务器 %1 上用户 %2 的连接数已达上限（该用户的 CONNECTION "
                                  "LIMIT）：请关闭不用的程序后重试，"
                                  "或请管理员调高该上限。")
                .arg(where, address.user);
        if (says(check.detail, {"for database"}))
            return QStringLiteral("数据库服务器 %1 上数据库 %2 的连接数已达上限（该数据库的 CONNECTION "
                                  "LIMIT）：请关闭不用的程序后重试，"
                                  "或请管理员调高该上限。")
                .arg(where, address.database);
        return QStringLiteral("数据库服务器 %1 的连接已满（服务器设置 max_connections）：请关闭不用的程序后重试，"
                              "或请管理员调高 max_connections。")
            .arg(where);
    case ServerFailure::Other:
        break;
    }
    // Both values go in through one arg call, so a %1 or %2 inside the server's text stays as it
    // is.
    return QStringLiteral("无法使用数据库服务器 %1：%2").arg(where, check.detail);
}

} // namespace store
