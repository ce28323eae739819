// Uploaded photos: any bytes handed to the check that decodes a chosen picture and encodes it
// again before it is stored. Whatever comes out must be a JPEG that reads back within the size
// limit. Seeds: fuzz/corpus/photo/ (one small picture of each kind the upload accepts).
#include "people/Pictures.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.gui.imageio*=false");
    static QGuiApplication app(*argc, *argv);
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
