/*
 * Finds out whether the database can be used and words the result for the person. A server address
 * is checked over a connection to the server, a path through SQLite; both ways compare the tables
 * present with Schema::fixedTables and end in one DatabaseState. The first check that fails
 * settles the kind, so a file that lacks tables and is also write-protected is reported for its
 * tables. The texts follow the same split between server and file.
 */
#include "store/DatabaseCheck.h"

#include "store/AppConfig.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/ServerDatabase.h"
#include "store/Session.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace store {

// The argument must be the file or address the state was found for, because it selects the
// wording. Missing gives an empty text just as Ready does, so a caller has to look at kind to tell
// them apart.
QString DatabaseState::message(const QString &file) const
{
    if (engine::isServerTarget(file)) {
        const std::optional<ServerAddress> address = ServerAddress::parse(file);
        const QString shown = address ? address->shownName() : file;
        switch (kind) {
        case Ready:
        case Missing:
            return {};
        case Unavailable:
        // checkServerDatabase sets neither this kind nor ReadOnly; they are listed so that the
        // switch covers each kind without a default.
        case NotDatabase:
        case ReadOnly:
            return detail;
        case Busy:
            return QStringLiteral("数据库 %1 正被其他程序使用，请稍后再试。").arg(shown);
        case MissingTables:
            return QStringLiteral("数据库 %1 缺少数据表：%2。\n程序不会改动该数据库，请检查后重新启动。")
                .arg(shown, missingTables.join(QStringLiteral("，")));
        }
        return {};
    }
    switch (kind) {
    case Ready:
    case Missing:
        return {};
    case NotDatabase:
        return QStringLiteral(
                   "数据库文件 %1 不是有效的SQLite数据库，无法打开。\n程序不会改动该文件，请检查或更换后重新启动。")
            .arg(file);
    case ReadOnly:
        return QStringLiteral("数据库文件 %1 为只读，无法写入。\n请检查文件及其所在文件夹的写入权限后重新启动。")
            .arg(file);
    case Busy:
        return QStringLiteral("数据库正被其他程序使用，请稍后再试。");
    case MissingTables:
        return QStringLiteral("数据库文件 %1 缺少数据表：%2。\n程序不会改动该文件，请检查或更换后重新启动。")
            .arg(file, missingTables.join(QStringLiteral("，")));
    case Unavailable:
        return detail;
    }
    return {};
}

QString shownDatabase(const QString &file)
{
    if (engine::isServerTarget(file)) {
        const std::optional<ServerAddress> address = ServerAddress::parse(file);
        return address ? address->shownName() : file;
    }
    return QFileInfo(file).absoluteFilePath();
}

namespace {

DatabaseState checkServerDatabase(const QString &url)
{
    DatabaseState state;
    QString why;
    std::optional<ServerAddress> address = ServerAddress::parse(url, &why);
    if (!address) {
        state.kind = DatabaseState::Unavailable;
        state.detail = QStringLiteral("lib/tessera.ini 的 database/url 无效：") + why;
        return state;
    }
    // The password comes from its own setting and must be in place before checkServer logs in; it
    // replaces whatever parse left there.
    address->password = AppConfig::current().databasePassword;
    const ServerCheck check = checkServer(*address);
    if (!check.ok()) {
        // Every reason the server gives is told in its own words, a full or starting server too:
        // no other program holds this database.
        state.kind = DatabaseState::Unavailable;
        state.detail = serverFailureMessage(*address, check);
        return state;
    }
    // Limited to the current schema, so a table of the same name in another schema does not count
    // as present.
    const Checked<Rows> tables = DBHelper(url).selectChecked(
        QStringLiteral("select tablename from pg_catalog.pg_tables where schemaname = current_schema()"));
    if (!tables.ok()) {
        state.kind = tables.status == Status::Busy ? DatabaseState::Busy : DatabaseState::Unavailable;
        state.detail =
            QStringLiteral("无法读取数据库 %1 的数据表：%2").arg(address->shownName(), failureMessage(tables.status));
        return state;
    }
    // Row 0 holds the column names, so the tables start at row 1. Both sides are compared in lower
    // case: a table stored as alarminfo satisfies a fixed name written AlarmInfo.
    QStringList present;
    for (qsizetype i = 1; i < tables.value.size(); ++i)
        present << tables.value.at(i).value(0).toString().toLower();
    for (const QString &table : Schema::fixedTables()) {
        if (!present.contains(table.toLower()))
            state.missingTables << table;
    }
    // If there were 10 fixed tables, 10 absent would give Missing with an empty list, 3 absent
    // MissingTables with those 3 names, and none absent Ready. The file check differs: an existing
    // file without any of the tables is MissingTables.
    if (state.missingTables.size() == Schema::fixedTables().size()) {
        state.kind = DatabaseState::Missing;
        state.missingTables.clear();
    } else {
        state.kind = state.missingTables.isEmpty() ? DatabaseState::Ready : DatabaseState::MissingTables;
    }
    return state;
}

} // namespace

DatabaseState checkDatabase(const QString &file)
{
    if (engine::isServerTarget(file))
        return checkServerDatabase(file);
    DatabaseState state;
    const QFileInfo info(file);
    if (!info.exists()) {
        state.kind = DatabaseState::Missing;
        return state;
    }
    // Something of that name exists but is no regular file, for instance a folder.
    if (!info.isFile()) {
        state.kind = DatabaseState::NotDatabase;
        return state;
    }
    // Read-write without create: a journal left by a killed writer is rolled back on the first
    // read, which a read-only connection cannot do. A write-protected file still opens (read-only).
    int step = SQLITE_OK;
    QStringList present;
    {
        // The surrounding block finalizes the statement and then closes the connection before the
        // result is judged, so no early return below leaves the database open. The names are
        // copied into present for use after it.
        const engine::Connection db = engine::open(file, SQLITE_OPEN_READWRITE, &step);
        if (!db) {
            state.kind = DatabaseState::NotDatabase;
            return state;
        }
        Rows tables;
        const engine::Statement stmt = engine::prepareOne(
            db.get(), QStringLiteral("select lower(name) from sqlite_master where type = 'table'"), &step);
        // When preparing fails, step keeps the code prepareOne stored and the switch below judges
        // that instead.
        if (stmt)
            step = engine::readRows(stmt.get(), -1, tables);
        for (qsizetype i = 1; i < tables.size(); ++i)
            present << tables.at(i).value(0).toString();
    }
    // The low byte of an SQLite result is its primary code, so extended codes fall into the same
    // cases: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
    switch (step & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        state.kind = DatabaseState::Busy;
        return state;
    case SQLITE_READONLY:
        // A journal to roll back in a file this program may not write.
        state.kind = DatabaseState::ReadOnly;
        return state;
    default:
        state.kind = DatabaseState::NotDatabase;
        return state;
    }
    for (const QString &table : Schema::fixedTables()) {
        if (!present.contains(table.toLower()))
            state.missingTables << table;
    }
    if (!state.missingTables.isEmpty()) {
        state.kind = DatabaseState::MissingTables;
        return state;
    }
    // The folder matters as much as the file, since SQLite creates its journal beside the database
    // and cannot write without it.
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
        state.kind = DatabaseState::ReadOnly;
        return state;
    }
    state.kind = DatabaseState::Ready;
    return state;
}

} // namespace store
