// Item search on an item table of 1,000,000 rows × 20 fields, a contains condition that finds
// about 100,000 rows: the whole search (statement build, query, grid model fill, classification)
// against the same query alone through the sqlite3 library.
#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "search/MyTableView.h"
#include "search/QueryBuilder.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"
#include "ServerCopy.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using bench::seconds;

// With one hit in kHitEvery rows this gives 100,000 hits, the 100k in the benchmark names.
constexpr int kRows = 1'000'000;
constexpr int kFields = 20;
constexpr int kHitEvery = 10; // every tenth row's 名称 holds the searched word
// Used both to build the matching names and as the searched text, so the two cannot drift apart.
const char *const kWord = "目标";

// The order matters: buildDatabase binds the first seven by position, as parameters 1 to 7. The
// fillers continue the count, from 字段8 to 字段20.
QStringList fieldNames()
{
    QStringList names = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类别"), QStringLiteral("密级"),
                         QStringLiteral("有效"), QStringLiteral("审核"), QStringLiteral("文件")};
    for (int i = names.size(); i < kFields; ++i)
        names << QStringLiteral("字段%1").arg(i + 1);
    return names;
}

// The result goes into 特定类型 of itemlbs. 密级, 有效 and 审核 are their own role, and a field without a
// role, such as 名称, gets an empty text.
QString roleOf(const QString &name)
{
    if (name == QStringLiteral("编号"))
        return QStringLiteral("标识");
    if (name == QStringLiteral("密级") || name == QStringLiteral("有效") || name == QStringLiteral("审核"))
        return name;
    if (name == QStringLiteral("文件"))
        return QStringLiteral("链接");
    return {};
}

bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Builds the table with the sqlite3 library directly: the fixture, not what is measured.
bool buildDatabase(const QString &file)
{
    if (!store::Schema::createDatabase(file))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QStringList names = fieldNames();
    // CREATE TABLE has no IF NOT EXISTS, so the build fails if the new schema already holds an
    // item table.
    QString ddl = QStringLiteral("CREATE TABLE item ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL,");
    for (const QString &name : names)
        ddl += store::quoteName(name) + QStringLiteral(" varchar(100),");
    // With id and these six columns, a row has 27 columns in all, and a select * has to fetch
    // them.
    ddl += QStringLiteral("[审核人] varchar(20),[审核时间] varchar(20),[添加人] varchar(20),[添加时间] varchar(20),"
                          "[修改人] varchar(20),[修改时间] varchar(20))");
    bool ok = exec(db, QStringLiteral("PRAGMA journal_mode=OFF")) &&
              exec(db, QStringLiteral("PRAGMA synchronous=OFF")) && exec(db, ddl) && exec(db, QStringLiteral("BEGIN"));
    // One description row for each field. The values are put between plain apostrophes, so a field
    // name must not contain one.
    for (const QString &name : names)
        ok = ok && exec(db, QStringLiteral("INSERT INTO itemlbs (字段名,数据类型,类型长度,特定类型,检索方式) "
                                           "VALUES ('%1','字符','100','%2','模糊')")
                                .arg(name, roleOf(name)));
    QStringList marks;
    QStringList quoted;
    // Names and question marks grow together, so the n-th parameter belongs to the n-th field.
    for (const QString &name : names) {
        quoted << store::quoteName(name);
        marks << QStringLiteral("?");
    }
    const QByteArray insert =
        QStringLiteral("INSERT INTO item (%1) VALUES (%2)").arg(quoted.join(','), marks.join(',')).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr) == SQLITE_OK;
    const char *secrecy[] = {"", "秘密", "机密"};
    const char *review[] = {"已审核", "未通过", "待审核", ""};
    // A fixed seed gives the same numbers in each run with the same C library.
    std::srand(7);
    for (int r = 0; ok && r < kRows; ++r) {
        // r = 0 gives A0000001 and the last row gives A1000000, so seven digits are just enough
        // for a million rows.
        const QByteArray id = QByteArray("A") + QByteArray::number(r + 1).rightJustified(7, '0');
        // A hit reads 项目目标 plus a number, any other row 项目名称 plus a number. The latter does not
        // contain the searched word, so the number of hits is exact.
        const QByteArray name = (r % kHitEvery == 0 ? QByteArray("项目") + kWord : QByteArray("项目名称")) +
                                QByteArray::number(std::rand() % 100000);
        sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, name.constData(), -1, SQLITE_TRANSIENT);
        // Literals live as long as the program, so SQLite need not copy them; the byte arrays
        // built in this pass are bound with SQLITE_TRANSIENT instead.
        sqlite3_bind_text(stmt, 3, r % 3 == 0 ? "文件" : "图书", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, secrecy[r % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, r % 5 == 0 ? "0" : "1", -1, SQLITE_STATIC);
        // The fixed cycles decide what the search finds. Hits fall on multiples of ten, so each
        // hit has 有效 0 and 审核 已审核 or 待审核, while 密级 runs through its three values.
        sqlite3_bind_text(stmt, 6, review[r % 4], -1, SQLITE_STATIC);
        const QByteArray path = QByteArray("docs/") + id + ".pdf";
        sqlite3_bind_text(stmt, 7, path.constData(), -1, SQLITE_TRANSIENT);
        // Parameters 8 to 20 are the filler fields.
        for (int f = 8; f <= kFields; ++f) {
            const QByteArray value = QByteArray("值") + QByteArray::number(std::rand() % 1000000);
            sqlite3_bind_text(stmt, f, value.constData(), -1, SQLITE_TRANSIENT);
        }
        // The first failed insert ends the loop through ok, and COMMIT is then skipped.
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    return ok;
}

search::PanelState containsSearch()
{
    search::PanelState state;
    state.fieldCount = 1;
    state.group1.field = QStringLiteral("名称");
    state.group1.kind = search::Kind::Contains;
    state.group1.text = QString::fromUtf8(kWord);
    return state;
}

// Sums of the times, each with its own run counter; main divides them into means. The server run
// has a separate pair so that it does not mix with the file run.
double g_full = 0;
double g_bare = 0;
double g_fullServer = 0;
int g_fullServerRuns = 0;
// The database searched: the file, then its copy on a PostgreSQL server.
QString g_target;
int g_fullRuns = 0;
int g_bareRuns = 0;
// Overwritten by each full search, so main prints the count of the last one, which is a server
// search if that ran.
qint64 g_rows = 0;

// The totals come in by reference and the database through g_target, so the same code measures the
// file and the server.
void BM_SearchFull(benchmark::State &state, double &total, int &runs)
{
    auto &gs = records::GlobalSetting::instance();
    search::MyTableView grid;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Opening the database is part of the measured time, as it is in the bare query.
        const store::DBHelper db(g_target);
        // A result of one entry or none counts as an empty table, and buildQuery is told so.
        const bool hasRows = db.select(QStringLiteral("SELECT *  FROM item  limit 1")).size() > 1;
        const search::BuiltQuery built =
            search::buildQuery(containsSearch(), {gs.lstItemLbAll, gs.ITEMYOUXIAO, gs.ITEMSHENHE, gs.ITEMMIJI},
                               records::myHelper::instance().dicXulieName, hasRows);
        const search::FieldNames roles{gs.lstItemLbAll, gs.ITEMYOUXIAO, gs.ITEMSHENHE, gs.ITEMMIJI};
        // The classification is added to the built statement, so one query brings back both the
        // rows and their classes.
        const search::BuiltQuery classifying = search::withClassification(built, roles);
        search::PackedResult result = search::selectPacked(db, classifying.sql, classifying.params, true);
        // The parts of result are taken separately: the classes are moved out here and the rows
        // further down, while the headers are still read in between. Neither moved part may be
        // used again through result.
        const QList<search::RowClass> classes = std::move(result.classes);
        records::myHelper::instance().labelRow = 0;
        records::myHelper::instance().dtColNames = result.headers;
        const int shown =
            search::allRbLbToPnl(nullptr, grid, search::kItemSearchSource, result.headers, std::move(result.rows));
        // Reads the headers from the grid's model, so it can only run after the rows have been put
        // into the grid.
        search::locateRoleColumns(grid.resultModel()->headers());
        const search::ItemCounts counts = search::classifyRows(classes);
        benchmark::DoNotOptimize(counts.youxiao);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        ++runs;
        g_rows = shown;
        // Emptying the grid is the next search's work; it is not part of this one.
        state.PauseTiming();
        grid.setResultModel(nullptr);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(g_rows);
}

void BM_BareQuery(benchmark::State &state)
{
    const QByteArray sql = QStringLiteral("select * from item  where ([名称] LIKE ?)").toUtf8();
    // Gives %目标%, the contains pattern.
    const QByteArray pattern = QByteArray("%") + kWord + "%";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = nullptr;
        // The path is written out here, while main builds the table at DBHelper::defaultFile();
        // both have to mean the same file. Without the CREATE flag a missing file is not created
        // empty.
        sqlite3_open_v2("lib/dagldb.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, pattern.constData(), -1, SQLITE_TRANSIENT);
        qint64 rows = 0;
        qint64 bytes = 0;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                // Fetching the text and adding up the lengths makes the floor touch each value of
                // each hit, as filling a grid has to.
                if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                bytes += sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_bare += took;
        ++g_bareRuns;
        state.counters["rows"] = double(rows);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::enterFreshFolder(dir))
        return 1;
    QDir().mkpath(QStringLiteral("lib"));
    std::fprintf(stderr, "building the item table (%d rows × %d fields)…\n", kRows, kFields);
    if (!buildDatabase(store::DBHelper::defaultFile())) {
        std::fprintf(stderr, "could not build the benchmark database\n");
        return 1;
    }
    // The field model, as at start-up.
    auto &gs = records::GlobalSetting::instance();
    const QStringList names = fieldNames();
    // BM_SearchFull reads these settings when it builds the query, so they must be set before the
    // benchmarks run.
    gs.lstItemLbAll = names;
    gs.ITEMBIAOSHI = QStringLiteral("编号");
    gs.ITEMMIJI = QStringLiteral("密级");
    gs.ITEMYOUXIAO = QStringLiteral("有效");
    gs.ITEMSHENHE = QStringLiteral("审核");
    gs.lstITEMLIANJIE = {QStringLiteral("文件")};
    // 文件 is at index 6, so this stores 9.
    gs.lstITEMLIANJIEatNum = {int(names.indexOf(QStringLiteral("文件"))) + 3};

    g_target = store::DBHelper::defaultFile();
    // std::ref is needed because the extra arguments are stored with the benchmark; without it the
    // sums would not reach the globals.
    bench::timedByHand(
        benchmark::RegisterBenchmark("search_full_100k", BM_SearchFull, std::ref(g_full), std::ref(g_fullRuns)), 5);
    bench::timedByHand(benchmark::RegisterBenchmark("search_bare_query_100k", BM_BareQuery), 5);
    benchmark::Initialize(&argc, argv);
    // One reporter for both runs: the library's own is not made twice.
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The same search on the table copied to a PostgreSQL server (scripts/bench starts one).
    const std::unique_ptr<testing::ServerDatabase> server = bench::copyToServer();
    // Without a server this part is skipped, and the file figures are still printed.
    if (server) {
        g_target = server->url();
        // Otherwise the second run would repeat the first two benchmarks, and the full search, now
        // pointed at the server, would add its times to the file totals.
        benchmark::ClearRegisteredBenchmarks();
        bench::timedByHand(benchmark::RegisterBenchmark("search_full_100k_server", BM_SearchFull,
                                                        std::ref(g_fullServer), std::ref(g_fullServerRuns)),
                           5);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();

    // Both counters must be above zero, since they are divisors; a filter on the command line can
    // leave either at zero.
    if (g_fullRuns > 0 && g_bareRuns > 0) {
        // These are means over the runs.
        const double full = g_full / g_fullRuns;
        const double bare = g_bare / g_bareRuns;
        std::printf("search_rows_found: %lld rows\n", static_cast<long long>(g_rows));
        std::printf("search_full_100k: %.3f s\n", full);
        std::printf("search_bare_query_100k: %.3f s\n", bare);
        std::printf("search_vs_bare_query: %.2f x\n", full / bare);
        if (g_fullServerRuns > 0) {
            const double onServer = g_fullServer / g_fullServerRuns;
            std::printf("search_full_100k_server: %.3f s\n", onServer);
            std::printf("search_full_100k_server_vs_file: %.2f x\n", onServer / full);
        }
    }
    // Moves out of the temporary folder before dir removes it.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
