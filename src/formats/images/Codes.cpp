/*
 * Builds barcode and QR pictures and packs them as PNG. code128Image() takes bar positions from
 * zint and shades them into a grey image; qrImage() copies the modules from qrencode into one-bit
 * rows, and webAddressQr() recolours that picture to lay a logo on it. pngBytes() goes by pixel
 * format: grey and two-colour pictures get their chunks written by hand, others go through Qt's
 * writer. Failures come back as null images or empty bytes.
 */
#include "formats/images/Codes.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>

#include <qrencode.h>
#include <zint.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace formats {

namespace {

constexpr double kMmPerInch = 25.4;

double dotsPerMm()
{
    return kCodeDpi / kMmPerInch;
}

int toDots(double mm)
{
    // At 300 dpi a millimetre is about 11.81 dots, so 3 mm gives 35.43, rounded to 35.
    return int(std::lround(mm * dotsPerMm()));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void markResolution(QImage &image)
{
    // Qt keeps the resolution as whole dots per metre: 300 dpi becomes 11811. codePng() copies
    // this value into the file, so printed sizes depend on it.
    const int dotsPerMeter = int(std::lround(kCodeDpi / kMmPerInch * 1000));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

// Lets unique_ptr free the symbol on every early return of encodeCode128().
struct SymbolDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

// Module runs of the encoded symbol: each bar as its first module and its width in modules.
struct Bars {
    // Width of the whole symbol, gaps included; code128Image() sizes the picture from it.
    int modules = 0;
    QList<QPair<double, double>> bars;
};

// Bars are appended to out, so the caller passes a fresh object. On failure out is left as it was.
bool encodeCode128(const QString &value, Bars &out, QString *error)
{
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        setError(error, QStringLiteral("内存不足"));
        return false;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    // Text and quiet zone are added by code128Image(). Without a border or white space here,
    // positions count from the symbol's first module.
    symbol->show_hrt = 0;
    symbol->whitespace_width = 0;
    symbol->border_width = 0;
    const QByteArray data = value.toUtf8();
    if (data.isEmpty()) {
        setError(error, QStringLiteral("内容为空，无法生成条形码"));
        return false;
    }
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0);
    // Codes below ZINT_ERROR are warnings that still leave a usable symbol, so only the higher
    // ones count as failure.
    if (rc >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        if (rc == ZINT_ERROR_TOO_LONG)
            setError(error, QStringLiteral("内容过长，Code 128 无法编码"));
        else if (rc == ZINT_ERROR_INVALID_DATA)
            setError(error, QStringLiteral("含有 Code 128 无法编码的字符(只能编码西文字符)"));
        else
            setError(error, QStringLiteral("Code 128 编码失败"));
        return false;
    }
    // The vector output is scaled; its width spans exactly the symbol's modules here.
    const double unit = symbol->vector->width / symbol->width;
    out.modules = symbol->width;
    // The list belongs to the symbol, which is freed on return, so positions are copied out.
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next)
        out.bars.append({rect->x / unit, rect->width / unit});
    return true;
}

// The font of the barcode text: a font file, a family, or the system's default.
QFont barcodeFont(const QString &name, double points)
{
    static QMutex mutex;
    static QHash<QString, QString> families;
    QString family;
    {
        // The lock is held while a font loads, so two threads asking for the same name register it
        // once. A failed search is stored too, as an empty family, and is not repeated in this
        // process.
        QMutexLocker lock(&mutex);
        auto found = families.constFind(name);
        if (found != families.constEnd()) {
            family = *found;
        } else {
            if (!name.isEmpty() && QFileInfo(name).isFile()) {
                const int id = QFontDatabase::addApplicationFont(name);
                const QStringList loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
                if (!loaded.isEmpty())
                    family = loaded.first();
            }
            if (family.isEmpty() && !name.isEmpty()) {
                // A path such as "fonts/Arial.ttf" is also tried as the family "Arial". The full
                // name is compared as well, because a family name containing a dot would be cut
                // short here.
                const QString bare = QFileInfo(name).completeBaseName();
                for (const QString &candidate : QFontDatabase::families()) {
                    if (candidate.compare(bare, Qt::CaseInsensitive) == 0 ||
                        candidate.compare(name, Qt::CaseInsensitive) == 0) {
                        family = candidate;
                        break;
                    }
                }
            }
            families.insert(name, family);
        }
    }
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    // A size in pixels keeps the text independent of the screen's resolution: 6 points at 300 dpi
    // are 25 pixels. Qt needs a size above zero, hence the lower bound.
    font.setPixelSize(std::max(1, int(std::lround(points * kCodeDpi / 72.0))));
    return font;
}

} // namespace

QImage code128Image(const QString &value, const BarcodeStyle &style, QString *error)
{
    Bars bars;
    if (!encodeCode128(value, bars, error))
        return {};

    const double dpmm = dotsPerMm();
    // Lengths are summed in millimetres and rounded once, so errors do not add up: 101 modules of
    // 0.20 mm plus both quiet zones are 33.2 mm, or 392 dots.
    const int width = toDots(2 * BarcodeStyle::kQuietZoneMm + bars.modules * style.moduleWidthMm);
    const int barTop = toDots(BarcodeStyle::kMarginMm);
    const int barBottom = toDots(BarcodeStyle::kMarginMm + style.barHeightMm);
    QFont font;
    int textTop = 0;
    int textHeight = 0;
    if (style.showText) {
        // The font is measured before the image exists because the picture's height depends on it.
        font = barcodeFont(style.fontName, style.fontPoints);
        textTop = barBottom + toDots(BarcodeStyle::kTextGapMm);
        textHeight = QFontMetrics(font).height();
    }
    const int height = (style.showText ? textTop + textHeight : barBottom) + toDots(BarcodeStyle::kMarginMm);

    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    markResolution(image);
    // Bars stand at their exact positions: a dot that a bar edge crosses is shaded by the part
    // of it the bar covers, which keeps the width ratios true for readers even at narrow modules.
    std::vector<double> coverage(size_t(width) + 1, 0.0);
    const double left = BarcodeStyle::kQuietZoneMm * dpmm;
    // With the default style a first bar of two modules runs from 76.77 to 81.50: dot 76 is
    // covered by 0.23, dots 77 to 80 fully and dot 81 by 0.50. Bars that meet in one dot add their
    // shares.
    for (const auto &[start, modules] : std::as_const(bars.bars)) {
        const double x0 = left + start * style.moduleWidthMm * dpmm;
        const double x1 = x0 + modules * style.moduleWidthMm * dpmm;
        for (int x = std::max(0, int(std::floor(x0))); x < std::min(width, int(std::ceil(x1))); ++x)
            coverage[size_t(x)] += std::min(x1, x + 1.0) - std::max(x0, double(x));
    }
    QByteArray row(width, char(255));
    // Coverage 0 gives white and 1 gives black; 0.23 gives grey 197. The clamp keeps rounding in
    // the sums from leaving the byte range.
    for (int x = 0; x < width; ++x)
        row[x] = char(255 - int(std::lround(255 * std::clamp(coverage[size_t(x)], 0.0, 1.0))));
    for (int y = barTop; y < barBottom; ++y)
        std::memcpy(image.scanLine(y), row.constData(), size_t(width));
    if (style.showText) {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(QRect(0, textTop, width, textHeight), Qt::AlignHCenter | Qt::AlignTop, value);
    }
    return image;
}

QImage qrImage(const QString &text, int modulePixels, int borderModules, QString *error)
{
    // This has as many bytes as text has characters only for plain ASCII, which the second branch
    // tests: "é" is one character but two bytes.
    const QByteArray data = text.toUtf8();
    QRcode *code = nullptr;
    if (data.isEmpty()) {
        // The library refuses empty data through its text entry; an empty input list still
        // makes a valid version 1 symbol.
        QRinput *input = QRinput_new2(0, QR_ECLEVEL_L);
        if (input) {
            code = QRcode_encodeInput(input);
            QRinput_free(input);
        }
    } else if (data.size() == text.size()) {
        // Plain ASCII: the library picks the tightest modes (digits, capitals, bytes) itself.
        code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    } else {
        // Other text goes as UTF-8 bytes announced by their character set (ECI 26), so that
        // readers do not have to guess it.
        QRinput *input = QRinput_new2(0, QR_ECLEVEL_L);
        // The append calls return 0 on success. The character set header must come before the
        // bytes it describes, and version 0 above lets the library choose the size.
        if (input && QRinput_appendECIheader(input, 26) == 0 &&
            QRinput_append(input, QR_MODE_8, int(data.size()),
                           reinterpret_cast<const unsigned char *>(data.constData())) == 0)
            code = QRcode_encodeInput(input);
        if (input)
            QRinput_free(input);
    }
    if (!code) {
        // The library reports through errno why it returned no code; ERANGE means that even the
        // largest version is too small.
        setError(error,
                 errno == ERANGE ? QStringLiteral("内容过长，二维码无法容纳") : QStringLiteral("二维码编码失败"));
        return {};
    }
    const int modules = code->width;
    // A version 1 code has 21 modules, so 8 pixels per module and a border of 1 give (21 + 2) * 8
    // = 184 pixels.
    const int side = (modules + 2 * borderModules) * modulePixels;
    // One bit per dot: the smallest picture to store, and the fastest to write.
    QImage image(side, side, QImage::Format_Mono);
    // Index 0 is white and 1 is black, so zero bytes are blank paper and a set bit is a dark dot.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    markResolution(image);
    QByteArray line(image.bytesPerLine(), '\0');
    for (int my = 0; my < modules; ++my) {
        line.fill('\0');
        const unsigned char *row = code->data + size_t(my) * size_t(modules);
        for (int mx = 0; mx < modules; ++mx) {
            // The lowest bit of a module byte holds its colour; the other bits describe its role
            // in the symbol and are ignored.
            if (!(row[mx] & 1))
                continue;
            const int x0 = (mx + borderModules) * modulePixels;
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
            for (int x = x0; x < x0 + modulePixels; ++x)
                line[x >> 3] = char(uchar(line[x >> 3]) | (0x80 >> (x & 7)));
        }
        // The finished line is repeated modulePixels times to make the modules square.
        const int y0 = (my + borderModules) * modulePixels;
        for (int y = y0; y < y0 + modulePixels; ++y)
            std::memcpy(image.scanLine(y), line.constData(), size_t(line.size()));
    }
    QRcode_free(code);
    return image;
}

QImage webAddressQr(const QString &text, const QImage &centre)
{
    QImage code = qrImage(text, 8, 1);
    if (code.isNull() || centre.isNull())
        return code;
    constexpr int kCentre = 30;
    // A centre that is not square is stretched to fit. In a 184-pixel code it starts at 77 and
    // hides the modules beneath it, which readers have to recover through error correction.
    QImage logo = centre.scaled(kCentre, kCentre, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32);
    // The two-colour format could not hold the logo's colours or its soft edges. The result
    // therefore takes the Qt writer's path in pngBytes().
    code = code.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&code);
    painter.drawImage((code.width() - kCentre) / 2, (code.height() - kCentre) / 2, logo);
    painter.end();
    return code;
}

namespace {

void appendBigEndian(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    appendBigEndian(out, quint32(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. type must have four characters.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(out.size() - start));
    appendBigEndian(out, quint32(crc));
}

// PNG of a grey or two-colour code picture, written directly with its resolution.
QByteArray codePng(const QImage &image)
{
    const bool mono = image.format() == QImage::Format_Mono;
    // Scan lines in memory are padded to four bytes, and the padding must stay out of the file:
    // 184 one-bit pixels take 23 bytes, not 24.
    const int rowBytes = mono ? (image.width() + 7) / 8 : image.width();
    // Each row as the difference to the row above ("Up" filter): the many equal rows of a code
    // become zeros, which deflate packs at almost no cost.
    QByteArray raw(qsizetype(rowBytes + 1) * image.height(), Qt::Uninitialized);
    uchar *next = reinterpret_cast<uchar *>(raw.data());
    const uchar *previous = nullptr;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        *next++ = 2;
        // The difference wraps modulo 256 and decoders add it back the same way. The row above the
        // first counts as zeros.
        for (int x = 0; x < rowBytes; ++x)
            *next++ = uchar(row[x] - (previous ? previous[x] : 0));
        previous = row;
    }
    // compressBound() gives the worst case, so the output always fits; compress2() then replaces
    // packedSize with the real length. Level 1 favours speed.
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), 1) != Z_OK)
        return {};
    packed.resize(qsizetype(packedSize));

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(image.width()));
    appendBigEndian(header, quint32(image.height()));
    header.append(char(mono ? 1 : 8)); // bit depth
    header.append(char(mono ? 3 : 0)); // palette or grey
    // The length is given because these are zero bytes, which would otherwise read as an empty
    // string.
    header.append("\0\0\0", 3);        // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", header);
    if (mono) {
        QByteArray palette;
        for (const QRgb colour : image.colorTable())
            palette.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
        appendChunk(out, "PLTE", palette);
    }
    // PNG fixes the order: header first, palette and resolution before the image data, end chunk
    // last.
    QByteArray physical;
    appendBigEndian(physical, quint32(image.dotsPerMeterX()));
    appendBigEndian(physical, quint32(image.dotsPerMeterY()));
    physical.append('\1'); // per metre
    appendChunk(out, "pHYs", physical);
    appendChunk(out, "IDAT", packed);
    appendChunk(out, "IEND", QByteArray());
    return out;
}

} // namespace

QByteArray pngBytes(const QImage &image)
{
    if (image.isNull())
        return {};
    // codePng() understands just these two layouts; a one-bit image without exactly two colours
    // goes to Qt's writer.
    if (image.format() == QImage::Format_Grayscale8 ||
        (image.format() == QImage::Format_Mono && image.colorTable().size() == 2))
        return codePng(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace formats
