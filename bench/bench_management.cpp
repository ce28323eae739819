// Item administration at an office's scale:
//  batch_state_100k   a batch secrecy change of 100,000 found items of a 1,000,000-item table
//                     (ids bound in chunks, the class re-checked, 审核人/审核时间, one event row),
//                     against the bare engine updating the same rows with one statement;
//  link_check_10k     the link check over 10,000 found rows with links (half of the files exist),
//                     against asking the file system about the same paths;
//  backup_100k_items  the online backup of a database with 100,000 items, against copying the file.
#include "eventlog/EventLog.h"
#include "management/LinkCheck.h"
#include "management/StateChanges.h"
#include "search/QueryBuilder.h"
#include "search/ResultModel.h"
#include "store/Backup.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using bench::exec;
using bench::Figure;
using bench::seconds;

// Counts the columns that the INSERT fills: seven named ones plus 字段8 to 字段20. The id and the six
// person and time columns come on top and stay unset at insert, so they are not part of this
// number.
constexpr int kFields = 20;
// The SQL in resetFound and BM_BatchStateBare spells this step out as id % 10 = 1, so a change
// here has to be made there too.
constexpr int kFoundEvery = 10; // every tenth item is non-secret: the 100,000 found ones
constexpr int kLinkRows = 10'000;

const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
const char *const kSubjects[] = {"年度工作总结", "会议纪要",     "人事任免通知",   "财务预算报告",
                                 "设备采购合同", "档案移交清单", "信息化建设方案", "安全检查记录"};

// The order matters: buildDatabase binds parameters 1 to 7 by position in this list, so a name
// moved here would receive another column's values.
QStringList fieldNames()
{
    QStringList names = {QStringLiteral("编号"),    QStringLiteral("题名"), QStringLiteral("责任者"),
                         QStringLiteral("密级"),    QStringLiteral("有效"), QStringLiteral("审核"),
                         QStringLiteral("电子文件")};
    // Starts at 7, the number of fixed names, and numbers from one: the first filler is 字段8 and
    // the last 字段20.
    for (int i = names.size(); i < kFields; ++i)
        names << QStringLiteral("字段%1").arg(i + 1);
    return names;
}

// An item table of `rows` office-like rows, written with the sqlite3 library directly (the
// fixture, not what is measured).
bool buildDatabase(const QString &file, int rows)
{
    if (!store::Schema::createDatabase(file))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QStringList names = fieldNames();
    // Each piece added in the loop ends with a comma, and the last block of columns closes the
    // bracket, so that block has to stay last.
    QString ddl = QStringLiteral("CREATE TABLE item ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL,");
    QStringList quoted;
    QStringList marks;
    for (const QString &name : names) {
        ddl += store::quoteName(name) + QStringLiteral(" varchar(100),");
        quoted << store::quoteName(name);
        marks << QStringLiteral("?");
    }
    ddl += QStringLiteral("[审核人] varchar(20),[审核时间] varchar(20),[添加人] varchar(20),[添加时间] varchar(20),"
                          "[修改人] varchar(20),[修改时间] varchar(20))");
    bool ok = exec(db, "PRAGMA journal_mode=OFF") && exec(db, "PRAGMA synchronous=OFF") &&
              exec(db, ddl.toUtf8().constData()) && exec(db, "BEGIN");
    const QByteArray insert =
        QStringLiteral("INSERT INTO item (%1) VALUES (%2)").arg(quoted.join(','), marks.join(',')).toUtf8();
    // Stays null if an earlier step or the prepare fails. The loop is then skipped through ok, and
    // finalizing a null statement does nothing.
    sqlite3_stmt *stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr) == SQLITE_OK;
    const char *secret[] = {"秘密", "机密", "内部"};
    const char *review[] = {"已审核", "未通过", "待审核", ""};
    // The fixed seed makes rand give the same sequence on each run with the same C library, so the
    // table contents are repeatable.
    std::srand(11);
    for (int r = 0; ok && r < rows; ++r) {
        // Row 0 becomes WS2000-0000001 and row 26 becomes WS2001-0000027. Seven digits are just
        // enough for the millionth row.
        const QByteArray number = QByteArray("WS") + QByteArray::number(2000 + r % 25) + "-" +
                                  QByteArray::number(r + 1).rightJustified(7, '0');
        const QByteArray title =
            QByteArray(kSubjects[std::rand() % 8]) + "（第" + QByteArray::number(std::rand()) + "号）";
        const QByteArray person = QByteArray(kSurnames[std::rand() % 10]) + QByteArray::number(std::rand() % 9000);
        const QByteArray link = QByteArray("files/") + number + ".pdf";
        sqlite3_bind_text(stmt, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, person.constData(), -1, SQLITE_TRANSIENT);
        // Rows 0, 10, 20 and so on get an empty class. As the ids start at 1, these are ids 1, 11,
        // 21, the ones g_found lists. Row 1 gets 机密 and row 2 gets 内部. The texts are literals that
        // outlive the statement, so SQLITE_STATIC needs no copy.
        sqlite3_bind_text(stmt, 4, r % kFoundEvery == 0 ? "" : secret[r % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, r % 7 == 0 ? "0" : "1", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 6, review[r % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 7, link.constData(), -1, SQLITE_TRANSIENT);
        for (int f = 8; f <= kFields; ++f) {
            const QByteArray value = QByteArray("值") + QByteArray::number(std::rand() % 1000000);
            // SQLite has to copy the text here, because value is destroyed at the end of each
            // pass, before the step below reads the parameters.
            sqlite3_bind_text(stmt, f, value.constData(), -1, SQLITE_TRANSIENT);
        }
        // The reset makes the statement ready for the next row; bindings survive it, but all
        // twenty are bound anew each time. A failed step clears ok, which ends the loop and skips
        // the COMMIT.
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(stmt);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Each benchmark adds one time per iteration to its own figure, and main prints the means and
// ratios after all of them have run.
Figure g_batch, g_batchBare, g_links, g_linksBare, g_backup, g_backupBare;
QString g_bigFile, g_smallFile;
QList<qint64> g_found;
qint64 g_changed = 0;

// Puts the found rows back to non-secret between runs (not measured).
void resetFound()
{
    // Touches the same ids as g_found and restores only 密级; 审核人, 审核时间 and the logged events keep
    // what the last run wrote. Without this the next run would start with rows already set to 秘密,
    // which no longer match the non-secret condition of the change.
    sqlite3 *db = nullptr;
    sqlite3_open(g_bigFile.toUtf8().constData(), &db);
    exec(db, "UPDATE item SET 密级 = '' WHERE id % 10 = 1");
    sqlite3_close(db);
}

void BM_BatchState(benchmark::State &state)
{
    const store::DBHelper db(g_bigFile);
    // The new class, user and time are the same as in the SQL of BM_BatchStateBare, so both sides
    // write equal values. Keep the two in step, or the ratio compares different work.
    const management::StateChange change{
        QStringLiteral("item"),
        QStringLiteral("密级"),
        QStringLiteral("秘密"),
        search::globalFilter(search::GlobalFilter::Secrecy, QStringLiteral("非密(空)"), QStringLiteral("密级")),
        QStringLiteral("guanli"),
        QStringLiteral("2024-03-05 09:07:01")};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const management::ChangeOutcome outcome = management::changeStates(
            db, change, g_found,
            [](store::Unit &unit, qint64 n) {
                // The event is written through the unit handed to the callback, not through a
                // connection of its own, and its cost is part of the measured time.
                eventlog::write(unit, QStringLiteral("批量设置密级"), QStringLiteral("用户(guanli)"),
                                QStringLiteral("已将%1条[非密(空)]设置密级为[秘密]。").arg(n), 1);
            },
            [](qint64) {});
        // Taken before the reset, so putting the rows back counts neither in the manual iteration
        // time nor in g_batch.
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_batch.add(took);
        g_changed = outcome.changed;
        state.PauseTiming();
        resetFound();
        state.ResumeTiming();
    }
    state.counters["changed"] = double(g_changed);
}

void BM_BatchStateBare(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = nullptr;
        // Opening and closing the connection are inside the measured time. Without the CREATE flag
        // a wrong path is not turned into a new empty database.
        sqlite3_open_v2(g_bigFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Takes the write lock at once instead of at the first changed row.
        exec(db, "BEGIN IMMEDIATE");
        // The same rows and values in one statement that finds them by itself: the engine's floor.
        exec(db, "UPDATE item SET 密级 = '秘密', 审核人 = 'guanli', 审核时间 = '2024-03-05 09:07:01' "
                 "WHERE id % 10 = 1");
        exec(db, "COMMIT");
        sqlite3_close(db);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_batchBare.add(took);
        state.PauseTiming();
        resetFound();
        state.ResumeTiming();
    }
}

// The found rows as the result grid holds them: id, identifier, link.
search::ResultModel *linkGrid()
{
    // The caller owns the returned model; both link benchmarks put it in a unique_ptr.
    QList<QVariantList> rows;
    for (int r = 0; r < kLinkRows; ++r) {
        // Row 0 gives WS2024-000001, the same pattern main uses for the files it creates, so the
        // two must change together.
        const QString number = QStringLiteral("WS2024-%1").arg(r + 1, 6, 10, QLatin1Char('0'));
        // Half of the files exist; a few rows keep Windows separators.
        const QString link = (r % 2 ? QStringLiteral("files/missing/") : QStringLiteral("files/"));
        // Only the folder part has its slashes turned: row 5 holds files\missing\WS2024-000006.pdf
        // and row 10 files\WS2024-000011.pdf.
        rows.append({qint64(r + 1), number, (r % 5 == 0 ? QString(link).replace('/', '\\') : link) + number + ".pdf"});
    }
    auto *model =
        new search::ResultModel({QStringLiteral("id"), QStringLiteral("编号"), QStringLiteral("电子文件")}, rows);
    // Shifts the three columns above to the right: the identifier, given at index 1, is read at 3
    // and the link, given at 2, at 4.
    model->insertLeadingColumns();
    return model;
}

void BM_LinkCheck(benchmark::State &state)
{
    // Built once outside the loop, so making the grid is not measured, while reading its texts is.
    std::unique_ptr<search::ResultModel> model(linkGrid());
    int invalid = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // As the tab does: the identifier and link texts of every row, then the check.
        const QList<int> columns{3, 4};
        QList<management::LinkRow> rows;
        rows.reserve(model->rowCount());
        QString cells[2];
        for (int r = 0; r < model->rowCount(); ++r) {
            // Fills cells in the order of columns: the identifier first, then the link.
            model->rowTexts(r, columns, cells);
            rows.append({r + 1, cells[0], {cells[1]}});
        }
        // The base folder is relative, so the result depends on the working directory main has set
        // up. The odd rows, 5,000 of 10,000, point into files/missing, which is not created.
        const management::LinkReport report = management::checkLinks(QStringLiteral("static/"), QStringLiteral("编号"),
                                                                     {QStringLiteral("电子文件")}, rows, false);
        invalid = report.invalid;
        benchmark::DoNotOptimize(report.html.size());
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_links.add(took);
    }
    state.counters["invalid"] = invalid;
}

void BM_LinkCheckBare(benchmark::State &state)
{
    std::unique_ptr<search::ResultModel> model(linkGrid());
    QStringList paths;
    // The paths are prepared before the timed loop, so only the file system lookups count.
    // Backslashes become slashes because outside Windows they are ordinary characters in a file
    // name.
    for (int r = 0; r < model->rowCount(); ++r)
        paths << QStringLiteral("static/") + model->text(r, 4).replace('\\', '/');
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int found = 0;
        // A new QFileInfo per path means that no answer cached in an earlier iteration is reused.
        for (const QString &path : std::as_const(paths))
            found += QFileInfo(path).isFile();
        benchmark::DoNotOptimize(found);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_linksBare.add(took);
    }
}

void BM_Backup(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const store::BackupResult result = store::backupDatabase(g_smallFile);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        if (!result.ok())
            state.SkipWithError(result.error.toUtf8().constData());
        state.SetIterationTime(took);
        g_backup.add(took);
    }
}

void BM_BackupBare(benchmark::State &state)
{
    for (auto _ : state) {
        const QString copy = QStringLiteral("small/copy.db");
        // QFile::copy does not overwrite, so from the second iteration on it would fail without
        // this. It stays outside the measured time.
        QFile::remove(copy);
        const auto start = std::chrono::steady_clock::now();
        QFile::copy(g_smallFile, copy);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took);
        g_backupBare.add(took);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin when constructed.
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The paths used from here on, such as small/dagldb.db and static/files, are relative to this
    // folder.
    if (!bench::enterFreshFolder(dir))
        return 1;
    QDir().mkpath(QStringLiteral("lib"));
    QDir().mkpath(QStringLiteral("small"));
    QDir().mkpath(QStringLiteral("static/files"));
    g_bigFile = store::DBHelper::defaultFile();
    g_smallFile = QStringLiteral("small/dagldb.db");
    std::fprintf(stderr, "building the item tables (1,000,000 and 100,000 rows × %d fields)…\n", kFields);
    if (!buildDatabase(g_bigFile, 1'000'000) || !buildDatabase(g_smallFile, 100'000)) {
        std::fprintf(stderr, "could not build the benchmark databases\n");
        return 1;
    }
    // Even rows only, matching linkGrid: WS2024-000001, WS2024-000003 and so on, 5,000 files.
    // Opening for writing creates an empty file, and the destructor closes it.
    for (int r = 0; r < kLinkRows; r += 2) {
        QFile file(QStringLiteral("static/files/WS2024-%1.pdf").arg(r + 1, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    // Gives 1, 11, 21 up to 999,991, which is 100,000 ids, the rows buildDatabase left with an
    // empty class.
    for (qint64 id = 1; id <= 1'000'000; id += kFoundEvery)
        g_found << id;

    using Bench = void (*)(benchmark::State &);
    const std::pair<const char *, Bench> benches[] = {
        {"batch_state_100k", BM_BatchState}, {"batch_state_bare_100k", BM_BatchStateBare},
        {"link_check_10k", BM_LinkCheck},    {"link_check_bare_10k", BM_LinkCheckBare},
        {"backup_100k_items", BM_Backup},    {"backup_copy_100k_items", BM_BackupBare},
    };
    for (const auto &[name, fn] : benches)
        bench::timedByHand(benchmark::RegisterBenchmark(name, fn), 5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("batch_state_changed: %lld rows\n", static_cast<long long>(g_changed));
    std::printf("batch_state_100k: %.3f s\n", g_batch.mean());
    std::printf("batch_state_bare_100k: %.3f s\n", g_batchBare.mean());
    // Above 1 means slower than the bare engine; the other ratios below read the same way.
    std::printf("batch_state_vs_bare: %.2f x\n", g_batch.mean() / g_batchBare.mean());
    std::printf("link_check_10k: %.3f s\n", g_links.mean());
    std::printf("link_check_bare_10k: %.3f s\n", g_linksBare.mean());
    std::printf("link_check_vs_bare: %.2f x\n", g_links.mean() / g_linksBare.mean());
    std::printf("backup_100k_items: %.3f s\n", g_backup.mean());
    std::printf("backup_copy_100k_items: %.3f s\n", g_backupBare.mean());
    std::printf("backup_vs_copy: %.2f x\n", g_backup.mean() / g_backupBare.mean());
    // Leaves the temporary folder before dir is destroyed and removes it, since some systems
    // refuse to delete a process's current directory.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
