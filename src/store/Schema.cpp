/*
 * Defines the fixed tables of a new database and builds it with its first settings row.
 * createStatements turns the column lists into CREATE TABLE texts, creationSteps adds the settings
 * row, and createDatabase runs those steps as one transaction. For a file, that happens under a
 * temporary name, and placeNew then gives the finished database its real name; on a server the
 * tables are made directly. Column order matters in these lists, because some readers go by
 * position.
 */
#include "store/Schema.h"

#include "store/DBHelper.h"
#include "store/PrivateFile.h"
#include "store/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace store::Schema {

namespace {

// Gives the finished file at from the name to, unless to exists already; never replaces a file.
bool placeNew(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    // A hard link fails when the name is taken, in one step.
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    // QFile::rename fails when the target exists, which gives the same answer as the hard link
    // does.
    return QFile::rename(from, to);
#endif
}

// The order of the list becomes the order of the columns in the table, and so their positions in a
// "select *".
QString columns(const QStringList &defs)
{
    return defs.join(QStringLiteral(", "));
}

// Yields "A1 text", "A2 text" and so on up to kVoteColumns. voteitems and votejieguo both end with
// this list, so a change of the constant widens both for new databases; existing ones are not
// altered here.
QStringList voteAnswerColumns()
{
    QStringList defs;
    for (int i = 1; i <= kVoteColumns; ++i)
        defs << QStringLiteral("A%1 text").arg(i);
    return defs;
}

// The settings row: positions 0–43 as the readers by position expect them; the positions no
// reader uses carry spare columns, one of them 替换图片.
const QStringList kXinxi = {
    QStringLiteral("id integer PRIMARY KEY AUTOINCREMENT NOT NULL"), // 0
    QStringLiteral("单位名称 text"),                                 // 1
    QStringLiteral("外部ip text"),                                   // 2
    QStringLiteral("端口 text"),                                     // 3
    QStringLiteral("档案类型 text"),                                 // 4
    QStringLiteral("暂存用户名 text"),                               // 5
    QStringLiteral("备用6 text"),                                    // 6
    QStringLiteral("备用7 text"),                                    // 7
    QStringLiteral("mylogo blob"),                                   // 8
    QStringLiteral("替换图片 text"),                                 // 9
    QStringLiteral("自动启动Web text"),                              // 10
    QStringLiteral("WebLogo text"),                                  // 11
    QStringLiteral("LogoWidth integer"),                             // 12
    QStringLiteral("允许Web模糊 text"),                              // 13
    QStringLiteral("允许Web多字段 text"),                            // 14
    QStringLiteral("备用15 text"),                                   // 15
    QStringLiteral("备用16 text"),                                   // 16
    QStringLiteral("分辨率 text"),                                   // 17
    QStringLiteral("备用18 text"),                                   // 18
    QStringLiteral("备用19 text"),                                   // 19
    QStringLiteral("备用20 text"),                                   // 20
    QStringLiteral("备用21 text"),                                   // 21
    QStringLiteral("使用Web text"),                                  // 22
    QStringLiteral("备用23 text"),                                   // 23
    QStringLiteral("备用24 text"),                                   // 24
    QStringLiteral("备用25 text"),                                   // 25
    QStringLiteral("备用26 text"),                                   // 26
    QStringLiteral("备用27 text"),                                   // 27
    QStringLiteral("用户覆盖字段 text"),                             // 28
    QStringLiteral("用户允许覆盖 text"),                             // 29
    QStringLiteral("项目覆盖字段 text"),                             // 30
    QStringLiteral("字体名称 text"),                                 // 31
    QStringLiteral("用户报表 text"),                                 // 32
    QStringLiteral("项目报表 text"),                                 // 33
    QStringLiteral("用户速查字段 text"),                             // 34
    QStringLiteral("项目速查字段 text"),                             // 35
    QStringLiteral("限借次数 integer"),                              // 36
    QStringLiteral("限借天数 integer"),                              // 37
    QStringLiteral("web归还 text"),                                  // 38
    QStringLiteral("九字符 text"),                                   // 39
    QStringLiteral("首条借出 text"),                                 // 40
    QStringLiteral("语音 text"),                                     // 41
    QStringLiteral("非库借出 text"),                                 // 42
    QStringLiteral("非库摘要 text"),                                 // 43
};

// The numbers are column positions counted from 0. A column inserted in the middle shifts those
// after it: one added before 有效 would move it from 23 to 24.
const QStringList kUsers = {
    QStringLiteral("id integer PRIMARY KEY AUTOINCREMENT NOT NULL"), // 0
    QStringLiteral("序号 text"),
    QStringLiteral("编号 text"),
    QStringLiteral("用户名 text"),
    QStringLiteral("密码 text"),
    QStringLiteral("初始密码 text"),
    QStringLiteral("姓名 text"),
    QStringLiteral("性别 text"),
    QStringLiteral("权限 integer"), // 8
    QStringLiteral("角色 text"),
    QStringLiteral("类别 text"),
    QStringLiteral("电话 text"),
    QStringLiteral("邮箱 text"),
    QStringLiteral("部门 text"),
    QStringLiteral("身份证 text"),
    QStringLiteral("审核 text"), // 15
    QStringLiteral("保密 text"), // 16
    QStringLiteral("照片 blob"), // 17
    QStringLiteral("图片 text"),
    QStringLiteral("查阅范围 text"),
    QStringLiteral("查阅次数 integer"),
    QStringLiteral("登陆次数 integer"),
    QStringLiteral("备注 text"),
    QStringLiteral("有效 text"), // 23
    QStringLiteral("指纹 text"),
    QStringLiteral("添加人 text"),
    QStringLiteral("添加时间 text"),
    QStringLiteral("修改人 text"),
    QStringLiteral("修改时间 text"),
};

// Name and definitions go into the text unquoted, so they must be valid SQL as they stand. There
// is no IF NOT EXISTS: a table that is already there makes the statement fail, and with it the
// transaction it runs in.
QString table(const QString &name, const QStringList &defs)
{
    return QStringLiteral("CREATE TABLE ") + name + QStringLiteral(" (") + columns(defs) + QStringLiteral(")");
}

// Gives itemlbs its 22 columns: the id at position 0 and 21 text columns after it. Values that
// look like numbers, such as 检索顺序, are stored as text too.
QStringList lbsColumns()
{
    QStringList defs{QStringLiteral("id integer PRIMARY KEY AUTOINCREMENT NOT NULL")};
    // These are narrow literals, decoded by fromUtf8 below, so the source has to be compiled with
    // UTF-8 as its execution character set.
    for (const char *name : {"字段名",   "数据类型", "类型长度", "特定类型",   "是否记录", "Web检索",  "检索顺序",
                             "检索方式", "始末关系", "起始值",   "结束值",     "始末类型", "不等关系", "不等值",
                             "不等类型", "序列关系", "序列名称", "序列默认值", "允许覆盖", "添加人",   "添加时间"})
        defs << QString::fromUtf8(name) + QStringLiteral(" text");
    return defs;
}

} // namespace

// Names the same 14 tables that createStatements makes, and the two must be changed together.
// checkBackupCopy refuses a backup lacking any of these, so a name added here also rules out
// backups made before that table existed.
QStringList fixedTables()
{
    return {QStringLiteral("xinxi"),      QStringLiteral("users"),     QStringLiteral("departs"),
            QStringLiteral("jieyue"),     QStringLiteral("AlarmInfo"), QStringLiteral("xulies"),
            QStringLiteral("zhiwens"),    QStringLiteral("itemlbs"),   QStringLiteral("anjuanlbs"),
            QStringLiteral("voteadmin"),  QStringLiteral("voteitems"), QStringLiteral("votexuanqu"),
            QStringLiteral("votejieguo"), QStringLiteral("voteuser")};
}

// One statement per table, none of which refers to another table, so their order is free. The key
// column comes first in each but is not called id everywhere: AlarmInfo has almid, voteadmin vid,
// voteitems iid and votejieguo jid.
QStringList createStatements()
{
    // In SQLite, AUTOINCREMENT keeps the id of a deleted row from being given out again, so an old
    // reference cannot come to mean a new row.
    const QString key = QStringLiteral("integer PRIMARY KEY AUTOINCREMENT NOT NULL");
    return {
        table(QStringLiteral("xinxi"), kXinxi),
        table(QStringLiteral("users"), kUsers),
        table(QStringLiteral("departs"), {QStringLiteral("id ") + key, QStringLiteral("单位名称 text"),
                                          QStringLiteral("单位代码 text"), QStringLiteral("备注 text")}),
        table(QStringLiteral("jieyue"),
              {QStringLiteral("id ") + key, QStringLiteral("项目标识 text"), QStringLiteral("项目速查字段 text"),
               QStringLiteral("项目摘要 text"), QStringLiteral("用户速查字段 text"), QStringLiteral("用户名 text"),
               QStringLiteral("姓名 text"), QStringLiteral("部门 text"), QStringLiteral("状态 text"),
               QStringLiteral("借出管理员 text"), QStringLiteral("借出时间 text"), QStringLiteral("归还管理员 text"),
               QStringLiteral("归还时间 text")}),
        table(QStringLiteral("AlarmInfo"),
              {QStringLiteral("almid ") + key, QStringLiteral("ip text"), QStringLiteral("alarmname text"),
               QStringLiteral("description text"), QStringLiteral("jsrecord text"), QStringLiteral("level text"),
               QStringLiteral("confirmed integer"), QStringLiteral("alarmtime text")}),
        table(QStringLiteral("xulies"), {QStringLiteral("id ") + key, QStringLiteral("序列名 text"),
                                         QStringLiteral("序列值 text"), QStringLiteral("序列顺序 integer")}),
        table(QStringLiteral("zhiwens"), {QStringLiteral("id ") + key, QStringLiteral("uid integer"),
                                          QStringLiteral("fingerprint_template blob")}),
        table(QStringLiteral("itemlbs"), lbsColumns()),
        table(QStringLiteral("anjuanlbs"),
              {QStringLiteral("id ") + key, QStringLiteral("字段名 text"), QStringLiteral("数据类型 text"),
               QStringLiteral("类型长度 text"), QStringLiteral("特定类型 text"), QStringLiteral("添加人 text"),
               QStringLiteral("添加时间 text")}),
        table(QStringLiteral("voteadmin"),
              {QStringLiteral("vid ") + key, QStringLiteral("选区 text"), QStringLiteral("顺序 integer"),
               QStringLiteral("标题 text"), QStringLiteral("字段名称 text"), QStringLiteral("字段类型 text"),
               QStringLiteral("说明 text"), QStringLiteral("投票状态 text"), QStringLiteral("不重复列号 text"),
               QStringLiteral("投票方式 text"), QStringLiteral("行数 integer"), QStringLiteral("时间 text")}),
        table(QStringLiteral("voteitems"),
              QStringList{QStringLiteral("iid ") + key, QStringLiteral("vid integer"), QStringLiteral("hang integer")} +
                  voteAnswerColumns()),
        table(QStringLiteral("votexuanqu"),
              {QStringLiteral("id ") + key, QStringLiteral("选区 text"), QStringLiteral("投票状态 text"),
               QStringLiteral("超时 integer"), QStringLiteral("投票方式 text"), QStringLiteral("全部选票 text"),
               QStringLiteral("投票中选票 text")}),
        table(QStringLiteral("votejieguo"),
              QStringList{QStringLiteral("jid ") + key, QStringLiteral("vid integer"), QStringLiteral("iid integer"),
                          QStringLiteral("uid text"), QStringLiteral("投票人 text"), QStringLiteral("投票时间 text")} +
                  voteAnswerColumns()),
        table(QStringLiteral("voteuser"),
              {QStringLiteral("id ") + key, QStringLiteral("选区 text"), QStringLiteral("vid integer"),
               QStringLiteral("标题 text"), QStringLiteral("uid text"), QStringLiteral("投票人 text"),
               QStringLiteral("时间 text")}),
    };
}

namespace {

// Every fixed table and the one xinxi row of defaults.
QList<DBHelper::Step> creationSteps(const QString &systemName)
{
    // The tables come first because the insert at the end needs xinxi. The list is meant for one
    // transaction, so that a failing step leaves no partial set of tables.
    QList<DBHelper::Step> steps;
    for (const QString &statement : createStatements())
        steps.append({statement, {}});
    // Names 29 of the 44 columns, and the values below follow the same order, so a column added
    // here needs its placeholder and its value at the same place. systemName is the fourth and
    // lands in 档案类型; 限借次数 gets 1 and 限借天数 gets 7. The id, mylogo and the 13 spare 备用 columns are
    // left out and take their defaults. Switches are the texts "0" and "1", while integer columns
    // are given as qint64.
    steps.append({QStringLiteral("insert into xinxi (单位名称,外部ip,端口,档案类型,暂存用户名,自动启动Web,WebLogo,"
                                 "LogoWidth,允许Web模糊,允许Web多字段,分辨率,使用Web,用户覆盖字段,用户允许覆盖,"
                                 "项目覆盖字段,字体名称,用户报表,项目报表,用户速查字段,项目速查字段,限借次数,限借天数,"
                                 "web归还,九字符,首条借出,语音,非库借出,非库摘要,替换图片) values "
                                 "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                  {{QString(),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("30303"),
                    systemName,
                    QString(),
                    QStringLiteral("0"),
                    QString(),
                    qint64(0),
                    QStringLiteral("0"),
                    QStringLiteral("0"),
                    QStringLiteral("1230x663"),
                    QStringLiteral("1"),
                    QString(),
                    QString(),
                    QString(),
                    QStringLiteral("arial.ttf"),
                    QString(),
                    QString(),
                    QStringLiteral("用户名"),
                    QString(),
                    qint64(1),
                    qint64(7),
                    QStringLiteral("0"),
                    QStringLiteral("1"),
                    QStringLiteral("1"),
                    QStringLiteral("1"),
                    QStringLiteral("1"),
                    QStringLiteral("非库项目"),
                    QString()}}});
    return steps;
}

} // namespace

// True only when this call made the database. False covers both a database that was there already
// and a failure, so a caller that needs to know which must look for itself.
bool createDatabase(const QString &file, const QString &systemName)
{
    if (engine::isServerTarget(file)) {
        // A database on the server is made by its owner; the tables are made in it once, in one
        // transaction, and a second program starting at the same moment finds them made.
        const DBHelper db(file);
        // xinxi stands for the whole set, since the tables are made together in one transaction.
        const Checked<bool> made = db.tableExistsChecked(QStringLiteral("xinxi"));
        // A lookup that failed is not taken for a missing table: nothing is created unless the
        // server has clearly answered that xinxi is absent.
        return made.ok() && !made.value && db.transaction(creationSteps(systemName));
    }
    // Any existing file ends the call, even an empty one. This is an early way out; a file that
    // appears later is caught by placeNew.
    if (QFileInfo::exists(file))
        return false;
    // The folder has to exist before the temporary file can be made in it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The database is built whole under a name of its own and then put in place only if no file
    // of that name has appeared meanwhile (a second program starting at the same moment): the
    // other program's database is never touched, and a half-built file is never seen.
    QString building;
    {
        // Made beside the final file because a hard link cannot cross file systems. Qt replaces
        // the X's with characters that give an unused name. The empty file left behind is a valid
        // start, since SQLite treats a file of zero length as a new database.
        QTemporaryFile temporary(file + QStringLiteral(".new-XXXXXX"));
        // The file must outlive this object, which goes out of scope before the database is
        // opened; from then on discard does the removing.
        temporary.setAutoRemove(false);
        if (!temporary.open())
            return false;
        building = temporary.fileName();
    }
    // Also runs after success. Where placeNew made a hard link, the temporary name is a second
    // name for the finished database, and removing it leaves the database in place; after a rename
    // there is nothing left to remove.
    const auto discard = [&building] {
        QFile::remove(building);
        QFile::remove(building + QStringLiteral("-journal"));
    };
    const QList<DBHelper::Step> steps = creationSteps(systemName);
    // Nothing has been given the final name yet, so after a failure a later call can start afresh.
    if (!DBHelper(building).transaction(steps)) {
        discard();
        return false;
    }
    // False here can mean that another program placed its database first; that file stays and the
    // one built here is discarded.
    const bool placed = placeNew(building, file);
    discard();
    return placed;
}

} // namespace store::Schema
