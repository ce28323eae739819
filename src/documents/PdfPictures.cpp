/*
 * Renders PDF pages into PNG files, either all pages in one tall picture or one picture per page.
 * Both entry points first call measure, which opens the document and records each page's pixel
 * size, because a PNG needs its dimensions before the first row. drawPages then renders slices
 * into a reusable buffer and hands them to the row writer in order from top to bottom. A picture
 * is finished only by commit, which is reached when all its rows were written.
 */
#include "documents/PdfPictures.h"

#include "formats/pdf/PdfRender.h"

#include <QList>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace documents {

namespace {

// Pixels rendered at once; a page bigger than this (a high zoom) is drawn in slices.
constexpr qint64 kBandBytes = 32ll << 20;
// The PNG format's limit for either side of a picture.
constexpr qint64 kMaxSide = std::numeric_limits<std::int32_t>::max();

const QString kNoPages = QStringLiteral("PDF文件没有有效页面");

// A zoom of 1.5 gives 108, so the resolution stored in the picture matches the scale it was
// rendered at.
int pixelsPerInch(double zoom)
{
    return int(std::lround(72.0 * zoom));
}

// Draws pages [first, last] one below the other into an open writer, band by band.
bool drawPages(formats::PdfDocument &pdf, const QList<QSize> &sizes, int first, int last, int width, double zoom,
               formats::PngRowWriter &png, QString *error, const Progress &progress, int total)
{
    const qint64 stride = qint64(width) * 3;
    // With a width of 1000 pixels a row takes 3000 bytes, so a band holds 33554432 / 3000 = 11184
    // rows. The lower bound of 1 keeps the loop moving even if a single row exceeds the band size.
    const int bandRows = int(std::clamp<qint64>(kBandBytes / stride, 1, std::numeric_limits<int>::max()));
    int tallest = 0;
    for (int page = first; page <= last; ++page)
        tallest = std::max(tallest, sizes.at(page).height());
    // Sized for the largest slice that can occur, so short pages do not allocate a full band and
    // the same buffer fits every page of the range.
    std::vector<unsigned char> band(std::size_t(stride) * std::size_t(std::min(bandRows, tallest)));
    for (int page = first; page <= last; ++page) {
        const int height = sizes.at(page).height();
        for (int top = 0; top < height; top += bandRows) {
            // The last slice takes what is left: 25000 rows in bands of 11184 are drawn as 11184,
            // 11184 and 2632.
            const int rows = std::min(bandRows, height - top);
            // The width passed is that of the whole picture, not of the page, so that rows of a
            // narrower page still fill complete PNG rows.
            if (!pdf.renderRows(page, zoom, top, rows, band.data(), width, error) ||
                !png.writeRows(band.data(), rows, error))
                return false;
        }
        if (progress)
            progress(page + 1, total);
    }
    return true;
}

// Opens the source and measures its pages at zoom.
bool measure(formats::PdfDocument &pdf, const QString &source, double zoom, QList<QSize> &sizes, QString *error)
{
    if (!pdf.open(source, error))
        return false;
    if (pdf.pageCount() < 1) {
        *error = kNoPages;
        return false;
    }
    for (int page = 0; page < pdf.pageCount(); ++page) {
        const QSize size = pdf.pixelSize(page, zoom, error);
        // An invalid size means that pixelSize failed, and its error is kept. A valid size with a
        // zero side is a page without area, which gets its own message.
        if (size.isEmpty()) {
            if (size.isValid())
                *error = QStringLiteral("第%1页没有内容区域。").arg(page + 1);
            return false;
        }
        sizes.append(size);
    }
    return true;
}

} // namespace

PdfOutcome pdfToLongPicture(const QString &source, double zoom, const QString &output, const Progress &progress)
{
    formats::PdfDocument pdf;
    QList<QSize> sizes;
    QString error;
    if (!measure(pdf, source, zoom, sizes, &error))
        return PdfOutcome::failure(error);
    // Heights are summed in 64 bits, so the total can be compared with the limit before it is
    // narrowed to int.
    qint64 width = 0;
    qint64 height = 0;
    for (const QSize &size : std::as_const(sizes)) {
        width = std::max<qint64>(width, size.width());
        height += size.height();
    }
    if (width > kMaxSide || height > kMaxSide)
        return PdfOutcome::failure(
            QStringLiteral("长图高%1像素，超出图片格式的上限，请减小放大倍数或页数。").arg(height));
    formats::PngRowWriter png;
    const int last = int(sizes.size()) - 1;
    // The short circuit fixes the order open, draw, commit, and a failed step skips the ones after
    // it.
    if (!png.open(output, int(width), int(height), pixelsPerInch(zoom), &error) ||
        !drawPages(pdf, sizes, 0, last, int(width), zoom, png, &error, progress, last + 1) || !png.commit(&error))
        return PdfOutcome::failure(error);
    return PdfOutcome::success();
}

PdfOutcome pdfToPagePictures(const QString &source, double zoom, const QString &folder, const QString &base,
                             int *written, const Progress &progress)
{
    // Reset before anything can fail, so the caller can read the count after every outcome. A null
    // pointer means the count is not wanted.
    if (written)
        *written = 0;
    formats::PdfDocument pdf;
    QList<QSize> sizes;
    QString error;
    if (!measure(pdf, source, zoom, sizes, &error))
        return PdfOutcome::failure(error);
    const int total = int(sizes.size());
    for (int page = 0; page < total; ++page) {
        formats::PngRowWriter png;
        const QString path =
            folder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(page + 1) + QStringLiteral(".png");
        const QSize size = sizes.at(page);
        // A range of one page, with that page's own width. Progress still runs over the whole
        // document, because drawPages reports the page number against total.
        if (!png.open(path, size.width(), size.height(), pixelsPerInch(zoom), &error) ||
            !drawPages(pdf, sizes, page, page, size.width(), zoom, png, &error, progress, total) || !png.commit(&error))
            return PdfOutcome::failure(error);
        // Counted only after commit: if page 4 fails, the count stays at 3.
        if (written)
            *written = page + 1;
    }
    return PdfOutcome::success();
}

} // namespace documents
