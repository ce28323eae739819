// Report templates come from outside: the .docx reader must refuse or read any file without
// crashing, and filling, appending and writing what it read must hold up too.
//
// The first byte chooses what the rest is: the file itself (the package layer), or the parts of
// a package, separated by "\n--part--\n" in the order document, its relationships, styles,
// numbering, content types, wrapped into a valid archive here so that mutations reach the XML
// rather than fail the archive's checksums.

#include "documents/ReportLabels.h"
#include "formats/docx/Docx.h"

#include <QByteArray>
#include <QList>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// A 1 × 1 PNG.
const QByteArray kPixel = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

const QByteArray kTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>";

QByteArray package(const QByteArray &input)
{
    QList<QByteArray> parts;
    qsizetype from = 0;
    const QByteArray separator("\n--part--\n");
    for (;;) {
        const qsizetype at = input.indexOf(separator, from);
        parts << input.mid(from, at < 0 ? -1 : at - from);
        if (at < 0)
            break;
        from = at + separator.size();
    }
    const char *names[] = {"word/document.xml", "word/_rels/document.xml.rels", "word/styles.xml", "word/numbering.xml",
                           "[Content_Types].xml"};
    std::vector<std::pair<const char *, QByteArray>> entries;
    for (qsizetype i = 0; i < parts.size() && i < 5; ++i)
        entries.push_back({names[i], parts.at(i)});
    if (parts.size() < 5)
        entries.push_back({"[Content_Types].xml", kTypes});
    entries.push_back({"word/media/image1.png", kPixel});

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        return {};
    }
    zip_source_keep(source);
    for (const auto &[name, bytes] : entries)
        zip_file_add(zip, name, zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
    QByteArray out;
    if (zip_close(zip) == 0 && zip_source_open(source) == 0) {
        zip_stat_t stat;
        if (zip_source_stat(source, &stat) == 0) {
            out.resize(qsizetype(stat.size));
            if (zip_source_read(source, out.data(), stat.size) != zip_int64_t(stat.size))
                out.clear();
        }
        zip_source_close(source);
    } else {
        zip_discard(zip);
    }
    zip_source_free(source);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QByteArray file = data[0] & 1 ? package(rest) : rest;

    formats::docx::Limits limits;
    limits.maxFileBytes = 4 << 20;
    limits.maxPartBytes = 8 << 20;
    limits.maxTotalBytes = 16 << 20;
    limits.maxParts = 2000;
    formats::docx::Document doc;
    if (!doc.openBytes(file, nullptr, limits))
        return 0;
    documents::templateFields(doc);
    formats::docx::Document page = doc.clone();
    page.removeEmptyLastParagraph();
    const formats::docx::Picture picture{kPixel, QStringLiteral("png"), 36000, 36000};
    for (int p = 0; p < page.paragraphCount(); ++p) {
        const QString text = page.paragraphText(p);
        for (const QString &label : documents::findLabels(text, documents::LabelKind::Text))
            page.replaceText(p, label, QStringLiteral("值\t值\n"));
        for (const QString &label : documents::findLabels(text, documents::LabelKind::Picture))
            page.replaceWithPicture(p, label, &picture);
        for (const QString &label : documents::findLabels(text, documents::LabelKind::Qr))
            page.replaceWithPicture(p, label, nullptr);
    }
    page.append(doc);
    page.append(page);
    page.toBytes();
    return 0;
}
