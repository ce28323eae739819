// Reading a 100,000 × 20 workbook, importing it into an empty item table, and importing it again
// as updates of the existing items. Ends with one "name: value unit" line per figure.

#include "items/Import.h"
#include "items/SheetReaders.h"
#include "items/TableDefinition.h"
#include "platform/Workbook.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRows = 100'000;
constexpr int kColumns = 20;

struct Fixture {
    QTemporaryDir dir;
    QString workbook;
    items::ImportSheet sheet;
    store::DBHelper db{QStringLiteral("lib/dagldb.db")};
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::map<std::string, double> &figures()
{
    static std::map<std::string, double> values;
    return values;
}

QStringList headings()
{
    QStringList names{QStringLiteral("编号")};
    for (int c = 1; c < kColumns; ++c)
        names << QStringLiteral("字段%1").arg(c + 1);
    return names;
}

// Mixed text and numbers: even columns text, odd columns whole or decimal numbers.
void writeWorkbook(const QString &path)
{
    platform::XlsxWriter writer(path);
    writer.addSheet();
    writer.writeRow(headings());
    for (int r = 0; r < kRows; ++r) {
        QStringList row{QStringLiteral("BH%1").arg(r, 8, 10, QLatin1Char('0'))};
        for (int c = 1; c < kColumns; ++c) {
            if (c % 2 == 0)
                row << QStringLiteral("文本%1-%2").arg(r % 997).arg(c);
            else
                row << (c % 4 == 1 ? QString::number((r * 31 + c) % 100000) : QStringLiteral("%1.25").arg(r % 1000));
        }
        writer.writeRow(row);
    }
    writer.close();
}

void createItemTable(const store::DBHelper &db)
{
    const QStringList names = headings();
    items::SheetRows templ;
    for (int p = 0; p < 19; ++p) {
        QStringList row{QString(), QString()};
        for (int c = 0; c < kColumns; ++c) {
            QString value;
            if (p == 0)
                value = names.at(c);
            else if (p == 1)
                value = QStringLiteral("字符");
            else if (p == 2)
                value = QStringLiteral("50");
            else if (p == 3 && c == 0)
                value = QStringLiteral("标识");
            row << value;
        }
        templ << row;
    }
    items::createTable(db, items::TableKind::Item, templ, QStringLiteral("bench"));
}

items::ImportOptions options(bool updateAll)
{
    items::ImportOptions o;
    o.table = QStringLiteral("item");
    o.identifier = QStringLiteral("编号");
    if (updateAll)
        o.coverFields = headings().mid(1);
    o.digestPasswords = true;
    o.userName = QStringLiteral("bench");
    o.time = QStringLiteral("2025-01-01 00:00:00");
    return o;
}

void BM_read_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const items::SheetRows rows = items::Getexcel1Row2Data(f.workbook);
        figures()["read_100k"] = timer.nsecsElapsed() / 1e9;
        if (rows.size() != kRows + 1)
            state.SkipWithError("wrong row count");
        f.sheet = items::importSheet(rows);
    }
}

void BM_import_new_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const items::ImportResult result = items::importRows(f.db, f.sheet, options(false));
        figures()["import_new_100k"] = timer.nsecsElapsed() / 1e9;
        if (result.added != kRows)
            state.SkipWithError("not every row added");
    }
}

void BM_import_update_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const items::ImportResult result = items::importRows(f.db, f.sheet, options(true));
        figures()["import_update_100k"] = timer.nsecsElapsed() / 1e9;
        if (result.updated != kRows || result.added != 0)
            state.SkipWithError("not every row updated");
    }
}

BENCHMARK(BM_read_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_import_new_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_import_update_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Fixture &f = fixture();
    QDir::setCurrent(f.dir.path());
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    store::Schema::createDatabase(QStringLiteral("lib/dagldb.db"));
    createItemTable(f.db);
    f.workbook = f.dir.filePath(QStringLiteral("items100k.xlsx"));
    writeWorkbook(f.workbook);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto &[name, seconds] : figures())
        std::printf("%s: %.2f s\n", name.c_str(), seconds);
    std::printf("peak_memory_workbook_import: %.0f MB\n", peakMemoryKb() / 1024.0);
    return 0;
}
