#include "store/DatabaseCheck.h"

#include "store/DBHelper.h"
#include "store/Schema.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace store {

QString DatabaseState::message(const QString &file) const
{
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
    }
    return {};
}

DatabaseState checkDatabase(const QString &file)
{
    DatabaseState state;
    const QFileInfo info(file);
    if (!info.exists()) {
        state.kind = DatabaseState::Missing;
        return state;
    }
    if (!info.isFile()) {
        state.kind = DatabaseState::NotDatabase;
        return state;
    }
    // Read-write without create: a journal left by a killed writer is rolled back on the first
    // read, which a read-only connection cannot do. A write-protected file still opens (read-only).
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        state.kind = DatabaseState::NotDatabase;
        return state;
    }
    sqlite3_busy_timeout(db, DBHelper::busyTimeout());
    QStringList present;
    sqlite3_stmt *stmt = nullptr;
    int step = sqlite3_prepare_v2(db, "select lower(name) from sqlite_master where type = 'table'", -1, &stmt, nullptr);
    if (step == SQLITE_OK) {
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
            present << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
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
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
        state.kind = DatabaseState::ReadOnly;
        return state;
    }
    state.kind = DatabaseState::Ready;
    return state;
}

} // namespace store
