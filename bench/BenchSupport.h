#pragma once

// What the benchmarks share: timing, figures kept for the closing summary lines, the engine's
// statements for fixtures, peak memory and the run's working folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <string>

namespace bench {

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The mean of a measurement over its runs.
struct Figure {
    double total = 0;
    int runs = 0;
    void add(double s)
    {
        total += s;
        ++runs;
    }
    double mean() const { return runs ? total / runs : 0; }
};

// Figures by name, printed as "name: value unit" lines once the benchmarks have run.
inline std::map<std::string, double> &figures()
{
    static std::map<std::string, double> values;
    return values;
}

// One statement on a fixture database, outside what is measured.
inline bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Peak resident memory of this process so far, in kB (0 when it cannot be read).
inline long peakMemoryKb()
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

// Widgets are drawn off screen unless the run asks for another platform; call before the
// application object is made.
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Makes a fresh temporary folder the working folder of the run; false when it cannot.
inline bool enterFreshFolder(const QTemporaryDir &dir)
{
    return dir.isValid() && QDir::setCurrent(dir.path());
}

// A benchmark timed by the code itself (SetIterationTime), reported in milliseconds.
inline benchmark::internal::Benchmark *timedByHand(benchmark::internal::Benchmark *b, int iterations)
{
    return b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
}

} // namespace bench
