/*
 * Resolves stored picture paths to files below the static folder, turns pictures and photo bytes
 * into scaled pixmaps, prepares chosen photos for storing, and deletes picture files that no user
 * names any more. Paths are normalised first and then checked, and the loading and deleting
 * functions all go through pictureFile(), so they share one rule on where a path may lead. Images
 * are decoded with a limit on their side length before anything else is done with them.
 */
#include "people/Pictures.h"

#include "formats/images/Pictures.h"
#include "search/ResultModel.h"
#include "store/RuntimePaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace people {

QString normalisedPicturePath(const QString &text)
{
    QString path = text.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// Expects "/" as the only separator, so normalisedPicturePath() has to run first; a ".." between
// backslashes would not be seen as a part of its own.
bool picturePathAllowed(const QString &normalised)
{
    if (normalised.isEmpty())
        return true;
    // The test for a colon in second place also catches forms such as "C:a.jpg", which QDir does
    // not regard as absolute although Windows resolves it on drive C.
    if (normalised.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(normalised) ||
        (normalised.size() > 1 && normalised.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = normalised.split(QLatin1Char('/'));
    // Only a whole part equal to ".." is refused: "userimgs/../a.jpg" fails, while
    // "userimgs/a..b.jpg" passes.
    return !parts.contains(QStringLiteral(".."));
}

QString pictureFile(const QString &path)
{
    QString relative = normalisedPicturePath(path);
    // Leading slashes are removed before the check, so "/userimgs/a.jpg" names the same file as
    // "userimgs/a.jpg", although picturePathAllowed() alone would refuse the first form.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (!picturePathAllowed(relative))
        return {};
    return search::linkedFile(store::RuntimePaths::staticDir(), relative);
}

namespace {

// A picture decoded no larger than kMaxPhotoSide and scaled into size; null when it is not a
// readable image.
QPixmap scaledPicture(QIODevice *device, const QSize &size)
{
    const formats::Picture picture = formats::decodePicture(device, kMaxPhotoSide);
    if (!picture.ok())
        return {};
    // The size is a box to fit into, not the resulting size: a 2000 by 1000 picture put into 80 by
    // 100 becomes 80 by 40. Smaller pictures are enlarged in the same way.
    return QPixmap::fromImage(picture.image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

QPixmap pictureFor(const QString &path, const QSize &size)
{
    const QString file = pictureFile(path);
    if (file.isEmpty())
        return {};
    QFile read(file);
    if (!read.open(QIODevice::ReadOnly))
        return {};
    return scaledPicture(&read, size);
}

QPixmap photoFor(const QByteArray &bytes, const QSize &size)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    // QBuffer ignores setData() while it is open, so the bytes have to go in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return scaledPicture(&buffer, size);
}

std::optional<QByteArray> photoFromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const formats::Picture picture = formats::decodePicture(&buffer, kMaxPhotoSide);
    if (!picture.ok() || picture.image.width() <= 0 || picture.image.height() <= 0)
        return std::nullopt;
    // JPEG has no transparency: transparent parts become white.
    QImage image = picture.image;
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // Painting ends before flat is assigned, so no painter is active on pixels that image then
        // shares.
        painter.end();
        image = flat;
    }
    const QByteArray jpeg = formats::encodePicture(image.convertToFormat(QImage::Format_RGB32), "jpg", 90);
    if (jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

ChosenPhoto readChosenPhoto(const QString &chosen)
{
    ChosenPhoto photo;
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        photo.outcome = ChosenPhoto::Unreadable;
        return photo;
    }
    // The size is tested before reading, so an oversized file is not loaded; one of exactly the
    // limit is accepted.
    if (file.size() > formats::kMaxPictureBytes) {
        photo.outcome = ChosenPhoto::TooLarge;
        return photo;
    }
    // Read one byte past the limit, in case the file grew since its size was taken.
    const QByteArray bytes = file.read(formats::kMaxPictureBytes + 1);
    if (bytes.size() > formats::kMaxPictureBytes) {
        photo.outcome = ChosenPhoto::TooLarge;
        return photo;
    }
    const std::optional<QByteArray> jpeg = photoFromBytes(bytes);
    // A picture that was decoded but could not be encoded as JPEG also ends up here as NotPicture.
    if (!jpeg) {
        photo.outcome = ChosenPhoto::NotPicture;
        return photo;
    }
    photo.outcome = ChosenPhoto::Read;
    photo.jpeg = *jpeg;
    return photo;
}

// Call this after the users rows were deleted or changed, since a row that still names the picture
// keeps its file. A path listed twice does no harm: the second time the file is already gone.
void removeUnusedPictures(const store::DBHelper &db, const QStringList &paths, bool ownOnly)
{
    for (const QString &path : paths) {
        QString relative = normalisedPicturePath(path);
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        if (relative.isEmpty() || (ownOnly && !relative.startsWith(kUserImagesFolder)))
            continue;
        const QString file = pictureFile(relative);
        // Requiring a readable image keeps a path that names some other kind of file from deleting
        // it.
        if (file.isEmpty() || !QImageReader(file).canRead())
            continue;
        // Two people may share one picture (photos are named after 编号): keep what is still named.
        const store::Checked<qint64> named =
            db.countChecked(QStringLiteral("select [id] from users where replace([图片], '\\', '/') in (?, ?)"),
                            {relative, QLatin1Char('/') + relative});
        // When the count fails, it is unknown whether the picture is in use, so the file stays.
        if (!named || named.value > 0)
            continue;
        QFile::remove(file);
    }
}

} // namespace people
