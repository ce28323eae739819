#pragma once

#include <QString>

namespace store {

// Settings that do not live in the xinxi row; kept in lib/tessera.ini below the working directory.
// Missing or unreadable keys take their defaults, and the file is completed with them.
struct AppConfig {
    QString databaseKey = QStringLiteral("Rd72946281734");
    QString gatewayAdminName = QStringLiteral("admin");
    QString webSessionKey = QStringLiteral("q4wz7tn2hx5vd8jr3cm6pb9lf");
    QString readerInitialPassword = QStringLiteral("573916");
    QString fingerEnginePath;

    static QString filePath();
    // Reads the file (writing the defaults of missing keys back) and caches the result.
    static AppConfig load();
    // The cached settings (loaded on first use).
    static AppConfig current();
    // Forgets the cache, so that the next current() reads the file again (tests, setting changes).
    static void reset();
};

} // namespace store
