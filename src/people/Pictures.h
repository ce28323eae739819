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

// Decodes picture bytes (as platform::decodePicture does) and encodes them again as JPEG, scaled
// down to kMaxPhotoSide. Nothing is returned for bytes that are not a picture.
std::optional<QByteArray> photoFromBytes(const QByteArray &bytes);

// A photo chosen for upload, checked, decoded and written below the static folder.
struct PhotoFile {
    enum Outcome { Written, Unreadable, TooLarge, NotPicture, WriteFailed };
    Outcome outcome = Unreadable;
    QByteArray jpeg;  // what was written
    QString relative; // "userimgs/…" below the static folder
    QString absolute; // the file written
};
// Reads the chosen file, refuses it when larger than platform::kMaxPictureBytes or not a picture, and
// writes the decoded picture to a new file with a name made by the program.
PhotoFile writePhotoFile(const QString &chosen, qint64 personId);

// Stores a written photo as the person's 照片 and 图片 in one transaction; the former picture
// path is given back so that its file can go once nothing names it any more.
struct PhotoStored {
    qint64 changed = 0;
    QString former;
};
store::Checked<PhotoStored> storePhoto(const store::DBHelper &db, qint64 id, const PhotoFile &photo);

// Removes the files of these picture paths that are readable images inside the static folder
// and that no users row names any more. With ownOnly, only files below userimgs/ are removed.
// A file that cannot be removed is left in place.
void removeUnusedPictures(const store::DBHelper &db, const QStringList &paths, bool ownOnly);

} // namespace people
