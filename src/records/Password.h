#pragma once

#include <QString>

namespace records {

// Stored form of a password: the MD5 digest of its UTF-8 bytes as 32 lower-case hex digits.
// Stored rows and the web login depend on this exact form.
QString passwordDigest(const QString &password);

} // namespace records
