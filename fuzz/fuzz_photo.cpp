// Uploaded photos: any bytes handed to the check that decodes a chosen picture and encodes it
// again before it is stored. Whatever comes out must be a JPEG that reads back.
#include "people/Pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    // An empty seed folder gets one small picture of every kind the upload accepts.
    const QString seeds = qEnvironmentVariable("TESSERA_FUZZ_SEEDS");
    if (!seeds.isEmpty() && QDir(seeds).isEmpty()) {
        QImage image(24, 30, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200, 180));
        for (int x = 0; x < 24; ++x)
            image.setPixelColor(x, x, Qt::red);
        for (const char *format : {"PNG", "JPG", "GIF", "BMP"})
            image.save(QDir(seeds).filePath(QStringLiteral("seed.") + QString::fromLatin1(format).toLower()), format);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> jpeg = people::photoFromBytes(bytes);
    if (jpeg) {
        QImage back;
        if (!back.loadFromData(*jpeg, "JPG") || back.width() > people::kMaxPhotoSide ||
            back.height() > people::kMaxPhotoSide)
            std::abort();
    }
    return 0;
}
