#pragma once

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace formats {

// Rendering and reading the content of PDF pages. Pages are 0-based here. Errors are returned as
// Chinese descriptions. One object belongs to one thread at a time; objects on different threads
// are independent.
class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Opens a PDF file (a file that needs a password is refused).
    bool open(const QString &path, QString *error);
    int pageCount() const;

    // Size in pixels of a page rendered at zoom (1 = 72 pixels per inch).
    QSize pixelSize(int page, double zoom, QString *error);

    // Renders the pixel rows [top, top + rows) of a page at zoom as RGB onto white, into rows of
    // width pixels (3 bytes each, tightly packed) starting at rgb. Columns beyond the page stay white.
    bool renderRows(int page, double zoom, int top, int rows, unsigned char *rgb, int width, QString *error);

    // The text blocks and pictures of a page in reading order.
    struct Run {
        QString text;
        float size = 0; // points
        bool bold = false;
    };
    struct Block {
        bool picture = false;
        std::vector<Run> runs; // text blocks: the lines joined, split where size or weight changes
        QByteArray png;        // pictures: the picture as PNG
        QSizeF size;           // pictures: the size on the page in points
    };
    struct PageContent {
        QSizeF size; // points
        std::vector<Block> blocks;
    };
    bool pageContent(int page, PageContent &content, QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Writes an RGB PNG file from rows handed over band by band, so that a picture far larger than
// memory can be written. The file appears only after commit().
class PngRowWriter {
public:
    PngRowWriter();
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter &) = delete;
    PngRowWriter &operator=(const PngRowWriter &) = delete;

    bool open(const QString &path, int width, int height, int pixelsPerInch, QString *error);
    // rows rows of width × 3 bytes, tightly packed.
    bool writeRows(const unsigned char *rgb, int rows, QString *error);
    bool commit(QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace formats
