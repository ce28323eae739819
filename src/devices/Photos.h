#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace devices {

// A photo path as stored in users.图片, shown: backslashes as "/", trimmed.
QString shownPicturePath(const QString &stored);
// The file below the static folder that a stored photo path names (leading and trailing "/"
// removed), or the empty text when it names no file there; a path that leaves the static
// folder names none.
QString pictureFile(const QString &stored);
// The picture of that path scaled into size (aspect kept); null when it is no readable image.
QPixmap pictureFor(const QString &stored, const QSize &size);

// Whether a 编号 can name a photo file: not empty, no path separators, no characters that a
// file name cannot hold on the platforms the program runs on, not "." or "..".
bool numberNamesFile(const QString &number);
// "userimgs/{编号}.jpg", the photo path of a number below the static folder.
QString photoPath(const QString &number);

// Writes a picture as JPEG, replacing a file of that name in one step; the folders on the way
// are made. False when it cannot be written.
bool writeJpeg(const QImage &image, const QString &file);

} // namespace devices
