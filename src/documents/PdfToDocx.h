#pragma once

#include "documents/PdfPageWork.h"

#include <QString>

namespace documents {

// Converts a PDF into a .docx: every text block of a page becomes one paragraph keeping its font
// size and weight, every picture an inline picture at its size on the page (narrowed to the
// text width when wider), and each page after the first starts on a new page. The page size is
// the first page's.
PdfOutcome pdfToDocx(const QString &source, const QString &output, const Progress &progress = {});

} // namespace documents
