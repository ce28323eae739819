#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace formats {

// Page work on PDF files: counting pages, assembling new files from pages of others, laying one
// page over or under every page of a file. Errors are returned as Chinese descriptions; output
// files appear only once they are complete (a failed write leaves no file behind and an existing
// file of that name untouched). One object belongs to one thread at a time.

// Page count of a PDF file; -1 (with *error) when it cannot be read as a PDF.
int pdfPageCount(const QString &path, QString *error = nullptr);

// Builds new PDF files from pages of opened source files.
class PdfAssembler {
public:
    PdfAssembler();
    ~PdfAssembler();
    PdfAssembler(const PdfAssembler &) = delete;
    PdfAssembler &operator=(const PdfAssembler &) = delete;

    // Opens a source; returns its index, or -1 with *error when it cannot be read as a PDF.
    int addSource(const QString &path, QString *error);
    int pageCount(int source) const;

    // Appends page (1-based) of a source to the file being built; a page may be appended more
    // than once.
    bool appendPage(int source, int page, QString *error);
    // Pages appended so far to the file being built.
    int outputPageCount() const;
    // Removes the link annotations from the pages appended so far.
    void dropLinks();
    // Writes the file being built to path and starts a new, empty one.
    bool write(const QString &path, QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A one-page PDF of the given size in points holding the whole picture, its transparency kept.
QByteArray imagePagePdf(const QImage &picture, double widthPoints, double heightPoints, QString *error);

// Writes a copy of source in which the first page of stampPdf is laid, scaled to fit, into the
// rectangle (in points, lower-left origin) of every page, over the content or under it.
bool stampEveryPage(const QString &source, const QByteArray &stampPdf, const QRectF &rect, bool over,
                    const QString &output, QString *error);

} // namespace formats
