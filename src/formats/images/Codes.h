#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace formats {

// Resolution of every code picture made for documents.
constexpr int kCodeDpi = 300;

// How a Code 128 barcode is drawn. Sizes are in millimetres at kCodeDpi.
struct BarcodeStyle {
    double moduleWidthMm = 0.20; // width of the narrowest bar
    double barHeightMm = 3.0;
    bool showText = true; // the encoded value, centred under the bars
    double fontPoints = 6;
    // A font file (absolute, or relative to the working directory) or a font family name; when
    // neither is found the default font of the system is used.
    QString fontName;

    static constexpr double kQuietZoneMm = 6.5; // left and right of the bars
    static constexpr double kTextGapMm = 3.0;   // between the bars and the top of the text
    static constexpr double kMarginMm = 1.0;    // above the bars and below the text
};

// The Code 128 picture of value, black on white at kCodeDpi; a null image when value cannot be
// encoded (Code 128 holds Latin-1 text only), with the reason in *error.
QImage code128Image(const QString &value, const BarcodeStyle &style, QString *error = nullptr);

// The QR code of text (error correction level L, the smallest version that holds it, UTF-8
// bytes), black on white: modulePixels pixels per module and a quiet border of borderModules
// modules. An empty text gives a version 1 code. A null image when the text is too long.
QImage qrImage(const QString &text, int modulePixels, int borderModules, QString *error = nullptr);

// The web address as a QR code (level L, 8 pixels per module, border 1) with centre pasted in its
// middle, scaled to 30 × 30 pixels and drawn with its own transparency. A null centre leaves the
// code bare.
QImage webAddressQr(const QString &text, const QImage &centre);

// PNG bytes of an image (empty when it cannot be encoded).
QByteArray pngBytes(const QImage &image);

} // namespace formats
