#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

class QIODevice;

namespace formats {

// Largest picture file taken from the user.
constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
// Largest picture, in pixels, that is decoded at all (a small file may unpack to a huge canvas).
constexpr qint64 kMaxPicturePixels = 40'000'000;
// Longest side, in pixels, of a picture that is decoded.
constexpr int kMaxPictureSide = 30'000;

// A picture chosen by the user, decoded; nothing of the file itself is ever stored or copied.
struct Picture {
    QImage image;
    QByteArray format; // as the decoder named it: "jpeg", "png", "gif", "bmp", …
    QString error;     // why there is no image: the refusal shown to the user
    bool ok() const { return error.isEmpty() && !image.isNull(); }
};

// Decodes the picture a device holds, read from where it stands (any format the program reads,
// turned as its orientation tag says); refuses more than kMaxPicturePixels pixels or a side longer
// than kMaxPictureSide, and anything that is not a picture. With fitSide > 0, a picture with a side
// longer than fitSide is decoded scaled down into a square of that side instead (by the decoder
// when the format tells its size beforehand, else afterwards), and the limits apply to the result.
Picture decodePicture(QIODevice *device, int fitSide = 0);
// The same for picture bytes, refusing more than kMaxPictureBytes bytes first.
Picture decodePicture(const QByteArray &bytes, int fitSide = 0);
// Reads and decodes a picture file, refusing files larger than kMaxPictureBytes before reading.
Picture readPicture(const QString &path, int fitSide = 0);

// An image encoded in a format ("jpeg", "png", "bmp", …) at a quality (-1: the format's default);
// empty when it cannot be written.
QByteArray encodePicture(const QImage &image, const char *format, int quality = -1);
// The picture as bytes to store: the decoded picture written anew, as JPEG when it came
// as JPEG, otherwise as PNG. Empty when it cannot be written.
QByteArray pictureBytes(const Picture &picture);

// A picture file as written by writeNamedPicture.
struct WrittenPicture {
    QString fileName; // the file written into the folder
    QString error;    // empty when written
    bool ok() const { return error.isEmpty(); }
};

// Writes the picture into a folder under a name the program makes: the time as "yyyyMMdd_hhmmss"
// (with "_2", "_3", … when taken) and the extension of the chosen file in lower case when that
// format is written (".png", ".jpg", ".jpeg", ".bmp"), else ".png" with the picture written as
// PNG. The file appears whole or not at all; no other file is touched.
WrittenPicture writeNamedPicture(const Picture &picture, const QString &chosenPath, const QString &dir,
                                 const QDateTime &now);
// Removes every file of the folder except keep (a file name).
void removeOtherFiles(const QString &dir, const QString &keep);

} // namespace formats
