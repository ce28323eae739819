#pragma once

// Reading results back with independent tools: zbar decodes barcodes and QR codes, the poppler
// utilities count, render and extract the pages of PDF files.

#include <QImage>
#include <QString>
#include <QStringList>

namespace testing {

// The values of every barcode and QR code zbar finds in a picture, sorted.
QStringList zbarDecode(const QString &imagePath);
QStringList zbarDecode(const QImage &image);
// Page count of a PDF (0 when it cannot be read).
int pdfPageCount(const QString &pdf);
// The text of a PDF's pages.
QString pdfText(const QString &pdf);
// One page (1-based) rendered as a picture at dpi.
QImage pdfPage(const QString &pdf, int page, int dpi = 200);

} // namespace testing
