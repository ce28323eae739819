/*
 * Finds text in the paragraphs of an open document and replaces it, even where a label is split
 * over several runs. Runs are gathered through their containers, their text is joined to one
 * string, and a match is mapped back to the runs by offset. Reading and rewriting a run rely on
 * the same idea of which nodes are text, so offsets and edits agree. The paragraph list is cached
 * as node handles, and code that removes a paragraph has to mark the cache invalid.
 */
#include "formats/docx/DocxImpl.h"

#include <QStringList>

namespace formats::docx {

using namespace detail;

// Gives a null node when the main document has no body; parsePackage() refuses such files on
// opening.
pugi::xml_node Document::Impl::body() const
{
    return doc.document_element().child(w.body.c_str());
}

// The list holds the body's own paragraphs first and then those in table cells, so it is not in
// reading order. Only direct children are visited: a table nested in a cell is not entered. The
// returned reference is to the cache and changes with the next refill.
const std::vector<Document::Impl::Para> &Document::Impl::fillParagraphs() const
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

// Elements that can hold runs inside a paragraph. Deleted text (w:del) and the old place of moved
// text (w:moveFrom) are not among them, so labels in these are not found.
bool Document::Impl::isRunContainer(const char *name) const
{
    const std::string_view local = localName(name);
    if (prefixOf(name) != w.prefix)
        return false;
    return local == "hyperlink" || local == "ins" || local == "smartTag" || local == "customXml" || local == "sdt" ||
           local == "sdtContent" || local == "fldSimple" || local == "moveTo" || local == "dir" || local == "bdo";
}

void Document::Impl::collectRuns(const pugi::xml_node &node, int depth, std::vector<pugi::xml_node> &out) const
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // Runs are taken in document order and not entered themselves, so text nested inside a
        // run, such as a text box in a drawing, is not part of the paragraph's text.
        if (named(c, w.r))
            out.push_back(c);
        else if (depth < kMaxContainerDepth && isRunContainer(c.name()))
            collectRuns(c, depth + 1, out);
    }
}

// A break without a type is a line break. Page and column breaks are not text, so they give no
// character and survive setRunText().
bool Document::Impl::isTextBreak(const pugi::xml_node &n) const
{
    if (!named(n, w.br))
        return false;
    const std::string_view type = n.attribute(w.aType.c_str()).value();
    return type.empty() || type == "textWrapping";
}

// Has to cover the same nodes as runText(): one that is read but not listed here would stay behind
// when a run is rewritten, and its text would appear twice.
bool Document::Impl::isTextNode(const pugi::xml_node &n) const
{
    return named(n, w.t) || named(n, w.tab) || named(n, w.cr) || named(n, w.noBreakHyphen) || isTextBreak(n);
}

// Tabs, breaks and hyphen elements each give exactly one character, so an offset in the joined
// text leads back to a run.
QString Document::Impl::runText(const pugi::xml_node &run) const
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

QString Document::Impl::paragraphText(const pugi::xml_node &p) const
{
    std::vector<pugi::xml_node> runs;
    collectRuns(p, 0, runs);
    QString s;
    for (const pugi::xml_node &run : runs)
        s += runText(run);
    return s;
}

void Document::Impl::setRunText(pugi::xml_node run, const QString &value) const
{
    pugi::xml_node anchor;
    bool first = true;
    for (pugi::xml_node c = run.first_child(); c;) {
        // Fetched before the removal, since a removed node no longer leads to its sibling.
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element && isTextNode(c)) {
            if (first) {
                // New text goes where the first text node stood. Its previous sibling is no text
                // node, or it would have been the first, so the anchor outlives this loop. A null
                // anchor means the front of the run.
                anchor = c.previous_sibling();
                first = false;
            }
            run.remove_child(c);
        }
        c = next;
    }
    // A run without text gets it right after its properties, which have to stay first, or at the
    // front if it has none.
    if (first)
        anchor = run.child(w.rPr.c_str());
    // Each inserted node becomes the next anchor, which keeps the pieces in the order of the
    // value.
    auto insert = [&](const std::string &name) {
        anchor = anchor ? run.insert_child_after(name.c_str(), anchor) : run.prepend_child(name.c_str());
        return anchor;
    };
    QString pending;
    // Collected characters have to be written before a tab or break is inserted and once more at
    // the end: "A\tB" becomes a text node, a tab and a second text node.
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

// The new run is a sibling of the given one, so it stays in the same container, such as a
// hyperlink. Only the properties are copied, no content.
pugi::xml_node Document::Impl::newRunAfter(pugi::xml_node after, const pugi::xml_node &formatFrom) const
{
    pugi::xml_node run = after.parent().insert_child_after(w.r.c_str(), after);
    if (const pugi::xml_node rPr = formatFrom.child(w.rPr.c_str()))
        run.append_copy(rPr);
    return run;
}

int Document::Impl::replace(const pugi::xml_node &p, const QString &label, const QString &value, bool pictureMode,
                            const Picture *picture)
{
    // An empty label would match at every position and the loop would not end.
    if (label.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        // Runs and texts are gathered anew for each match, because the edit before may have added
        // runs and shifted offsets.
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
        // Offset of the label's last character. With runs "Na" and "me:" the starts are 0 and 2;
        // the label "ame" has pos 1 and last 3, which gives runs 0 and 1, before "N" and after
        // ":".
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
                // The picture run has to follow the text before the label, so what came after it
                // moves to a new run with the same formatting. Without a picture the label is
                // simply removed.
                setRunText(runs[a], before);
                pugi::xml_node placed = runs[a];
                if (picture)
                    placed = addPictureRun(runs[a], *picture);
                if (!after.isEmpty())
                    setRunText(newRunAfter(placed, runs[a]), after);
            }
        } else {
            // The whole value goes into the run where the label starts and takes its formatting.
            setRunText(runs[a], pictureMode ? before : before + value);
            // The runs in between are emptied, not removed, so drawings or fields inside them
            // stay.
            for (size_t i = a + 1; i < b; ++i)
                setRunText(runs[i], QString());
            setRunText(runs[b], after);
            if (pictureMode && picture)
                addPictureRun(runs[a], *picture);
        }
        ++count;
        // The search goes on behind the inserted value, so a value that contains the label is not
        // replaced again: "X" by "XX" at 3 continues at 5. In picture mode nothing stands in the
        // label's place, so it continues at pos.
        from = pos + (pictureMode ? 0 : value.size());
    }
    return count;
}

// Removes the last paragraph directly in the body if it has neither text nor other content of
// note. Tables or section properties after it are skipped in the search, not a reason to stop.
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
        // None of these show up in paragraphText(). A w:sectPr in a paragraph ends a section, so
        // removing it would merge that section with the next.
        if (local == "drawing" || local == "pict" || local == "object" || local == "sectPr" || local == "fldChar" ||
            local == "fldSimple" || local == "OLEObject")
            content = true;
    });
    if (content)
        return false;
    body.remove_child(last);
    // The cached list may still hold the removed node, so it must be rebuilt before its next use.
    d->paragraphsValid = false;
    return true;
}

} // namespace formats::docx
