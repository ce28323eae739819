#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace testing {

// Gives the offscreen platform one screen of that size (its default is 800 × 600, smaller than the
// window sizes the program is asked to keep). Call before the application object is created.
inline void useOffscreenScreen(int width, int height)
{
    const QString config = QDir::temp().filePath(QStringLiteral("tessera-screen-%1x%2.json").arg(width).arg(height));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("{\"screens\":[{\"name\":\"screen\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                                  "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
        file.close();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
}

} // namespace testing
