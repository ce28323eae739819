// Page-range lists as users type them into the PDF tools (and merge-table cells).
#include "documents/PdfRanges.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the page count, including files without pages.
    const int pageCount = data[0] % 64;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<QList<int>> pieces;
    QString error;
    const bool listOk = documents::resolveList(text, pageCount, pieces, &error);
    for (const QList<int> &pages : pieces) {
        for (const int page : pages) {
            if (page < 1 || page > pageCount)
                __builtin_trap();
        }
    }
    if (listOk != error.isEmpty() && !pieces.isEmpty())
        __builtin_trap();
    QList<int> pages;
    documents::resolvePiece(text, pageCount, pages, &error);
    return 0;
}
