#include "people/Pictures.h"

#include "platform/Clock.h"
#include "search/ResultModel.h"
#include "store/RuntimePaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>

namespace people {

QString normalisedPicturePath(const QString &text)
{
    QString path = text.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool picturePathAllowed(const QString &normalised)
{
    if (normalised.isEmpty())
        return true;
    if (normalised.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(normalised) ||
        (normalised.size() > 1 && normalised.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = normalised.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

QString pictureFile(const QString &path)
{
    QString relative = normalisedPicturePath(path);
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (!picturePathAllowed(relative))
        return {};
    return search::linkedFile(store::RuntimePaths::staticDir(), relative);
}

namespace {

bool tooLarge(const QSize &size)
{
    return size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide;
}

// Decodes scaled down to kMaxPhotoSide: by the reader when the format tells its size beforehand,
// else afterwards (a picture too narrow to keep any width then comes out null).
QImage decode(QImageReader &reader)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && tooLarge(size))
        reader.setScaledSize(size.scaled(kMaxPhotoSide, kMaxPhotoSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && tooLarge(image.size()))
        image = image.scaled(kMaxPhotoSide, kMaxPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QPixmap pictureFor(const QString &path, const QSize &size)
{
    const QString file = pictureFile(path);
    if (file.isEmpty())
        return {};
    QImageReader reader(file);
    const QImage image = decode(reader);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap photoFor(const QByteArray &bytes, const QSize &size)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QImage image = decode(reader);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

std::optional<QByteArray> photoFromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    QImage image = decode(reader);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // JPEG has no transparency: transparent parts become white.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpg");
    writer.setQuality(90);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

PhotoFile writePhotoFile(const QString &chosen, qint64 personId)
{
    PhotoFile photo;
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        photo.outcome = PhotoFile::Unreadable;
        return photo;
    }
    if (file.size() > kMaxPhotoFileBytes) {
        photo.outcome = PhotoFile::TooLarge;
        return photo;
    }
    // Read one byte past the limit, in case the file grew since its size was taken.
    const QByteArray bytes = file.read(kMaxPhotoFileBytes + 1);
    if (bytes.size() > kMaxPhotoFileBytes) {
        photo.outcome = PhotoFile::TooLarge;
        return photo;
    }
    const std::optional<QByteArray> jpeg = photoFromBytes(bytes);
    if (!jpeg) {
        photo.outcome = PhotoFile::NotPicture;
        return photo;
    }
    // A name of the program's own making: never a name taken from the user or the file.
    const QString folder = store::RuntimePaths::staticDir() + kUserImagesFolder;
    if (!QDir().mkpath(folder)) {
        photo.outcome = PhotoFile::WriteFailed;
        return photo;
    }
    const QString stamp = platform::Clock::now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const QString name = QStringLiteral("u%1_%2_%3.jpg")
                             .arg(personId)
                             .arg(stamp)
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    QSaveFile out(folder + name);
    if (QFileInfo::exists(folder + name) || !out.open(QIODevice::WriteOnly) || out.write(*jpeg) != jpeg->size() ||
        !out.commit()) {
        photo.outcome = PhotoFile::WriteFailed;
        return photo;
    }
    photo.outcome = PhotoFile::Written;
    photo.jpeg = *jpeg;
    photo.relative = kUserImagesFolder + name;
    photo.absolute = QFileInfo(folder + name).absoluteFilePath();
    return photo;
}

store::Checked<PhotoStored> storePhoto(const store::DBHelper &db, qint64 id, const PhotoFile &photo)
{
    store::Checked<PhotoStored> result;
    result.status = db.unit([&](store::Unit &unit) {
        const store::Checked<QVariant> former =
            unit.selecttop(QStringLiteral("select [图片] from users where [id] = ?"), {id});
        if (!former)
            return false;
        const store::Checked<qint64> changed = unit.exec(
            QStringLiteral("update users set [照片] = ?, [图片] = ? where [id] = ?"), {photo.jpeg, photo.relative, id});
        if (!changed)
            return false;
        result.value.changed = changed.value;
        result.value.former = former.value.isNull() ? QString() : former.value.toString();
        return true;
    });
    if (!result.ok())
        result.value = PhotoStored();
    return result;
}

void removeUnusedPictures(const store::DBHelper &db, const QStringList &paths, bool ownOnly)
{
    for (const QString &path : paths) {
        QString relative = normalisedPicturePath(path);
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        if (relative.isEmpty() || (ownOnly && !relative.startsWith(kUserImagesFolder)))
            continue;
        const QString file = pictureFile(relative);
        if (file.isEmpty() || !QImageReader(file).canRead())
            continue;
        // Two people may share one picture (photos are named after 编号): keep what is still named.
        const store::Checked<qint64> named =
            db.countChecked(QStringLiteral("select [id] from users where replace([图片], '\\', '/') in (?, ?)"),
                            {relative, QLatin1Char('/') + relative});
        if (!named || named.value > 0)
            continue;
        QFile::remove(file);
    }
}

} // namespace people
