/*
 * Decodes pictures within size limits, encodes them again and stores them under time-based names.
 * The file form of reading hands its bytes to the byte form, which wraps them for the device form,
 * so the decoding rules live in one place. Results travel as a Picture carrying either an image or
 * an error text, which writeNamedPicture() passes on when there is nothing to write.
 */
#include "formats/images/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace formats {

namespace {

const QString kTooLarge = QStringLiteral("所选图片文件大于10MB，未作更改。");
const QString kNotPicture = QStringLiteral("所选文件不是可以读取的图片，未作更改。");
const QString kTooManyPixels = QStringLiteral("所选图片的像素过多，未作更改。");

bool tooLarge(const QSize &size)
{
    // The product is taken in 64 bits because two int sides could overflow. Both tests are needed:
    // a long thin picture can pass the pixel count and still be too long.
    return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
           qint64(size.width()) * size.height() > kMaxPicturePixels;
}

Picture refused(const QString &why)
{
    Picture picture;
    picture.error = why;
    return picture;
}

// Whether a side is longer than fitSide (no fitting asked for: never).
bool exceeds(const QSize &size, int fitSide)
{
    return fitSide > 0 && (size.width() > fitSide || size.height() > fitSide);
}

} // namespace

Picture decodePicture(QIODevice *device, int fitSide)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return refused(kNotPicture);
    const QByteArray format = reader.format();
    // The size comes from the header before pixels are decoded, so an oversized picture is refused
    // early. One to be fitted is decoded smaller instead: 4000 × 3000 with fitSide 1000 becomes
    // 1000 × 750. Formats that do not tell their size are checked after decoding.
    const QSize size = reader.size();
    if (size.isValid() && exceeds(size, fitSide))
        reader.setScaledSize(size.scaled(fitSide, fitSide, Qt::KeepAspectRatio));
    else if (size.isValid() && tooLarge(size))
        return refused(kTooManyPixels);
    Picture picture;
    picture.format = format;
    if (!reader.read(&picture.image) || picture.image.isNull())
        return refused(kNotPicture);
    // Catches pictures whose size was unknown before decoding.
    if (exceeds(picture.image.size(), fitSide))
        picture.image = picture.image.scaled(fitSide, fitSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (picture.image.isNull())
        return refused(kNotPicture);
    if (tooLarge(picture.image.size()))
        return refused(kTooManyPixels);
    return picture;
}

Picture decodePicture(const QByteArray &bytes, int fitSide)
{
    if (bytes.size() > kMaxPictureBytes)
        return refused(kTooLarge);
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decodePicture(&buffer, fitSide);
}

Picture readPicture(const QString &path, int fitSide)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(kNotPicture);
    // Refused before anything is read into memory.
    if (file.size() > kMaxPictureBytes)
        return refused(kTooLarge);
    // One byte more than allowed is requested, so a file that grew after the size check is still
    // refused by decodePicture().
    const QByteArray bytes = file.read(kMaxPictureBytes + 1);
    return decodePicture(bytes, fitSide);
}

QByteArray encodePicture(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

QByteArray pictureBytes(const Picture &picture)
{
    if (!picture.ok())
        return {};
    // JPEG stays JPEG at quality 92; every other source format becomes PNG, which loses nothing.
    return picture.format == "jpeg" ? encodePicture(picture.image, "jpeg", 92) : encodePicture(picture.image, "png");
}

WrittenPicture writeNamedPicture(const Picture &picture, const QString &chosenPath, const QString &dir,
                                 const QDateTime &now)
{
    WrittenPicture written;
    if (!picture.ok()) {
        written.error = picture.error.isEmpty() ? kNotPicture : picture.error;
        return written;
    }
    // The format follows the chosen file's suffix, not the decoded data: PNG data in "a.jpg" is
    // written as JPEG.
    QString extension = QFileInfo(chosenPath).suffix().toLower();
    const char *format = "png";
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        format = "jpeg";
    else if (extension == QLatin1String("bmp"))
        format = "bmp";
    else
        extension = QStringLiteral("png"); // every other picture, GIF included, is written as PNG

    // Encoding comes before the folder is made, so a failure here leaves the disk untouched.
    // Quality -1 leaves the choice to the writer.
    const QByteArray bytes = encodePicture(picture.image, format, qstrcmp(format, "jpeg") == 0 ? 92 : -1);
    if (bytes.isEmpty()) {
        written.error = QStringLiteral("无法写入图片文件，未作更改。");
        return written;
    }
    if (!QDir().mkpath(dir)) {
        written.error = QStringLiteral("无法创建图片文件夹，未作更改。");
        return written;
    }
    const QDir folder(dir);
    const QString stem = now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString name = stem + QLatin1Char('.') + extension;
    // Two pictures chosen within one second never share a name: the earlier one stays in place
    // until the later one is stored.
    for (int n = 2; folder.exists(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + extension;

    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves nothing under the new name.
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        written.error = QStringLiteral("无法写入图片文件，未作更改。");
        return written;
    }
    written.fileName = name;
    return written;
}

void removeOtherFiles(const QString &dir, const QString &keep)
{
    QDir folder(dir);
    // Subfolders are not listed and so stay. keep is a bare file name, as in
    // WrittenPicture::fileName; with an empty one every listed file is removed. Files that cannot
    // be deleted are passed over silently.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != keep)
            folder.remove(name);
    }
}

} // namespace formats
