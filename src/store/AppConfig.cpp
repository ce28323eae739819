#include "store/AppConfig.h"

#include "store/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/random.h>
#endif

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
    {"web/data_clients", &AppConfig::webDataClients},
    {"web/host_names", &AppConfig::webHostNames},
    {"readers/initial_password", &AppConfig::readerInitialPassword},
    {"fingerprint/engine_path", &AppConfig::fingerEnginePath},
    {"fingerprint/engine", &AppConfig::fingerEngine},
    {"fingerprint/finger_folder", &AppConfig::fingerFolder},
    {"backup/folder", &AppConfig::backupFolder},
    {"backup/keep", &AppConfig::backupKeep},
    {"paths/static", &AppConfig::staticFolder},
    {"database/url", &AppConfig::databaseUrl},
    {"database/password", &AppConfig::databasePassword},
    {"database/web_user", &AppConfig::databaseWebUser},
    {"database/web_password", &AppConfig::databaseWebPassword},
    {"web/serve", &AppConfig::webServe},
};

struct NumberKey {
    const char *name;
    int AppConfig::*field;
};

const NumberKey kNumberKeys[] = {
    {"web/threads", &AppConfig::webThreads},
    {"web/head_seconds", &AppConfig::webHeadSeconds},
    {"web/body_seconds", &AppConfig::webBodySeconds},
    {"web/idle_seconds", &AppConfig::webIdleSeconds},
    {"web/max_connections", &AppConfig::webMaxConnections},
    {"web/client_connections", &AppConfig::webClientConnections},
    {"web/answer_rows", &AppConfig::webAnswerRows},
    {"web/answer_mb", &AppConfig::webAnswerMegabytes},
    {"web/statement_threads", &AppConfig::webStatementThreads},
    {"web/client_statements", &AppConfig::webClientStatements},
    {"web/answer_memory_mb", &AppConfig::webAnswerMemoryMegabytes},
};

// The session key that earlier versions shipped with, the same on every installation: a
// cookie signed with it proves nothing, so it is replaced like a missing key.
const QString kPublishedSessionKey = QStringLiteral("q4wz7tn2hx5vd8jr3cm6pb9lf");
const QLatin1String kSessionKeyName("web/session_key");

// The value of a password key as its line in the file has it. IT writes these keys by hand, and a
// password may hold any character: the INI reading of QSettings would take a "," as a list, a ";"
// as the start of a comment and a backslash as an escape, so that a right password reached the server
// changed. Only a value wholly in quotes is QSettings' own writing, and is read its way.
std::optional<QString> writtenPassword(const QString &path, QSettings &settings, const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    const qsizetype slash = wanted.indexOf(QLatin1Char('/'));
    const QStringView section = QStringView(wanted).left(slash);
    const QStringView key = QStringView(wanted).mid(slash + 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QString> found;
    bool inSection = false;
    for (QByteArray raw : file.readAll().split('\n')) {
        if (raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection =
                line.endsWith(QLatin1Char(']')) && QStringView(line).mid(1, line.size() - 2).trimmed() == section;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals < 0 || QStringView(line).left(equals).trimmed() != key)
            continue;
        // The last line of a key counts, as in QSettings.
        found = line.mid(equals + 1).trimmed();
    }
    if (found && found->size() >= 2 && found->startsWith(QLatin1Char('"')) && found->endsWith(QLatin1Char('"'))) {
        const QVariant quoted = settings.value(wanted);
        if (quoted.typeId() == QMetaType::QString)
            return quoted.toString();
    }
    return found;
}

AppConfig readFile()
{
    AppConfig config;
    const QString path = AppConfig::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Created owner-only before anything is written; later writes keep the file's mode.
    createPrivateFile(path);
    QSettings settings(path, QSettings::IniFormat);
    bool completed = false;
    for (const Key &key : kKeys) {
        QVariant value = settings.value(QLatin1String(key.name));
        // An office's own session key is kept as written, commas included; so is a list of clients.
        if ((key.field == &AppConfig::webSessionKey || key.field == &AppConfig::webDataClients ||
             key.field == &AppConfig::webHostNames) &&
            value.typeId() == QMetaType::QStringList)
            value = value.toStringList().join(QLatin1Char(','));
        if (key.field == &AppConfig::databasePassword || key.field == &AppConfig::databaseWebPassword)
            if (const std::optional<QString> written = writtenPassword(path, settings, key.name))
                value = *written;
        // A key that is missing or not a plain text keeps its default.
        if (value.isValid() && value.canConvert<QString>() && value.typeId() != QMetaType::QStringList &&
            !(value.toString().trimmed().isEmpty() && !(config.*key.field).isEmpty())) {
            config.*key.field = value.toString().trimmed();
        } else if (!settings.contains(QLatin1String(key.name))) {
            settings.setValue(QLatin1String(key.name), config.*key.field);
            completed = true;
        }
    }
    for (const NumberKey &key : kNumberKeys) {
        const QVariant value = settings.value(QLatin1String(key.name));
        bool ok = false;
        const int number = value.typeId() == QMetaType::QStringList ? 0 : value.toString().trimmed().toInt(&ok);
        if (ok && number > 0) {
            config.*key.field = number;
        } else if (!settings.contains(QLatin1String(key.name))) {
            settings.setValue(QLatin1String(key.name), config.*key.field);
            completed = true;
        }
    }
    if (config.webSessionKey.isEmpty() || config.webSessionKey == kPublishedSessionKey) {
        config.webSessionKey = AppConfig::newSessionKey();
        // A file of an earlier version may be readable by others; the new secret is not.
        restrictToOwner(path);
        settings.setValue(kSessionKeyName, config.webSessionKey);
        completed = true;
    }
    if (completed)
        settings.sync();
    return config;
}
} // namespace

QString AppConfig::newSessionKey()
{
    std::array<unsigned char, 32> key{};
    std::size_t filled = 0;
#ifdef Q_OS_LINUX
    while (filled < key.size()) {
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += std::size_t(got);
    }
#endif
    if (filled < key.size()) {
        // The operating system's generator through Qt (the only source on other systems).
        for (auto byte = key.begin() + filled; byte != key.end(); ++byte)
            *byte = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size())).toHex());
}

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

bool AppConfig::store(const QString &key, const QString &value)
{
    std::lock_guard lock(g_mutex);
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    createPrivateFile(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    g_config.reset();
    return settings.status() == QSettings::NoError;
}

void AppConfig::reset()
{
    std::lock_guard lock(g_mutex);
    g_config.reset();
}

} // namespace store
