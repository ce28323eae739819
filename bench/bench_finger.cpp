// Identification of a finger against an office's enrolled templates: 2,000 templates of distinct
// fingers read from zhiwens into the cache, then a press of a finger nobody enrolled compared
// with every one of them (the longest identification), and a press of the finger enrolled last.
// The floor is the same walk over the cache with the templates compared byte for byte, without
// scoring. Ends with "name: value unit" lines.

#include "devices/FingerCache.h"
#include "platform/FingerSynth.h"
#include "platform/FingerTemplate.h"
#include "platform/SoftFingerEngine.h"
#include "records/GlobalSetting.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

namespace finger = platform::finger;

// Generated fingers (each costs a full extraction) and the distinct prints made from each by
// moving, turning and thinning out its minutiae.
constexpr int kFingers = 50;
constexpr int kPrintsPerFinger = 40;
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

devices::TemplateBuffer buffer(const finger::Features &features)
{
    return devices::templateBuffer(bytes(finger::encode(features)));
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
    }
    rows.append({++uid, bytes(finger::encode(features(kLast, 1)))});
    f.lastUid = QString::number(uid);
    f.db.insertmany(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"), rows);
    f.stranger = buffer(features(kStranger, 2));
    f.last = buffer(features(kLast, 2));
}

void BM_load_cache(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const store::Status status = devices::loadTemplateCache(f.db);
        figures()["finger_cache_load_2k"] = timer.nsecsElapsed() / 1e6;
        if (status != store::Status::Ok || devices::cachedTemplateCount() != kTemplates + 1)
            state.SkipWithError("cache not loaded whole");
    }
}

void BM_identify_stranger(benchmark::State &state)
{
    Fixture &f = fixture();
    platform::SoftFingerEngine engine(nullptr);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const devices::CacheMatch match = devices::identify(engine, f.stranger);
        figures()["finger_identify_unknown_2k"] = timer.nsecsElapsed() / 1e6;
        if (match.found())
            state.SkipWithError("a finger nobody enrolled matched");
    }
}

void BM_identify_last(benchmark::State &state)
{
    Fixture &f = fixture();
    platform::SoftFingerEngine engine(nullptr);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const devices::CacheMatch match = devices::identify(engine, f.last);
        figures()["finger_identify_last_2k"] = timer.nsecsElapsed() / 1e6;
        if (match.uid != f.lastUid)
            state.SkipWithError("the finger enrolled last was not found");
    }
}

// The floor: the cache walked and each template put in its buffer as identify does, compared
// byte for byte instead of scored.
void BM_walk_floor(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto &setting = records::GlobalSetting::instance();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int equal = 0;
        for (const QString &uid : setting.lstzwids) {
            const devices::TemplateBuffer stored = devices::templateBuffer(setting.zhiwens.value(uid));
            equal += std::memcmp(stored.data(), f.stranger.data(), stored.size()) == 0;
        }
        benchmark::DoNotOptimize(equal);
        figures()["finger_walk_floor_2k"] = timer.nsecsElapsed() / 1e6;
        if (equal != 0)
            state.SkipWithError("a stored template equals the stranger's");
    }
}

BENCHMARK(BM_load_cache)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_identify_stranger)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_identify_last)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_walk_floor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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

    for (const auto &[name, ms] : figures())
        std::printf("%s: %.2f ms\n", name.c_str(), ms);
    const double floor = figures()["finger_walk_floor_2k"];
    if (floor > 0)
        std::printf("finger_identify_unknown_vs_floor: %.1f x\n", figures()["finger_identify_unknown_2k"] / floor);
    std::printf("finger_identify_per_template: %.1f us\n", figures()["finger_identify_unknown_2k"] * 1000 / kTemplates);
    return 0;
}
