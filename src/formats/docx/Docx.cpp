#include "formats/docx/Docx.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <pugixml.hpp>
#include <zip.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats::docx {

namespace {

constexpr const char *kNsRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kNsRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char *kNsDrawing = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char *kNsMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char *kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char *kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char *kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char *kTypeNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;
// Deflate level of the XML parts written: quick, and documents stay small.
constexpr zip_uint32_t kDeflateLevel = 1;
// Nesting depth beyond which run containers are not searched (hostile files).
constexpr int kMaxContainerDepth = 32;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

std::string_view localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

std::string_view prefixOf(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? std::string_view(name, size_t(colon - name)) : std::string_view();
}

bool hasLocalName(const pugi::xml_node &node, std::string_view local)
{
    return node.type() == pugi::node_element && localName(node.name()) == local;
}

pugi::xml_node childByLocal(const pugi::xml_node &node, std::string_view local)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (hasLocalName(c, local))
            return c;
    return {};
}

pugi::xml_attribute attributeByLocal(const pugi::xml_node &node, std::string_view local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == local)
            return a;
    return {};
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// The namespace a prefix is bound to by the declarations of one element (nullopt when none).
std::optional<std::string> declaredOn(const pugi::xml_node &node, std::string_view prefix)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (prefix.empty()
                ? name == "xmlns"
                : (name.size() == prefix.size() + 6 && name.substr(0, 6) == "xmlns:" && name.substr(6) == prefix))
            return std::string(a.value());
    }
    return std::nullopt;
}

// A prefix bound to uri by the declarations of one element.
std::optional<std::string> prefixDeclaredFor(const pugi::xml_node &node, std::string_view uri)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (name.substr(0, 6) == "xmlns:" && uri == a.value())
            return std::string(name.substr(6));
    }
    return std::nullopt;
}

bool isRelationshipsNamespace(std::string_view uri)
{
    return uri == kNsRelationships || uri == kNsRelationshipsStrict;
}

// Visits every element below (and including) root without recursion: enter on the way down,
// leave on the way up.
void walk(pugi::xml_node root, const std::function<void(pugi::xml_node)> &enter,
          const std::function<void(pugi::xml_node)> &leave = {})
{
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element)
            enter(node);
        pugi::xml_node child = node.type() == pugi::node_element ? node.first_child() : pugi::xml_node();
        if (child) {
            node = child;
            continue;
        }
        // No children: leave this node and every ancestor that has no further sibling.
        for (;;) {
            if (node.type() == pugi::node_element && leave)
                leave(node);
            if (node == root)
                return;
            if (pugi::xml_node next = node.next_sibling()) {
                node = next;
                break;
            }
            node = node.parent();
        }
    }
}

QByteArray serialise(const pugi::xml_document &doc)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void *data, size_t size) override
        {
            out.append(static_cast<const char *>(data), qsizetype(size));
        }
    } writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

bool parseXml(pugi::xml_document &doc, const QByteArray &bytes)
{
    return doc.load_buffer(bytes.constData(), size_t(bytes.size()), kParseFlags, pugi::encoding_auto);
}

QString directoryOf(const QString &partName)
{
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash + 1);
}

QString relsNameFor(const QString &partName)
{
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target resolved against the folder of its source part, as a part name.
QString resolveTarget(const QString &sourceDir, const QString &target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : sourceDir + target;
    QStringList parts;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << segment;
    }
    return parts.join(QLatin1Char('/'));
}

QString targetFrom(const QString &sourceDir, const QString &partName)
{
    if (!sourceDir.isEmpty() && partName.startsWith(sourceDir))
        return partName.mid(sourceDir.size());
    return QLatin1Char('/') + partName;
}

QString extensionOf(const QString &partName)
{
    const qsizetype dot = partName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? partName.mid(dot + 1).toLower() : QString();
}

// Names of the WordprocessingML elements and attributes under the prefix a document uses.
struct WNames {
    std::string prefix;
    std::string p, r, t, tab, br, cr, noBreakHyphen, tbl, tr, tc, body, sectPr, rPr, pPr, pStyle, rStyle, tblStyle,
        keepNext, keepLines, pageBreakBefore, numPr, numId, bookmarkStart, bookmarkEnd, style, styleId, basedOn, next,
        link, num, abstractNum, abstractNumId, nsid, numIdMacAtCleanup, spacing, sz, szCs;
    std::string aVal, aType, aId, aStyleId, aNumId, aAbstractNumId, aBefore, aAfter, aLine, aLineRule;

    WNames() : WNames(std::string("w")) {}
    explicit WNames(std::string pre) : prefix(std::move(pre))
    {
        auto n = [this](const char *local) { return prefix.empty() ? std::string(local) : prefix + ':' + local; };
        p = n("p"), r = n("r"), t = n("t"), tab = n("tab"), br = n("br"), cr = n("cr");
        noBreakHyphen = n("noBreakHyphen"), tbl = n("tbl"), tr = n("tr"), tc = n("tc"), body = n("body");
        sectPr = n("sectPr"), rPr = n("rPr"), pPr = n("pPr"), pStyle = n("pStyle"), rStyle = n("rStyle");
        tblStyle = n("tblStyle"), keepNext = n("keepNext"), keepLines = n("keepLines");
        pageBreakBefore = n("pageBreakBefore"), numPr = n("numPr"), numId = n("numId");
        bookmarkStart = n("bookmarkStart"), bookmarkEnd = n("bookmarkEnd"), style = n("style");
        styleId = n("styleId"), basedOn = n("basedOn"), next = n("next"), link = n("link"), num = n("num");
        abstractNum = n("abstractNum"), abstractNumId = n("abstractNumId"), nsid = n("nsid");
        numIdMacAtCleanup = n("numIdMacAtCleanup"), spacing = n("spacing"), sz = n("sz"), szCs = n("szCs");
        const std::string a = prefix.empty() ? std::string() : prefix + ':';
        aVal = a + "val", aType = a + "type", aId = a + "id", aStyleId = a + "styleId", aNumId = a + "numId";
        aAbstractNumId = a + "abstractNumId", aBefore = a + "before", aAfter = a + "after", aLine = a + "line";
        aLineRule = a + "lineRule";
    }
    static WNames of(const pugi::xml_node &root) { return WNames(std::string(prefixOf(root.name()))); }
};

bool named(const pugi::xml_node &node, const std::string &name)
{
    return node.type() == pugi::node_element && name == node.name();
}

// Prefix renames that carry content of one part into another whose root binds prefixes
// differently.
using PrefixMap = QHash<QByteArray, QByteArray>;

// Makes the declarations of source's root available on target's root: missing prefixes are
// declared, prefixes bound to another namespace are renamed (the returned map).
PrefixMap reconcileNamespaces(const pugi::xml_node &sourceRoot, pugi::xml_node targetRoot)
{
    PrefixMap renames;
    int fresh = 0;
    for (pugi::xml_attribute a = sourceRoot.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        std::string prefix;
        if (name == "xmlns")
            prefix.clear();
        else if (name.substr(0, 6) == "xmlns:")
            prefix = std::string(name.substr(6));
        else
            continue;
        const std::string uri = a.value();
        const std::optional<std::string> bound = declaredOn(targetRoot, prefix);
        if (bound && *bound == uri)
            continue;
        // A namespace the target knows keeps the target's prefix; a new one comes with its own.
        std::optional<std::string> other = prefixDeclaredFor(targetRoot, uri);
        if (!other && !bound && !prefix.empty()) {
            targetRoot.append_attribute(a.name()).set_value(uri.c_str());
            continue;
        }
        if (!other) {
            std::string candidate;
            do
                candidate = "ts" + std::to_string(++fresh);
            while (declaredOn(targetRoot, candidate));
            targetRoot.append_attribute(("xmlns:" + candidate).c_str()).set_value(uri.c_str());
            other = candidate;
        }
        renames.insert(QByteArray::fromStdString(prefix), QByteArray::fromStdString(*other));
    }
    // Markup-compatibility: prefixes that readers may ignore stay ignorable.
    const std::optional<std::string> sourceMc = prefixDeclaredFor(sourceRoot, kNsMarkupCompatibility);
    const std::optional<std::string> targetMc = prefixDeclaredFor(targetRoot, kNsMarkupCompatibility);
    if (sourceMc && targetMc) {
        const pugi::xml_attribute from = sourceRoot.attribute((*sourceMc + ":Ignorable").c_str());
        if (from) {
            pugi::xml_attribute to = targetRoot.attribute((*targetMc + ":Ignorable").c_str());
            if (!to)
                to = targetRoot.append_attribute((*targetMc + ":Ignorable").c_str());
            QStringList have = text(to.value()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &prefix : text(from.value()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString mapped = text(renames.value(prefix.toUtf8(), prefix.toUtf8()));
                if (!have.contains(mapped))
                    have << mapped;
            }
            to.set_value(utf8(have.join(QLatin1Char(' '))).constData());
        }
    }
    return renames;
}

std::string renamed(const char *name, const PrefixMap &renames)
{
    const std::string_view prefix = prefixOf(name);
    const auto found = renames.constFind(QByteArray(prefix.data(), qsizetype(prefix.size())));
    if (found == renames.constEnd())
        return std::string();
    const std::string_view local = localName(name);
    return found->toStdString() + ':' + std::string(local);
}

// Applies prefix renames to an element's name and its prefixed attributes.
void renameNode(pugi::xml_node node, const PrefixMap &renames)
{
    if (renames.isEmpty())
        return;
    const std::string element = renamed(node.name(), renames);
    if (!element.empty())
        node.set_name(element.c_str());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (!std::strchr(a.name(), ':') || std::strncmp(a.name(), "xmlns:", 6) == 0)
            continue;
        const std::string attribute = renamed(a.name(), renames);
        if (!attribute.empty())
            a.set_name(attribute.c_str());
    }
}

void renameTree(pugi::xml_node root, const PrefixMap &renames)
{
    if (!renames.isEmpty())
        walk(root, [&](pugi::xml_node node) { renameNode(node, renames); });
}

} // namespace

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

// ---------------------------------------------------------------------------------------------

struct Document::Impl {
    Limits limits;
    QStringList order;                // part names in package order
    QHash<QString, QByteArray> parts; // bytes of every part (parsed parts are written from their trees)
    QHash<QString, QString> byLowerName;

    QString mainName;
    QString mainDir;
    QString mainRelsName;
    pugi::xml_document doc;
    pugi::xml_document rels;
    pugi::xml_document types;
    bool relsDirty = false;
    bool typesDirty = false;
    WNames w;

    // Parts parsed on demand when documents are appended.
    mutable pugi::xml_document styles;
    mutable pugi::xml_document numbering;
    mutable QString stylesName;
    mutable QString numberingName;
    mutable bool stylesLoaded = false;
    mutable bool numberingLoaded = false;
    bool stylesDirty = false;
    bool numberingDirty = false;

    // Caches.
    struct Para {
        pugi::xml_node node;
        bool inTable = false;
    };
    mutable std::vector<Para> paragraphs;
    mutable bool paragraphsValid = false;
    QSet<QString> relIds;
    QHash<QString, QString> relByKey; // type|target|mode → id
    int relCounter = 0;
    qint64 nextDrawingId = 0; // 0: not yet computed
    qint64 nextBookmarkId = -1;
    QHash<QByteArray, QString> imageRelByBytes;
    QHash<QByteArray, QString> mediaByBytes;
    bool mediaIndexed = false;
    int partCounter = 0;

    // ---------------------------------------------------------------- package access

    QString findPart(const QString &name) const { return byLowerName.value(name.toLower()); }

    void putPart(const QString &name, const QByteArray &bytes)
    {
        if (!parts.contains(name)) {
            order << name;
            byLowerName.insert(name.toLower(), name);
        }
        parts.insert(name, bytes);
    }

    QString uniquePartName(const QString &wanted)
    {
        if (findPart(wanted).isEmpty())
            return wanted;
        const qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
        const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
        const QString stem = dot > slash ? wanted.left(dot) : wanted;
        const QString ext = dot > slash ? wanted.mid(dot) : QString();
        QString name;
        do
            name = stem + QStringLiteral("_%1").arg(++partCounter) + ext;
        while (!findPart(name).isEmpty());
        return name;
    }

    // ---------------------------------------------------------------- content types

    pugi::xml_node typesRoot() const { return types.document_element(); }

    QString contentTypeOf(const QString &partName) const
    {
        const QString slashed = QLatin1Char('/') + partName;
        const QString ext = extensionOf(partName);
        QString byDefault;
        for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling()) {
            if (hasLocalName(n, "Override") &&
                text(n.attribute("PartName").value()).compare(slashed, Qt::CaseInsensitive) == 0)
                return text(n.attribute("ContentType").value());
            if (hasLocalName(n, "Default") && text(n.attribute("Extension").value()).toLower() == ext)
                byDefault = text(n.attribute("ContentType").value());
        }
        return byDefault;
    }

    bool hasOverride(const QString &partName) const
    {
        const QString slashed = QLatin1Char('/') + partName;
        for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling())
            if (hasLocalName(n, "Override") &&
                text(n.attribute("PartName").value()).compare(slashed, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    std::string typesChildName(const char *local) const
    {
        const std::string_view prefix = prefixOf(typesRoot().name());
        return prefix.empty() ? std::string(local) : std::string(prefix) + ':' + local;
    }

    void addOverride(const QString &partName, const QString &contentType)
    {
        pugi::xml_node n = typesRoot().append_child(typesChildName("Override").c_str());
        n.append_attribute("PartName").set_value(utf8(QLatin1Char('/') + partName).constData());
        n.append_attribute("ContentType").set_value(utf8(contentType).constData());
        typesDirty = true;
    }

    // Makes parts with this extension have the content type: a Default when the extension has
    // none yet, else an Override for the one part when the Default says otherwise.
    void declareType(const QString &partName, const QString &contentType)
    {
        const QString ext = extensionOf(partName);
        for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling()) {
            if (hasLocalName(n, "Default") && text(n.attribute("Extension").value()).toLower() == ext) {
                if (text(n.attribute("ContentType").value()) != contentType)
                    addOverride(partName, contentType);
                return;
            }
        }
        if (ext.isEmpty()) {
            addOverride(partName, contentType);
            return;
        }
        pugi::xml_node n = typesRoot().prepend_child(typesChildName("Default").c_str());
        n.append_attribute("Extension").set_value(utf8(ext).constData());
        n.append_attribute("ContentType").set_value(utf8(contentType).constData());
        typesDirty = true;
    }

    // ---------------------------------------------------------------- relationships

    pugi::xml_node relsRoot() const { return rels.document_element(); }

    void indexRelationships()
    {
        relIds.clear();
        relByKey.clear();
        for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling()) {
            if (!hasLocalName(n, "Relationship"))
                continue;
            const QString id = text(n.attribute("Id").value());
            relIds.insert(id);
            relByKey.insert(relKey(text(n.attribute("Type").value()), text(n.attribute("Target").value()),
                                   text(n.attribute("TargetMode").value())),
                            id);
        }
    }

    static QString relKey(const QString &type, const QString &target, const QString &mode)
    {
        return type + QLatin1Char('|') + target + QLatin1Char('|') + mode;
    }

    QString addRelationship(const QString &type, const QString &target, const QString &mode = QString())
    {
        const QString key = relKey(type, target, mode);
        if (const auto found = relByKey.constFind(key); found != relByKey.constEnd())
            return *found;
        QString id;
        do
            id = QStringLiteral("rIdTs%1").arg(++relCounter);
        while (relIds.contains(id));
        const std::string_view prefix = prefixOf(relsRoot().name());
        const std::string name = prefix.empty() ? std::string("Relationship") : std::string(prefix) + ":Relationship";
        pugi::xml_node n = relsRoot().append_child(name.c_str());
        n.append_attribute("Id").set_value(utf8(id).constData());
        n.append_attribute("Type").set_value(utf8(type).constData());
        n.append_attribute("Target").set_value(utf8(target).constData());
        if (!mode.isEmpty())
            n.append_attribute("TargetMode").set_value(utf8(mode).constData());
        relIds.insert(id);
        relByKey.insert(key, id);
        relsDirty = true;
        return id;
    }

    pugi::xml_node relationship(const QString &id) const
    {
        const QByteArray wanted = utf8(id);
        for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling())
            if (hasLocalName(n, "Relationship") && wanted == n.attribute("Id").value())
                return n;
        return {};
    }

    // The part a relationship of the given type (ending, to accept the strict namespace) points to.
    QString partOfType(const char *typeEnding) const
    {
        for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling()) {
            if (!hasLocalName(n, "Relationship") ||
                text(n.attribute("TargetMode").value()) == QLatin1String("External"))
                continue;
            if (text(n.attribute("Type").value()).endsWith(QLatin1String(typeEnding)))
                return findPart(resolveTarget(mainDir, text(n.attribute("Target").value())));
        }
        return QString();
    }

    // ---------------------------------------------------------------- opening

    bool load(const QByteArray &data, QString *error)
    {
        if (data.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) {
            setError(error, QStringLiteral("文件是旧格式(.doc)或已加密的文档，请另存为未加密的docx文件。"));
            return false;
        }
        if (!data.startsWith("PK")) {
            setError(error, QStringLiteral("文件不是docx文档。"));
            return false;
        }
        zip_error_t zerr;
        zip_error_init(&zerr);
        zip_source_t *source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &zerr);
        if (!source) {
            zip_error_fini(&zerr);
            setError(error, QStringLiteral("内存不足，无法读取文档。"));
            return false;
        }
        zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &zerr);
        zip_error_fini(&zerr);
        if (!zip) {
            zip_source_free(source);
            setError(error, QStringLiteral("文件不是docx文档或已损坏。"));
            return false;
        }
        const bool ok = readEntries(zip, error);
        zip_discard(zip);
        return ok && parsePackage(error);
    }

    bool readEntries(zip_t *zip, QString *error)
    {
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        if (count < 0 || count > limits.maxParts) {
            setError(error, QStringLiteral("文档中的部件过多，无法读取。"));
            return false;
        }
        qint64 total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
                continue;
            const QString name = QString::fromUtf8(stat.name);
            if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || !findPart(name).isEmpty())
                continue;
            if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) > limits.maxPartBytes) {
                setError(error, QStringLiteral("文档中的部件过大(%1)，无法读取。").arg(name));
                return false;
            }
            if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
                setError(error, QStringLiteral("文档已加密，无法读取。"));
                return false;
            }
            zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
            if (!file) {
                setError(error, QStringLiteral("文档已损坏或已加密，无法读取。"));
                return false;
            }
            QByteArray bytes;
            if ((stat.valid & ZIP_STAT_SIZE))
                bytes.reserve(qsizetype(stat.size));
            char chunk[1 << 16];
            bool ok = true;
            for (;;) {
                const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
                if (n < 0) {
                    setError(error, QStringLiteral("文档已损坏(数据校验失败)，无法读取。"));
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                total += n;
                if (bytes.size() + n > limits.maxPartBytes || total > limits.maxTotalBytes) {
                    setError(error, QStringLiteral("文档中的数据过大(%1)，无法读取。").arg(name));
                    ok = false;
                    break;
                }
                bytes.append(chunk, qsizetype(n));
            }
            zip_fclose(file);
            if (!ok)
                return false;
            putPart(name, bytes);
        }
        return true;
    }

    bool parsePackage(QString *error)
    {
        const QString typesName = findPart(QStringLiteral("[Content_Types].xml"));
        if (typesName.isEmpty() || !parseXml(types, parts.value(typesName)) || !typesRoot()) {
            setError(error, QStringLiteral("文件不是有效的docx文档(缺少内容类型)。"));
            return false;
        }
        // The main document: the package's officeDocument relationship, else the usual place.
        mainName = findPart(QStringLiteral("word/document.xml"));
        const QString packageRels = findPart(QStringLiteral("_rels/.rels"));
        if (!packageRels.isEmpty()) {
            pugi::xml_document pr;
            if (parseXml(pr, parts.value(packageRels))) {
                for (pugi::xml_node n = pr.document_element().first_child(); n; n = n.next_sibling()) {
                    if (hasLocalName(n, "Relationship") &&
                        text(n.attribute("Type").value()).endsWith(QLatin1String("/officeDocument"))) {
                        const QString found = findPart(resolveTarget(QString(), text(n.attribute("Target").value())));
                        if (!found.isEmpty()) {
                            mainName = found;
                            break;
                        }
                    }
                }
            }
        }
        if (mainName.isEmpty()) {
            setError(error, QStringLiteral("文件不是有效的docx文档(缺少正文)。"));
            return false;
        }
        mainDir = directoryOf(mainName);
        if (!parseXml(doc, parts.value(mainName)) || !hasLocalName(doc.document_element(), "document")) {
            setError(error, QStringLiteral("docx文档的正文已损坏，无法读取。"));
            return false;
        }
        w = WNames::of(doc.document_element());
        if (!named(doc.document_element().child(w.body.c_str()), w.body)) {
            setError(error, QStringLiteral("docx文档的正文已损坏，无法读取。"));
            return false;
        }
        mainRelsName = findPart(relsNameFor(mainName));
        if (mainRelsName.isEmpty()) {
            mainRelsName = relsNameFor(mainName);
            rels.load_string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
            relsDirty = true;
        } else if (!parseXml(rels, parts.value(mainRelsName)) || !relsRoot()) {
            setError(error, QStringLiteral("docx文档的关系部件已损坏，无法读取。"));
            return false;
        }
        indexRelationships();
        return true;
    }

    void copyFrom(const Impl &other)
    {
        limits = other.limits;
        order = other.order;
        parts = other.parts;
        byLowerName = other.byLowerName;
        mainName = other.mainName;
        mainDir = other.mainDir;
        mainRelsName = other.mainRelsName;
        doc.reset(other.doc);
        rels.reset(other.rels);
        types.reset(other.types);
        relsDirty = other.relsDirty;
        typesDirty = other.typesDirty;
        w = other.w;
        stylesName = other.stylesName;
        numberingName = other.numberingName;
        stylesLoaded = other.stylesLoaded;
        numberingLoaded = other.numberingLoaded;
        stylesDirty = other.stylesDirty;
        numberingDirty = other.numberingDirty;
        if (stylesLoaded)
            styles.reset(other.styles);
        if (numberingLoaded)
            numbering.reset(other.numbering);
        relIds = other.relIds;
        relByKey = other.relByKey;
        relCounter = other.relCounter;
        nextDrawingId = other.nextDrawingId;
        nextBookmarkId = other.nextBookmarkId;
        imageRelByBytes = other.imageRelByBytes;
        mediaByBytes = other.mediaByBytes;
        mediaIndexed = other.mediaIndexed;
        partCounter = other.partCounter;
    }

    // ---------------------------------------------------------------- paragraphs and runs

    pugi::xml_node body() const { return doc.document_element().child(w.body.c_str()); }

    const std::vector<Para> &fillParagraphs() const
    {
        if (paragraphsValid)
            return paragraphs;
        paragraphs.clear();
        const pugi::xml_node b = body();
        for (pugi::xml_node n = b.first_child(); n; n = n.next_sibling())
            if (named(n, w.p))
                paragraphs.push_back({n, false});
        for (pugi::xml_node table = b.first_child(); table; table = table.next_sibling()) {
            if (!named(table, w.tbl))
                continue;
            for (pugi::xml_node row = table.first_child(); row; row = row.next_sibling()) {
                if (!named(row, w.tr))
                    continue;
                for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
                    if (!named(cell, w.tc))
                        continue;
                    for (pugi::xml_node p = cell.first_child(); p; p = p.next_sibling())
                        if (named(p, w.p))
                            paragraphs.push_back({p, true});
                }
            }
        }
        paragraphsValid = true;
        return paragraphs;
    }

    bool isRunContainer(const char *name) const
    {
        const std::string_view local = localName(name);
        if (prefixOf(name) != w.prefix)
            return false;
        return local == "hyperlink" || local == "ins" || local == "smartTag" || local == "customXml" ||
               local == "sdt" || local == "sdtContent" || local == "fldSimple" || local == "moveTo" || local == "dir" ||
               local == "bdo";
    }

    void collectRuns(const pugi::xml_node &node, int depth, std::vector<pugi::xml_node> &out) const
    {
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            if (named(c, w.r))
                out.push_back(c);
            else if (depth < kMaxContainerDepth && isRunContainer(c.name()))
                collectRuns(c, depth + 1, out);
        }
    }

    bool isTextBreak(const pugi::xml_node &n) const
    {
        if (!named(n, w.br))
            return false;
        const std::string_view type = n.attribute(w.aType.c_str()).value();
        return type.empty() || type == "textWrapping";
    }

    bool isTextNode(const pugi::xml_node &n) const
    {
        return named(n, w.t) || named(n, w.tab) || named(n, w.cr) || named(n, w.noBreakHyphen) || isTextBreak(n);
    }

    QString runText(const pugi::xml_node &run) const
    {
        QString s;
        for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            if (named(c, w.t))
                s += text(c.text().get());
            else if (named(c, w.tab))
                s += QLatin1Char('\t');
            else if (named(c, w.cr) || isTextBreak(c))
                s += QLatin1Char('\n');
            else if (named(c, w.noBreakHyphen))
                s += QLatin1Char('-');
        }
        return s;
    }

    QString paragraphText(const pugi::xml_node &p) const
    {
        std::vector<pugi::xml_node> runs;
        collectRuns(p, 0, runs);
        QString s;
        for (const pugi::xml_node &run : runs)
            s += runText(run);
        return s;
    }

    // Writes text into a run: its text nodes are replaced, everything else (properties,
    // drawings, fields) stays.
    void setRunText(pugi::xml_node run, const QString &value) const
    {
        pugi::xml_node anchor;
        bool first = true;
        for (pugi::xml_node c = run.first_child(); c;) {
            pugi::xml_node next = c.next_sibling();
            if (c.type() == pugi::node_element && isTextNode(c)) {
                if (first) {
                    anchor = c.previous_sibling();
                    first = false;
                }
                run.remove_child(c);
            }
            c = next;
        }
        if (first)
            anchor = run.child(w.rPr.c_str());
        auto insert = [&](const std::string &name) {
            anchor = anchor ? run.insert_child_after(name.c_str(), anchor) : run.prepend_child(name.c_str());
            return anchor;
        };
        QString pending;
        auto flush = [&] {
            if (pending.isEmpty())
                return;
            pugi::xml_node t = insert(w.t);
            t.append_attribute("xml:space").set_value("preserve");
            t.append_child(pugi::node_pcdata).set_value(utf8(pending).constData());
            pending.clear();
        };
        for (const QChar ch : value) {
            if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n')) {
                flush();
                insert(ch == QLatin1Char('\t') ? w.tab : w.br);
            } else if (ch.unicode() >= 0x20 && ch.unicode() != 0xfffe && ch.unicode() != 0xffff) {
                // Control characters cannot stand in a document; a carriage return is dropped
                // (a line break comes as "\n").
                pending += ch;
            }
        }
        flush();
    }

    pugi::xml_node newRunAfter(pugi::xml_node after, const pugi::xml_node &formatFrom) const
    {
        pugi::xml_node run = after.parent().insert_child_after(w.r.c_str(), after);
        if (const pugi::xml_node rPr = formatFrom.child(w.rPr.c_str()))
            run.append_copy(rPr);
        return run;
    }

    int replace(const pugi::xml_node &p, const QString &label, const QString &value, bool pictureMode,
                const Picture *picture)
    {
        if (label.isEmpty())
            return 0;
        int count = 0;
        qsizetype from = 0;
        for (;;) {
            std::vector<pugi::xml_node> runs;
            collectRuns(p, 0, runs);
            QStringList texts;
            std::vector<qsizetype> starts;
            QString full;
            for (const pugi::xml_node &run : runs) {
                starts.push_back(full.size());
                texts << runText(run);
                full += texts.last();
            }
            const qsizetype pos = full.indexOf(label, from);
            if (pos < 0)
                break;
            const qsizetype last = pos + label.size() - 1;
            auto runAt = [&](qsizetype offset) {
                size_t i = 0;
                while (i + 1 < runs.size() && (starts[i + 1] <= offset))
                    ++i;
                // Runs without text share their start with the next run; take the one that has it.
                while (i < runs.size() && offset >= starts[i] + texts.at(qsizetype(i)).size())
                    ++i;
                return i;
            };
            const size_t a = runAt(pos);
            const size_t b = runAt(last);
            if (a >= runs.size() || b >= runs.size())
                break;
            const QString before = texts.at(qsizetype(a)).left(pos - starts[a]);
            const QString after = texts.at(qsizetype(b)).mid(last + 1 - starts[b]);
            if (a == b) {
                if (!pictureMode) {
                    setRunText(runs[a], before + value + after);
                } else {
                    setRunText(runs[a], before);
                    pugi::xml_node placed = runs[a];
                    if (picture)
                        placed = addPictureRun(runs[a], *picture);
                    if (!after.isEmpty())
                        setRunText(newRunAfter(placed, runs[a]), after);
                }
            } else {
                setRunText(runs[a], pictureMode ? before : before + value);
                for (size_t i = a + 1; i < b; ++i)
                    setRunText(runs[i], QString());
                setRunText(runs[b], after);
                if (pictureMode && picture)
                    addPictureRun(runs[a], *picture);
            }
            ++count;
            from = pos + (pictureMode ? 0 : value.size());
        }
        return count;
    }

    // ---------------------------------------------------------------- pictures

    qint64 takeDrawingId()
    {
        countDrawings();
        return nextDrawingId++;
    }

    // The next free drawing identifier, counted once over the whole document.
    void countDrawings()
    {
        if (nextDrawingId == 0) {
            qint64 highest = 0;
            walk(doc.document_element(), [&](pugi::xml_node n) {
                if (hasLocalName(n, "docPr"))
                    highest = std::max<qint64>(highest, n.attribute("id").as_llong());
            });
            nextDrawingId = highest + 1;
        }
    }

    QString imageRelationship(const Picture &picture)
    {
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

    pugi::xml_node addPictureRun(const pugi::xml_node &after, const Picture &picture)
    {
        pugi::xml_node run = newRunAfter(after, after);
        const QString rel = imageRelationship(picture);
        const qint64 id = takeDrawingId();
        const QString cx = QString::number(std::max<qint64>(1, picture.widthEmu));
        const QString cy = QString::number(std::max<qint64>(1, picture.heightEmu));
        const QString drawing = QString::fromStdString(w.prefix.empty() ? "drawing" : w.prefix + ":drawing");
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

    // ---------------------------------------------------------------- appending documents

    bool loadStyles() const
    {
        if (stylesLoaded)
            return bool(styles.document_element());
        stylesLoaded = true;
        stylesName = partOfType("/styles");
        return !stylesName.isEmpty() && parseXml(styles, parts.value(stylesName)) && styles.document_element();
    }

    bool loadNumbering() const
    {
        if (numberingLoaded)
            return bool(numbering.document_element());
        numberingLoaded = true;
        numberingName = partOfType("/numbering");
        return !numberingName.isEmpty() && parseXml(numbering, parts.value(numberingName)) &&
               numbering.document_element();
    }

    void indexMedia()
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

    bool isMedia(const QString &name) const
    {
        return name.contains(QLatin1String("/media/")) || contentTypeOf(name).startsWith(QLatin1String("image/"));
    }

    QByteArray partBytes(const QString &name) const
    {
        if (name == mainName)
            return serialise(doc);
        if (name == mainRelsName && relsDirty)
            return serialise(rels);
        if (name == findPart(QStringLiteral("[Content_Types].xml")) && typesDirty)
            return serialise(types);
        if (stylesLoaded && stylesDirty && name == stylesName)
            return serialise(styles);
        if (numberingLoaded && numberingDirty && name == numberingName)
            return serialise(numbering);
        return parts.value(name);
    }
};

// The work of appending one document to another.
class Appender {
public:
    Appender(Document::Impl &target, const Document::Impl &source) : m_t(target), m_s(source) {}

    bool run(QString *error)
    {
        pugi::xml_node targetBody = m_t.body();
        pugi::xml_node sourceBody = m_s.body();
        if (!targetBody || !sourceBody) {
            setError(error, QStringLiteral("文档没有正文。"));
            return false;
        }
        m_docRenames = reconcileNamespaces(m_s.doc.document_element(), m_t.doc.document_element());
        // Identifiers are counted over the target before anything is copied into it.
        m_t.countDrawings();
        countBookmarks();
        pugi::xml_node finalSection;
        for (pugi::xml_node n = targetBody.last_child(); n; n = n.previous_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (named(n, m_t.w.sectPr))
                finalSection = n;
            break;
        }
        std::vector<pugi::xml_node> content;
        pugi::xml_node sourceSection;
        for (pugi::xml_node n = sourceBody.last_child(); n; n = n.previous_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (named(n, m_s.w.sectPr))
                sourceSection = n;
            break;
        }
        for (pugi::xml_node n = sourceBody.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && n != sourceSection)
                content.push_back(n);

        auto insert = [&](const pugi::xml_node &node) {
            return finalSection ? targetBody.insert_copy_before(node, finalSection) : targetBody.append_copy(node);
        };
        const bool startsWithParagraph = !content.empty() && named(content.front(), m_s.w.p);
        if (!startsWithParagraph)
            insertBreakParagraph(targetBody, finalSection);
        bool first = true;
        for (const pugi::xml_node &node : content) {
            pugi::xml_node copy = insert(node);
            fix(copy);
            if (first && startsWithParagraph)
                setPageBreakBefore(copy);
            first = false;
        }
        m_t.paragraphsValid = false;
        return true;
    }

private:
    // A paragraph holding only a page break, as small as a paragraph can be, so that it never
    // spills onto a page of its own.
    void insertBreakParagraph(pugi::xml_node body, const pugi::xml_node &before)
    {
        const WNames &w = m_t.w;
        pugi::xml_node p = before ? body.insert_child_before(w.p.c_str(), before) : body.append_child(w.p.c_str());
        pugi::xml_node pPr = p.append_child(w.pPr.c_str());
        pugi::xml_node spacing = pPr.append_child(w.spacing.c_str());
        spacing.append_attribute(w.aBefore.c_str()).set_value("0");
        spacing.append_attribute(w.aAfter.c_str()).set_value("0");
        spacing.append_attribute(w.aLine.c_str()).set_value("20");
        spacing.append_attribute(w.aLineRule.c_str()).set_value("exact");
        auto tiny = [&](pugi::xml_node rPr) {
            rPr.append_child(w.sz.c_str()).append_attribute(w.aVal.c_str()).set_value("2");
            rPr.append_child(w.szCs.c_str()).append_attribute(w.aVal.c_str()).set_value("2");
        };
        tiny(pPr.append_child(w.rPr.c_str()));
        pugi::xml_node r = p.append_child(w.r.c_str());
        tiny(r.append_child(w.rPr.c_str()));
        r.append_child(w.br.c_str()).append_attribute(w.aType.c_str()).set_value("page");
    }

    void setPageBreakBefore(pugi::xml_node p)
    {
        const WNames &w = m_t.w;
        pugi::xml_node pPr = p.child(w.pPr.c_str());
        if (!pPr)
            pPr = p.prepend_child(w.pPr.c_str());
        if (pugi::xml_node existing = pPr.child(w.pageBreakBefore.c_str())) {
            existing.remove_attribute(w.aVal.c_str());
            return;
        }
        pugi::xml_node after;
        for (pugi::xml_node c = pPr.first_child(); c; c = c.next_sibling())
            if (named(c, w.pStyle) || named(c, w.keepNext) || named(c, w.keepLines))
                after = c;
        if (after)
            pPr.insert_child_after(w.pageBreakBefore.c_str(), after);
        else
            pPr.prepend_child(w.pageBreakBefore.c_str());
    }

    // Renames prefixes and points every reference of the copied content at the target's parts,
    // styles, lists, drawings and bookmarks.
    void fix(pugi::xml_node root)
    {
        struct Scope {
            pugi::xml_node owner;
            std::string prefix;
            std::string uri;
        };
        std::vector<Scope> scopes;
        const pugi::xml_node targetRoot = m_t.doc.document_element();
        auto namespaceOf = [&](std::string_view prefix) -> std::string {
            for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
                if (it->prefix == prefix)
                    return it->uri;
            return declaredOn(targetRoot, prefix).value_or(std::string());
        };
        const WNames &w = m_t.w;
        walk(
            root,
            [&](pugi::xml_node node) {
                bool localDeclarations = false;
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                    const std::string_view name(a.name());
                    if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
                        scopes.push_back(
                            {node, name == "xmlns" ? std::string() : std::string(name.substr(6)), a.value()});
                        localDeclarations = true;
                    }
                }
                if (!localDeclarations)
                    renameNode(node, m_docRenames);
                const std::string_view local = localName(node.name());
                if (named(node, w.pStyle) || named(node, w.rStyle) || named(node, w.tblStyle)) {
                    ensureStyle(text(node.attribute(w.aVal.c_str()).value()), 0);
                } else if (named(node, w.numId) && named(node.parent(), w.numPr)) {
                    pugi::xml_attribute val = node.attribute(w.aVal.c_str());
                    val.set_value(utf8(mapNumbering(text(val.value()))).constData());
                } else if (named(node, w.bookmarkStart) || named(node, w.bookmarkEnd)) {
                    pugi::xml_attribute id = node.attribute(w.aId.c_str());
                    if (id)
                        id.set_value(bookmarkId(id.as_llong()));
                } else if (local == "docPr" && namespaceOf(prefixOf(node.name())) == kNsDrawing) {
                    node.attribute("id").set_value(m_t.takeDrawingId());
                }
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                    const std::string_view prefix = prefixOf(a.name());
                    if (prefix.empty() || prefix == "xmlns" || !isRelationshipsNamespace(namespaceOf(prefix)))
                        continue;
                    a.set_value(utf8(mapRelationship(text(a.value()))).constData());
                }
            },
            [&](pugi::xml_node node) {
                while (!scopes.empty() && scopes.back().owner == node)
                    scopes.pop_back();
            });
    }

    void countBookmarks()
    {
        if (m_t.nextBookmarkId >= 0)
            return;
        long long highest = 0;
        walk(m_t.doc.document_element(), [&](pugi::xml_node n) {
            if (hasLocalName(n, "bookmarkStart"))
                highest = std::max(highest, attributeByLocal(n, "id").as_llong());
        });
        m_t.nextBookmarkId = highest + 1;
    }

    long long bookmarkId(long long sourceId)
    {
        if (!m_bookmarks.contains(sourceId))
            m_bookmarks.insert(sourceId, m_t.nextBookmarkId++);
        return m_bookmarks.value(sourceId);
    }

    QString mapRelationship(const QString &sourceId)
    {
        if (const auto found = m_relationships.constFind(sourceId); found != m_relationships.constEnd())
            return *found;
        const pugi::xml_node rel = m_s.relationship(sourceId);
        if (!rel)
            return sourceId;
        const QString type = text(rel.attribute("Type").value());
        const QString target = text(rel.attribute("Target").value());
        const QString mode = text(rel.attribute("TargetMode").value());
        QString id;
        if (mode == QLatin1String("External")) {
            id = m_t.addRelationship(type, target, mode);
        } else {
            const QString part = copyPart(m_s.findPart(resolveTarget(m_s.mainDir, target)), 0);
            id = part.isEmpty() ? sourceId : m_t.addRelationship(type, targetFrom(m_t.mainDir, part));
        }
        m_relationships.insert(sourceId, id);
        return id;
    }

    // Copies a part of the source (with the parts it refers to) and returns its name in the
    // target; a picture already in the target is shared.
    QString copyPart(const QString &sourceName, int depth)
    {
        if (sourceName.isEmpty() || depth > kMaxContainerDepth || !m_s.parts.contains(sourceName))
            return QString();
        if (const auto found = m_parts.constFind(sourceName); found != m_parts.constEnd())
            return *found;
        // The source's own parsed parts are taken as they stand now.
        const QByteArray bytes = m_s.partBytes(sourceName);
        const QString contentType = m_s.contentTypeOf(sourceName);
        const QString sourceRels = m_s.findPart(relsNameFor(sourceName));
        if (sourceRels.isEmpty() && m_s.isMedia(sourceName)) {
            m_t.indexMedia();
            const QString existing = m_t.mediaByBytes.value(bytes);
            if (!existing.isEmpty() && m_t.contentTypeOf(existing) == contentType) {
                m_parts.insert(sourceName, existing);
                return existing;
            }
        }
        const QString name = m_t.uniquePartName(sourceName);
        m_parts.insert(sourceName, name);
        m_t.putPart(name, bytes);
        if (m_s.hasOverride(sourceName))
            m_t.addOverride(name, contentType);
        else if (!contentType.isEmpty())
            m_t.declareType(name, contentType);
        if (m_t.mediaIndexed && m_t.isMedia(name))
            m_t.mediaByBytes.insert(bytes, name);
        if (!sourceRels.isEmpty()) {
            pugi::xml_document partRels;
            if (parseXml(partRels, m_s.parts.value(sourceRels))) {
                const QString sourceDir = directoryOf(sourceName);
                const QString targetDir = directoryOf(name);
                for (pugi::xml_node n = partRels.document_element().first_child(); n; n = n.next_sibling()) {
                    if (!hasLocalName(n, "Relationship") ||
                        text(n.attribute("TargetMode").value()) == QLatin1String("External"))
                        continue;
                    const QString copied = copyPart(
                        m_s.findPart(resolveTarget(sourceDir, text(n.attribute("Target").value()))), depth + 1);
                    if (!copied.isEmpty())
                        n.attribute("Target").set_value(utf8(targetFrom(targetDir, copied)).constData());
                }
                m_t.putPart(relsNameFor(name), serialise(partRels));
            }
        }
        return name;
    }

    // ------------------------------------------------------------ styles

    void ensureStyle(const QString &id, int depth)
    {
        if (id.isEmpty() || depth > kMaxContainerDepth || m_checkedStyles.contains(id))
            return;
        m_checkedStyles.insert(id);
        const Document::Impl &s = m_s;
        if (!s.loadStyles())
            return;
        if (!m_t.loadStyles()) {
            // The target has no styles at all: it takes the source's whole styles part.
            if (m_t.stylesName.isEmpty()) {
                const QString part = copyPart(s.stylesName, 0);
                if (!part.isEmpty()) {
                    m_t.addRelationship(QString::fromLatin1(kRelStyles), targetFrom(m_t.mainDir, part));
                    m_t.stylesLoaded = false;
                    m_t.loadStyles();
                }
            }
            return;
        }
        if (!m_targetStylesIndexed) {
            m_targetStylesIndexed = true;
            m_stylesRenames = reconcileNamespaces(s.styles.document_element(), m_t.styles.document_element());
            const WNames tw = WNames::of(m_t.styles.document_element());
            for (pugi::xml_node n = m_t.styles.document_element().first_child(); n; n = n.next_sibling())
                if (named(n, tw.style))
                    m_targetStyleIds.insert(text(n.attribute(tw.aStyleId.c_str()).value()));
        }
        if (m_targetStyleIds.contains(id))
            return;
        const WNames sw = WNames::of(s.styles.document_element());
        const QByteArray wanted = utf8(id);
        pugi::xml_node found;
        for (pugi::xml_node n = s.styles.document_element().first_child(); n; n = n.next_sibling())
            if (named(n, sw.style) && wanted == n.attribute(sw.aStyleId.c_str()).value()) {
                found = n;
                break;
            }
        if (!found)
            return;
        pugi::xml_node copy = m_t.styles.document_element().append_copy(found);
        renameTree(copy, m_stylesRenames);
        m_t.stylesDirty = true;
        m_targetStyleIds.insert(id);
        const WNames tw = WNames::of(m_t.styles.document_element());
        for (const std::string *ref : {&tw.basedOn, &tw.next, &tw.link})
            if (pugi::xml_node r = copy.child(ref->c_str()))
                ensureStyle(text(r.attribute(tw.aVal.c_str()).value()), depth + 1);
    }

    // ------------------------------------------------------------ numbering

    bool ensureTargetNumbering()
    {
        if (m_t.loadNumbering())
            return true;
        if (!m_t.numberingName.isEmpty())
            return false; // present but unreadable: leave it alone
        // No numbering part yet: an empty one, bound like the source's.
        const pugi::xml_node sourceRoot = m_s.numbering.document_element();
        m_t.numbering.reset();
        pugi::xml_node root = m_t.numbering.append_child(sourceRoot.name());
        for (pugi::xml_attribute a = sourceRoot.first_attribute(); a; a = a.next_attribute())
            if (std::strncmp(a.name(), "xmlns", 5) == 0)
                root.append_attribute(a.name()).set_value(a.value());
        m_t.numberingName = m_t.uniquePartName(m_t.mainDir + QStringLiteral("numbering.xml"));
        m_t.putPart(m_t.numberingName, QByteArray());
        m_t.addOverride(m_t.numberingName, QString::fromLatin1(kTypeNumbering));
        m_t.addRelationship(QString::fromLatin1(kRelNumbering), targetFrom(m_t.mainDir, m_t.numberingName));
        m_t.numberingDirty = true;
        return true;
    }

    QString mapNumbering(const QString &sourceId)
    {
        if (sourceId.isEmpty() || sourceId == QLatin1String("0"))
            return sourceId;
        if (const auto found = m_numbering.constFind(sourceId); found != m_numbering.constEnd())
            return *found;
        m_numbering.insert(sourceId, sourceId);
        const Document::Impl &s = m_s;
        if (!s.loadNumbering() || !ensureTargetNumbering())
            return sourceId;
        const pugi::xml_node sourceRoot = s.numbering.document_element();
        pugi::xml_node targetRoot = m_t.numbering.document_element();
        const WNames sw = WNames::of(sourceRoot);
        const WNames tw = WNames::of(targetRoot);
        const QByteArray wanted = utf8(sourceId);
        pugi::xml_node num;
        for (pugi::xml_node n = sourceRoot.first_child(); n; n = n.next_sibling())
            if (named(n, sw.num) && wanted == n.attribute(sw.aNumId.c_str()).value()) {
                num = n;
                break;
            }
        if (!num)
            return sourceId;
        const std::string abstractId = num.child(sw.abstractNumId.c_str()).attribute(sw.aVal.c_str()).value();
        pugi::xml_node abstract;
        for (pugi::xml_node n = sourceRoot.first_child(); n; n = n.next_sibling())
            if (named(n, sw.abstractNum) && abstractId == n.attribute(sw.aAbstractNumId.c_str()).value()) {
                abstract = n;
                break;
            }
        if (m_numberingRenames.isEmpty() && !m_numberingReconciled) {
            m_numberingReconciled = true;
            m_numberingRenames = reconcileNamespaces(sourceRoot, targetRoot);
        }
        long long highestAbstract = -1;
        long long highestNum = 0;
        pugi::xml_node lastAbstract, lastNum, firstNum, cleanup;
        for (pugi::xml_node n = targetRoot.first_child(); n; n = n.next_sibling()) {
            if (named(n, tw.abstractNum)) {
                highestAbstract = std::max(highestAbstract, n.attribute(tw.aAbstractNumId.c_str()).as_llong());
                lastAbstract = n;
            } else if (named(n, tw.num)) {
                highestNum = std::max(highestNum, n.attribute(tw.aNumId.c_str()).as_llong());
                lastNum = n;
                if (!firstNum)
                    firstNum = n;
            } else if (named(n, tw.numIdMacAtCleanup)) {
                cleanup = n;
            }
        }
        const std::string newAbstract = std::to_string(highestAbstract + 1);
        const std::string newNum = std::to_string(highestNum + 1);
        if (abstract) {
            // Abstract definitions come before every list instance.
            pugi::xml_node copy = lastAbstract ? targetRoot.insert_copy_after(abstract, lastAbstract)
                                  : firstNum   ? targetRoot.insert_copy_before(abstract, firstNum)
                                               : targetRoot.prepend_copy(abstract);
            renameTree(copy, m_numberingRenames);
            attributeByLocal(copy, "abstractNumId").set_value(newAbstract.c_str());
            // A list of its own: Word joins lists that share an identifier.
            if (pugi::xml_node nsid = childByLocal(copy, "nsid"))
                attributeByLocal(nsid, "val")
                    .set_value(utf8(QStringLiteral("%1")
                                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                        .toUpper())
                                   .constData());
        }
        pugi::xml_node copy = lastNum   ? targetRoot.insert_copy_after(num, lastNum)
                              : cleanup ? targetRoot.insert_copy_before(num, cleanup)
                                        : targetRoot.append_copy(num);
        renameTree(copy, m_numberingRenames);
        attributeByLocal(copy, "numId").set_value(newNum.c_str());
        if (abstract)
            attributeByLocal(childByLocal(copy, "abstractNumId"), "val").set_value(newAbstract.c_str());
        m_t.numberingDirty = true;
        const QString mapped = QString::fromStdString(newNum);
        m_numbering.insert(sourceId, mapped);
        return mapped;
    }

    Document::Impl &m_t;
    const Document::Impl &m_s;
    PrefixMap m_docRenames;
    PrefixMap m_stylesRenames;
    PrefixMap m_numberingRenames;
    bool m_numberingReconciled = false;
    bool m_targetStylesIndexed = false;
    QSet<QString> m_targetStyleIds;
    QSet<QString> m_checkedStyles;
    QHash<QString, QString> m_relationships;
    QHash<QString, QString> m_parts;
    QHash<QString, QString> m_numbering;
    QHash<long long, long long> m_bookmarks;
};

// ---------------------------------------------------------------------------------------------

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document &&) noexcept = default;
Document &Document::operator=(Document &&) noexcept = default;

bool Document::open(const QString &path, QString *error, const Limits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.exists() ? QStringLiteral("无法读取文件(没有读取权限或文件正被其他程序使用)。")
                                      : QStringLiteral("文件不存在。"));
        d.reset();
        return false;
    }
    if (file.size() > limits.maxFileBytes) {
        setError(error, QStringLiteral("文件过大，无法读取。"));
        d.reset();
        return false;
    }
    return openBytes(file.readAll(), error, limits);
}

bool Document::openBytes(const QByteArray &data, QString *error, const Limits &limits)
{
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    if (!impl->load(data, error)) {
        d.reset();
        return false;
    }
    d = std::move(impl);
    return true;
}

bool Document::isOpen() const
{
    return bool(d);
}

Document Document::clone() const
{
    Document copy;
    if (d) {
        copy.d = std::make_unique<Impl>();
        copy.d->copyFrom(*d);
    }
    return copy;
}

int Document::paragraphCount() const
{
    return d ? int(d->fillParagraphs().size()) : 0;
}

QString Document::paragraphText(int paragraph) const
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return QString();
    return d->paragraphText(d->fillParagraphs()[size_t(paragraph)].node);
}

bool Document::paragraphInTable(int paragraph) const
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return false;
    return d->fillParagraphs()[size_t(paragraph)].inTable;
}

QStringList Document::paragraphTexts() const
{
    QStringList texts;
    for (int i = 0; i < paragraphCount(); ++i)
        texts << paragraphText(i);
    return texts;
}

int Document::replaceText(int paragraph, const QString &label, const QString &value)
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return 0;
    return d->replace(d->fillParagraphs()[size_t(paragraph)].node, label, value, false, nullptr);
}

int Document::replaceWithPicture(int paragraph, const QString &label, const Picture *picture)
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return 0;
    return d->replace(d->fillParagraphs()[size_t(paragraph)].node, label, QString(), true, picture);
}

bool Document::removeEmptyLastParagraph()
{
    if (!d)
        return false;
    pugi::xml_node body = d->body();
    pugi::xml_node last;
    for (pugi::xml_node n = body.last_child(); n; n = n.previous_sibling())
        if (named(n, d->w.p)) {
            last = n;
            break;
        }
    if (!last || !d->paragraphText(last).isEmpty())
        return false;
    bool content = false;
    walk(last, [&](pugi::xml_node n) {
        const std::string_view local = localName(n.name());
        if (local == "drawing" || local == "pict" || local == "object" || local == "sectPr" || local == "fldChar" ||
            local == "fldSimple" || local == "OLEObject")
            content = true;
    });
    if (content)
        return false;
    body.remove_child(last);
    d->paragraphsValid = false;
    return true;
}

bool Document::append(const Document &other, QString *error)
{
    if (!d || !other.d) {
        setError(error, QStringLiteral("文档未打开。"));
        return false;
    }
    if (&other == this) {
        const Document copy = other.clone();
        return append(copy, error);
    }
    Appender appender(*d, *other.d);
    return appender.run(error);
}

QByteArray Document::documentXml() const
{
    return d ? serialise(d->doc) : QByteArray();
}

QStringList Document::partNames() const
{
    if (!d)
        return {};
    QStringList names = d->order;
    if (!names.contains(d->mainRelsName))
        names << d->mainRelsName;
    return names;
}

QByteArray Document::part(const QString &name) const
{
    if (!d)
        return {};
    const QString found = name == d->mainRelsName ? name : d->findPart(name);
    return found.isEmpty() ? QByteArray() : d->partBytes(found);
}

int Document::drawingCount() const
{
    if (!d)
        return 0;
    int count = 0;
    walk(d->body(), [&](pugi::xml_node n) {
        if (hasLocalName(n, "drawing") || hasLocalName(n, "pict"))
            ++count;
    });
    return count;
}

namespace {

QString writeFailure(const QString &path)
{
    return QStringLiteral("无法写入文件%1(文件夹不存在、没有写入权限或文件正被其他程序打开)。").arg(path);
}

} // namespace

bool Document::save(const QString &path, QString *error) const
{
    if (!d) {
        setError(error, QStringLiteral("文档未打开。"));
        return false;
    }
    const QStringList names = partNames();
    std::vector<QByteArray> buffers;
    buffers.reserve(size_t(names.size()));
    for (const QString &name : names)
        buffers.push_back(name == d->mainRelsName ? serialise(d->rels) : d->partBytes(name));
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        setError(error, writeFailure(path));
        return false;
    }
    size_t index = 0;
    for (const QString &name : names) {
        const QByteArray &bytes = buffers[index++];
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t at =
            source ? zip_file_add(zip, utf8(name).constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (at < 0) {
            if (source)
                zip_source_free(source);
            setError(error, writeFailure(path));
            zip_discard(zip);
            return false;
        }
        const QString ext = extensionOf(name);
        const bool stored = ext == QLatin1String("png") || ext == QLatin1String("jpeg") ||
                            ext == QLatin1String("jpg") || ext == QLatin1String("gif");
        zip_set_file_compression(zip, zip_uint64_t(at), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : kDeflateLevel);
    }
    if (zip_close(zip) != 0) {
        setError(error, writeFailure(path));
        zip_discard(zip);
        return false;
    }
    return true;
}

QByteArray Document::toBytes(QString *error) const
{
    if (!d) {
        setError(error, QStringLiteral("文档未打开。"));
        return {};
    }
    const QStringList names = partNames();
    std::vector<QByteArray> buffers;
    for (const QString &name : names)
        buffers.push_back(name == d->mainRelsName ? serialise(d->rels) : d->partBytes(name));
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_TRUNCATE, &zerr) : nullptr;
    zip_error_fini(&zerr);
    if (!zip) {
        if (source)
            zip_source_free(source);
        setError(error, QStringLiteral("内存不足，无法生成文档。"));
        return {};
    }
    zip_source_keep(source);
    size_t index = 0;
    bool ok = true;
    for (const QString &name : names) {
        const QByteArray &bytes = buffers[index++];
        zip_source_t *part = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!part || zip_file_add(zip, utf8(name).constData(), part, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (part)
                zip_source_free(part);
            ok = false;
            break;
        }
    }
    QByteArray out;
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(source);
        setError(error, QStringLiteral("无法生成文档。"));
        return {};
    }
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        out.resize(qsizetype(stat.size));
        const zip_int64_t n = zip_source_read(source, out.data(), stat.size);
        zip_source_close(source);
        if (n != zip_int64_t(stat.size))
            out.clear();
    }
    zip_source_free(source);
    return out;
}

} // namespace formats::docx
