#include "store/ReusedReads.h"

#include "store/Connection.h"
#include "store/Session.h"

#include <sys/stat.h>

#include <list>
#include <map>
#include <utility>

namespace store {

namespace {

using engine::statusOf;

// The file as the system knows it; another file under the same name differs.
std::pair<dev_t, ino_t> identity(const QString &file)
{
    struct stat info {};
    if (::stat(file.toUtf8().constData(), &info) != 0)
        return {0, 0};
    return {info.st_dev, info.st_ino};
}

struct Kept {
    std::pair<dev_t, ino_t> file{0, 0};
    engine::Connection db;
    // Most recently used first.
    std::list<std::pair<QString, engine::Statement>> statements;

    sqlite3_stmt *statement(const QString &sql, int &rc)
    {
        for (auto it = statements.begin(); it != statements.end(); ++it) {
            if (it->first == sql) {
                statements.splice(statements.begin(), statements, it);
                return statements.front().second.get();
            }
        }
        engine::Statement prepared = engine::prepareOne(db.get(), sql, &rc);
        if (!prepared)
            return nullptr;
        statements.emplace_front(sql, std::move(prepared));
        while (statements.size() > std::size_t(ReusedReads::kKeptStatements))
            statements.pop_back();
        return statements.front().second.get();
    }
};

// The names, then the rows. The names are taken after the first step: a kept statement whose
// table changed is prepared again by that step and may name other columns than before it.
int readAll(sqlite3_stmt *stmt, Rows &out)
{
    out.clear();
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return rc;
    const int columns = sqlite3_column_count(stmt);
    QVariantList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    out.append(names);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(engine::columnValue(stmt, c));
        out.append(std::move(row));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The connections of this thread by file name.
thread_local std::map<QString, Kept> t_kept;

} // namespace

ReusedReads::ReusedReads(QString file) : m_file(std::move(file)) {}

Checked<Rows> ReusedReads::select(const QString &sql, const Params &params) const
{
    // On the server every thread keeps its connection anyway.
    if (engine::isServerTarget(m_file))
        return DBHelper(m_file).selectChecked(sql, params);
    Kept &kept = t_kept[m_file];
    const auto file = identity(m_file);
    if (!kept.db || kept.file != file) {
        kept.statements.clear();
        kept.db.reset();
        int rc = SQLITE_OK;
        kept.db = engine::open(m_file, SQLITE_OPEN_READWRITE, &rc);
        if (!kept.db)
            return Checked<Rows>{{}, statusOf(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc)};
        kept.file = file;
    }
    int rc = SQLITE_OK;
    sqlite3_stmt *stmt = kept.statement(sql, rc);
    if (!stmt)
        return Checked<Rows>{{}, statusOf(rc)};
    Checked<Rows> result;
    rc = engine::bindAll(stmt, params);
    if (rc == SQLITE_OK)
        rc = readAll(stmt, result.value);
    // The read ends here: no snapshot is held until the next request.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_OK) {
        result.value.clear();
        result.status = statusOf(rc);
        // A connection that failed is not trusted again.
        if (result.status == Status::Error) {
            kept.statements.clear();
            kept.db.reset();
        }
    }
    return result;
}

} // namespace store
