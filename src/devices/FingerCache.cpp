#include "devices/FingerCache.h"

#include "hardware/FingerEngine.h"
#include "hardware/FingerTemplate.h"
#include "hardware/SoftFingerEngine.h"
#include "records/GlobalSetting.h"

#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <climits>
#include <cstring>

namespace devices {

static_assert(records::GlobalSetting::REFTPSIZE == hardware::kRefTemplateSize);
static_assert(records::GlobalSetting::MATTPSIZE == hardware::kMatchTemplateSize);
static_assert(records::GlobalSetting::IMGSIZE == hardware::kFingerImageSize);
static_assert(std::tuple_size_v<TemplateBuffer> == hardware::kRefTemplateSize);

namespace {

// Templates compared per task of the spread walk: enough to outweigh handing the task over.
constexpr int kChunk = 128;

QMutex &galleryLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<const TemplateGallery> &lastGallery()
{
    static std::shared_ptr<const TemplateGallery> gallery;
    return gallery;
}

} // namespace

TemplateBuffer templateBuffer(const QByteArray &bytes)
{
    TemplateBuffer buffer{};
    std::memcpy(buffer.data(), bytes.constData(), std::min<std::size_t>(buffer.size(), std::size_t(bytes.size())));
    return buffer;
}

store::Status loadTemplateCache(const store::DBHelper &db)
{
    clearTemplateCache();
    const store::Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select uid,fingerprint_template from zhiwens order by id"));
    if (!rows)
        return rows.status;
    auto &setting = records::GlobalSetting::instance();
    for (qsizetype i = 1; i < rows.value.size(); ++i) {
        const QVariantList &row = rows.value.at(i);
        const QVariant &value = row.value(1);
        const QByteArray bytes =
            value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
        if (row.value(0).isNull() || bytes.isEmpty())
            continue;
        const QString uid = row.value(0).toString();
        if (!setting.zhiwens.contains(uid))
            setting.lstzwids.append(uid);
        setting.zhiwens.insert(uid, bytes);
    }
    return store::Status::Ok;
}

void clearTemplateCache()
{
    auto &setting = records::GlobalSetting::instance();
    setting.zhiwens.clear();
    setting.lstzwids.clear();
    // The gallery of the former cache goes too (a comparison still running keeps its own).
    QMutexLocker locker(&galleryLock());
    lastGallery().reset();
}

int cachedTemplateCount()
{
    return int(records::GlobalSetting::instance().lstzwids.size());
}

CacheSnapshot CacheSnapshot::current()
{
    const auto &setting = records::GlobalSetting::instance();
    return {setting.lstzwids, setting.zhiwens};
}

TemplateGallery::TemplateGallery(const CacheSnapshot &snapshot) : m_source(snapshot), m_uids(snapshot.uids)
{
    m_templates.resize(std::size_t(m_uids.size()));
    for (qsizetype i = 0; i < m_uids.size(); ++i) {
        // Read as the engine reads it: the buffer of 512 bytes the walk would pass. What is not a
        // template stays empty and scores 0, as it does there.
        const TemplateBuffer buffer = templateBuffer(snapshot.templates.value(m_uids.at(i)));
        hardware::finger::prepare(buffer.data(), int(buffer.size()), &m_templates[std::size_t(i)]);
    }
}

TemplateGallery::~TemplateGallery() = default;

std::shared_ptr<const TemplateGallery> TemplateGallery::of(const CacheSnapshot &snapshot)
{
    QMutexLocker locker(&galleryLock());
    std::shared_ptr<const TemplateGallery> &last = lastGallery();
    // Any change of the cache gives its containers new data (the gallery shares the old), so
    // shared containers mean the very same templates.
    if (!last || !last->m_source.uids.isSharedWith(snapshot.uids) ||
        !last->m_source.templates.isSharedWith(snapshot.templates))
        last.reset(new TemplateGallery(snapshot));
    return last;
}

CacheMatch TemplateGallery::firstMatch(const hardware::finger::Probe &probe, const std::atomic_bool *cancelled) const
{
    const int count = size();
    // The lowest index matched so far: tasks past it stop, those before it go on, so the first
    // match in cache order wins however the tasks run.
    std::atomic_int first{INT_MAX};
    std::vector<int> scores(std::size_t(count), 0);
    std::vector<int> starts;
    for (int start = 0; start < count; start += kChunk)
        starts.push_back(start);
    const auto walk = [&](int start) {
        const int end = std::min(count, start + kChunk);
        for (int i = start; i < end; ++i) {
            if (i > first.load(std::memory_order_relaxed) || (cancelled && cancelled->load(std::memory_order_relaxed)))
                return;
            const int score = hardware::finger::similarity(m_templates[std::size_t(i)], probe);
            if (!sameFinger(score))
                continue;
            scores[std::size_t(i)] = score;
            int seen = first.load();
            while (i < seen && !first.compare_exchange_weak(seen, i)) {
            }
            return;
        }
    };
    if (starts.size() <= 1) {
        for (int start : starts)
            walk(start);
    } else {
        QtConcurrent::blockingMap(starts, walk);
    }
    const int found = first.load();
    if (found == INT_MAX || (cancelled && cancelled->load()))
        return {};
    return {m_uids.at(found), scores[std::size_t(found)]};
}

CacheMatch identifyByWalk(hardware::FingerEngine &engine, const TemplateBuffer &captured, const CacheSnapshot &snapshot,
                          const std::atomic_bool *cancelled)
{
    TemplateBuffer probe = captured;
    for (const QString &uid : snapshot.uids) {
        if (cancelled && cancelled->load())
            return {};
        TemplateBuffer stored = templateBuffer(snapshot.templates.value(uid));
        const int score = engine.MatchTemplateOne(stored.data(), probe.data(), hardware::kRefTemplateSize);
        if (sameFinger(score))
            return {uid, score};
    }
    return {};
}

CacheMatch identify(hardware::FingerEngine &engine, const TemplateBuffer &captured, const CacheSnapshot &snapshot,
                    const std::atomic_bool *cancelled)
{
    // The software reader compares its own templates: they are read once into the gallery and
    // compared on every core. Any other engine compares with its library's call, one by one.
    if (!dynamic_cast<hardware::SoftFingerEngine *>(&engine))
        return identifyByWalk(engine, captured, snapshot, cancelled);
    if (snapshot.uids.isEmpty())
        return {};
    hardware::finger::Prepared prepared;
    if (!hardware::finger::prepare(captured.data(), int(captured.size()), &prepared))
        return {};
    const hardware::finger::Probe probe(std::move(prepared));
    return TemplateGallery::of(snapshot)->firstMatch(probe, cancelled);
}

CacheMatch identify(hardware::FingerEngine &engine, const TemplateBuffer &captured)
{
    return identify(engine, captured, CacheSnapshot::current());
}

} // namespace devices
