/*
 * Builds new PDF files from selected pages of existing ones. The operations follow one pattern:
 * ranges, where given, are resolved into 1-based page lists, the source is registered with a
 * PdfAssembler, pages are appended in order, and write produces the file. Resolving first means
 * that a mistyped range fails before any PDF is opened. The index returned by addSource ties later
 * appendPage calls to their source, and the first error ends the work as a failed PdfOutcome.
 */
#include "documents/PdfPageWork.h"

#include "documents/PdfRanges.h"
#include "formats/pdf/PdfPages.h"

#include <QFileInfo>

namespace documents {

namespace {

// Calling an empty std::function throws, and an empty Progress is the default argument of the
// public functions, so the test is needed.
void report(const Progress &progress, int done, int total)
{
    if (progress)
        progress(done, total);
}

// Appends pages of source 0 to the assembler's output.
bool appendPages(formats::PdfAssembler &pdf, int source, const QList<int> &pages, QString *error)
{
    // Pages go out exactly in list order, so a backwards or repeated range is reproduced as given.
    for (const int page : pages) {
        if (!pdf.appendPage(source, page, error))
            return false;
    }
    return true;
}

QString outputPath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
}

} // namespace

QString pdfBaseName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Exactly the four characters of the extension are removed: "a.b.PDF" gives "a.b", and a name
    // without the extension comes back whole.
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return name.chopped(4);
    return name;
}

PdfOutcome mergePdfs(const QList<MergeSource> &sources, const QString &output, const Progress &progress)
{
    // pages.at(row) belongs to sources.at(row). A failed row ends the function, so the two lists
    // stay aligned for the second loop.
    QList<QList<int>> pages;
    for (qsizetype row = 0; row < sources.size(); ++row) {
        const MergeSource &source = sources.at(row);
        QList<int> rowPages;
        QString error;
        if (!resolvePiece(source.range, source.pageCount, rowPages, &error))
            return PdfOutcome::failure(
                QStringLiteral("第%1行（%2）：%3").arg(row + 1).arg(QFileInfo(source.path).fileName(), error));
        pages.append(rowPages);
    }
    formats::PdfAssembler pdf;
    const int total = int(sources.size());
    for (int row = 0; row < total; ++row) {
        QString error;
        const int index = pdf.addSource(sources.at(row).path, &error);
        // A negative index means the source could not be added, and the short circuit keeps it
        // from being used for appending.
        if (index < 0 || !appendPages(pdf, index, pages.at(row), &error))
            return PdfOutcome::failure(QStringLiteral("%1：%2").arg(sources.at(row).path, error));
        // Writing counts as one extra step: three sources report 1/4, 2/4 and 3/4, and 4/4 follows
        // only once the file is written.
        report(progress, row + 1, total + 1);
    }
    QString error;
    if (!pdf.write(output, &error))
        return PdfOutcome::failure(error);
    report(progress, total + 1, total + 1);
    return PdfOutcome::success();
}

PdfOutcome recomposePdf(const QString &source, int pageCount, const QString &ranges, const QString &output,
                        const Progress &progress)
{
    QList<QList<int>> pieces;
    QString error;
    if (!resolveList(ranges, pageCount, pieces, &error))
        return PdfOutcome::failure(error);
    // A list of blanks or commas alone resolves successfully to no pieces, so it needs its own
    // check.
    if (pieces.isEmpty())
        return PdfOutcome::failure(QStringLiteral("没有页码范围。"));
    formats::PdfAssembler pdf;
    const int index = pdf.addSource(source, &error);
    if (index < 0)
        return PdfOutcome::failure(error);
    // All pieces go into one output: "3-1,5" appends pages 3, 2, 1 and 5.
    for (const QList<int> &piece : std::as_const(pieces)) {
        if (!appendPages(pdf, index, piece, &error))
            return PdfOutcome::failure(error);
    }
    report(progress, 1, 2);
    // Has to come after the pages are appended and before write, as it acts on the output being
    // assembled. mergePdfs makes no such call.
    pdf.dropLinks();
    if (!pdf.write(output, &error))
        return PdfOutcome::failure(error);
    report(progress, 2, 2);
    return PdfOutcome::success();
}

PdfOutcome splitPdfByRanges(const QString &source, int pageCount, const QString &ranges, const QString &folder,
                            const QString &base, const Progress &progress)
{
    QList<QList<int>> pieces;
    QString error;
    if (!resolveList(ranges, pageCount, pieces, &error))
        return PdfOutcome::failure(error);
    if (pieces.isEmpty())
        return PdfOutcome::failure(QStringLiteral("没有页码范围。"));
    // One assembler serves all pieces, so the source is added once. The loop relies on write
    // leaving it ready to collect the next piece under the same index.
    formats::PdfAssembler pdf;
    const int index = pdf.addSource(source, &error);
    if (index < 0)
        return PdfOutcome::failure(error);
    const int total = int(pieces.size());
    for (int i = 0; i < total; ++i) {
        if (!appendPages(pdf, index, pieces.at(i), &error))
            return PdfOutcome::failure(error);
        pdf.dropLinks();
        // File numbers follow the position of the piece, not its pages: with base "doc", the list
        // "4-6,2" gives doc1.pdf and doc2.pdf.
        if (!pdf.write(outputPath(folder, base + QString::number(i + 1)), &error))
            return PdfOutcome::failure(error);
        report(progress, i + 1, total);
    }
    return PdfOutcome::success();
}

PdfOutcome splitPdfIntoPages(const QString &source, const QString &folder, const QString &base,
                             const Progress &progress)
{
    formats::PdfAssembler pdf;
    QString error;
    const int index = pdf.addSource(source, &error);
    if (index < 0)
        return PdfOutcome::failure(error);
    // The page count comes from the opened source here, as no range has to be checked beforehand.
    const int total = pdf.pageCount(index);
    if (total < 1)
        return PdfOutcome::failure(QStringLiteral("pdf文件没有页面。"));
    for (int page = 1; page <= total; ++page) {
        if (!pdf.appendPage(index, page, &error))
            return PdfOutcome::failure(error);
        pdf.dropLinks();
        if (!pdf.write(outputPath(folder, base + QString::number(page)), &error))
            return PdfOutcome::failure(error);
        report(progress, page, total);
    }
    return PdfOutcome::success();
}

} // namespace documents
