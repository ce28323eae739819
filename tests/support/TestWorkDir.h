#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testing {

class ServerDatabase;

// A fresh temporary working folder for one test: the program's relative paths (lib/, static/, …)
// land inside it. With a database, lib/dagldb.db is created with every fixed table; when the run
// asks for the server (TESSERA_TEST_DATABASE=server, scripts/test's second pass), a database of
// its own on the test server is made instead and named in database/url of lib/tessera.ini.
class TestWorkDir {
public:
    explicit TestWorkDir(bool withDatabase = true);
    ~TestWorkDir();

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    bool ok() const { return m_ok; }
    // Whether this run keeps the office's database on the test server.
    static bool onServer();

private:
    QTemporaryDir m_dir;
    QString m_previous;
    std::unique_ptr<ServerDatabase> m_server;
    bool m_ok = false;
};

} // namespace testing
