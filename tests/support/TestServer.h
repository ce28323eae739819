#pragma once

// The PostgreSQL server of the test run: scripts/test starts a throwaway one and names it in
// PGHOST, PGPORT, PGUSER and PGPASSWORD. Tests that link libpq use it through these helpers.

#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QtTest>

#include <libpq-fe.h>

namespace testing {

// Whether a test server is at hand. Without one a test skips, unless the run requires it
// (TESSERA_REQUIRE_POSTGRESQL), when the test fails instead.
inline bool serverAtHand()
{
    return !qEnvironmentVariableIsEmpty("PGPORT");
}
#define TESSERA_REQUIRE_SERVER()                                                                                       \
    do {                                                                                                               \
        if (!testing::serverAtHand()) {                                                                                \
            if (qEnvironmentVariableIsSet("TESSERA_REQUIRE_POSTGRESQL"))                                               \
                QFAIL("no PostgreSQL test server: PGHOST/PGPORT are not set");                                         \
            QSKIP("no PostgreSQL test server (scripts/test starts one)");                                              \
        }                                                                                                              \
    } while (false)

// A connection as the test's own user to one database of the test server.
class ServerClient {
public:
    explicit ServerClient(const QString &database = QStringLiteral("postgres"))
    {
        m_connection = PQconnectdb(("dbname=" + database.toUtf8()).constData());
        if (PQstatus(m_connection) != CONNECTION_OK) {
            PQfinish(m_connection);
            m_connection = nullptr;
        }
    }
    ~ServerClient() { PQfinish(m_connection); }
    ServerClient(const ServerClient &) = delete;
    ServerClient &operator=(const ServerClient &) = delete;
    bool ok() const { return m_connection != nullptr; }
    PGconn *connection() const { return m_connection; }
    // Runs a statement: the first value of the answer ("" without one), "error" on failure.
    QString run(const QByteArray &sql) const
    {
        // A restart of the server (controlServer) ended the connection.
        if (PQstatus(m_connection) == CONNECTION_BAD)
            PQreset(m_connection);
        PGresult *answer = PQexec(m_connection, sql.constData());
        const ExecStatusType status = PQresultStatus(answer);
        QString value;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            qWarning("%s: %s", sql.constData(), PQresultErrorMessage(answer));
            value = QStringLiteral("error");
        } else if (status == PGRES_TUPLES_OK && PQntuples(answer) > 0) {
            value = QString::fromUtf8(PQgetvalue(answer, 0, 0));
        }
        PQclear(answer);
        return value;
    }

private:
    PGconn *m_connection = nullptr;
};

// A database of its own on the test server for one test, dropped again at its end.
class ServerDatabase {
public:
    ServerDatabase()
        : m_name(QStringLiteral("tst_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
    {
        m_ok = m_admin.ok() && m_admin.run("create database " + m_name.toUtf8()).isEmpty();
        // The role of the web service's statement routes, as an office makes it once per server;
        // it logs in with the test user's password.
        QByteArray password = qgetenv("PGPASSWORD");
        password.replace('\'', "''");
        m_admin.run("do $$ begin create role tessera_web login password '" + password +
                    "'; exception when others then null; end $$");
    }
    ~ServerDatabase()
    {
        if (m_ok)
            m_admin.run("drop database if exists " + m_name.toUtf8() + " with (force)");
    }
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;
    bool ok() const { return m_ok; }
    QString name() const { return m_name; }
    // The store's address of the database, as database/url names it.
    QString url() const
    {
        return QStringLiteral("postgresql://%1@%2:%3/%4")
            .arg(qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"),
                 m_name);
    }

private:
    ServerClient m_admin;
    QString m_name;
    bool m_ok = false;
};

// Starts, stops or restarts the test run's throwaway server (pg_virtualenv's cluster "regress");
// a restart or a stop ends every connection.
inline bool controlServer(const QString &action)
{
    const QString version = qEnvironmentVariable("PGVERSION");
    return !version.isEmpty() &&
           QProcess::execute(QStringLiteral("pg_ctlcluster"), {version, QStringLiteral("regress"), action}) == 0;
}

} // namespace testing
