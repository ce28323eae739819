/*
 * Checks how command lines are parsed and how the program picks and fills its working folder. The
 * parsing tests run from a table of arguments; the folder tests build a small fake installation in
 * a temporary work folder, enter a data folder through app::enterDataFolder and then look at the
 * current directory and the files on disk. The current directory is shared by the whole process,
 * so each folder test sets up its own TestWorkDir before it uses paths.
 */
#include "TestWorkDir.h"

#include "app/CommandLine.h"
#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <utime.h>

namespace {

// Creates the parent folders first, so a test can name a deep path directly. When the file cannot
// be opened, QVERIFY2 records the failure and leaves this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Moves the access and modification times into the past, so that a test of newer against older
// files need not wait between two writes.
void setAge(const QString &path, qint64 secondsAgo)
{
    const time_t when = time(nullptr) - secondsAgo;
    utimbuf times{when, when};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

// An installed program: prefix/bin/tessera and its files in prefix/share/tessera.
QString makeInstall(const QString &prefix)
{
    writeFile(prefix + QStringLiteral("/bin/tessera"), "program");
    const QString share = prefix + QStringLiteral("/share/tessera");
    writeFile(share + QStringLiteral("/pycss/pyask.zip"), "templates v2");
    writeFile(share + QStringLiteral("/pycss/bootstrap.min.css"), "css");
    writeFile(share + QStringLiteral("/lib/1基础教程.pdf"), "tutorial");
    writeFile(share + QStringLiteral("/lib/kejie.mp3"), "sound");
    writeFile(share + QStringLiteral("/logo.png"), "logo");
    writeFile(share + QStringLiteral("/qmrw.ico"), "icon");
    return prefix + QStringLiteral("/bin/tessera");
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Rows with an error text leave field and value empty, as parses() returns before it looks at
    // them. The error is a fragment of the message, not the whole of it.
    void parses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{} << "serve"
                                 << "0"
                                 << "";
        QTest::newRow("serve") << QStringList{"--serve"} << "serve"
                               << "1"
                               << "";
        QTest::newRow("data with space") << QStringList{"--data", "/srv/办公室"} << "data"
                                         << "/srv/办公室"
                                         << "";
        QTest::newRow("data with =") << QStringList{"--data=/srv/x", "--serve"} << "data"
                                     << "/srv/x"
                                     << "";
        QTest::newRow("restore") << QStringList{"--restore", "lib/backup/a.db"} << "restore"
                                 << "lib/backup/a.db"
                                 << "";
        QTest::newRow("copy database") << QStringList{"--copy-database=postgresql://desk@db/office"} << "copy"
                                       << "postgresql://desk@db/office"
                                       << "";
        QTest::newRow("copy and backup") << QStringList{"--copy-database", "postgresql://desk@db/office", "--backup"}
                                         << ""
                                         << "" << QStringLiteral("只能选用一个");
        // Qt's own options and their values must pass without an unknown-option error, unlike
        // --serv below.
        QTest::newRow("qt option passes") << QStringList{"-platform", "offscreen", "--demo"} << "demo"
                                          << "1"
                                          << "";
        QTest::newRow("help") << QStringList{"-h"} << "help"
                              << "1"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << "version"
                                 << "1"
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--serv"} << ""
                                        << "" << QStringLiteral("未知的选项：--serv");
        QTest::newRow("data without value") << QStringList{"--data"} << ""
                                            << "" << QStringLiteral("需要一个值");
        // An = with nothing behind it is told apart from a missing value: the two rows expect
        // different messages.
        QTest::newRow("empty data") << QStringList{"--data="} << ""
                                    << "" << QStringLiteral("不能为空");
        QTest::newRow("two actions") << QStringList{"--serve", "--backup"} << ""
                                     << "" << QStringLiteral("只能选用一个");
        QTest::newRow("demo server") << QStringList{"--demo", "--serve"} << ""
                                     << "" << QStringLiteral("只用于启动桌面程序");
    }
    void parses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        arguments.prepend(QStringLiteral("tessera"));
        const app::CommandLine line = app::CommandLine::parse(arguments);
        if (!error.isEmpty()) {
            QVERIFY2(line.error.contains(error), qPrintable(line.error));
            return;
        }
        QCOMPARE(line.error, QString());
        // Flags become "0" or "1" so that one text column can hold the expected value of every
        // kind of field.
        const QMap<QString, QString> fields{
            {"serve", QString::number(line.serve)},
            {"demo", QString::number(line.demo)},
            {"help", QString::number(line.help)},
            {"version", QString::number(line.version)},
            {"data", line.dataDir},
            {"restore", line.restoreFile},
            {"copy", line.copyTarget},
        };
        // An unknown field name gives an empty string here, so a misspelt name in the table fails
        // in a row with a non-empty value.
        QCOMPARE(fields.value(field), value);
    }

    void helpNamesEveryOption()
    {
        const QString help = app::CommandLine::helpText();
        // A new option has to be added to this list by hand; the loop passes the option as the
        // message, so a failure names it.
        for (const char *option :
             {"--data", "--serve", "--backup", "--restore", "--copy-database", "--demo", "--version", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QVERIFY(help.contains(QStringLiteral("用法")));
        QVERIFY(app::CommandLine::versionText().startsWith(QStringLiteral("tessera ")));
    }

    // An installed program started outside a runtime folder works in the user's data folder,
    // laid out from the installed files.
    void installedProgramUsesTheUserDataFolder()
    {
        testing::TestWorkDir work(false);
        const QString program = makeInstall(work.file(QStringLiteral("usr")));
        QCOMPARE(app::installedFilesDir(program), QDir(work.file(QStringLiteral("usr/share/tessera"))).canonicalPath());
        QDir().mkpath(work.file(QStringLiteral("desk")));
        // The program starts in an empty folder, which is no runtime folder, so the data folder
        // has to be chosen.
        QVERIFY(QDir::setCurrent(work.file(QStringLiteral("desk"))));
        // Redirects the user's data folder into the work folder; the real one stays untouched.
        qputenv("XDG_DATA_HOME", work.file(QStringLiteral("home-data")).toUtf8());

        const app::DataFolderChoice choice = app::enterDataFolder({}, program);
        // Reset before the first check, since a failing QVERIFY2 leaves the function and the
        // variable would reach the later tests.
        qunsetenv("XDG_DATA_HOME");
        QVERIFY2(choice.ok, qPrintable(choice.error));
        const QString expected = work.file(QStringLiteral("home-data/tessera"));
        QCOMPARE(choice.folder, expected);
        QCOMPARE(QDir::currentPath(), QDir(expected).canonicalPath());
        for (const char *file : {"pycss/pyask.zip", "pycss/bootstrap.min.css", "lib/1基础教程.pdf", "lib/kejie.mp3",
                                 "logo.png", "qmrw.ico"})
            QVERIFY2(QFileInfo::exists(expected + QLatin1Char('/') + QString::fromUtf8(file)), file);
        // static and temp are not among the installed files, so these folders have to be made by
        // enterDataFolder itself.
        for (const char *folder : {"static/logos", "static/userimgs", "temp", "lib"})
            QVERIFY2(QFileInfo(expected + QLatin1Char('/') + QLatin1String(folder)).isDir(), folder);
    }

    // A working directory that is a runtime folder stays the runtime folder, installed or not.
    void runtimeFolderStays()
    {
        testing::TestWorkDir work(true);
        const QString program = makeInstall(work.file(QStringLiteral("usr")));
        const QString before = QDir::currentPath();
        const app::DataFolderChoice choice = app::enterDataFolder({}, program);
        QVERIFY(choice.ok);
        QCOMPARE(QDir::currentPath(), before);
        // The path is relative to the unchanged working folder: an installation below it must not
        // cause a copy.
        QVERIFY(!QFileInfo::exists(QStringLiteral("pycss/pyask.zip")));
    }

    // --data lays out a folder from the installed files; later starts bring newer program files
    // and never touch the office's own files.
    void dataFolderRefreshesOnlyProgramFiles()
    {
        testing::TestWorkDir work(false);
        const QString program = makeInstall(work.file(QStringLiteral("usr")));
        const QString share = work.file(QStringLiteral("usr/share/tessera"));
        // A relative name is resolved against the work folder, which the absolute path in data
        // below confirms.
        QVERIFY(app::enterDataFolder(QStringLiteral("office"), program).ok);
        const QString data = work.file(QStringLiteral("office"));
        QCOMPARE(QDir::currentPath(), QDir(data).canonicalPath());

        writeFile(data + QStringLiteral("/lib/dagldb.db"), "the office's database");
        writeFile(data + QStringLiteral("/lib/tessera.ini"), "[web]\n");
        // The office's database must never be overwritten, even by a file of that name among the
        // installed ones.
        writeFile(share + QStringLiteral("/lib/dagldb.db"), "installed");
        // A newer template store is installed; the tutorial copy is newer than the installed one.
        setAge(data + QStringLiteral("/pycss/pyask.zip"), 3600);
        // Written now, so it is an hour newer than the copy in the data folder and has to replace
        // it.
        writeFile(share + QStringLiteral("/pycss/pyask.zip"), "templates v3");
        // Its text differs from the installed one, so an unwanted refresh would show in the
        // comparison below.
        writeFile(data + QStringLiteral("/lib/1基础教程.pdf"), "the office's own tutorial");

        // The first call changed the working folder; going back makes the second start depend on
        // its --data value alone.
        QVERIFY(QDir::setCurrent(work.path()));
        const app::DataFolderChoice again = app::enterDataFolder(data, program);
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(readFile(data + QStringLiteral("/pycss/pyask.zip")), QByteArray("templates v3"));
        QCOMPARE(readFile(data + QStringLiteral("/lib/1基础教程.pdf")), QByteArray("the office's own tutorial"));
        QCOMPARE(readFile(data + QStringLiteral("/lib/dagldb.db")), QByteArray("the office's database"));
        QCOMPARE(readFile(data + QStringLiteral("/lib/tessera.ini")), QByteArray("[web]\n"));
        QVERIFY(QDir(data + QStringLiteral("/pycss")).entryList({QStringLiteral("*.new")}, QDir::Files).isEmpty());
    }

    // A regular file stands where a parent folder would be needed, so creation fails whatever
    // rights the user has.
    void dataFolderThatCannotBeMade()
    {
        testing::TestWorkDir work(false);
        writeFile(work.file(QStringLiteral("afile")), "x");
        const app::DataFolderChoice choice =
            app::enterDataFolder(work.file(QStringLiteral("afile/inside")), makeInstall(work.file("usr")));
        QVERIFY(!choice.ok);
        QVERIFY2(choice.error.contains(QStringLiteral("无法建立")), qPrintable(choice.error));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
