#pragma once

// XML and package helpers the parts of the document code share. Not for use outside this folder.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace formats::docx::detail {

inline constexpr const char *kNsRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char *kNsDrawing = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";

std::string_view localName(const char *name);
std::string_view prefixOf(const char *name);
bool hasLocalName(const pugi::xml_node &node, std::string_view local);
pugi::xml_node childByLocal(const pugi::xml_node &node, std::string_view local);
pugi::xml_attribute attributeByLocal(const pugi::xml_node &node, std::string_view local);

QString text(const char *utf8);
QByteArray utf8(const QString &s);

// The namespace a prefix is bound to by the declarations of one element (nullopt when none).
std::optional<std::string> declaredOn(const pugi::xml_node &node, std::string_view prefix);
// A prefix bound to uri by the declarations of one element.
std::optional<std::string> prefixDeclaredFor(const pugi::xml_node &node, std::string_view uri);
bool isRelationshipsNamespace(std::string_view uri);

// Visits every element below (and including) root without recursion: enter on the way down,
// leave on the way up.
void walk(pugi::xml_node root, const std::function<void(pugi::xml_node)> &enter,
          const std::function<void(pugi::xml_node)> &leave = {});

QByteArray serialise(const pugi::xml_document &doc);
bool parseXml(pugi::xml_document &doc, const QByteArray &bytes);

QString directoryOf(const QString &partName);
QString relsNameFor(const QString &partName);
// A relationship target resolved against the folder of its source part, as a part name.
QString resolveTarget(const QString &sourceDir, const QString &target);
QString targetFrom(const QString &sourceDir, const QString &partName);
QString extensionOf(const QString &partName);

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

bool named(const pugi::xml_node &node, const std::string &name);

// Prefix renames that carry content of one part into another whose root binds prefixes
// differently.
using PrefixMap = QHash<QByteArray, QByteArray>;

// Makes the declarations of source's root available on target's root: missing prefixes are
// declared, prefixes bound to another namespace are renamed (the returned map).
PrefixMap reconcileNamespaces(const pugi::xml_node &sourceRoot, pugi::xml_node targetRoot);
// Applies prefix renames to an element's name and its prefixed attributes.
void renameNode(pugi::xml_node node, const PrefixMap &renames);
void renameTree(pugi::xml_node root, const PrefixMap &renames);

} // namespace formats::docx::detail
