/*
 * Turns the photo path stored with a user into a file below the static folder, loads it scaled,
 * and writes new photos. An empty or null result is passed on when a step fails. A caller that
 * makes a photo must have numberNamesFile() accept the number before photoPath() builds a name
 * from it.
 */
#include "devices/Photos.h"

#include "formats/images/Pictures.h"
#include "search/ResultModel.h"
#include "store/RuntimePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace devices {

QString shownPicturePath(const QString &stored)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.trimmed();
}

QString pictureFile(const QString &stored)
{
    QString relative = shownPicturePath(stored);
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    // The colon test also catches "/C:/x.jpg", which has become "C:/x.jpg" by now. A ".." is
    // refused as a whole path part, so "a..b.jpg" passes.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) ||
        (relative.size() > 1 && relative.at(1) == QLatin1Char(':')) ||
        relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {};
    return search::linkedFile(store::RuntimePaths::staticDir(), relative);
}

QPixmap pictureFor(const QString &stored, const QSize &size)
{
    const QString file = pictureFile(stored);
    if (file.isEmpty())
        return {};
    const formats::Picture picture = formats::readPicture(file);
    if (!picture.ok())
        return {};
    return QPixmap::fromImage(picture.image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The limit counts UTF-8 bytes: 67 Chinese characters of three bytes make 201 and are refused.
bool numberNamesFile(const QString &number)
{
    if (number.isEmpty() || number == QStringLiteral(".") || number == QStringLiteral("..") ||
        number.toUtf8().size() > 200)
        return false;
    for (const QChar ch : number) {
        if (ch.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(ch))
            return false;
    }
    return true;
}

QString photoPath(const QString &number)
{
    return QStringLiteral("userimgs/") + number + QStringLiteral(".jpg");
}

bool writeJpeg(const QImage &image, const QString &file)
{
    if (image.isNull() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile replaces the target at commit(), so a failed write leaves an existing photo as it
    // was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(92);
    if (!writer.write(image)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace devices
