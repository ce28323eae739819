// Identification of a finger against an office's enrolled templates: 10,000 templates of distinct
// prints read from zhiwens into the cache, then a press of a finger nobody enrolled compared
// with all of them (the longest identification), and a press of the finger enrolled last.
// The floor is the full walk: every template compared in cache order through the engine's
// MatchTemplateOne, as a reader's library is used. Identification must find exactly what the
// full walk finds; the check runs over a fresh press of every enrolled finger and the stranger.
// Ends with "name: value unit" lines.

#include "devices/FingerCache.h"
#include "hardware/FingerSynth.h"
#include "hardware/FingerTemplate.h"
#include "hardware/SoftFingerEngine.h"
#include "records/GlobalSetting.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

namespace finger = hardware::finger;

// Generated fingers (each costs a full extraction) and the distinct prints made from each by
// moving, turning and thinning out its minutiae.
constexpr int kFingers = 50;
constexpr int kPrintsPerFinger = 200;
constexpr int kTemplates = kFingers * kPrintsPerFinger;
// The finger nobody enrolled and the one enrolled last (beyond the generated ones).
constexpr quint32 kStranger = 90'001;
constexpr quint32 kLast = 90'002;

struct Fixture {
    QTemporaryDir dir;
    store::DBHelper db{QStringLiteral("lib/dagldb.db")};
    devices::TemplateBuffer stranger{};
    devices::TemplateBuffer last{};
    QString lastUid;
    // A fresh press (the second) of every enrolled finger, and the stranger's.
    std::vector<devices::TemplateBuffer> presses;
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

finger::Features features(quint32 number, quint32 press)
{
    const std::vector<std::uint8_t> picture = finger::fingerPress(number, press);
    return finger::extract(picture.data());
}

QByteArray bytes(const std::vector<std::uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

// A match template as the main window captures it (256 bytes) in its 512-byte buffer.
devices::TemplateBuffer captured(const finger::Features &features)
{
    return devices::templateBuffer(bytes(finger::encode(features, hardware::kMatchTemplateSize)));
}

// Another print of the same kind: the minutiae turned about the middle, moved, and some dropped.
finger::Features variant(const finger::Features &base, std::mt19937 &random)
{
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    std::uniform_int_distribution<int> shift(-40, 40);
    std::bernoulli_distribution keep(0.8);
    const double angle = turn(random);
    const int dx = shift(random);
    const int dy = shift(random);
    finger::Features out;
    out.mask = base.mask;
    out.foregroundBlocks = base.foregroundBlocks;
    const double cx = finger::kImageWidth / 2.0;
    const double cy = finger::kImageHeight / 2.0;
    for (const finger::Minutia &m : base.minutiae) {
        if (!keep(random))
            continue;
        const double x = cx + (m.x - cx) * std::cos(angle) - (m.y - cy) * std::sin(angle) + dx;
        const double y = cy + (m.x - cx) * std::sin(angle) + (m.y - cy) * std::cos(angle) + dy;
        if (x < 0 || y < 0 || x >= finger::kImageWidth || y >= finger::kImageHeight)
            continue;
        finger::Minutia moved = m;
        moved.x = int(x);
        moved.y = int(y);
        moved.angle = std::fmod(m.angle + angle + M_PI, M_PI);
        out.minutiae.push_back(moved);
    }
    return out;
}

void enrolTemplates(Fixture &f)
{
    std::mt19937 random(18);
    store::Batch rows;
    qint64 uid = 1000;
    for (quint32 n = 1; n <= kFingers; ++n) {
        const finger::Features base = features(n, 1);
        for (int p = 0; p < kPrintsPerFinger; ++p)
            rows.append({++uid, bytes(finger::encode(p == 0 ? base : variant(base, random)))});
        f.presses.push_back(captured(features(n, 2)));
    }
    rows.append({++uid, bytes(finger::encode(features(kLast, 1)))});
    f.lastUid = QString::number(uid);
    f.db.insertmany(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"), rows);
    f.stranger = captured(features(kStranger, 2));
    f.last = captured(features(kLast, 2));
    f.presses.push_back(f.stranger);
    f.presses.push_back(f.last);
}

void BM_load_cache(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const store::Status status = devices::loadTemplateCache(f.db);
        figures()["finger_cache_load_10k"] = timer.nsecsElapsed() / 1e6;
        if (status != store::Status::Ok || devices::cachedTemplateCount() != kTemplates + 1)
            state.SkipWithError("cache not loaded whole");
    }
}

// Reading the cache's templates once for comparing (after every load or change of the cache).
void BM_gallery(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto gallery = devices::TemplateGallery::of(devices::CacheSnapshot::current());
        figures()["finger_gallery_build_10k"] = timer.nsecsElapsed() / 1e6;
        if (gallery->size() != kTemplates + 1)
            state.SkipWithError("gallery not whole");
    }
}

void BM_identify_stranger(benchmark::State &state)
{
    Fixture &f = fixture();
    hardware::SoftFingerEngine engine(nullptr);
    double fastest = 1e300;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const devices::CacheMatch match = devices::identify(engine, f.stranger);
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
        if (match.found())
            state.SkipWithError("a finger nobody enrolled matched");
    }
    figures()["finger_identify_unknown_10k"] = fastest;
}

void BM_identify_last(benchmark::State &state)
{
    Fixture &f = fixture();
    hardware::SoftFingerEngine engine(nullptr);
    double fastest = 1e300;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const devices::CacheMatch match = devices::identify(engine, f.last);
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
        if (match.uid != f.lastUid)
            state.SkipWithError("the finger enrolled last was not found");
    }
    figures()["finger_identify_last_10k"] = fastest;
}

// The floor: every template compared in cache order through MatchTemplateOne.
void BM_full_walk(benchmark::State &state)
{
    Fixture &f = fixture();
    hardware::SoftFingerEngine engine(nullptr);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const devices::CacheMatch match =
            devices::identifyByWalk(engine, f.stranger, devices::CacheSnapshot::current());
        figures()["finger_full_walk_unknown_10k"] = timer.nsecsElapsed() / 1e6;
        if (match.found())
            state.SkipWithError("a finger nobody enrolled matched");
    }
}

// Identification finds what the full walk finds, for a fresh press of every enrolled finger.
void BM_same_as_full_walk(benchmark::State &state)
{
    Fixture &f = fixture();
    hardware::SoftFingerEngine engine(nullptr);
    for (auto _ : state) {
        int differing = 0;
        int matched = 0;
        for (const devices::TemplateBuffer &press : f.presses) {
            const devices::CacheMatch fast = devices::identify(engine, press);
            const devices::CacheMatch walked =
                devices::identifyByWalk(engine, press, devices::CacheSnapshot::current());
            differing += fast.uid != walked.uid || fast.score != walked.score;
            matched += walked.found();
        }
        figures()["finger_identify_differing_from_full_walk"] = differing;
        figures()["finger_identify_checked_presses"] = double(f.presses.size());
        figures()["finger_identify_matched_presses"] = matched;
        if (differing != 0)
            state.SkipWithError("identification differs from the full walk");
    }
}

BENCHMARK(BM_load_cache)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gallery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_identify_stranger)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_identify_last)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_full_walk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_same_as_full_walk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Fixture &f = fixture();
    QDir::setCurrent(f.dir.path());
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    store::Schema::createDatabase(QStringLiteral("lib/dagldb.db"));
    enrolTemplates(f);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::map<std::string, double> &values = figures();
    for (const char *name : {"finger_cache_load_10k", "finger_gallery_build_10k", "finger_identify_unknown_10k",
                             "finger_identify_last_10k", "finger_full_walk_unknown_10k"})
        std::printf("%s: %.2f ms\n", name, values[name]);
    const double floor = values["finger_full_walk_unknown_10k"];
    const double fast = values["finger_identify_unknown_10k"];
    if (fast > 0)
        std::printf("finger_identify_unknown_vs_full_walk: %.1f x\n", floor / fast);
    std::printf("finger_identify_per_template: %.2f us\n", fast * 1000 / kTemplates);
    std::printf("finger_identify_threads: %d threads\n", QThreadPool::globalInstance()->maxThreadCount());
    std::printf("finger_identify_checked_presses: %.0f presses\n", values["finger_identify_checked_presses"]);
    std::printf("finger_identify_matched_presses: %.0f presses\n", values["finger_identify_matched_presses"]);
    std::printf("finger_identify_differing_from_full_walk: %.0f presses\n",
                values["finger_identify_differing_from_full_walk"]);
    return 0;
}
