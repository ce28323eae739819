/*
 * Embeds pictures in a document and keeps the bookkeeping they need. Adding one starts with a new
 * run, obtains a relationship for the image bytes, takes a fresh drawing id and ends with
 * DrawingML parsed straight into that run. Two pieces of state carry over between calls: the next
 * drawing id, and the map from image bytes to relationship id that lets repeated pictures share
 * one part. The remaining functions detect formats, index media parts and count drawings.
 */
#include "formats/docx/DocxImpl.h"

#include <algorithm>

namespace formats::docx {

using namespace detail;

namespace {

constexpr const char *kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

} // namespace

// Decides by the leading signature bytes alone. The names returned work both as a file extension
// and after "image/" in a content type, which is how imageRelationship uses a picture's format.
// Unknown or empty data gives an empty string.
QString pictureFormat(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    return QString();
}

qint64 Document::Impl::takeDrawingId()
{
    countDrawings();
    return nextDrawingId++;
}

void Document::Impl::countDrawings()
{
    // Zero means not counted yet. Since highest starts at 0, the result is at least 1 and the scan
    // is not repeated. Existing ids 3 and 7 give 8, then 9; a missing or non-numeric id reads as
    // 0.
    if (nextDrawingId == 0) {
        qint64 highest = 0;
        walk(doc.document_element(), [&](pugi::xml_node n) {
            if (hasLocalName(n, "docPr"))
                highest = std::max<qint64>(highest, n.attribute("id").as_llong());
        });
        nextDrawingId = highest + 1;
    }
}

QString Document::Impl::imageRelationship(const Picture &picture)
{
    // Identical bytes reuse the first relationship, so the format passed with a repeat has no
    // effect.
    if (const auto found = imageRelByBytes.constFind(picture.bytes); found != imageRelByBytes.constEnd())
        return *found;
    const QString format = picture.format.isEmpty() ? QStringLiteral("png") : picture.format;
    const QString name = uniquePartName(mainDir + QStringLiteral("media/tsimage1.") + format);
    putPart(name, picture.bytes);
    declareType(name, QStringLiteral("image/") + format);
    const QString id = addRelationship(QString::fromLatin1(kRelImage), targetFrom(mainDir, name));
    imageRelByBytes.insert(picture.bytes, id);
    return id;
}

pugi::xml_node Document::Impl::addPictureRun(const pugi::xml_node &after, const Picture &picture)
{
    pugi::xml_node run = newRunAfter(after, after);
    const QString rel = imageRelationship(picture);
    const qint64 id = takeDrawingId();
    // Zero or negative sizes become 1, and the same values go into both wp:extent and a:ext.
    const QString cx = QString::number(std::max<qint64>(1, picture.widthEmu));
    const QString cy = QString::number(std::max<qint64>(1, picture.heightEmu));
    const QString drawing = QString::fromStdString(w.prefix.empty() ? "drawing" : w.prefix + ":drawing");
    // The fragment declares wp, a, pic and r itself, so just the outer element depends on the
    // document's own prefix. The multi-argument arg() substitutes in one pass, so a percent sign
    // inside a value is not expanded again.
    const QString xml =
        QStringLiteral("<%1><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" xmlns:wp=\"%2\">"
                       "<wp:extent cx=\"%3\" cy=\"%4\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
                       "<wp:docPr id=\"%5\" name=\"Picture %5\"/>"
                       "<wp:cNvGraphicFramePr><a:graphicFrameLocks "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
                       "</wp:cNvGraphicFramePr>"
                       "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                       "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                       "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                       "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"image%5\"/><pic:cNvPicPr/></pic:nvPicPr>"
                       "<pic:blipFill><a:blip r:embed=\"%6\" xmlns:r=\"%7\"/><a:stretch><a:fillRect/></a:stretch>"
                       "</pic:blipFill>"
                       "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%3\" cy=\"%4\"/></a:xfrm>"
                       "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
                       "</pic:pic></a:graphicData></a:graphic></wp:inline></%1>")
            .arg(drawing, QString::fromLatin1(kNsDrawing), cx, cy, QString::number(id), rel,
                 QString::fromLatin1(kNsRelationships));
    const QByteArray bytes = utf8(xml);
    run.append_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    return run;
}

// ---------------------------------------------------------------- media

void Document::Impl::indexMedia()
{
    if (mediaIndexed)
        return;
    mediaIndexed = true;
    for (const QString &name : std::as_const(order)) {
        if (!isMedia(name))
            continue;
        mediaByBytes.insert(parts.value(name), name);
    }
}

bool Document::Impl::isMedia(const QString &name) const
{
    // The leading slash means "word/media/a.png" matches by name, while "media/a.png" at the
    // package root has to qualify through its content type.
    return name.contains(QLatin1String("/media/")) || contentTypeOf(name).startsWith(QLatin1String("image/"));
}

int Document::drawingCount() const
{
    if (!d)
        return 0;
    int count = 0;
    // Matching by local name counts both DrawingML and older VML pictures under whatever prefix
    // the document uses.
    walk(d->body(), [&](pugi::xml_node n) {
        if (hasLocalName(n, "drawing") || hasLocalName(n, "pict"))
            ++count;
    });
    return count;
}

} // namespace formats::docx
