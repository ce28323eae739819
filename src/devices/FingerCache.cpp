#include "devices/FingerCache.h"

#include "platform/FingerEngine.h"
#include "records/GlobalSetting.h"

#include <algorithm>
#include <cstring>

namespace devices {

static_assert(records::GlobalSetting::REFTPSIZE == platform::kRefTemplateSize);
static_assert(records::GlobalSetting::MATTPSIZE == platform::kMatchTemplateSize);
static_assert(records::GlobalSetting::IMGSIZE == platform::kFingerImageSize);
static_assert(std::tuple_size_v<TemplateBuffer> == platform::kRefTemplateSize);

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
}

int cachedTemplateCount()
{
    return int(records::GlobalSetting::instance().lstzwids.size());
}

CacheMatch identify(platform::FingerEngine &engine, const TemplateBuffer &captured)
{
    const auto &setting = records::GlobalSetting::instance();
    TemplateBuffer probe = captured;
    for (const QString &uid : setting.lstzwids) {
        TemplateBuffer stored = templateBuffer(setting.zhiwens.value(uid));
        const int score = engine.MatchTemplateOne(stored.data(), probe.data(), platform::kRefTemplateSize);
        if (sameFinger(score))
            return {uid, score};
    }
    return {};
}

} // namespace devices
