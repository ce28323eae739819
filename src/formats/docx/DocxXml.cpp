/*
 * Supplies the XML and package-path groundwork for document editing: namespace-aware name
 * matching, a non-recursive tree walk, parsing and saving, and conversion between part names and
 * relationship targets. Its most involved job is moving content between parts whose roots bind
 * prefixes differently. For that, reconcileNamespaces must first add declarations to the target
 * root and return the renames; renameNode or renameTree then applies that map to the moved
 * elements. The functions keep no state between calls.
 */
#include "formats/docx/DocxXml.h"

#include <QStringList>

#include <cstring>

namespace formats::docx::detail {

namespace {

constexpr const char *kNsRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char *kNsMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Whitespace-only text must survive, or a text element holding a single space would come back
// empty. Keeping the declaration node lets a loaded part be saved with its own XML declaration.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;

} // namespace

// The view points into the caller's string, so it must not outlive that name or a change to it.
// "w:p" gives "p", and a name without a colon comes back whole.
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
    // The type check matters because declarations and processing instructions also have names.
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

std::optional<std::string> declaredOn(const pugi::xml_node &node, std::string_view prefix)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        // An empty prefix asks for the default namespace. Otherwise the length must fit too: for
        // "w", the attribute name has to be exactly the seven characters "xmlns:w".
        if (prefix.empty()
                ? name == "xmlns"
                : (name.size() == prefix.size() + 6 && name.substr(0, 6) == "xmlns:" && name.substr(6) == prefix))
            return std::string(a.value());
    }
    return std::nullopt;
}

std::optional<std::string> prefixDeclaredFor(const pugi::xml_node &node, std::string_view uri)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        // A default declaration is not reported, because the caller needs a prefix it can write in
        // front of a name.
        if (name.substr(0, 6) == "xmlns:" && uri == a.value())
            return std::string(name.substr(6));
    }
    return std::nullopt;
}

bool isRelationshipsNamespace(std::string_view uri)
{
    return uri == kNsRelationships || uri == kNsRelationshipsStrict;
}

void walk(pugi::xml_node root, const std::function<void(pugi::xml_node)> &enter,
          const std::function<void(pugi::xml_node)> &leave)
{
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element)
            enter(node);
        // Children are read after enter has run, so changes it makes below the node are part of
        // the walk. Non-element nodes are passed over without a callback.
        pugi::xml_node child = node.type() == pugi::node_element ? node.first_child() : pugi::xml_node();
        if (child) {
            node = child;
            continue;
        }
        // No children: leave this node and every ancestor that has no further sibling.
        for (;;) {
            if (node.type() == pugi::node_element && leave)
                leave(node);
            // Tested before looking for a sibling, so the walk stays inside root's subtree. The
            // sibling and parent are read after leave, which therefore must not remove the node it
            // is given.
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
    // Raw format adds no indentation or line breaks, which would otherwise become extra whitespace
    // text when the part is parsed again.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

bool parseXml(pugi::xml_document &doc, const QByteArray &bytes)
{
    // The buffer is copied, so bytes may be released afterwards. On false, doc can still hold a
    // partly parsed tree and should not be used.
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
    // "word/document.xml" gives "word/_rels/document.xml.rels". With no slash, left(0) is empty,
    // so an empty name gives "_rels/.rels", the package's own relationships.
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) + QStringLiteral(".rels");
}

QString resolveTarget(const QString &sourceDir, const QString &target)
{
    // A leading slash means the target counts from the package root; otherwise sourceDir must
    // already end in a slash. "word/" with "../media/a.png" gives "media/a.png".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : sourceDir + target;
    QStringList parts;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." above the package root is dropped, so the result never climbs out of it.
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
    // Inverse of resolveTarget for a normalised part name: relative inside sourceDir, absolute
    // with a leading slash elsewhere.
    if (!sourceDir.isEmpty() && partName.startsWith(sourceDir))
        return partName.mid(sourceDir.size());
    return QLatin1Char('/') + partName;
}

QString extensionOf(const QString &partName)
{
    const qsizetype dot = partName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    // Comparing positions ignores dots in folder names: "a.b/c" has no extension. With neither
    // character present both are -1, which also gives an empty string.
    return dot > slash ? partName.mid(dot + 1).toLower() : QString();
}

bool named(const pugi::xml_node &node, const std::string &name)
{
    // Unlike hasLocalName, this compares the full name, prefix included.
    return node.type() == pugi::node_element && name == node.name();
}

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
        // The prefix is free and the namespace unknown to the target, so the declaration is copied
        // and no rename is needed.
        if (!other && !bound && !prefix.empty()) {
            targetRoot.append_attribute(a.name()).set_value(uri.c_str());
            continue;
        }
        // Reached when the prefix is bound to something else, or when the source uses a default
        // namespace. If the source binds "a" to X while the target binds "a" to Y and has no
        // prefix for X, "ts1" is declared for X and "a" maps to "ts1". A default namespace is
        // stored under the empty key.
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
                // The list holds prefixes, not namespaces, so the entries need the same renames.
                // With "w14" mapped to "ts1", a source list "w14 wp14" merged into a target list
                // "w14" gives "w14 ts1 wp14".
                const QString mapped = text(renames.value(prefix.toUtf8(), prefix.toUtf8()));
                if (!have.contains(mapped))
                    have << mapped;
            }
            to.set_value(utf8(have.join(QLatin1Char(' '))).constData());
        }
    }
    return renames;
}

namespace {

// An empty result means no rename applies. An unprefixed name looks up the empty key, so elements
// from a source default namespace gain a prefix.
std::string renamed(const char *name, const PrefixMap &renames)
{
    const std::string_view prefix = prefixOf(name);
    const auto found = renames.constFind(QByteArray(prefix.data(), qsizetype(prefix.size())));
    if (found == renames.constEnd())
        return std::string();
    const std::string_view local = localName(name);
    return found->toStdString() + ':' + std::string(local);
}

} // namespace

void renameNode(pugi::xml_node node, const PrefixMap &renames)
{
    if (renames.isEmpty())
        return;
    const std::string element = renamed(node.name(), renames);
    if (!element.empty())
        node.set_name(element.c_str());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        // Unprefixed attributes belong to no namespace, so a default-namespace rename must not
        // reach them. Declarations are left alone because their local part is the prefix being
        // bound.
        if (!std::strchr(a.name(), ':') || std::strncmp(a.name(), "xmlns:", 6) == 0)
            continue;
        const std::string attribute = renamed(a.name(), renames);
        if (!attribute.empty())
            a.set_name(attribute.c_str());
    }
}

void renameTree(pugi::xml_node root, const PrefixMap &renames)
{
    // Call once per moved tree: with renames such as "a" to "b" and "b" to "c", a second pass
    // would turn the new "b" into "c".
    if (!renames.isEmpty())
        walk(root, [&](pugi::xml_node node) { renameNode(node, renames); });
}

} // namespace formats::docx::detail
