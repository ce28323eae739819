#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace testing {

// PDFs written by the tests themselves, and the independent readers that check outputs:
// qpdf's checker and poppler's pdfinfo, pdftotext and pdftoppm.
struct PdfPage {
    QSizeF size = QSizeF(595, 842); // points
    QString text;                   // drawn large near the top-left corner
    bool black = false;             // page filled black (white text)
    QString link;                   // a web link drawn under the text
};

// Writes a PDF of these pages; false when it could not be written.
bool writePdf(const QString &path, const QList<PdfPage> &pages);
// A PDF of count A4 pages showing tag + page number ("A1", "A2", …).
bool writeTaggedPdf(const QString &path, const QString &tag, int count);

// Runs a program and returns its standard output; *ok is false when it failed.
QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr);

// qpdf --check passes without errors or warnings.
bool qpdfChecks(const QString &pdf);
// Page count as poppler reads it; -1 when it cannot.
int popplerPageCount(const QString &pdf);
// Text of every page as poppler extracts it, whitespace-trimmed, page by page.
QStringList popplerPageTexts(const QString &pdf);
// A page rendered by poppler at dpi.
QImage popplerRender(const QString &pdf, int page, int dpi);
// Number of link annotations in the file.
int linkAnnotationCount(const QString &pdf);

} // namespace testing
