#pragma once

#include "documents/PdfPageWork.h"

#include <QString>

namespace documents {

// Renders every page at zoom (1 = 72 pixels per inch) and stacks them from the top, each at the
// left edge, into one white PNG as wide as the widest page. The picture is written band by band,
// so memory stays near one page whatever the page count.
PdfOutcome pdfToLongPicture(const QString &source, double zoom, const QString &output, const Progress &progress = {});

// Renders page i (1-based) at zoom to folder/base + "_" + i + ".png". *written counts the files written.
PdfOutcome pdfToPagePictures(const QString &source, double zoom, const QString &folder, const QString &base,
                             int *written = nullptr, const Progress &progress = {});

} // namespace documents
