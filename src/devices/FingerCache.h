#pragma once

#include "store/DBHelper.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace hardware {
class FingerEngine;
namespace finger {
struct Prepared;
struct Probe;
} // namespace finger
} // namespace hardware

namespace devices {

// A template as the engine calls take it: a buffer of 512 bytes, the template at its start and
// zeros after it (a stored template longer than that is cut there).
using TemplateBuffer = std::array<unsigned char, 512>;
TemplateBuffer templateBuffer(const QByteArray &bytes);

// Fills the template cache (GlobalSetting::zhiwens and lstzwids) from every zhiwens row with a
// template, in table order; the cache is left empty on a failed read.
store::Status loadTemplateCache(const store::DBHelper &db);
void clearTemplateCache();
int cachedTemplateCount();

// The first cached template scoring above 80 against a captured one.
struct CacheMatch {
    QString uid;
    int score = 0;
    bool found() const { return !uid.isEmpty(); }
};

// The template cache as it stood at one moment: the ids in cache order and their templates. Taking
// one costs nothing (the containers are shared until the cache changes), and it may be read on any
// thread while the GUI thread changes the cache.
struct CacheSnapshot {
    QStringList uids;
    QMap<QString, QByteArray> templates;

    static CacheSnapshot current();
};

// The cached templates read once for the software reader's comparison, in cache order.
class TemplateGallery {
public:
    // The gallery of that snapshot; the last one built is kept and reused while the cache is
    // unchanged.
    static std::shared_ptr<const TemplateGallery> of(const CacheSnapshot &snapshot);
    ~TemplateGallery();

    int size() const { return int(m_uids.size()); }
    // The first template in cache order scoring above 80 against probe, exactly as comparing
    // each of them in turn with the software engine finds it; the comparisons are spread over
    // the processor's cores. Stops early, with nothing, once *cancelled is set.
    CacheMatch firstMatch(const hardware::finger::Probe &probe, const std::atomic_bool *cancelled = nullptr) const;

private:
    explicit TemplateGallery(const CacheSnapshot &snapshot);

    CacheSnapshot m_source;
    QStringList m_uids;
    std::vector<hardware::finger::Prepared> m_templates;
};

// The first cached template scoring above 80 against a captured one, comparing with the engine's
// MatchTemplateOne in cache order (the software reader's templates go through its gallery, with
// the same result).
CacheMatch identify(hardware::FingerEngine &engine, const TemplateBuffer &captured);
// The same on a snapshot, stopping early with nothing once *cancelled is set. Safe on a worker
// thread as long as nobody else calls the engine meanwhile.
CacheMatch identify(hardware::FingerEngine &engine, const TemplateBuffer &captured, const CacheSnapshot &snapshot,
                    const std::atomic_bool *cancelled = nullptr);
// Every template compared with MatchTemplateOne in cache order: what identification must find.
CacheMatch identifyByWalk(hardware::FingerEngine &engine, const TemplateBuffer &captured, const CacheSnapshot &snapshot,
                          const std::atomic_bool *cancelled = nullptr);

// Whether a score means the same finger.
inline bool sameFinger(int score)
{
    return score > 80;
}

} // namespace devices
