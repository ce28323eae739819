/*
 * Derives the digest from the password alone, so equal passwords give equal text.
 */
#include "records/Password.h"

#include <QCryptographicHash>

namespace records {

QString passwordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace records
