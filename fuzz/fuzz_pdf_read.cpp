// PDF files as the PDF tools read them: page count and page copying (qpdf), page sizes,
// rendering and content for .docx (MuPDF), and the .docx written from that content.
#include "formats/docx/DocxBuilder.h"
#include "formats/pdf/PdfPages.h"
#include "formats/pdf/PdfRender.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Both page loops stop here, so a document with thousands of pages costs no more than one with
// three.
constexpr int kMaxPages = 3;
// 1 << 20 is 1048576 pixels; at three bytes each, the largest render buffer is 3 MiB.
constexpr qint64 kMaxPixels = 1 << 20;

// The folder is made on the first call and shared by all inputs of the process, so each input
// overwrites input.pdf; it is removed at exit.
const QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = workDir().filePath(QStringLiteral("input.pdf"));
    {
        // The inner block closes the file, which flushes it before the readers open it by path.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    QString error;
    if (formats::pdfPageCount(input, &error) > 0) {
        formats::PdfAssembler assembler;
        const int source = assembler.addSource(input, &error);
        if (source >= 0) {
            // The assembler counts pages from 1, PdfDocument below from 0.
            for (int page = 1; page <= std::min(assembler.pageCount(source), kMaxPages); ++page)
                assembler.appendPage(source, page, &error);
            assembler.dropLinks();
            assembler.write(workDir().filePath(QStringLiteral("copy.pdf")), &error);
        }
    }

    // Opened whether or not the page count or the copy succeeded, as the two readers accept
    // different files.
    formats::PdfDocument pdf;
    if (!pdf.open(input, &error))
        return 0;
    formats::DocxBuilder docx;
    for (int page = 0; page < std::min(pdf.pageCount(), kMaxPages); ++page) {
        const QSize pixels = pdf.pixelSize(page, 0.25, &error);
        // The product is taken in 64 bits, because two large int sides could overflow before the
        // comparison.
        if (!pixels.isEmpty() && qint64(pixels.width()) * pixels.height() <= kMaxPixels) {
            std::vector<unsigned char> rgb(std::size_t(pixels.width()) * std::size_t(pixels.height()) * 3);
            pdf.renderRows(page, 0.25, 0, pixels.height(), rgb.data(), pixels.width(), &error);
        }
        formats::PdfDocument::PageContent content;
        // A page whose content fails adds nothing to the .docx, not even its page break.
        if (!pdf.pageContent(page, content, &error))
            continue;
        for (const formats::PdfDocument::Block &block : content.blocks) {
            if (block.picture) {
                docx.addPicture(block.png, block.size.width(), block.size.height(), &error);
            } else {
                std::vector<formats::DocxBuilder::Run> runs;
                for (const formats::PdfDocument::Run &run : block.runs)
                    runs.push_back({run.text, double(run.size), run.bold});
                docx.addParagraph(runs);
            }
        }
        docx.addPageBreak();
    }
    docx.save(workDir().filePath(QStringLiteral("out.docx")), &error);
    return 0;
}
