#include "store/DatabaseCheck.h"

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
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        state.kind = DatabaseState::NotDatabase;
        return state;
    }
    QStringList present;
    sqlite3_stmt *stmt = nullptr;
    bool readable = sqlite3_prepare_v2(db, "select lower(name) from sqlite_master where type = 'table'", -1, &stmt,
                                       nullptr) == SQLITE_OK;
    if (readable) {
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
            present << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        readable = step == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    if (!readable) {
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
