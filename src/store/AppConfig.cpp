#include "store/AppConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <mutex>
#include <optional>

namespace store {

namespace {
std::mutex g_mutex;
std::optional<AppConfig> g_config;

struct Key {
    const char *name;
    QString AppConfig::*field;
};

const Key kKeys[] = {
    {"database/key", &AppConfig::databaseKey},
    {"gateway/admin_name", &AppConfig::gatewayAdminName},
    {"web/session_key", &AppConfig::webSessionKey},
    {"readers/initial_password", &AppConfig::readerInitialPassword},
    {"fingerprint/engine_path", &AppConfig::fingerEnginePath},
};

AppConfig readFile()
{
    AppConfig config;
    const QString path = AppConfig::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    bool completed = false;
    for (const Key &key : kKeys) {
        const QVariant value = settings.value(QLatin1String(key.name));
        // A key that is missing or not a plain text keeps its default.
        if (value.isValid() && value.canConvert<QString>() && value.typeId() != QMetaType::QStringList &&
            !(value.toString().trimmed().isEmpty() && !(config.*key.field).isEmpty())) {
            config.*key.field = value.toString().trimmed();
        } else if (!settings.contains(QLatin1String(key.name))) {
            settings.setValue(QLatin1String(key.name), config.*key.field);
            completed = true;
        }
    }
    if (completed)
        settings.sync();
    return config;
}
} // namespace

QString AppConfig::filePath()
{
    return QStringLiteral("lib/tessera.ini");
}

AppConfig AppConfig::load()
{
    std::lock_guard lock(g_mutex);
    g_config = readFile();
    return *g_config;
}

AppConfig AppConfig::current()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_config)
            return *g_config;
    }
    return load();
}

void AppConfig::reset()
{
    std::lock_guard lock(g_mutex);
    g_config.reset();
}

} // namespace store
