// The lending desk, returns and borrow records on an office's history: 100,000 readers, 200,000
// items and 1,000,000 loans. Each figure is measured beside the bare engine doing the same
// write or query through the sqlite3 (or libxlsxwriter) library in the same run, and the desk
// operations again on the same office copied to a PostgreSQL server, with their ratio.
#include "lending/Loans.h"
#include "lending/RecordsQuery.h"
#include "records/LoanClose.h"
#include "search/ResultModel.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"
#include "ServerCopy.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using bench::exec;
using bench::Figure;
using bench::seconds;

// These sizes drive the fixture's row loops and the ranges of the random picks below, so an index
// drawn with % kReaders or % kItems names a row that was built. The benchmark names and the
// summary lines spell the sizes out as text and have to be changed along with them.
constexpr int kReaders = 100'000;
constexpr int kItems = 200'000;
constexpr int kLoans = 1'000'000;
// Both the length of kDepartmentNames and the divisor that spreads readers, items and loans over
// it. A larger number without more names would leave null pointers at the end of the array.
constexpr int kDepartments = 10;

// The generators index these arrays with literal divisors: 40 surnames, 40 given characters and 12
// subjects. Adding or removing an entry means changing the matching % and / in readerName or
// itemTitle.
const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
                                 "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
                                 "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡"};
const char *const kGiven[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "婷", "强", "军", "杰", "涛", "明", "超",
                              "秀", "霞", "平", "刚", "桂", "英", "华", "玲", "丽", "斌", "鹏", "辉", "宇", "浩",
                              "凯", "健", "俊", "帆", "帅", "旭", "宁", "龙", "林", "欢", "佳", "阳"};
const char *const kSubjects[] = {"年度工作总结", "会议纪要",     "人事任免通知",   "财务预算报告",
                                 "设备采购合同", "档案移交清单", "信息化建设方案", "安全检查记录",
                                 "培训计划",     "审计报告",     "项目验收材料",   "规章制度汇编"};
const char *const kDepartmentNames[kDepartments] = {"办公室", "人事处", "财务处", "档案室", "信息中心",
                                                    "后勤处", "审计处", "科研处", "宣传部", "工会"};

// Index 0 gives R0000001 and index 99,999 gives R0100000. The fixture and the timed lookups both
// derive the code from the index, so a random index is enough to ask for a reader that exists.
QByteArray readerCode(int i)
{
    return QByteArray("R") + QByteArray::number(i + 1).rightJustified(7, '0');
}
// 978 and nine digits, so index 0 gives 978000000001. Loans carry the same code as their item, and
// it is also the value the ranking groups by.
QByteArray itemCode(int i)
{
    return QByteArray("978") + QByteArray::number(i + 1).rightJustified(9, '0');
}
QByteArray readerName(int i)
{
    // Distinct names: surname, two given characters and, past the combinations, a number.
    const int g = i / 40;
    // The index is read as digits in base 40. Index 41 has surname 1 and g = 1, which gives 李,
    // then 芳, then 伟.
    QByteArray name = QByteArray(kSurnames[i % 40]) + kGiven[g % 40] + kGiven[(g / 40) % 40];
    // 40 * 40 * 40 = 64,000 combinations are fewer than the readers. Index 64,000 starts again at
    // 王伟伟 and gets a 1 appended, which keeps it apart from index 0; the reader query counts loans
    // by name, so two readers must not share one.
    if (i >= 40 * 40 * 40)
        name += QByteArray::number(i / (40 * 40 * 40));
    return name;
}
// No two items share a title. The volume number fixes a block of 84 indexes, the subject a run of
// 7 inside it, and the department (index % 10) the place in that run. Index 100 gives
// 办公室2000年人事任免通知第2卷.
QByteArray itemTitle(int i)
{
    return QByteArray(kDepartmentNames[i % kDepartments]) + QByteArray::number(2000 + i % 25) + "年" +
           kSubjects[(i / 7) % 12] + "第" + QByteArray::number(i / 84 + 1) + "卷";
}
// A random moment in office hours, 08:00:00 to 17:59:59, on one of the days from fromDay to
// fromDay + days - 1, counted from 2021-01-01. days must be above 0, as it is a divisor. The
// fixed-width text sorts in order of time.
QByteArray timeText(std::mt19937 &random, int fromDay, int days)
{
    const QDateTime start(QDate(2021, 1, 1).addDays(fromDay + int(random() % unsigned(days))),
                          QTime(8 + int(random() % 10), int(random() % 60), int(random() % 60)));
    return start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

// Builds the history with the sqlite3 library directly: the fixture, not what is measured.
bool buildDatabase(const QString &file)
{
    // The schema has to come first: xinxi, users and jieyue are used below without being created
    // here, while item is created by the code itself.
    if (!store::Schema::createDatabase(file))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // Without a journal or syncs the load runs much faster, at the price of rollback and crash
    // protection, which a throwaway file does not need. Both settings belong to this connection
    // and do not carry over to the timed ones. The update names 编号 and 条码 as the quick fields, the
    // same ones the lookups and ensureIndexes are given. BEGIN puts all the inserts into one
    // transaction instead of a commit per row.
    bool ok = exec(db, "PRAGMA journal_mode=OFF") && exec(db, "PRAGMA synchronous=OFF") &&
              exec(db, "update xinxi set 用户速查字段 = '编号', 项目速查字段 = '条码'") &&
              exec(db, "CREATE TABLE item ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL, [条码] varchar(30), "
                       "[编号] varchar(30), [题名] varchar(200), [备注] varchar(100), [有效] varchar(2))") &&
              exec(db, "BEGIN");
    // A fixed seed, so that repeated runs measure the same history.
    std::mt19937 random(12);
    sqlite3_stmt *stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "insert into users (序号,编号,用户名,姓名,性别,权限,类别,部门,有效) "
                                  "values (?,?,?,?,?,4,?,?,'1')",
                                  -1, &stmt, nullptr) == SQLITE_OK;
    // The loop ends at the first insert that fails, and ok then keeps the later steps and the
    // COMMIT from running.
    for (int i = 0; ok && i < kReaders; ++i) {
        const QByteArray code = readerCode(i);
        const QByteArray name = readerName(i);
        const QByteArray user = QByteArray("reader") + QByteArray::number(i + 1);
        // SQLITE_TRANSIENT makes SQLite take its own copy, since these byte arrays end with the
        // loop pass while the binding stays on the statement. The code is bound twice, for 序号 and
        // 编号.
        sqlite3_bind_text(stmt, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, user.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, name.constData(), -1, SQLITE_TRANSIENT);
        // Literals and the constant name arrays outlive the statement, so SQLITE_STATIC saves the
        // copy.
        sqlite3_bind_text(stmt, 5, i % 2 ? "女" : "男", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 6, i % 3 == 0 ? "学生" : "职工", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 7, kDepartmentNames[i % kDepartments], -1, SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        // A statement that has been stepped must be reset before it can be bound again. Reset
        // keeps the old bindings, which is harmless here because the next pass binds all the
        // parameters anew.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && sqlite3_prepare_v2(db, "insert into item (条码,编号,题名,备注,有效) values (?,?,?,?,?)", -1, &stmt,
                                  nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kItems; ++i) {
        const QByteArray code = itemCode(i);
        // Index 26 gives WS2001-27. The loan loop builds the same text from the item's index, and
        // the two expressions have to stay alike for a loan to refer to its item.
        const QByteArray id = QByteArray("WS") + QByteArray::number(2000 + i % 25) + "-" + QByteArray::number(i + 1);
        const QByteArray title = itemTitle(i);
        // One item in four has an empty remark. constData() of an empty QByteArray still points to
        // a terminated string, so the column gets empty text and not NULL.
        const QByteArray remark = i % 4 == 0 ? QByteArray() : QByteArray("A区") + QByteArray::number(i % 97) + "架";
        sqlite3_bind_text(stmt, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, remark.constData(), -1, SQLITE_TRANSIENT);
        // One item in fifty, 4,000 in all, is stored with 有效 = 0.
        sqlite3_bind_text(stmt, 5, i % 50 == 0 ? "0" : "1", -1, SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,状态,"
                            "借出管理员,借出时间,归还管理员,归还时间) values (?,?,?,?,?,?,?,?,?,?,?,?)",
                            -1, &stmt, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kLoans; ++i) {
        // Drawn with repetition: a reader has ten loans on average and an item five, and the same
        // item may stand in several open loans.
        const int reader = int(random() % kReaders);
        const int item = int(random() % kItems);
        // One loan in twenty is still open, lent in the last few weeks.
        const bool open = i % 20 == 0;
        const QByteArray id =
            QByteArray("WS") + QByteArray::number(2000 + item % 25) + "-" + QByteArray::number(item + 1);
        const QByteArray code = itemCode(item);
        // The summary joins the identifier and the title with ◇.
        const QByteArray summary = id + "◇" + itemTitle(item);
        const QByteArray rcode = readerCode(reader);
        const QByteArray user = QByteArray("reader") + QByteArray::number(reader + 1);
        const QByteArray name = readerName(reader);
        // Day 1200 is 2024-04-15. Closed loans are lent on days 0 to 1199 and come back on days
        // 1201 to 1230 (2024-04-16 to 2024-05-15), so a return lies after its loan. Open loans are
        // lent on days 1200 to 1239, up to 2024-05-24.
        const QByteArray lent = open ? timeText(random, 1200, 40) : timeText(random, 0, 1200);
        const QByteArray back = open ? QByteArray() : timeText(random, 1201, 30);
        sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, summary.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, rcode.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, user.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 6, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 7, kDepartmentNames[reader % kDepartments], -1, SQLITE_STATIC);
        // 状态 is 1 for an open loan and 0 for a closed one. main picks the open loans by this
        // value, and the bare update in BM_ReturnFloor writes the 0.
        sqlite3_bind_text(stmt, 8, open ? "1" : "0", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 9, i % 3 ? "guanli" : "fuzhu", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 10, lent.constData(), -1, SQLITE_TRANSIENT);
        // An open loan holds empty text, not NULL, in both return columns, as does the row
        // BM_LendFloor inserts.
        sqlite3_bind_text(stmt, 11, open ? "" : "fuzhu", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 12, back.constData(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // Reached with ok still true only when all rows went in. Otherwise the function reports false
    // and main ends the run.
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Globals, because the benchmarks fill them while the library runs and main prints them
// afterwards. Each desk figure has a partner measured on the bare library, except the reader
// query.
Figure g_reader, g_lend, g_lendFloor, g_return, g_returnFloor, g_ranking, g_rankingBare, g_export, g_exportBare;
// The same desk operations on the office's database copied to a PostgreSQL server.
Figure g_readerServer, g_lendServer, g_returnServer, g_rankingServer;
// The database the desk operations run on: the file, then the server's copy.
QString g_target;
// Shared by the shuffle in main and the random picks of the reader and lend benchmarks. The server
// run continues the sequence, so it asks for other readers and items than the file run did.
std::mt19937 g_random(99);
// Ids of open loans, taken off the end by the return benchmarks so that no loan is closed twice.
// It starts with 50,000 ids, one loan in twenty of 1,000,000. Loans written by the lend benchmarks
// are not added.
QList<qint64> g_openLoans;
// One department's records, loaded once in main and only read by the two export benchmarks, so
// both write the same cells.
std::unique_ptr<search::ResultModel> g_records;

// Times the whole answer the desk needs about a reader: the lookup by code, the loan counts by the
// name found, and the verdict made from them. Choosing the reader and making the DBHelper stay
// outside the clock.
void BM_ReaderQuery(benchmark::State &state, Figure &figure)
{
    // g_target is read when the benchmark runs, not when it is registered, which lets the same
    // function serve the file and then the server.
    const store::DBHelper db(g_target);
    for (auto _ : state) {
        const int reader = int(g_random() % kReaders);
        const auto start = std::chrono::steady_clock::now();
        lending::ReaderLookup lookup;
        lookup.value = QString::fromUtf8(readerCode(reader));
        lookup.quickField = QStringLiteral("编号");
        const lending::ReaderRows found = lending::findReaders(db, lookup);
        // Data begins at row 1, so exactly one reader found means two rows; the check after the
        // timing relies on this.
        const QString name = found.rows.value(1).value(1).toString();
        const auto counts = lending::loanCounts(db, name, QStringLiteral("2024-04-01"));
        const QString verdict = lending::borrowState(true, counts.value, 5, true);
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(verdict);
        figure.add(seconds(std::chrono::steady_clock::now() - start));
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (found.rows.size() != 2 || !counts.ok())
            state.SkipWithError("reader not found");
    }
}

// Times a loan from the scanned code to the written row: the item is looked up, the loan filled in
// from what was found, and lend called. Each run leaves a new row in jieyue, so later benchmarks
// see a slightly larger table.
void BM_Lend(benchmark::State &state, Figure &figure)
{
    const store::DBHelper db(g_target);
    for (auto _ : state) {
        const int item = int(g_random() % kItems);
        const int reader = int(g_random() % kReaders);
        const auto start = std::chrono::steady_clock::now();
        lending::ItemLookup lookup;
        lookup.field = QStringLiteral("条码");
        lookup.value = QString::fromUtf8(itemCode(item));
        lookup.quickField = QStringLiteral("条码");
        lookup.identifierField = QStringLiteral("编号");
        lookup.validityField = QStringLiteral("有效");
        lookup.summaryFields = {QStringLiteral("编号"), QStringLiteral("题名"), QStringLiteral("备注")};
        const auto found = lending::findItems(db, lookup);
        lending::Loan loan;
        // The result row is read by position: index 2 is used as the identifier, and the three
        // summary fields asked for above are expected from index 3 on. A change to the columns
        // findItems returns has to be followed here.
        loan.项目标识 = found.value.value(1).value(2).toString();
        loan.项目速查字段 = lookup.value.toString();
        loan.项目摘要 = lending::summaryText(found.value.value(1).mid(3));
        loan.用户速查字段 = QString::fromUtf8(readerCode(reader));
        loan.姓名 = QString::fromUtf8(readerName(reader));
        loan.借出管理员 = QStringLiteral("fuzhu");
        loan.借出时间 = QStringLiteral("2024-05-10 10:00:00");
        const lending::LendResult lent = lending::lend(db, loan, {false, 5, QStringLiteral("2024-04-01"), false});
        const double took = seconds(std::chrono::steady_clock::now() - start);
        figure.add(took);
        state.SetIterationTime(took);
        // Tested after the clock has stopped. A loan that was refused would otherwise pass for a
        // fast one.
        if (lent.outcome != lending::LendResult::Lent)
            state.SkipWithError("loan not written");
    }
}

// The engine alone: one row inserted and committed on a fresh connection.
void BM_LendFloor(benchmark::State &state)
{
    for (auto _ : state) {
        // Opening and closing the connection are part of the floor. No transaction is begun, so
        // SQLite commits the insert by itself within sqlite3_step. The path is relative and relies
        // on main having entered the run's folder.
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = nullptr;
        sqlite3_open_v2("lib/dagldb.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,状态,借出管理员,"
            "借出时间,归还管理员,归还时间) values ('WS','978','摘要','R1','u','名','部门','1','fuzhu',"
            "'2024-05-10 10:00:00','','')",
            -1, &stmt, nullptr);
        // The result of the step is kept for the check below. It also covers an earlier failure:
        // without a prepared statement sqlite3_step does not return SQLITE_DONE.
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        g_lendFloor.add(took);
        state.SetIterationTime(took);
        if (rc != SQLITE_DONE)
            state.SkipWithError("insert failed");
    }
}

// Closes one loan per iteration by its id. The ids were read from the file, so the server run
// depends on the copy keeping them; loans closed in the file run are already off the list.
void BM_Return(benchmark::State &state, Figure &figure)
{
    const store::DBHelper db(g_target);
    for (auto _ : state) {
        if (g_openLoans.isEmpty()) {
            state.SkipWithError("no open loan left");
            break;
        }
        // Taken before the clock starts, so that the list's own work is not measured.
        const qint64 id = g_openLoans.takeLast();
        const auto start = std::chrono::steady_clock::now();
        const records::CloseResult closed =
            records::closeLoan(db, id, QStringLiteral("fuzhu"), QStringLiteral("2024-05-10 10:00:00"));
        const double took = seconds(std::chrono::steady_clock::now() - start);
        figure.add(took);
        state.SetIterationTime(took);
        if (closed.outcome != records::CloseResult::Closed)
            state.SkipWithError("loan not closed");
    }
}

// The bare counterpart of BM_Return: a fresh connection, one update by id and its automatic
// commit, all inside the clock. It draws from the same list, so its loans are still open too.
void BM_ReturnFloor(benchmark::State &state)
{
    for (auto _ : state) {
        const qint64 id = g_openLoans.takeLast();
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = nullptr;
        sqlite3_open_v2("lib/dagldb.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "update jieyue set 状态 = '0', 归还管理员 = 'fuzhu', 归还时间 = '2024-05-10' where id = ?",
                           -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, id);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        g_returnFloor.add(took);
        state.SetIterationTime(took);
        if (rc != SQLITE_DONE)
            state.SkipWithError("update failed");
    }
}

void BM_Ranking(benchmark::State &state, Figure &figure)
{
    const store::DBHelper db(g_target);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lending::RecordRows ranked = lending::ranking(db, QStringLiteral("项目速查字段"), QStringLiteral("数量"), -1);
        // Noted before the rows are moved out of ranked, and tested once the clock has stopped.
        const bool ok = ranked.status == store::Status::Ok;
        // As the tab shows it: the rows become the grid's model.
        std::unique_ptr<search::ResultModel> grid(
            search::ResultModel::fromPacked(ranked.headers, std::move(ranked.rows)));
        benchmark::DoNotOptimize(grid->rowCount());
        // Taken while the grid is still alive: building the model counts as part of the ranking,
        // freeing it at the end of the pass does not.
        const double took = seconds(std::chrono::steady_clock::now() - start);
        figure.add(took);
        state.SetIterationTime(took);
        state.counters["values"] = double(grid->rowCount());
        if (!ok)
            state.SkipWithError("ranking failed");
    }
}

// The same grouping left to SQLite, with the most lent first and ties settled by the earliest id.
// The rows are stepped through and their text fetched, but nothing is kept, so the difference to
// BM_Ranking includes building the rows and the model.
void BM_RankingBare(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = nullptr;
        sqlite3_open_v2("lib/dagldb.db", &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "select 项目速查字段, count(*) as n, min(id) as first from jieyue group by 项目速查字段 "
                           "order by n desc, first",
                           -1, &stmt, nullptr);
        qint64 rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
            ++rows;
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        g_rankingBare.add(took);
        state.SetIterationTime(took);
        benchmark::DoNotOptimize(rows);
    }
}

// Writes the records already held in memory, so the query that fetched them is not part of the
// figure.
void BM_Export(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString error;
        const bool written = lending::exportRows(*g_records, QStringLiteral("records.xlsx"), &error);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        g_export.add(took);
        state.SetIterationTime(took);
        if (!written)
            state.SkipWithError("export failed");
    }
    state.counters["rows"] = double(g_records->rowCount());
}

// libxlsxwriter alone writing the same cells as text, each number-looking text as a number.
void BM_ExportBare(benchmark::State &state)
{
    const int rows = g_records->rowCount();
    const int columns = g_records->columnCount();
    // The cells are turned into UTF-8 before the clock starts, leaving the writer's work alone to
    // be timed. They lie row after row: with 10 columns, row 2, column 3 is at 2 * 10 + 3 = 23.
    // The qsizetype casts keep that product out of int arithmetic.
    QList<QByteArray> cells;
    cells.reserve(qsizetype(rows) * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells << g_records->text(r, c).toUtf8();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lxw_workbook *book = workbook_new("bare.xlsx");
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const QByteArray &cell = cells.at(qsizetype(r) * columns + c);
                // An empty cell is left out of the sheet altogether.
                if (cell.isEmpty())
                    continue;
                // The number columns are chosen by position, not by looking at the text, so this
                // line has to follow any change in the order of the records' columns. The r + 1
                // leaves the first sheet row free.
                if (c == 0 || c == 8)
                    worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), cell.toDouble(), nullptr);
                else
                    worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), cell.constData(), nullptr);
            }
        }
        // libxlsxwriter assembles and writes the file when the workbook is closed, and frees the
        // workbook as well, so this belongs inside the clock.
        const lxw_error rc = workbook_close(book);
        const double took = seconds(std::chrono::steady_clock::now() - start);
        g_exportBare.add(took);
        state.SetIterationTime(took);
        if (rc != LXW_NO_ERROR)
            state.SkipWithError("bare export failed");
    }
}

} // namespace

// The order matters: the platform is chosen before the application exists, the folder is entered
// before relative paths are used, and the indexes, open loans and records are ready before a
// benchmark runs. The file is measured first, then its copy on the server if there is one, and the
// summary is printed last.
int main(int argc, char **argv)
{
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::enterFreshFolder(dir))
        return 1;
    // SQLite creates a missing database file but not the folder it lies in.
    QDir().mkpath(QStringLiteral("lib"));
    std::fprintf(stderr, "building %d readers, %d items and %d loans…\n", kReaders, kItems, kLoans);
    if (!buildDatabase(store::DBHelper::defaultFile())) {
        std::fprintf(stderr, "could not build the benchmark database\n");
        return 1;
    }
    const store::DBHelper db;
    // Timed once, over the full history, since the indexes are built after the bulk load and
    // before the lookups that are to profit from them.
    const auto indexStart = std::chrono::steady_clock::now();
    lending::ensureIndexes(db, QStringLiteral("编号"), QStringLiteral("条码"));
    const double indexing = seconds(std::chrono::steady_clock::now() - indexStart);
    const store::Rows open = db.select(QStringLiteral("select id from jieyue where 状态 = '1'"));
    // Starts at 1 because row 0 of the result is not a loan.
    for (qsizetype i = 1; i < open.size(); ++i)
        g_openLoans << open.at(i).value(0).toLongLong();
    // Ids come off the end of the list; shuffled, the returns touch loans all over the table
    // instead of neighbouring rows.
    std::shuffle(g_openLoans.begin(), g_openLoans.end(), g_random);
    // One department's records: about 100,000 rows, as the records tab shows them.
    lending::RecordQuery query;
    // A loan carries its reader's department, reader % 10, so this one name picks about a tenth of
    // 1,000,000 loans. The query runs before the benchmarks, so the loans they write are not among
    // the exported rows.
    query.field = QStringLiteral("部门");
    query.value = QStringLiteral("档案室");
    lending::RecordRows found = lending::queryRecords(db, query);
    g_records.reset(search::ResultModel::fromPacked(found.headers, std::move(found.rows)));

    g_target = store::DBHelper::defaultFile();
    const auto manual = bench::timedByHand;
    // std::ref hands the benchmark the global Figure itself, the one printed at the end. The
    // iteration counts are fixed because lending and returning change the data. Benchmarks run in
    // the order of registration, so both rankings see the rows that the two lend benchmarks added.
    manual(benchmark::RegisterBenchmark("reader_query_1m_loans", BM_ReaderQuery, std::ref(g_reader)), 300);
    manual(benchmark::RegisterBenchmark("lend_1m_loans", BM_Lend, std::ref(g_lend)), 100);
    manual(benchmark::RegisterBenchmark("lend_floor_insert_commit", BM_LendFloor), 100);
    manual(benchmark::RegisterBenchmark("return_1m_loans", BM_Return, std::ref(g_return)), 100);
    manual(benchmark::RegisterBenchmark("return_floor_update_commit", BM_ReturnFloor), 100);
    manual(benchmark::RegisterBenchmark("ranking_1m_loans", BM_Ranking, std::ref(g_ranking)), 3);
    manual(benchmark::RegisterBenchmark("ranking_bare_query", BM_RankingBare), 3);
    manual(benchmark::RegisterBenchmark("export_records_100k", BM_Export), 3);
    manual(benchmark::RegisterBenchmark("export_bare_writer_100k", BM_ExportBare), 3);
    benchmark::Initialize(&argc, argv);
    // One reporter for both runs: the library's own is not made twice.
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The same office on a PostgreSQL server (scripts/bench starts a throwaway one): the file
    // copied as an office moves, then the desk operations again.
    const auto copyStart = std::chrono::steady_clock::now();
    // Copied after the file run, so the server starts with the loans written and closed there. The
    // pointer is held until main ends, which keeps the server's database for the whole second run.
    const std::unique_ptr<testing::ServerDatabase> server = bench::copyToServer();
    if (server) {
        std::printf("copy_to_server_1m_loans: %.3f s\n", seconds(std::chrono::steady_clock::now() - copyStart));
        g_target = server->url();
        // Without this the second run would repeat the file's benchmarks too, now against g_target
        // on the server, and mix their times into the file's figures.
        benchmark::ClearRegisteredBenchmarks();
        // Only the desk operations are registered again. The floors open the SQLite file directly
        // and would say nothing about the server.
        manual(benchmark::RegisterBenchmark("reader_query_1m_loans_server", BM_ReaderQuery, std::ref(g_readerServer)),
               300);
        manual(benchmark::RegisterBenchmark("lend_1m_loans_server", BM_Lend, std::ref(g_lendServer)), 100);
        manual(benchmark::RegisterBenchmark("return_1m_loans_server", BM_Return, std::ref(g_returnServer)), 100);
        manual(benchmark::RegisterBenchmark("ranking_1m_loans_server", BM_Ranking, std::ref(g_rankingServer)), 3);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();

    std::printf("lending_index_build_1m_loans: %.3f s\n", indexing);
    std::printf("export_rows: %d rows\n", g_records->rowCount());
    std::printf("reader_query_1m_loans: %.3f ms\n", g_reader.mean() * 1000);
    std::printf("lend_1m_loans: %.3f ms\n", g_lend.mean() * 1000);
    std::printf("lend_floor_insert_commit: %.3f ms\n", g_lendFloor.mean() * 1000);
    // A ratio above 1 is what the desk costs beyond the bare engine: 0.6 ms against 0.2 ms prints
    // 3.00 x.
    std::printf("lend_vs_floor: %.2f x\n", g_lend.mean() / g_lendFloor.mean());
    std::printf("return_1m_loans: %.3f ms\n", g_return.mean() * 1000);
    std::printf("return_floor_update_commit: %.3f ms\n", g_returnFloor.mean() * 1000);
    std::printf("return_vs_floor: %.2f x\n", g_return.mean() / g_returnFloor.mean());
    std::printf("ranking_1m_loans: %.3f ms\n", g_ranking.mean() * 1000);
    std::printf("ranking_bare_query: %.3f ms\n", g_rankingBare.mean() * 1000);
    std::printf("ranking_vs_bare_query: %.2f x\n", g_ranking.mean() / g_rankingBare.mean());
    std::printf("export_records_100k: %.3f s\n", g_export.mean());
    std::printf("export_bare_writer_100k: %.3f s\n", g_exportBare.mean());
    std::printf("export_vs_bare_writer: %.2f x\n", g_export.mean() / g_exportBare.mean());
    if (server) {
        // The members refer to the global figures, so nothing is copied. Inside the loop
        // pair.server is a Figure, not the server pointer tested above.
        const struct {
            const char *name;
            const Figure &file;
            const Figure &server;
        } pairs[] = {{"reader_query_1m_loans", g_reader, g_readerServer},
                     {"lend_1m_loans", g_lend, g_lendServer},
                     {"return_1m_loans", g_return, g_returnServer},
                     {"ranking_1m_loans", g_ranking, g_rankingServer}};
        for (const auto &pair : pairs) {
            std::printf("%s_server: %.3f ms\n", pair.name, pair.server.mean() * 1000);
            // Server time over file time: 2 ms against 0.5 ms prints 4.00 x.
            std::printf("%s_server_vs_file: %.2f x\n", pair.name, pair.server.mean() / pair.file.mean());
        }
    }
    // Released here because a global would otherwise outlive the application object, which ends
    // with main.
    g_records.reset();
    // Leaves the temporary folder before dir removes it on the way out of main.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
