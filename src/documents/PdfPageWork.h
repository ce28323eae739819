#pragma once

#include "documents/Elapsed.h"

#include <QList>
#include <QString>

#include <functional>

namespace documents {

// Reports progress of long PDF work: steps done out of total. Called on the working thread.
using Progress = std::function<void(int done, int total)>;

// Outcome of one piece of PDF work: on failure, a Chinese description.
struct PdfOutcome {
    bool ok = false;
    QString error;
    static PdfOutcome success() { return {true, {}}; }
    static PdfOutcome failure(const QString &error) { return {false, error}; }
};

// One row of the merge table.
struct MergeSource {
    QString path;
    int pageCount = 0; // as shown in the table; ranges are clamped to it
    QString range;     // one piece
};

// Joins the chosen pages of every source, in order, into one new file at output. Every range is
// checked before anything is read; the output appears only when it is complete.
PdfOutcome mergePdfs(const QList<MergeSource> &sources, const QString &output, const Progress &progress = {});

// One new file of the pages of every piece of the range list, in order, link annotations dropped.
PdfOutcome recomposePdf(const QString &source, int pageCount, const QString &ranges, const QString &output,
                        const Progress &progress = {});

// One file per piece of the range list: folder/base + i + ".pdf" for the i-th piece (1-based),
// link annotations dropped. Files written before a failure stay.
PdfOutcome splitPdfByRanges(const QString &source, int pageCount, const QString &ranges, const QString &folder,
                            const QString &base, const Progress &progress = {});

// One file per page: folder/base + p + ".pdf", link annotations dropped.
PdfOutcome splitPdfIntoPages(const QString &source, const QString &folder, const QString &base,
                             const Progress &progress = {});

// Base name of a PDF: its file name without the ".pdf" extension (in any letter case).
QString pdfBaseName(const QString &path);

} // namespace documents
