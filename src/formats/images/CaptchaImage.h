#pragma once

#include <QByteArray>
#include <QString>

namespace formats {

// Font family for the captcha: the font file named by the setting, searched in the system font
// folders, else a font with Chinese characters, else the default font. Registers a found file
// with the font database; call it once, before request threads draw.
QString captchaFontFamily(const QString &fontFileName);

// The captcha picture as PNG bytes: 150 × 40 pixels, white, the characters of text at size 24 in
// random dark colours and small random offsets, five random lines and one hundred random dots.
// Safe to call from several threads at once.
QByteArray drawCaptcha(const QString &text, const QString &fontFamily);

} // namespace formats
