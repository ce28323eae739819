/*
 * Appends the body of one open document to another and brings along what the copied content refers
 * to. Document::append() builds one Appender per call; its run() copies the body elements in
 * order, and fix() walks each copy and rewrites its references. The styles, lists and parts behind
 * those references are copied on first use, and the maps from source to target identifiers last
 * for that one append, so repeated references get the same answer. The target's identifiers have
 * to be counted before the first element is copied.
 */
#include "formats/docx/DocxImpl.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace formats::docx {

using namespace detail;

namespace {

// Relationship and content types needed when the target gains a styles or numbering part it did
// not have.
constexpr const char *kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char *kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char *kTypeNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";

} // namespace

// ---------------------------------------------------------------- parts read when documents are appended

bool Document::Impl::loadStyles() const
{
    // The part is looked up and parsed at most once, and later calls only report whether a root
    // element exists. stylesName is set even when parsing fails, which lets ensureStyle() tell a
    // missing part from an unreadable one.
    if (stylesLoaded)
        return bool(styles.document_element());
    stylesLoaded = true;
    stylesName = partOfType("/styles");
    return !stylesName.isEmpty() && parseXml(styles, parts.value(stylesName)) && styles.document_element();
}

bool Document::Impl::loadNumbering() const
{
    if (numberingLoaded)
        return bool(numbering.document_element());
    // Set before the lookup so that a missing part is remembered too. ensureTargetNumbering()
    // relies on this: once it has built a tree by hand, later calls find that root and don't parse
    // the stored bytes.
    numberingLoaded = true;
    numberingName = partOfType("/numbering");
    return !numberingName.isEmpty() && parseXml(numbering, parts.value(numberingName)) && numbering.document_element();
}

// The work of appending one document to another.
class Appender {
public:
    // Both documents are held by reference and must outlive the Appender. Only the target is
    // changed.
    Appender(Document::Impl &target, const Document::Impl &source) : m_t(target), m_s(source) {}

    // Fails only when one of the bodies is missing, which is checked before anything is modified.
    // A style, list or part that can't be brought along does not make the append fail.
    bool run(QString *error)
    {
        pugi::xml_node targetBody = m_t.body();
        pugi::xml_node sourceBody = m_s.body();
        if (!targetBody || !sourceBody) {
            setError(error, QStringLiteral("文档没有正文。"));
            return false;
        }
        // The returned renames turn the source's prefixes into those of the target. They must be
        // known before the first copy, because fix() applies them.
        m_docRenames = reconcileNamespaces(m_s.doc.document_element(), m_t.doc.document_element());
        // Identifiers are counted over the target before anything is copied into it.
        m_t.countDrawings();
        countBookmarks();
        pugi::xml_node finalSection;
        // Only the last element counts: a sectPr there holds the settings of the final section and
        // must stay last in the body, so new content goes in front of it. Comments and other
        // non-element nodes after it are skipped.
        for (pugi::xml_node n = targetBody.last_child(); n; n = n.previous_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (named(n, m_t.w.sectPr))
                finalSection = n;
            break;
        }
        std::vector<pugi::xml_node> content;
        pugi::xml_node sourceSection;
        // The same search in the source finds its final section settings, which are left out of
        // the copied content. Section breaks inside paragraphs are not touched by this and come
        // along.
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
        // A leading paragraph can carry the page break itself. A source that starts with a table,
        // or has no content at all, gets a separate break paragraph instead.
        const bool startsWithParagraph = !content.empty() && named(content.front(), m_s.w.p);
        if (!startsWithParagraph)
            insertBreakParagraph(targetBody, finalSection);
        bool first = true;
        for (const pugi::xml_node &node : content) {
            pugi::xml_node copy = insert(node);
            // fix() has to come before setPageBreakBefore(), which looks for pPr under the
            // target's prefix. With the source's prefix still in place it would miss the existing
            // pPr and add a second one.
            fix(copy);
            if (first && startsWithParagraph)
                setPageBreakBefore(copy);
            first = false;
        }
        // The cached paragraph list no longer matches the body, so it has to be rebuilt before
        // paragraph indexes are used again.
        m_t.paragraphsValid = false;
        return true;
    }

private:
    // A paragraph holding only a page break, as small as a paragraph can be, so that it never
    // spills onto a page of its own.
    void insertBreakParagraph(pugi::xml_node body, const pugi::xml_node &before)
    {
        // Children are added in the order the schema asks for: pPr first in the paragraph, spacing
        // before rPr inside it, and rPr before the break in the run.
        const WNames &w = m_t.w;
        pugi::xml_node p = before ? body.insert_child_before(w.p.c_str(), before) : body.append_child(w.p.c_str());
        pugi::xml_node pPr = p.append_child(w.pPr.c_str());
        pugi::xml_node spacing = pPr.append_child(w.spacing.c_str());
        spacing.append_attribute(w.aBefore.c_str()).set_value("0");
        spacing.append_attribute(w.aAfter.c_str()).set_value("0");
        // With the rule "exact" the line height is in twentieths of a point, so 20 is 1 pt. The
        // font size is in half-points, so 2 is also 1 pt.
        spacing.append_attribute(w.aLine.c_str()).set_value("20");
        spacing.append_attribute(w.aLineRule.c_str()).set_value("exact");
        auto tiny = [&](pugi::xml_node rPr) {
            rPr.append_child(w.sz.c_str()).append_attribute(w.aVal.c_str()).set_value("2");
            rPr.append_child(w.szCs.c_str()).append_attribute(w.aVal.c_str()).set_value("2");
        };
        // The paragraph mark has its own formatting and would keep its normal height if only the
        // run were made small.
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
            // Without a val attribute the property is on, so this also turns on an element that
            // said val="0".
            existing.remove_attribute(w.aVal.c_str());
            return;
        }
        // The schema fixes the order within pPr: pageBreakBefore follows pStyle, keepNext and
        // keepLines. The loop keeps the last of these that is present, and with none of them the
        // element goes to the front.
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
        // Namespace declarations met on the way down, innermost last. An entry is pushed on
        // entering its owner and popped on leaving it, so the stack describes the current node's
        // ancestors within the copy.
        std::vector<Scope> scopes;
        const pugi::xml_node targetRoot = m_t.doc.document_element();
        auto namespaceOf = [&](std::string_view prefix) -> std::string {
            // Searching from the back lets an inner declaration hide an outer one. Prefixes not
            // declared in the copy are looked up on the target's root, and an unknown prefix gives
            // an empty namespace.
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
                // Renaming comes before the tests below, because they compare against the target's
                // qualified names.
                if (!localDeclarations)
                    renameNode(node, m_docRenames);
                const std::string_view local = localName(node.name());
                if (named(node, w.pStyle) || named(node, w.rStyle) || named(node, w.tblStyle)) {
                    // Style ids are not rewritten, unlike list numbers. The content keeps its id
                    // and ensureStyle() sees to it that the target has a style of that name where
                    // the source can supply one.
                    ensureStyle(text(node.attribute(w.aVal.c_str()).value()), 0);
                } else if (named(node, w.numId) && named(node.parent(), w.numPr)) {
                    pugi::xml_attribute val = node.attribute(w.aVal.c_str());
                    val.set_value(utf8(mapNumbering(text(val.value()))).constData());
                } else if (named(node, w.bookmarkStart) || named(node, w.bookmarkEnd)) {
                    pugi::xml_attribute id = node.attribute(w.aId.c_str());
                    if (id)
                        id.set_value(bookmarkId(id.as_llong()));
                } else if (local == "docPr" && namespaceOf(prefixOf(node.name())) == kNsDrawing) {
                    // Drawing ids have to be unique in the document, so each copied drawing takes
                    // a fresh one from the target's counter.
                    node.attribute("id").set_value(m_t.takeDrawingId());
                }
                // References are recognised by the namespace of the attribute, not by element, so
                // r:id, r:embed and r:link are all covered whatever prefix they use. Unprefixed
                // attributes belong to no namespace and are skipped.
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
        // A value of 0 or more means the target has been counted already, and later appends
        // continue from there. With no bookmarks the first new id is 1; with a highest id of 7 it
        // is 8.
        if (m_t.nextBookmarkId >= 0)
            return;
        long long highest = 0;
        walk(m_t.doc.document_element(), [&](pugi::xml_node n) {
            if (hasLocalName(n, "bookmarkStart"))
                highest = std::max(highest, attributeByLocal(n, "id").as_llong());
        });
        m_t.nextBookmarkId = highest + 1;
    }

    // The start and end of a bookmark share one id, so both must map to the same new number. If
    // the next free id is 8, source ids 3 and 0 become 8 and 9 in the order they are met.
    long long bookmarkId(long long sourceId)
    {
        if (!m_bookmarks.contains(sourceId))
            m_bookmarks.insert(sourceId, m_t.nextBookmarkId++);
        return m_bookmarks.value(sourceId);
    }

    QString mapRelationship(const QString &sourceId)
    {
        // An id used several times in the source leads to a single relationship in the target.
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
            // An external target such as a hyperlink has no part to copy, so its text is carried
            // over unchanged.
            id = m_t.addRelationship(type, target, mode);
        } else {
            // Targets are relative to the folder of the main part, which may differ between the
            // two documents. The path is resolved on the source side and made relative again on
            // the target side.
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
        // An empty result tells the caller that nothing was copied. The depth limit bounds the
        // recursion through chains of related parts.
        if (sourceName.isEmpty() || depth > kMaxContainerDepth || !m_s.parts.contains(sourceName))
            return QString();
        if (const auto found = m_parts.constFind(sourceName); found != m_parts.constEnd())
            return *found;
        // The source's own parsed parts are taken as they stand now.
        const QByteArray bytes = m_s.partBytes(sourceName);
        const QString contentType = m_s.contentTypeOf(sourceName);
        const QString sourceRels = m_s.findPart(relsNameFor(sourceName));
        // Only media without relationships of their own can be shared, since equal bytes are then
        // the whole part. The content type must match as well.
        if (sourceRels.isEmpty() && m_s.isMedia(sourceName)) {
            m_t.indexMedia();
            const QString existing = m_t.mediaByBytes.value(bytes);
            if (!existing.isEmpty() && m_t.contentTypeOf(existing) == contentType) {
                m_parts.insert(sourceName, existing);
                return existing;
            }
        }
        // The name may be taken by a different part of the target, so the copy can end up under
        // another one, and callers must use the returned name.
        const QString name = m_t.uniquePartName(sourceName);
        // Recorded before the related parts are copied: when two parts refer to each other, the
        // inner call finds this entry and the recursion ends.
        m_parts.insert(sourceName, name);
        m_t.putPart(name, bytes);
        // A type given for this one part stays an override under the new name; otherwise the type
        // is declared for the copy in the target.
        if (m_s.hasOverride(sourceName))
            m_t.addOverride(name, contentType);
        else if (!contentType.isEmpty())
            m_t.declareType(name, contentType);
        // Adding the new picture to the index means that a second source part with the same bytes
        // is not stored again.
        if (m_t.mediaIndexed && m_t.isMedia(name))
            m_t.mediaByBytes.insert(bytes, name);
        if (!sourceRels.isEmpty()) {
            pugi::xml_document partRels;
            if (parseXml(partRels, m_s.parts.value(sourceRels))) {
                const QString sourceDir = directoryOf(sourceName);
                const QString targetDir = directoryOf(name);
                // The relationship ids stay as they are, so the bytes of the copied part remain
                // valid. Only the Target paths are changed to the names the related parts
                // received.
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
        // Marked before the work starts, because styles can refer to each other in a circle, as a
        // paragraph style and its linked character style do. It also saves repeating a search that
        // found nothing.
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
                    // loadStyles() has remembered that there was no part, so the flag is cleared
                    // to make it find and parse the one just added.
                    m_t.stylesLoaded = false;
                    m_t.loadStyles();
                }
            }
            // Nothing more is to be done for this id: either the whole part came over with all its
            // styles, or the target's part is unreadable and is left alone.
            return;
        }
        // The ids are gathered once per append, and each style copied later is added to the set by
        // hand.
        if (!m_targetStylesIndexed) {
            m_targetStylesIndexed = true;
            m_stylesRenames = reconcileNamespaces(s.styles.document_element(), m_t.styles.document_element());
            const WNames tw = WNames::of(m_t.styles.document_element());
            for (pugi::xml_node n = m_t.styles.document_element().first_child(); n; n = n.next_sibling())
                if (named(n, tw.style))
                    m_targetStyleIds.insert(text(n.attribute(tw.aStyleId.c_str()).value()));
        }
        // On equal ids the target's definition wins. If both documents define "Heading1"
        // differently, appended headings take on the target's look.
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
        // The style exists only in the parsed tree so far; the flag marks that the tree has moved
        // ahead of the stored bytes.
        m_t.stylesDirty = true;
        m_targetStyleIds.insert(id);
        const WNames tw = WNames::of(m_t.styles.document_element());
        // A copied style may build on others, so those it names are fetched too. The references
        // are read with the target's names, which is why the copy is renamed first.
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
        // The part is stored empty to claim its name; the content lives in the tree until it is
        // written out, hence the dirty flag below.
        m_t.putPart(m_t.numberingName, QByteArray());
        m_t.addOverride(m_t.numberingName, QString::fromLatin1(kTypeNumbering));
        m_t.addRelationship(QString::fromLatin1(kRelNumbering), targetFrom(m_t.mainDir, m_t.numberingName));
        m_t.numberingDirty = true;
        return true;
    }

    QString mapNumbering(const QString &sourceId)
    {
        // The number 0 means "no list" and takes a paragraph out of the list its style gives it,
        // so it must not be mapped.
        if (sourceId.isEmpty() || sourceId == QLatin1String("0"))
            return sourceId;
        if (const auto found = m_numbering.constFind(sourceId); found != m_numbering.constEnd())
            return *found;
        // Entered as its own mapping first, so that each early return below is remembered and not
        // tried again. Success overwrites the entry at the end.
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
        // A list instance (num) only points to an abstractNum, which holds the levels and formats,
        // so both have to be found and copied.
        const std::string abstractId = num.child(sw.abstractNumId.c_str()).attribute(sw.aVal.c_str()).value();
        pugi::xml_node abstract;
        for (pugi::xml_node n = sourceRoot.first_child(); n; n = n.next_sibling())
            if (named(n, sw.abstractNum) && abstractId == n.attribute(sw.aAbstractNumId.c_str()).value()) {
                abstract = n;
                break;
            }
        // The flag is needed besides the map, because an empty map is also a valid result of
        // reconciling.
        if (m_numberingRenames.isEmpty() && !m_numberingReconciled) {
            m_numberingReconciled = true;
            m_numberingRenames = reconcileNamespaces(sourceRoot, targetRoot);
        }
        // The starting values make the first ids 0 for a definition and 1 for an instance, since
        // instance 0 is reserved. With definitions up to 4 and instances up to 6, the new ones are
        // 5 and 7.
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
        // Each source list gets its own copy of the definition, even when two lists share one, so
        // their counters stay separate.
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
        // Instances follow the definitions and precede numIdMacAtCleanup, which the schema puts
        // last.
        pugi::xml_node copy = lastNum   ? targetRoot.insert_copy_after(num, lastNum)
                              : cleanup ? targetRoot.insert_copy_before(num, cleanup)
                                        : targetRoot.append_copy(num);
        renameTree(copy, m_numberingRenames);
        // The copies still carry the source's ids, which may already be in use here. The instance
        // gets its new number, then its pointer is set to the new definition.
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
    // One map for each XML part, because every part declares prefixes on its own root.
    PrefixMap m_docRenames;
    PrefixMap m_stylesRenames;
    PrefixMap m_numberingRenames;
    bool m_numberingReconciled = false;
    bool m_targetStylesIndexed = false;
    QSet<QString> m_targetStyleIds;
    QSet<QString> m_checkedStyles;
    // These maps are keyed by the source's identifiers, so they are valid for one source only and
    // must not be reused for another.
    QHash<QString, QString> m_relationships;
    QHash<QString, QString> m_parts;
    QHash<QString, QString> m_numbering;
    QHash<long long, long long> m_bookmarks;
};

bool Document::append(const Document &other, QString *error)
{
    if (!d || !other.d) {
        setError(error, QStringLiteral("文档未打开。"));
        return false;
    }
    // Appending a document to itself would read from the tree being changed. The clone is a
    // separate object, so the second call passes this test and the recursion stops there.
    if (&other == this) {
        const Document copy = other.clone();
        return append(copy, error);
    }
    Appender appender(*d, *other.d);
    return appender.run(error);
}

} // namespace formats::docx
