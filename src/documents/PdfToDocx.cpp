/*
 * Rebuilds a PDF's content as a Word document, page by page and block by block in the order the
 * PDF reader delivers them. The first page fixes the page size and the text width that limits
 * pictures on all pages. Nothing is saved until every page has been converted.
 */
#include "documents/PdfToDocx.h"

#include "formats/docx/DocxBuilder.h"
#include "formats/pdf/PdfRender.h"

#include <algorithm>

namespace documents {

namespace {

constexpr double kMargin = 36.0;

} // namespace

PdfOutcome pdfToDocx(const QString &source, const QString &output, const Progress &progress)
{
    formats::PdfDocument pdf;
    QString error;
    if (!pdf.open(source, &error))
        return PdfOutcome::failure(error);
    const int total = pdf.pageCount();
    if (total < 1)
        return PdfOutcome::failure(QStringLiteral("PDF文件没有有效页面"));

    formats::DocxBuilder docx;
    double textWidth = 0;
    for (int page = 0; page < total; ++page) {
        formats::PdfDocument::PageContent content;
        if (!pdf.pageContent(page, content, &error))
            return PdfOutcome::failure(error);
        if (page == 0) {
            docx.setPage(content.size.width(), content.size.height(), kMargin);
            // The lower bound keeps the width positive on very narrow pages. A page width of 595
            // leaves 595 - 72 = 523.
            textWidth = std::max(36.0, content.size.width() - 2 * kMargin);
        } else {
            docx.addPageBreak();
        }
        for (const formats::PdfDocument::Block &block : content.blocks) {
            if (block.picture) {
                double w = block.size.width();
                double h = block.size.height();
                if (w > textWidth) {
                    // The height must be scaled before w is overwritten: 1046 by 400 in a text
                    // width of 523 becomes 523 by 200.
                    h *= textWidth / w;
                    w = textWidth;
                }
                if (!docx.addPicture(block.png, w, h, &error))
                    return PdfOutcome::failure(error);
                continue;
            }
            std::vector<formats::DocxBuilder::Run> runs;
            runs.reserve(block.runs.size());
            for (const formats::PdfDocument::Run &run : block.runs)
                runs.push_back({run.text, double(run.size), run.bold});
            docx.addParagraph(runs);
        }
        // Saving is the extra last step, so the count does not reach its total before the file
        // exists.
        if (progress)
            progress(page + 1, total + 1);
    }
    if (!docx.save(output, &error))
        return PdfOutcome::failure(error);
    if (progress)
        progress(total + 1, total + 1);
    return PdfOutcome::success();
}

} // namespace documents
