#pragma once

#include "store/DBHelper.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace platform {
class FingerEngine;
}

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
CacheMatch identify(platform::FingerEngine &engine, const TemplateBuffer &captured);

// Whether a score means the same finger.
inline bool sameFinger(int score)
{
    return score > 80;
}

} // namespace devices
