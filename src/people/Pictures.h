#pragma once

#include "store/DBHelper.h"

#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace people {

// Folder below the static folder that holds the pictures the program writes itself.
inline const QString kUserImagesFolder = QStringLiteral("userimgs/");

// Largest side of a stored photo; larger pictures are scaled down when they are decoded.
constexpr int kMaxPhotoSide = 2000;

// A picture path as stored: trimmed, backslashes turned into "/".
QString normalisedPicturePath(const QString &text);
// Whether a typed picture path stays inside the static folder: empty, or relative without "..".
bool picturePathAllowed(const QString &normalised);
// The file below the static folder that a picture path names, or the empty text when it names
// no file there (a path that climbs out of the static folder names none).
QString pictureFile(const QString &path);
// The picture of that path scaled into size (aspect kept, smooth); null when it is not a readable image.
QPixmap pictureFor(const QString &path, const QSize &size);
// Stored photo bytes scaled into size; null when they are not a readable image.
QPixmap photoFor(const QByteArray &bytes, const QSize &size);

// Decodes picture bytes (as formats::decodePicture does) and encodes them again as JPEG, scaled
// down to kMaxPhotoSide. Nothing is returned for bytes that are not a picture.
std::optional<QByteArray> photoFromBytes(const QByteArray &bytes);

// A photo chosen for upload, checked and decoded.
struct ChosenPhoto {
    enum Outcome { Read, Unreadable, TooLarge, NotPicture };
    Outcome outcome = Unreadable;
    QByteArray jpeg; // the decoded picture as JPEG, what is stored
};
// Reads the chosen file and refuses it when larger than formats::kMaxPictureBytes or not a picture.
ChosenPhoto readChosenPhoto(const QString &chosen);

// Removes the files of these picture paths that are readable images inside the static folder
// and that no users row names any more. With ownOnly, only files below userimgs/ are removed.
// A file that cannot be removed is left in place.
void removeUnusedPictures(const store::DBHelper &db, const QStringList &paths, bool ownOnly);

} // namespace people
