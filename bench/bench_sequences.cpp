// A large sequence template (2,000 sequences of 25 values, 50,000 rows) read, checked and stored
// over sequences of the same names, beside the floor of inserting the same rows into an empty
// table in one batch; then the sequence map built from them. Ends with "name: value unit" lines.

#include "formats/workbook/Workbook.h"
#include "items/SheetReaders.h"
#include "records/SettingsLoad.h"
#include "settings/Sequences.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

using bench::figures;

constexpr int kSequences = 2'000;
constexpr int kValues = 25;
// The product is 50,000, and the checks below compare against it; the "50k" in the figure names is
// plain text and does not follow a change of either factor.
constexpr int kRows = kSequences * kValues;

// State handed from one step to the next: main fills workbook, BM_read_check fills rows, and the
// later benchmarks use them. The two database names are relative, the same ones main creates after
// changing into dir.
struct Fixture {
    QTemporaryDir dir;
    QString workbook;
    QList<settings::SequenceRow> rows;
    store::DBHelper db{QStringLiteral("lib/dagldb.db")};
    store::DBHelper floor{QStringLiteral("lib/floor.db")};
};

// Built on the first call, which main makes before any benchmark runs. Members are destroyed in
// reverse order, so dir is removed after both database helpers are gone.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Names and values of an office's ranks, grades and levels, each distinct.
QString sequenceName(int n)
{
    // The padded number keeps names distinct although the six kinds repeat: n = 7 takes kind 7 % 6
    // = 1 and gives 职级序列0007.
    static const QStringList kinds = {QStringLiteral("职称"), QStringLiteral("职级"), QStringLiteral("岗位等级"),
                                      QStringLiteral("密级"), QStringLiteral("学历"), QStringLiteral("考核等次")};
    return kinds.at(n % kinds.size()) + QStringLiteral("序列%1").arg(n, 4, 10, QLatin1Char('0'));
}

QString value(int n, int position)
{
    // For n = 7 and position 10 this gives 职级第10档-259, from 7 * 37 = 259. Below 2,000 two
    // sequences share the last number only when they are 1009 apart, and then their kinds differ:
    // 0 and 1009 both end in 0 but begin with 职称 and 职级.
    return sequenceName(n).left(2) + QStringLiteral("第%1档-%2").arg(position).arg(n * 37 % 1009);
}

void writeWorkbook(const QString &path)
{
    formats::XlsxWriter writer(path);
    writer.addSheet();
    writer.writeRow({QStringLiteral("序列名"), QStringLiteral("序列值"), QStringLiteral("序列顺序")});
    for (int n = 0; n < kSequences; ++n) {
        for (int p = 1; p <= kValues; ++p)
            writer.writeRow({sequenceName(n), value(n, p), QString::number(p)});
    }
    writer.close();
}

// The sequences as they stood before: the same names with other values.
void storeOldSequences(const store::DBHelper &db)
{
    // As many rows as the template holds, under the same names, so that BM_replace meets existing
    // sequences and not an empty table.
    store::Batch rows;
    for (int n = 0; n < kSequences; ++n) {
        for (int p = 1; p <= kValues; ++p)
            rows.append({sequenceName(n), QStringLiteral("旧值%1-%2").arg(n).arg(p), p});
    }
    db.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), rows);
}

void BM_read_check(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const settings::SequenceTemplate checked =
            settings::checkSequenceTemplate(items::autoRows(items::readSheetTexts(f.workbook)));
        // Taken before the check and the copy below, so neither counts towards the figure.
        figures()["sequences_read_check_50k"] = timer.nsecsElapsed() / 1e6;
        if (!checked.ok() || checked.rows.size() != kRows)
            state.SkipWithError("template not read whole");
        // The benchmarks registered after this one take their rows from here. If a filter leaves
        // this one out, rows stays empty and their comparison with kRows reports an error.
        f.rows = checked.rows;
    }
}

void BM_replace(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const store::Checked<qint64> stored = settings::replaceSequences(f.db, f.rows, QStringLiteral("bench"));
        figures()["sequences_replace_50k"] = timer.nsecsElapsed() / 1e6;
        if (!stored.ok() || stored.value != kRows)
            state.SkipWithError("not every row stored");
    }
}

void BM_insert_floor(benchmark::State &state)
{
    Fixture &f = fixture();
    // Filled before the loop, so the floor times the insertion alone.
    store::Batch batch;
    for (const settings::SequenceRow &row : std::as_const(f.rows))
        batch.append({row.name, row.value, row.position});
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qint64 inserted =
            f.floor.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), batch);
        figures()["sequences_insert_floor_50k"] = timer.nsecsElapsed() / 1e6;
        if (inserted != kRows)
            state.SkipWithError("floor not stored");
    }
}

void BM_sequence_map(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const store::Checked<records::Sequences> sequences = settings::readSequences(f.db);
        figures()["sequences_map_50k"] = timer.nsecsElapsed() / 1e6;
        // Besides the count, one value is looked up: index 9 counts from zero and so is position
        // 10 of sequence 7. The old rows had 旧值7-10 there, so the check also needs BM_replace to
        // have run.
        if (!sequences.ok() || sequences.value.names.size() != kSequences ||
            sequences.value.values.value(sequenceName(7)).value(9) != value(7, 10))
            state.SkipWithError("map incomplete or out of order");
    }
}

// The order of registration is the order of running, and each step builds on the one before. One
// iteration each, because a second would find the tables already filled by the first.
BENCHMARK(BM_read_check)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_replace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_insert_floor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sequence_map)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Fixture &f = fixture();
    // Has to come before anything creates or opens the relative lib/ paths.
    QDir::setCurrent(f.dir.path());
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    store::Schema::createDatabase(QStringLiteral("lib/dagldb.db"));
    store::Schema::createDatabase(QStringLiteral("lib/floor.db"));
    storeOldSequences(f.db);
    f.workbook = f.dir.filePath(QStringLiteral("sequences.xlsx"));
    writeWorkbook(f.workbook);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto &[name, ms] : figures())
        std::printf("%s: %.1f ms\n", name.c_str(), ms);
    const double floor = figures()["sequences_insert_floor_50k"];
    // Without a floor figure, as when a filter left that benchmark out, the ratio is not printed.
    if (floor > 0)
        std::printf("sequences_replace_vs_floor: %.2f x\n", figures()["sequences_replace_50k"] / floor);
    return 0;
}
