// People at office scale: generating 10,000 voters with random names, importing a 50,000-row
// user workbook (reading included) into a table that already holds 20,000 people, and listing
// 50,000 readers into the grid. Each figure is printed beside its floor measured in the same
// run — the same rows written or read with the sqlite3 library directly — and the ratio.
#include "formats/workbook/Workbook.h"
#include "items/Import.h"
#include "items/SheetReaders.h"
#include "people/PeopleStore.h"
#include "people/PersonGrid.h"
#include "people/UserImport.h"
#include "records/Password.h"
#include "search/MyTableView.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using bench::exec;
using bench::figures;
using bench::seconds;

// These readers get the codes R000001 to R020000 and the login names r1 to r20000 from
// fillReaders, and the import relies on those login names.
constexpr int kExisting = 20'000;
// One row in five updates an existing person, so the file names r1 to r10000. kImported / 5 must
// stay at or below kExisting, or some of those rows would name people who are not there.
constexpr int kImported = 50'000;
constexpr int kGenerated = 10'000;
constexpr int kListed = 50'000;

// Office-like texts: names of two or three characters, departments, phones, mails, identity
// numbers and remarks that differ from row to row.
struct People {
    // The fixed seed repeats the same texts from run to run. The draws are consumed in call order,
    // so an extra call shifts every text made after it.
    QRandomGenerator random{20250301};
    const QString surnames = QStringLiteral(
        "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟"
        "谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤");
    const QString given =
        QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华玉萍红娥玲芬燕彬鹏辉浩宇晨阳欣怡佳琪子涵"
                       "雨轩梓萱一诺思远嘉懿俊熙博文雅琳梦瑶晓东建国志强海燕丽娟文静春梅秋菊冬雪");
    // The upper bound of bounded() is exclusive, so the index runs from 0 to size - 1 and from
    // must not be empty. One QChar is one whole character here because both texts hold characters
    // of a single UTF-16 unit.
    QString pick(const QString &from) { return from.at(int(random.bounded(quint32(from.size())))); }
    QString name()
    {
        QString n = pick(surnames) + pick(given);
        // bounded(3) gives 0, 1 or 2, so about two names in three get a third character.
        if (random.bounded(3) != 0)
            n += pick(given);
        return n;
    }
    QString department() { return QStringLiteral("第%1%2处").arg(random.bounded(40) + 1).arg(pick(given)); }
    QString phone()
    {
        // The leading 1, nine digits that start with 3 to 9, and one last digit make 11 digits.
        // The number is drawn in two parts because ten digits after the 1 would not fit in an int.
        return QStringLiteral("1%1").arg(random.bounded(300000000, 999999999)) + QString::number(random.bounded(10));
    }
    QString idCard()
    {
        // Six, eight and four digits make 18. The bounds keep each part at its full width, so no
        // padding is needed; the middle part is drawn as a plain integer, not as a calendar date.
        return QStringLiteral("%1%2%3")
            .arg(random.bounded(110000, 659999))
            .arg(random.bounded(19500101, 20101231))
            .arg(random.bounded(1000, 9999));
    }
    QString remark()
    {
        QString text;
        // The length runs from 6 to 20 characters.
        const int length = 6 + int(random.bounded(15));
        for (int i = 0; i < length; ++i)
            text += pick(given + surnames);
        return text;
    }
};

// Fills users with n readers directly through sqlite3 (fixture, not measured).
bool fillReaders(const QString &file, int n, People &people, const QString &prefix)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // From here on ok carries the first failure forward: the later steps are skipped, COMMIT is
    // not reached, and closing the connection rolls the open transaction back. The single
    // transaction also spares a disk sync for each row.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(
                   db,
                   "insert into users (序号,编号,用户名,密码,初始密码,姓名,性别,权限,角色,类别,电话,邮箱,部门,"
                   "身份证,查阅范围,查阅次数,登陆次数,备注,有效) values (?,?,?,?,?,?,?,4,'读者',?,?,?,?,?,?,0,0,?,?)",
                   -1, &stmt, nullptr) == SQLITE_OK;
    // The readers share one password, so its digest is computed once, outside the loop, and bound
    // to both password columns.
    const QByteArray digest = records::passwordDigest(QStringLiteral("573916")).toUtf8();
    for (int i = 0; ok && i < n; ++i) {
        // The order must match the 15 question marks in the statement; 权限, 角色 and the two counters
        // are literals in the SQL and have no entry here. With prefix R, i = 0 gives 编号 R000001
        // and 用户名 r1. An empty QByteArray is bound as empty text, not as NULL.
        const QList<QByteArray> values = {
            QByteArray::number(i + 1),
            (prefix + QString::number(i + 1).rightJustified(6, QLatin1Char('0'))).toUtf8(),
            (prefix.toLower() + QString::number(i + 1)).toUtf8(),
            digest,
            digest,
            people.name().toUtf8(),
            (i % 2 ? "女" : "男"),
            (i % 5 ? "职工" : "学生"),
            people.phone().toUtf8(),
            QByteArray("u") + QByteArray::number(i) + "@example.cn",
            people.department().toUtf8(),
            people.idCard().toUtf8(),
            (i % 7 ? QByteArray() : QByteArray("投票=一区")),
            people.remark().toUtf8(),
            (i % 9 ? "1" : "0"),
        };
        // SQLite numbers its parameters from 1, hence v + 1. SQLITE_TRANSIENT makes it copy the
        // bytes, because bindings outlive the reset while values is destroyed at the end of the
        // pass.
        for (int v = 0; v < values.size(); ++v)
            sqlite3_bind_text(stmt, v + 1, values.at(v).constData(), int(values.at(v).size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        // Without the reset, the binds of the next pass would be refused, since a statement that
        // has been stepped takes no new values until then.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// A fresh database in its own folder, holding n readers.
QString freshDatabase(const QString &name, int readers, People &people)
{
    QDir().mkpath(QStringLiteral("lib"));
    const QString file = QStringLiteral("lib/") + name + QStringLiteral(".db");
    // The benchmarks ask for the same name again in each iteration, so the previous file, with the
    // rows that iteration added, has to go first.
    QFile::remove(file);
    // An empty string stands for failure of either step.
    if (!store::Schema::createDatabase(file) || !fillReaders(file, readers, people, QStringLiteral("R")))
        return {};
    return file;
}

// Bare engine: the same kind of rows inserted through one prepared statement in one transaction.
double bareInsert(const QString &file, const QList<QList<QByteArray>> &rows, const char *sql)
{
    // The measured time runs from opening the database to closing it, so it includes the commit.
    // The caller prepares the rows beforehand, which keeps text conversion and hashing out of the
    // floor.
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    // IMMEDIATE takes the write lock at once instead of at the first insert.
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (const QList<QByteArray> &row : rows) {
        // A row must hold as many values as sql has question marks, in the same order: six for the
        // generation, sixteen for the import.
        for (int v = 0; v < row.size(); ++v)
            sqlite3_bind_text(stmt, v + 1, row.at(v).constData(), int(row.at(v).size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec(db, "COMMIT");
    sqlite3_close(db);
    return seconds(std::chrono::steady_clock::now() - start);
}

// Each iteration starts from a new database of 20,000 readers, times planning and writing
// together, and then times the bare insert into a second new database of the same size. Both
// therefore add to tables that are equally full.
void BM_generate(benchmark::State &state)
{
    // This lives outside the loop, so the random sequence runs on: the filler texts differ between
    // iterations and between the two databases, while the row counts stay the same.
    People people;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = freshDatabase(QStringLiteral("generate"), kExisting, people);
        const store::DBHelper db(file);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto plan = people::planReaders(db, 1, kGenerated);
        // Planning has to come first, because its value is the list that is written.
        const auto written = people::writeReaders(db, plan.value, QStringLiteral("573916"), QStringLiteral("bench"),
                                                  QStringLiteral("2025-01-01 00:00:00"));
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        // Anything but the full 10,000 additions counts as a failure and stores no figure.
        // SkipWithError does not leave the loop by itself, so the return is needed.
        if (!written.ok() || written.value.added != kGenerated) {
            state.SkipWithError("generation failed");
            return;
        }
        // A plain assignment, so main prints the figure of the last iteration, neither the best
        // nor the mean.
        figures()["generate_readers_10k"] = took;

        // The same rows through the bare engine (names, digests and all made beforehand).
        state.PauseTiming();
        const QString bare = freshDatabase(QStringLiteral("generate-bare"), kExisting, people);
        QList<QList<QByteArray>> rows;
        for (int n = 1; n <= kGenerated; ++n) {
            const people::GeneratedReader reader = people::generatedReader(n);
            // Six values for six question marks; 权限, 角色 and 有效 are literals in the SQL. As fixture
            // values, the user name also serves as the name and as the text of the first digest.
            rows.append({QByteArray::number(n), reader.code.toUtf8(), reader.userName.toUtf8(),
                         records::passwordDigest(reader.userName).toUtf8(),
                         records::passwordDigest(QStringLiteral("573916")).toUtf8(), reader.userName.toUtf8()});
        }
        figures()["generate_readers_10k_bare_insert"] =
            bareInsert(bare, rows,
                       "insert into users (序号,编号,用户名,密码,初始密码,姓名,权限,角色,有效) "
                       "values (?,?,?,?,?,?,4,'读者','1')");
        state.ResumeTiming();
    }
}

// The workbook is written once, before the loop, and its cells are kept as UTF-8 in bareRows, so
// that the floor inserts the same data the import reads. Each iteration then gets its own
// database, because an import changes the table.
void BM_import(benchmark::State &state)
{
    People people;
    const QString workbook = QDir::current().absoluteFilePath(QStringLiteral("users50k.xlsx"));
    // The order of these 16 headings is shared by the cells of row and by the column list of the
    // bare insert below; a change to one needs the same change in the other two.
    const QStringList headings = {"序号", "编号", "用户名", "密码", "初始密码", "姓名",   "性别", "权限",
                                  "角色", "类别", "电话",   "邮箱", "部门",     "身份证", "备注", "有效"};
    QList<QList<QByteArray>> bareRows;
    {
        formats::XlsxWriter writer(workbook);
        writer.addSheet();
        writer.writeRow(headings);
        for (int i = 0; i < kImported; ++i) {
            // One row in five names a person who is there already (an update), the rest are new.
            const QString user = i % 5 == 0 ? QStringLiteral("r%1").arg(i / 5 + 1) : QStringLiteral("n%1").arg(i);
            // i = 0 names r1, i = 5 names r2 and i = 49995 names r10000, which fillReaders made; i
            // = 1 gives n1. That makes 10,000 updates and 40,000 new people.
            const QStringList row = {QString::number(i + 1),
                                     QStringLiteral("N%1").arg(i, 7, 10, QLatin1Char('0')),
                                     user,
                                     QStringLiteral("pw%1x").arg(people.random.bounded(100000000)),
                                     QStringLiteral("573916"),
                                     people.name(),
                                     i % 2 ? QStringLiteral("女") : QStringLiteral("男"),
                                     QStringLiteral("4"),
                                     QStringLiteral("读者"),
                                     i % 3 ? QStringLiteral("职工") : QStringLiteral("学生"),
                                     people.phone(),
                                     QStringLiteral("m%1@example.cn").arg(i),
                                     people.department(),
                                     people.idCard(),
                                     people.remark(),
                                     QStringLiteral("1")};
            writer.writeRow(row);
            QList<QByteArray> bare;
            for (const QString &cell : row)
                bare << cell.toUtf8();
            bareRows << bare;
        }
        // The workbook has to be finished here, since the loop below reads it back from disk.
        writer.close();
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = freshDatabase(QStringLiteral("import"), kExisting, people);
        const store::DBHelper db(file);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const items::SheetRows read = items::Getexcel1Row2Data(workbook);
        // This splits the time: reading is stored as its own figure and later becomes part of the
        // floor, while took still covers reading and importing together.
        const auto readDone = std::chrono::steady_clock::now();
        items::ImportSheet sheet = items::importSheet(read);
        // The column is looked up by its heading, not by a fixed position; in this workbook it is
        // the third, index 2.
        sheet.rows = items::rowsTaken(sheet.rows, int(sheet.headings.indexOf(QStringLiteral("用户名"))));
        people::UserImportOptions options;
        // Eight of the sixteen headings are listed; 序号, 编号, 用户名, 密码, 初始密码, 权限, 角色 and 有效 are left
        // out.
        options.coverFields = {"姓名", "性别", "类别", "电话", "邮箱", "部门", "身份证", "备注"};
        options.userName = QStringLiteral("bench");
        options.time = QStringLiteral("2025-01-01 00:00:00");
        const people::UserImportResult result = people::importUsers(db, sheet, options);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        // The check is on the sum, so it proves that the 50,000 rows were handled but not how they
        // divide into updates and additions.
        if (!result.ok() || result.updated + result.added != kImported) {
            state.SkipWithError("import failed");
            return;
        }
        figures()["import_users_50k"] = took;
        figures()["import_users_50k_read"] = seconds(readDone - start);

        state.PauseTiming();
        const QString bare = freshDatabase(QStringLiteral("import-bare"), kExisting, people);
        // The floor sends all 50,000 rows as plain inserts, including those the import treats as
        // updates, so it has no lookup of existing people in it.
        figures()["import_users_50k_bare_insert"] = bareInsert(
            bare, bareRows,
            "insert into users (序号,编号,用户名,密码,初始密码,姓名,性别,权限,角色,类别,电话,邮箱,部门,身份证,"
            "备注,有效) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        state.ResumeTiming();
    }
}

// Listing only reads, so one database and one grid serve all iterations.
void BM_list(benchmark::State &state)
{
    People people;
    const QString file = freshDatabase(QStringLiteral("list"), kListed, people);
    const store::DBHelper db(file);
    search::MyTableView grid;
    grid.resize(1200, 400);
    // The grid has to be visible, or processEvents would have nothing to paint and the figure
    // would miss that work.
    grid.show();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        people::PersonList list = people::listReaders(db, {});
        // The list is moved into the grid, so list must not be read afterwards; the returned ids
        // are what the row check uses.
        const QList<qint64> ids = people::showPersonList(&grid, std::move(list));
        QApplication::processEvents(); // the grid paints its first screen
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        if (ids.size() != kListed) {
            state.SkipWithError("wrong row count");
            return;
        }
        figures()["list_readers_50k"] = took;
        // Emptying the grid and running the bare query are kept out of the listing time, and the
        // next iteration starts from an empty grid.
        state.PauseTiming();
        people::clearGrid(&grid);
        // The bare engine: the same statement stepped through every row and column.
        const auto bareStart = std::chrono::steady_clock::now();
        sqlite3 *raw = nullptr;
        sqlite3_open(file.toUtf8().constData(), &raw);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(raw, "select * from users where 权限 = 4", -1, &stmt, nullptr);
        qint64 bytes = 0;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The type is asked first because it is undefined once a value has been converted.
                // The text comes before the length, so the length refers to the UTF-8 form; a
                // number is converted to text when its length is asked for.
                if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                bytes += sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        benchmark::DoNotOptimize(bytes);
        figures()["list_readers_50k_bare_query"] = seconds(std::chrono::steady_clock::now() - bareStart);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to come before
    // it.
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::enterFreshFolder(dir))
        return 1;
    // The benchmarks must be registered before RunSpecifiedBenchmarks, which runs what it finds
    // registered.
    bench::timedByHand(benchmark::RegisterBenchmark("generate_readers_10k", BM_generate), 3);
    bench::timedByHand(benchmark::RegisterBenchmark("import_users_50k", BM_import), 3);
    bench::timedByHand(benchmark::RegisterBenchmark("list_readers_50k", BM_list), 5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto &f = figures();
    const auto print = [&](const char *name) {
        // A filter on the command line or a failed benchmark can leave a figure out, and its line
        // is then left out too.
        if (f.count(name))
            std::printf("%s: %.3f s\n", name, f[name]);
    };
    const auto ratio = [&](const char *name, const char *figure, double floor) {
        // The floor is zero when its figure is missing, so this test also prevents a division by
        // zero.
        if (f.count(figure) && floor > 0)
            std::printf("%s: %.2f x\n", name, f[figure] / floor);
    };
    print("generate_readers_10k");
    print("generate_readers_10k_bare_insert");
    // Reading f[...] adds a missing name with the value 0. The ratio therefore follows the print
    // of the same name; the other way round, print would find the entry and show 0.000 s.
    ratio("generate_vs_bare_insert", "generate_readers_10k", f["generate_readers_10k_bare_insert"]);
    print("import_users_50k");
    print("import_users_50k_read");
    print("import_users_50k_bare_insert");
    // The import includes reading the workbook, so its floor is the reading plus the bare insert:
    // 3 s against 1 s and 0.5 s would print 2.00 x.
    ratio("import_vs_read_and_bare_insert", "import_users_50k",
          f["import_users_50k_read"] + f["import_users_50k_bare_insert"]);
    print("list_readers_50k");
    print("list_readers_50k_bare_query");
    ratio("list_vs_bare_query", "list_readers_50k", f["list_readers_50k_bare_query"]);
    // Leaves the temporary folder before dir is destroyed, because some systems refuse to remove a
    // current directory.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
