/*
 * Builds small Word packages from XML strings and reads single parts back out of a zip. Small
 * helpers return fragments (runs, paragraphs, tables, list items) that the caller joins into a
 * Spec; parts() wraps them into complete package parts in memory, and write() stores those with
 * libzip. Fragments are always written with the prefix w, and withPrefix() renames it at the end.
 * Ids tie the pieces together: a relationship id or list number used in the body must also be
 * supplied in the Spec.
 */
#pragma once

// Word-processing documents (.docx) written part by part, for templates the tests and benchmarks
// fill. Header-only, so that benchmarks can use it without the test support library.
// (Kept out of test sources: raw string literals confuse moc.)

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <string>
#include <vector>

namespace docxfixtures {

// Declared on the root of the document part, so body fragments can use these five prefixes without
// declaring them again. Only w is ever renamed.
inline const QString kNamespaces =
    QStringLiteral("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"");

// What goes into a document.
struct Spec {
    QString body;                               // inner XML of the body, without the section settings
    QString styles;                             // further style elements (a Normal style is always there)
    QString numbering;                          // abstractNum and num elements; empty: no numbering part
    QList<QPair<QString, QByteArray>> pictures; // relationship id → PNG bytes
    QList<QPair<QString, QString>> links;       // relationship id → external address
    // The prefix of the main namespace (documents written by other tools use others).
    QString prefix = QStringLiteral("w");
};

// Also escapes double quotes, so the result fits both element text and an attribute value in
// double quotes. Single quotes stay as they are.
inline QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The text is escaped here, so pass it plain; rPr is inserted as it is and must already be XML.
inline QString run(const QString &text, const QString &rPr = {})
{
    QString xml = QStringLiteral("<w:r>");
    if (!rPr.isEmpty())
        xml += QStringLiteral("<w:rPr>") + rPr + QStringLiteral("</w:rPr>");
    // Without xml:space="preserve", Word drops spaces at the ends of the text, and neighbouring
    // runs would close up.
    return xml + QStringLiteral("<w:t xml:space=\"preserve\">") + escaped(text) + QStringLiteral("</w:t></w:r>");
}

// Both arguments are finished XML and are not escaped. The properties come before the runs,
// because the format wants them as the paragraph's first child.
inline QString paragraph(const QString &runs, const QString &pPr = {})
{
    QString xml = QStringLiteral("<w:p>");
    if (!pPr.isEmpty())
        xml += QStringLiteral("<w:pPr>") + pPr + QStringLiteral("</w:pPr>");
    return xml + runs + QStringLiteral("</w:p>");
}

// A paragraph of one run of plain text.
inline QString textParagraph(const QString &text, const QString &pPr = {})
{
    return paragraph(run(text), pPr);
}

// A table with a grid: one list of cell contents (paragraph XML) per row.
inline QString table(const QList<QStringList> &rows, int cellWidthTwips = 4500)
{
    QString xml = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
                                 "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
                                 "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
                                 "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
                                 "</w:tblBorders></w:tblPr><w:tblGrid>");
    // The first row sets the number of grid columns, so the other rows should have as many cells.
    // No rows give an empty grid.
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().size();
    for (qsizetype c = 0; c < columns; ++c)
        xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(cellWidthTwips);
    xml += QStringLiteral("</w:tblGrid>");
    for (const QStringList &row : rows) {
        xml += QStringLiteral("<w:tr>");
        // A table cell has to contain a paragraph, so an empty string becomes an empty one instead
        // of an empty cell.
        for (const QString &cell : row)
            xml += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr>").arg(cellWidthTwips) +
                   (cell.isEmpty() ? QStringLiteral("<w:p/>") : cell) + QStringLiteral("</w:tc>");
        xml += QStringLiteral("</w:tr>");
    }
    return xml + QStringLiteral("</w:tbl>");
}

// A run holding an inline picture of the given relationship, size in EMU.
inline QString pictureRun(const QString &relId, qint64 cx, qint64 cy, int id)
{
    // Each arg() call fills every place with the lowest number left, so the order of the calls
    // matters: the size goes into both the extent and the shape, and the id into the names as
    // well. relId must be the id of an entry in Spec::pictures. One inch is 914400 EMU.
    return QStringLiteral(
               "<w:r><w:drawing><wp:inline><wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"p%3\"/>"
               "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"p%3.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
               "</wp:inline></w:drawing></w:r>")
        .arg(cx)
        .arg(cy)
        .arg(id)
        .arg(relId);
}

// The XML with the main namespace under another prefix.
inline QString withPrefix(QString xml, const QString &prefix)
{
    if (prefix == QLatin1String("w"))
        return xml;
    // Plain text replacement in four patterns: opening tags, closing tags, attributes and the
    // declaration. With the prefix x, w:val becomes x:val and xmlns:w= becomes xmlns:x=. The colon
    // or equals sign in each pattern keeps wp: and xmlns:wp= unchanged. An attribute is found by
    // the space before it, so fragments must not put a line break there.
    xml.replace(QStringLiteral("<w:"), QLatin1Char('<') + prefix + QLatin1Char(':'));
    xml.replace(QStringLiteral("</w:"), QStringLiteral("</") + prefix + QLatin1Char(':'));
    xml.replace(QStringLiteral(" w:"), QLatin1Char(' ') + prefix + QLatin1Char(':'));
    xml.replace(QStringLiteral("xmlns:w="), QStringLiteral("xmlns:") + prefix + QLatin1Char('='));
    return xml;
}

// Returns pairs of part name and content. A numbering part has to appear in three places (content
// types, relationships, the part itself), each under the same condition. The ids rIdStyles and
// rIdNumbering are taken here, so pictures and links need other ids, unique among themselves.
inline std::vector<std::pair<std::string, QByteArray>> parts(const Spec &spec)
{
    const QString header = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QString types =
        header + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                "<Default Extension=\"rels\" "
                                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                                "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>");
    if (!spec.numbering.isEmpty())
        types += QStringLiteral("<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>");
    types += QStringLiteral("</Types>");
    const QString packageRels =
        header + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    QString rels =
        header +
        QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/styles\" Target=\"styles.xml\"/>");
    if (!spec.numbering.isEmpty())
        rels += QStringLiteral("<Relationship Id=\"rIdNumbering\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>");
    // The id is also the file name: rId7 points to media/rId7.png, relative to the word folder.
    // The same name is built again where the bytes are added below, so change both together. The
    // content type comes from the png default above.
    for (const auto &[id, bytes] : spec.pictures)
        rels += QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/image\" Target=\"media/%1.png\"/>")
                    .arg(id);
    // Both values go in with one arg() call, so a percent sequence in either, such as %20 in an
    // address, is not taken for a place to fill. External mode marks the target as lying outside
    // the package.
    for (const auto &[id, address] : spec.links)
        rels += QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/hyperlink\" Target=\"%2\" TargetMode=\"External\"/>")
                    .arg(id, escaped(address));
    rels += QStringLiteral("</Relationships>");
    // The section settings must be the last child of the body. The page is A4 in twips (1/1440
    // inch) with margins of one inch, which leaves 11906 - 2 × 1440 = 9026 for text: two table
    // columns of the default 4500 fit.
    const QString document =
        header + QStringLiteral("<w:document ") + kNamespaces + QStringLiteral("><w:body>") + spec.body +
        QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                       "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
                       "</w:sectPr></w:body></w:document>");
    // Sizes count half points, so 21 means 10.5 pt. Only the w namespace is declared here, so
    // Spec::styles cannot use the other prefixes.
    const QString styles =
        header +
        QStringLiteral("<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                       "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault>"
                       "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                       "<w:name w:val=\"Normal\"/></w:style>") +
        spec.styles + QStringLiteral("</w:styles>");
    // The document, styles and numbering parts are renamed alike; content types and relationships
    // use a default namespace and have no prefix to change.
    std::vector<std::pair<std::string, QByteArray>> out = {
        {"[Content_Types].xml", types.toUtf8()},
        {"_rels/.rels", packageRels.toUtf8()},
        {"word/document.xml", withPrefix(document, spec.prefix).toUtf8()},
        {"word/_rels/document.xml.rels", rels.toUtf8()},
        {"word/styles.xml", withPrefix(styles, spec.prefix).toUtf8()},
    };
    if (!spec.numbering.isEmpty())
        out.push_back({"word/numbering.xml",
                       withPrefix(header +
                                      QStringLiteral("<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/"
                                                     "wordprocessingml/2006/main\">") +
                                      spec.numbering + QStringLiteral("</w:numbering>"),
                                  spec.prefix)
                           .toUtf8()});
    for (const auto &[id, bytes] : spec.pictures)
        out.push_back({"word/media/" + id.toStdString() + ".png", bytes});
    return out;
}

// Writes the document; false when the file could not be written.
inline bool write(const QString &path, const Spec &spec)
{
    // Must stay alive until zip_close: libzip is given pointers to these bytes (the 0 below tells
    // it not to free them) and reads them only when closing.
    const auto content = parts(spec);
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto &[name, bytes] : content) {
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // With the overwrite flag a repeated part name replaces the earlier entry instead of
        // failing.
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // Drops the pending changes, so a file already at the path is left as it was.
            zip_discard(zip);
            return false;
        }
    }
    // The package is written to disk only here, so a full disk or a missing folder shows up in
    // this result.
    return zip_close(zip) == 0;
}

// One part of a zip package as stored (empty when the package or the part cannot be read).
inline QByteArray zipEntry(const QString &path, const char *name)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip)
        return {};
    QByteArray data;
    zip_stat_t stat;
    if (zip_stat(zip, name, 0, &stat) == 0) {
        if (zip_file_t *file = zip_fopen(zip, name, 0)) {
            // stat.size is the uncompressed size, which is also what zip_fread delivers.
            data.resize(qsizetype(stat.size));
            // A short read gives an empty result rather than half a part. A part that really is
            // empty looks the same to the caller.
            if (zip_fread(file, data.data(), stat.size) != zip_int64_t(stat.size))
                data.clear();
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return data;
}

// A numbered list definition (abstractNum abstractId) whose items read "1.", "2.", …
inline QString listDefinition(int abstractId)
{
    // Joined with + instead of arg(), because the level text contains a %1 of its own that Word
    // replaces with the item's number; arg() would put the id there.
    const QString id = QString::number(abstractId);
    return QStringLiteral("<w:abstractNum w:abstractNumId=\"") + id + QStringLiteral("\"><w:nsid w:val=\"0000AB") + id +
           QStringLiteral("\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                          "<w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
                          "</w:lvl></w:abstractNum>");
}

// Items refer to numId, not to the definition. In Spec::numbering, all definitions must come
// before the first instance.
inline QString listInstance(int numId, int abstractId)
{
    return QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/></w:num>").arg(numId).arg(abstractId);
}

// Level 0 is the only level listDefinition() describes; numId must belong to a listInstance() in
// Spec::numbering.
inline QString listItem(const QString &text, int numId)
{
    return paragraph(run(text),
                     QStringLiteral("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"%1\"/></w:numPr>").arg(numId));
}

} // namespace docxfixtures
