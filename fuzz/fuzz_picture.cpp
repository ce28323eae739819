// Picture files as the settings take them (unit picture, web logo): decoded, refused or written
// anew; whatever is written reads back as a picture of the same size.
#include "formats/images/Pictures.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The image format plugins are found through the application's library paths.
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const formats::Picture picture = formats::decodePicture(bytes);
    if (!picture.ok())
        return 0;
    const QSize pixels = picture.image.size();
    if (pixels.width() > formats::kMaxPictureSide || pixels.height() > formats::kMaxPictureSide ||
        qint64(pixels.width()) * pixels.height() > formats::kMaxPicturePixels)
        __builtin_trap();
    // A picture that cannot be written is refused to the user; one that is written reads back.
    const QByteArray stored = formats::pictureBytes(picture);
    QImage again;
    if (!stored.isEmpty() && (!again.loadFromData(stored) || again.size() != pixels))
        __builtin_trap();
    const formats::WrittenPicture written =
        formats::writeNamedPicture(picture, QStringLiteral("chosen.") + QString::fromLatin1(picture.format),
                                   workDir().path(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    if (written.ok())
        formats::removeOtherFiles(workDir().path(), QString());
    return 0;
}
