#pragma once

// A small pull tokenizer for the XML parts of a workbook package. It reads a window of bytes that
// grows as chunks arrive, so a part never has to sit whole in memory, and it checks that tags
// nest. Comments, processing instructions and the document type are skipped; text and CDATA come
// out as they stand (entities undecoded in text), possibly in several pieces.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace formats::xml {

class Scanner {
public:
    enum Kind {
        StartTag,  // name(), attributes(), selfClosing()
        EndTag,    // name()
        Text,      // text(): raw character data, entities not yet decoded
        CData,     // text(): the section's content
        NeedMore,  // append() more bytes, or finish()
        End,       // the document ended with every element closed
        Malformed, // not well-formed XML, or a token longer than the limit
    };

    explicit Scanner(size_t maxTokenBytes = 16u << 20, size_t maxDepth = 256);

    // Adds bytes after the ones not yet read; the views of the last token stay valid until then.
    void append(std::string_view bytes);
    // No more bytes will come: an unfinished token or unclosed element is malformed.
    void finish();

    Kind next();

    // The common case taken in one step: when the bytes ahead are "<child …>text</child>" and the
    // end tag of the element opened last, and all of it is at hand, consumes them (closing that
    // element) and returns true with text() holding the raw text (no markup in it). Otherwise
    // consumes nothing; next() then takes the same bytes token by token.
    bool takeOnlyChild(std::string_view child);

    // The bytes not yet read. skip() passes over some of them: only whole, balanced elements.
    std::string_view ahead() const { return std::string_view(m_buffer).substr(m_pos); }
    void skip(size_t bytes) { m_pos += bytes; }

    // Local name of the last tag (the part after a namespace prefix).
    std::string_view name() const { return m_name; }
    std::string_view attributes() const { return m_attributes; }
    bool selfClosing() const { return m_selfClosing; }
    std::string_view text() const { return m_text; }
    // Elements open around the current position (the last start tag included).
    size_t depth() const { return m_depth; }

private:
    Kind needMoreOr(Kind atEnd) const { return m_finished ? atEnd : NeedMore; }
    Kind text(const char *begin, const char *end);
    Kind markup(const char *begin, const char *end);

    std::string m_buffer;
    size_t m_pos = 0;
    bool m_finished = false;
    size_t m_maxToken;
    size_t m_maxDepth;
    std::vector<std::string> m_open; // qualified names of the open elements; m_depth of them in use
    size_t m_depth = 0;
    std::string_view m_name;
    std::string_view m_attributes;
    std::string_view m_text;
    bool m_selfClosing = false;
};

// Appends raw character data with the predefined and numeric character references decoded
// (UTF-8 out). An unknown reference stays as written.
void appendDecoded(std::string_view raw, std::string &out);

// Walks the attributes of a start tag. Namespace declarations are left out.
class Attributes {
public:
    explicit Attributes(std::string_view attributes) : m_text(attributes) {}
    // The next attribute's local name and raw value (entities undecoded); false at the end or
    // where the attribute text is malformed.
    bool next(std::string_view &localName, std::string_view &rawValue);

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// The value of the attribute with the given local name, decoded; false when absent.
bool attribute(std::string_view attributes, std::string_view localName, std::string &value);

} // namespace formats::xml
