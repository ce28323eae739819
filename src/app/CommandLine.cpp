/*
 * Turns the argument list into a filled CommandLine and supplies the texts for the version and the
 * help. parse walks the arguments once, stops at the first one it cannot use, and checks which
 * options exclude each other only after the walk. It neither prints nor exits: the caller has to
 * look at error before acting on the other fields.
 */
#include "app/CommandLine.h"

namespace app {

namespace {
// Options of Qt's application object that take a value; they are left to Qt.
const QStringList kQtValueOptions = {
    QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),   QStringLiteral("-qmljsdebugger"),      QStringLiteral("-qwindowgeometry"),
    QStringLiteral("-style"),    QStringLiteral("-stylesheet"),         QStringLiteral("-display"),
    QStringLiteral("-title"),    QStringLiteral("-qwindowtitle"),       QStringLiteral("-qwindowicon"),
};
} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    // Index 0 is the program's own path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Accepts "--data=/x" and "--data /x". In the second form it advances the loop's own i,
        // captured by reference, so the value is not parsed again as an argument.
        const auto valueOf = [&](const QString &option, QString &target) {
            const QString prefix = option + QLatin1Char('=');
            if (argument.startsWith(prefix)) {
                target = argument.mid(prefix.size());
            } else if (i + 1 < arguments.size()) {
                target = arguments.at(++i);
            } else {
                line.error = QStringLiteral("选项 %1 需要一个值。").arg(option);
                return;
            }
            // Empty values are refused because an empty field means "not given": "--restore="
            // would otherwise count as no action below and start the program normally.
            if (target.isEmpty())
                line.error = QStringLiteral("选项 %1 的值不能为空。").arg(option);
        };
        // An argument that matches no branch, such as a plain word or a single-dash option without
        // a listed value, is passed over without an error.
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h"))
            line.help = true;
        else if (argument == QStringLiteral("--version"))
            line.version = true;
        else if (argument == QStringLiteral("--serve"))
            line.serve = true;
        else if (argument == QStringLiteral("--demo"))
            line.demo = true;
        else if (argument == QStringLiteral("--backup"))
            line.backup = true;
        else if (argument == QStringLiteral("--restore") || argument.startsWith(QStringLiteral("--restore=")))
            valueOf(QStringLiteral("--restore"), line.restoreFile);
        else if (argument == QStringLiteral("--copy-database") ||
                 argument.startsWith(QStringLiteral("--copy-database=")))
            valueOf(QStringLiteral("--copy-database"), line.copyTarget);
        else if (argument == QStringLiteral("--data") || argument.startsWith(QStringLiteral("--data=")))
            valueOf(QStringLiteral("--data"), line.dataDir);
        else if (kQtValueOptions.contains(argument))
            ++i;
        else if (argument.startsWith(QStringLiteral("--")))
            line.error = QStringLiteral("未知的选项：%1").arg(argument);
        if (!line.error.isEmpty())
            return line;
    }
    // Counts the actions asked for: --serve with --backup gives 2 and is refused, while --demo
    // with --backup gives 1 and fails the second check. --data is not counted, so it combines with
    // each of them.
    const int actions =
        int(line.serve) + int(line.backup) + int(!line.restoreFile.isEmpty()) + int(!line.copyTarget.isEmpty());
    if (actions > 1)
        line.error = QStringLiteral("--serve、--backup、--restore 和 --copy-database 只能选用一个。");
    else if (line.demo && actions > 0)
        line.error = QStringLiteral("--demo 只用于启动桌面程序。");
    return line;
}

QString CommandLine::versionText()
{
    // The two literals are joined at compile time, so TESSERA_VERSION must be a macro holding a
    // string literal.
    return QStringLiteral("tessera " TESSERA_VERSION);
}

QString CommandLine::helpText()
{
    // Nothing ties this text to parse; an option added there needs its own entry here.
    return QStringLiteral(
        "用法：tessera [选项]\n"
        "\n"
        "Tessera 项目管理系统：项目、卷库、人员、借还、投票、报表和局域网Web服务。\n"
        "\n"
        "选项：\n"
        "  --data 目录        使用该目录作为数据目录（数据库 lib/dagldb.db、设置 lib/tessera.ini、\n"
        "                     static/、temp/）；目录不存在时建立并布置。\n"
        "                     未指定时：当前目录是数据目录则用当前目录，否则用 ~/.local/share/tessera。\n"
        "  --serve            只运行Web服务，不打开窗口（办公室服务器）。\n"
        "  --backup           立即把数据库在线备份到备份目录（lib/tessera.ini 的 backup/folder，\n"
        "                     默认 lib/backup），保留 backup/keep 份（默认30）。\n"
        "  --restore 文件     检查备份文件后用它替换数据库；有其他Tessera程序在使用数据库时拒绝；\n"
        "                     被替换的数据库保存在它旁边。\n"
        "  --copy-database 地址\n"
        "                     把数据库文件的全部表复制到数据库服务器上的空数据库\n"
        "                     （postgresql://用户@服务器:端口/数据库名；密码取自 ~/.pgpass 或\n"
        "                     lib/tessera.ini 的 database/password），逐表核对行数和校验和。\n"
        "  --demo             在演示数据库上启动桌面程序（新建时显示一次演示账户）。\n"
        "  --version          显示版本并退出。\n"
        "  -h, --help         显示本帮助并退出。\n");
}

} // namespace app
