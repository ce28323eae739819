#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testing {

// A fresh temporary working folder for one test: the program's relative paths (lib/, static/, …)
// land inside it. With a database, lib/dagldb.db is created with every fixed table.
class TestWorkDir {
public:
    explicit TestWorkDir(bool withDatabase = true);
    ~TestWorkDir();

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_ok = false;
};

} // namespace testing
