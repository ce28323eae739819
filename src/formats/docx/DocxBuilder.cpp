/*
 * Builds a word-processing document as an XML tree and packs it into a zip archive with libzip.
 * The add calls append paragraphs to the body in call order, while picture bytes go to numbered
 * files in a temporary folder. Page settings are only stored, and save() turns them into the
 * section properties, so they may be set before or after the content. The picture count links the
 * steps: save() uses it to rebuild the relationship ids, archive names and temporary file names
 * that addPicture() chose. save() leaves the builder's tree as it was, so more content can follow.
 */
#include "formats/docx/DocxBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace formats {

namespace {

const char *const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char *const kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char *const kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const char *const kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char *const kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";

const char *const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

const char *const kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/></Relationships>)";

// EMU are the length unit of DrawingML: 914400 to the inch, and with 72 points to the inch that
// makes 12700 to the point.
constexpr double kEmuPerPoint = 12700.0;

// Page measures are written in twentieths of a point, rounded to whole numbers: the default width
// of 595 points becomes 11900 and the 36-point margin 720.
std::string twips(double points)
{
    return std::to_string(std::lround(points * 20.0));
}

// Picture sizes never fall below 1, so a zero or negative size still gives a positive extent. 72
// points become 914400.
std::string emu(double points)
{
    return std::to_string(std::max(1L, std::lround(points * kEmuPerPoint)));
}

// The text without the characters that XML 1.0 cannot hold (control characters, lone surrogates).
std::string xmlText(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a single character beyond U+FFFF. Both halves
        // are kept, and the extra ++i steps over the second so that the test below does not take
        // it for a lone one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
            continue;
        }
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the control characters below 0x20 that XML 1.0
        // allows. So "a", 0x01, tab, "b" comes out as "a", tab, "b".
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD))
            continue;
        kept.append(c);
    }
    return kept.toStdString();
}

// Keeps an XML text in memory until the archive is written.
struct Part {
    // Path inside the archive, with forward slashes and no leading one.
    std::string name;
    std::string text;
};

} // namespace

// The tree under construction and the settings that save() reads. The defaults are a page of 595
// by 842 points with 36-point margins.
struct DocxBuilder::Private {
    pugi::xml_document document;
    // A handle into document, not a copy: what is appended here lands in the tree. It stays good
    // as long as document is neither reset nor destroyed.
    pugi::xml_node body;
    // Removed with its files when the builder is destroyed, so the pictures are there for every
    // save() before that.
    QTemporaryDir media;
    // Number of pictures stored so far and also the highest picture number, as numbering starts at
    // 1 and has no gaps.
    int pictures = 0;
    double width = 595.0;
    double height = 842.0;
    double margin = 36.0;

    Private()
    {
        // The XML declaration has to be the first thing in the document, so it is appended before
        // the root.
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        declaration.append_attribute("standalone") = "yes";
        pugi::xml_node root = document.append_child("w:document");
        // The prefixes are declared once on the root. The element names appended later carry them
        // as plain text and would be unbound without these attributes.
        root.append_attribute("xmlns:w") = kW;
        root.append_attribute("xmlns:r") = kR;
        root.append_attribute("xmlns:wp") = kWp;
        root.append_attribute("xmlns:a") = kA;
        root.append_attribute("xmlns:pic") = kPic;
        body = root.append_child("w:body");
    }

    // The same number gives the same path, which is how save() finds the files written by
    // addPicture().
    QString mediaFile(int number) const { return media.filePath(QStringLiteral("image%1.png").arg(number)); }
};

DocxBuilder::DocxBuilder() : d(std::make_unique<Private>()) {}

DocxBuilder::~DocxBuilder() = default;

void DocxBuilder::setPage(double widthPoints, double heightPoints, double marginPoints)
{
    // Both sides are held between 1 and 22 inches (72 to 1584 points).
    d->width = std::clamp(widthPoints, 72.0, 1584.0);
    d->height = std::clamp(heightPoints, 72.0, 1584.0);
    // This needs the clamped width and height, so it comes last. A quarter of the shorter side is
    // the limit, so at least half of each side is left for content: at 595 by 842 the margin can
    // be 148.75 at most.
    d->margin = std::clamp(marginPoints, 0.0, std::min(d->width, d->height) / 4);
}

// Each run becomes one w:r. An empty list still adds a paragraph, which shows as a blank line.
void DocxBuilder::addParagraph(const std::vector<Run> &runs)
{
    pugi::xml_node paragraph = d->body.append_child("w:p");
    for (const Run &run : runs) {
        pugi::xml_node r = paragraph.append_child("w:r");
        // Properties are written only when there is something to set, and before the text, because
        // the format wants w:rPr first in a run.
        if (run.bold || run.points > 0) {
            pugi::xml_node properties = r.append_child("w:rPr");
            if (run.bold) {
                properties.append_child("w:b");
                properties.append_child("w:bCs");
            }
            if (run.points > 0) {
                // Font sizes count in half points: 10.5 points become 21. The clamp gives 1 to
                // 1638 points, so a tiny size such as 0.4 rounds to 1 and is raised to 2.
                const std::string halfPoints = std::to_string(std::clamp(std::lround(run.points * 2.0), 2L, 3276L));
                properties.append_child("w:sz").append_attribute("w:val") = halfPoints.c_str();
                properties.append_child("w:szCs").append_attribute("w:val") = halfPoints.c_str();
            }
        }
        pugi::xml_node text = r.append_child("w:t");
        // Without this attribute a reader may drop spaces at the ends of the text, and words of
        // neighbouring runs would join.
        text.append_attribute("xml:space") = "preserve";
        text.text().set(xmlText(run.text).c_str());
    }
}

// The file is written before the tree or the count is touched, so a failed call leaves the
// document as it was. The next call then takes the same number again and overwrites what was left
// behind.
bool DocxBuilder::addPicture(const QByteArray &png, double widthPoints, double heightPoints, QString *error)
{
    if (!d->media.isValid()) {
        if (error)
            *error = QStringLiteral("无法创建临时文件夹。");
        return false;
    }
    const int number = d->pictures + 1;
    QFile file(d->mediaFile(number));
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
        if (error)
            *error = QStringLiteral("无法写入临时文件（%1）").arg(file.errorString());
        return false;
    }
    file.close();
    d->pictures = number;

    const std::string id = std::to_string(number);
    // Must match the ids that save() writes into the relationships part: picture 3 is "rIdImage3"
    // in both places.
    const std::string rel = "rIdImage" + id;
    // The size is needed twice, for the space kept in the line (wp:extent) and for the shape
    // itself (a:ext). Using the same strings keeps the two equal.
    const std::string cx = emu(widthPoints);
    const std::string cy = emu(heightPoints);
    pugi::xml_node inlined =
        d->body.append_child("w:p").append_child("w:r").append_child("w:drawing").append_child("wp:inline");
    for (const char *distance : {"distT", "distB", "distL", "distR"})
        inlined.append_attribute(distance) = "0";
    pugi::xml_node extent = inlined.append_child("wp:extent");
    extent.append_attribute("cx") = cx.c_str();
    extent.append_attribute("cy") = cy.c_str();
    pugi::xml_node docPr = inlined.append_child("wp:docPr");
    // Drawing ids should be unique in a document. The picture number is, since it rises with each
    // stored picture.
    docPr.append_attribute("id") = id.c_str();
    docPr.append_attribute("name") = ("Picture " + id).c_str();
    pugi::xml_node data = inlined.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = kPic;
    pugi::xml_node pic = data.append_child("pic:pic");
    pugi::xml_node nv = pic.append_child("pic:nvPicPr");
    pugi::xml_node cNvPr = nv.append_child("pic:cNvPr");
    cNvPr.append_attribute("id") = id.c_str();
    cNvPr.append_attribute("name") = ("image" + id + ".png").c_str();
    nv.append_child("pic:cNvPicPr");
    pugi::xml_node fill = pic.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = rel.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node shape = pic.append_child("pic:spPr");
    pugi::xml_node xfrm = shape.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    pugi::xml_node geometry = shape.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
    return true;
}

void DocxBuilder::addPageBreak()
{
    // The break sits in a run of its own paragraph, because w:br is not allowed directly in the
    // body.
    d->body.append_child("w:p").append_child("w:r").append_child("w:br").append_attribute("w:type") = "page";
}

int DocxBuilder::pictureCount() const
{
    return d->pictures;
}

bool DocxBuilder::save(const QString &path, QString *error)
{
    // The section properties close the body; built on a copy so that save() may be called again.
    pugi::xml_document document;
    document.reset(d->document);
    pugi::xml_node section = document.child("w:document").child("w:body").append_child("w:sectPr");
    pugi::xml_node size = section.append_child("w:pgSz");
    size.append_attribute("w:w") = twips(d->width).c_str();
    size.append_attribute("w:h") = twips(d->height).c_str();
    // The orientation only accompanies the measures; width and height are already those of the
    // turned page. A square page counts as upright.
    if (d->width > d->height)
        size.append_attribute("w:orient") = "landscape";
    pugi::xml_node margins = section.append_child("w:pgMar");
    const std::string margin = twips(d->margin);
    for (const char *side : {"w:top", "w:right", "w:bottom", "w:left"})
        margins.append_attribute(side) = margin.c_str();
    for (const char *side : {"w:header", "w:footer", "w:gutter"})
        margins.append_attribute(side) = "0";

    std::ostringstream xml;
    // Raw format adds no indentation or line breaks between the elements.
    document.save(xml, "", pugi::format_raw);
    // libzip reads these texts during zip_close() and does not copy them. The vector must
    // therefore live, unchanged, until the archive is closed.
    std::vector<Part> parts;
    parts.push_back({"[Content_Types].xml", kContentTypes});
    parts.push_back({"_rels/.rels", kPackageRels});
    parts.push_back({"word/document.xml", xml.str()});
    std::string rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       "\n"
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // One relationship for each picture, with the same numbers as the r:embed ids in the body and
    // the archive names used below.
    for (int i = 1; i <= d->pictures; ++i) {
        const std::string n = std::to_string(i);
        rels += R"(<Relationship Id="rIdImage)" + n +
                R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )"
                R"(Target="media/image)" +
                n + R"(.png"/>)";
    }
    rels += "</Relationships>";
    parts.push_back({"word/_rels/document.xml.rels", rels});

    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("无法写入文件：%1（%2）").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    // libzip writes to a temporary file beside the target and renames it on success.
    int code = 0;
    // ZIP_TRUNCATE ignores what an existing file holds, so no old entries carry over into the new
    // archive.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        // There is no archive to ask for its error yet, so the text is made from the code that
        // zip_open() returned.
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return fail(reason);
    }
    // The message is fetched first because zip_discard() frees the archive that owns it.
    // Discarding also drops all pending changes without writing them.
    auto zipFail = [&]() {
        const QString reason = QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        return fail(reason);
    };
    for (const Part &part : parts) {
        zip_source_t *source = zip_source_buffer(zip, part.text.data(), part.text.size(), 0);
        if (!source)
            return zipFail();
        if (zip_file_add(zip, part.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over a source only when adding succeeds; until then it has to be
            // freed here.
            zip_source_free(source);
            return zipFail();
        }
    }
    for (int i = 1; i <= d->pictures; ++i) {
        const QByteArray file = QFile::encodeName(d->mediaFile(i));
        // Start 0 and length 0 mean the whole file. It is read only in zip_close(), so the picture
        // bytes are not loaded here.
        zip_source_t *source = zip_source_file(zip, file.constData(), 0, 0);
        if (!source)
            return zipFail();
        const zip_int64_t index =
            zip_file_add(zip, ("word/media/image" + std::to_string(i) + ".png").c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return zipFail();
        }
        // PNG is compressed already.
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // All the reading, compressing and writing happens in this call. When it fails the archive
    // stays open, and zipFail() has to discard it.
    if (zip_close(zip) != 0)
        return zipFail();
    return true;
}

} // namespace formats
