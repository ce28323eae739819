/*
 * Turns XML bytes that arrive in chunks into tags and text, one token per call. append() adds
 * bytes to m_buffer, and next() looks at the first unread byte and passes it to markup() or
 * text(), which return a token or ask for more. Token texts are views into that buffer, so they
 * have to be used before the next append(). The open elements in m_open, counted by m_depth, are
 * shared by markup() and takeOnlyChild() to match end tags. Attributes and references stay raw
 * until Attributes, attribute() or appendDecoded() works on them.
 */
#include "formats/workbook/XmlScanner.h"

#include <cstddef>
#include <cstring>

namespace formats::xml {

namespace {

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Cuts at the last colon: "x:row" gives "row", and a name without a colon comes back whole.
std::string_view localPart(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool startsWith(const char *begin, const char *end, std::string_view prefix)
{
    return size_t(end - begin) >= prefix.size() && std::memcmp(begin, prefix.data(), prefix.size()) == 0;
}

// Whether the bytes so far could still become prefix once more arrive.
bool couldStart(const char *begin, const char *end, std::string_view prefix)
{
    // Only a proper beginning counts: "<!-" could still become "<!--", but the complete prefix
    // gives false here and is left to startsWith().
    const size_t have = size_t(end - begin);
    return have < prefix.size() && std::memcmp(begin, prefix.data(), have) == 0;
}

void appendUtf8(unsigned long code, std::string &out)
{
    // Zero, surrogates and values above 0x10FFFF are no characters that XML text can carry, so the
    // replacement character is written in their place.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        // The lead byte takes the bits above the lowest six: 0xE9 becomes 0xC3 0xA9.
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Decodes the reference between '&' and ';'; false when it is none this decoder knows.
bool decodeReference(std::string_view ref, std::string &out)
{
    if (ref == "lt")
        out += '<';
    else if (ref == "gt")
        out += '>';
    else if (ref == "amp")
        out += '&';
    else if (ref == "quot")
        out += '"';
    else if (ref == "apos")
        out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x' || ref[1] == 'X';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits, even for eight hexadecimal ones, so
        // the multiplication below cannot overflow.
        if (digits.empty() || digits.size() > 8)
            return false;
        unsigned long code = 0;
        for (const char ch : digits) {
            int digit;
            if (ch >= '0' && ch <= '9')
                digit = ch - '0';
            else if (hex && ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else if (hex && ch >= 'A' && ch <= 'F')
                digit = ch - 'A' + 10;
            else
                return false;
            // For "#x41" this runs 4, then 4 * 16 + 4 - 3 = 65, the letter A.
            code = code * (hex ? 16 : 10) + unsigned(digit);
        }
        // Output is written only after all digits have passed, so a false return leaves out as it
        // was and the caller can copy the reference unchanged.
        appendUtf8(code, out);
    } else {
        return false;
    }
    return true;
}

} // namespace

Scanner::Scanner(size_t maxTokenBytes, size_t maxDepth) : m_maxToken(maxTokenBytes), m_maxDepth(maxDepth) {}

void Scanner::append(std::string_view bytes)
{
    // Dropping the bytes already read keeps the buffer down to the unread rest. It also moves what
    // remains, which ends the life of earlier views.
    if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

void Scanner::finish()
{
    m_finished = true;
}

Scanner::Kind Scanner::next()
{
    // An empty buffer is the end only after finish(), and then only with no element left open.
    if (m_pos >= m_buffer.size())
        return m_finished ? (m_depth == 0 ? End : Malformed) : NeedMore;
    const char *begin = m_buffer.data() + m_pos;
    const char *end = m_buffer.data() + m_buffer.size();
    return *begin == '<' ? markup(begin, end) : text(begin, end);
}

bool Scanner::takeOnlyChild(std::string_view child)
{
    if (m_depth == 0)
        return false;
    const std::string_view rest(m_buffer.data() + m_pos, m_buffer.size() - m_pos);
    // "<child>" or "<child attributes>"
    if (rest.size() < child.size() + 2 || rest[0] != '<' || rest.compare(1, child.size(), child) != 0)
        return false;
    // Index of the byte after the child's name; the size check above ensures that it exists. It
    // must be '>' or a space, or else a longer name such as "value" would pass for "v".
    size_t textStart = child.size() + 1;
    if (rest[textStart] != '>') {
        if (!isSpace(rest[textStart]))
            return false;
        // Within quotes a '>' belongs to the attribute value and does not end the tag.
        char quote = 0;
        for (; textStart < rest.size(); ++textStart) {
            const char ch = rest[textStart];
            if (quote) {
                if (ch == quote)
                    quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '>' || ch == '<') {
                break;
            }
        }
        if (textStart >= rest.size() || rest[textStart] != '>' || rest[textStart - 1] == '/')
            return false;
    }
    ++textStart;
    // The first '<' after the text has to begin the child's end tag. A nested element, comment or
    // CDATA section there fails the comparison below and is left to next().
    const size_t lt = rest.find('<', textStart);
    if (lt == std::string_view::npos)
        return false;
    // "</child></parent>"
    const std::string &parent = m_open[m_depth - 1];
    // With child "v" and parent "c" this is the length of "</v></c>", 8 bytes. A space or line
    // break between the two end tags makes the comparison fail.
    const size_t closeSize = 2 + child.size() + 1 + 2 + parent.size() + 1;
    if (rest.size() - lt < closeSize)
        return false;
    const char *close = rest.data() + lt;
    if (close[1] != '/' || std::memcmp(close + 2, child.data(), child.size()) != 0 || close[2 + child.size()] != '>')
        return false;
    const char *outer = close + 3 + child.size();
    if (outer[0] != '<' || outer[1] != '/' || std::memcmp(outer + 2, parent.data(), parent.size()) != 0 ||
        outer[2 + parent.size()] != '>')
        return false;
    // Members change only from here on, so the false returns above leave the position and the open
    // elements untouched.
    m_text = rest.substr(textStart, lt - textStart);
    // This name is a view into m_open, not into the buffer. The entry outlives the lowered depth,
    // but a later start tag may overwrite it.
    m_name = localPart(parent);
    --m_depth;
    m_pos += lt + closeSize;
    return true;
}

Scanner::Kind Scanner::text(const char *begin, const char *end)
{
    const char *lt = static_cast<const char *>(std::memchr(begin, '<', size_t(end - begin)));
    const char *stop = lt ? lt : end;
    if (!lt && !m_finished) {
        // A reference cut by the end of the window waits for the rest.
        const size_t length = size_t(stop - begin);
        // From "a &am" the piece "a " is given out and "&am" stays unread. A ';' met first means
        // that the last reference is complete. Sixteen bytes are enough, because appendDecoded()
        // accepts references of at most 13 bytes, both ends included.
        for (size_t back = 1; back <= length && back <= 16; ++back) {
            const char ch = stop[-std::ptrdiff_t(back)];
            if (ch == ';')
                break;
            if (ch == '&') {
                stop -= back;
                break;
            }
        }
        if (stop == begin)
            return NeedMore;
    }
    m_text = std::string_view(begin, size_t(stop - begin));
    // Moving by the length alone requires begin to be the byte at m_pos. That is why markup()
    // stores the position before it calls this method.
    m_pos += size_t(stop - begin);
    return Text;
}

Scanner::Kind Scanner::markup(const char *begin, const char *end)
{
    // An unfinished token waits for more bytes, within the size limit.
    const auto incomplete = [&]() {
        // Nothing of the unfinished token has been consumed, so after more bytes the next call
        // scans it again from its '<'.
        if (m_finished || size_t(end - begin) > m_maxToken)
            return Malformed;
        return NeedMore;
    };
    for (;;) {
        if (end - begin < 2)
            return incomplete();
        const std::string_view rest(begin, size_t(end - begin));
        if (begin[1] == '!') {
            if (startsWith(begin, end, "<!--")) {
                // The search starts behind the opening, so that its own dashes cannot serve as the
                // end of the comment.
                const size_t close = rest.find("-->", 4);
                if (close == std::string_view::npos)
                    return incomplete();
                begin += close + 3;
            } else if (startsWith(begin, end, "<![CDATA[")) {
                // The opening is 9 bytes long. For "<![CDATA[ab]]>" close is 11, the text is the
                // two bytes from 9, and the position moves on by 14.
                const size_t close = rest.find("]]>", 9);
                if (close == std::string_view::npos)
                    return incomplete();
                m_text = rest.substr(9, close - 9);
                m_pos = size_t(begin - m_buffer.data()) + close + 3;
                return CData;
            } else if (couldStart(begin, end, "<!--") || couldStart(begin, end, "<![CDATA[")) {
                // With only "<![CD" at hand, reading on as a declaration would take the section's
                // content for brackets and quotes.
                return incomplete();
            } else {
                // A document type declaration, with its internal subset in brackets.
                int brackets = 0;
                // A '>' ends the declaration only outside quotes and brackets, so those of the
                // entries in the internal subset are passed over.
                char quote = 0;
                size_t i = 2;
                for (; i < rest.size(); ++i) {
                    const char ch = rest[i];
                    if (quote) {
                        if (ch == quote)
                            quote = 0;
                    } else if (ch == '"' || ch == '\'') {
                        quote = ch;
                    } else if (ch == '[') {
                        ++brackets;
                    } else if (ch == ']') {
                        --brackets;
                    } else if (ch == '>' && brackets <= 0) {
                        break;
                    }
                }
                if (i >= rest.size())
                    return incomplete();
                begin += i + 1;
            }
        } else if (begin[1] == '?') {
            const size_t close = rest.find("?>", 2);
            if (close == std::string_view::npos)
                return incomplete();
            begin += close + 2;
        } else if (begin[1] == '/') {
            const char *gt = static_cast<const char *>(std::memchr(begin, '>', size_t(end - begin)));
            if (!gt)
                return incomplete();
            std::string_view name(begin + 2, size_t(gt - begin - 2));
            while (!name.empty() && isSpace(name.back()))
                name.remove_suffix(1);
            // Whole names are compared, prefix included: "x:row" is not closed by an end tag named
            // "row".
            if (m_depth == 0 || name != m_open[m_depth - 1])
                return Malformed;
            --m_depth;
            m_name = localPart(name);
            m_pos = size_t(gt + 1 - m_buffer.data());
            return EndTag;
        } else {
            const char *p = begin + 1;
            while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
                ++p;
            const std::string_view name(begin + 1, size_t(p - begin - 1));
            // Starts right after the name, so the view keeps its leading space, which
            // Attributes::next() skips.
            const char *attributes = p;
            char quote = 0;
            for (; p < end; ++p) {
                if (quote) {
                    const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
                    if (!close)
                        return incomplete();
                    p = close;
                    quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                } else if (*p == '<') {
                    return Malformed;
                }
            }
            if (p >= end)
                return incomplete();
            if (name.empty())
                return Malformed;
            // For a tag ending in "/>" the slash is cut off the attribute text. In <c r="A1"/>
            // that leaves r="A1" with the space before it.
            m_selfClosing = p[-1] == '/' && p - 1 >= attributes;
            m_attributes = std::string_view(attributes, size_t(p - attributes - (m_selfClosing ? 1 : 0)));
            m_name = localPart(name);
            // A self-closing tag is not put on the stack and no EndTag follows it, so callers have
            // to ask selfClosing().
            if (!m_selfClosing) {
                if (m_depth >= m_maxDepth)
                    return Malformed;
                // Entries above m_depth remain after their elements close and are used again, so
                // m_open.size() does not tell how many are open.
                if (m_open.size() <= m_depth)
                    m_open.emplace_back();
                // The name is copied because the buffer bytes may be gone by the time the end tag
                // arrives.
                m_open[m_depth++].assign(name.data(), name.size());
            }
            m_pos = size_t(p + 1 - m_buffer.data());
            return StartTag;
        }
        // Skipped a comment, declaration or instruction: go on with what follows.
        m_pos = size_t(begin - m_buffer.data());
        if (begin >= end)
            return m_finished ? (m_depth == 0 ? End : Malformed) : NeedMore;
        if (*begin != '<')
            return text(begin, end);
    }
}

void appendDecoded(std::string_view raw, std::string &out)
{
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(raw.data() + pos, raw.size() - pos);
            return;
        }
        out.append(raw.data() + pos, amp - pos);
        const size_t semicolon = raw.find(';', amp + 1);
        // The limit keeps a lone '&' from pairing with a distant semicolon.
        if (semicolon != std::string_view::npos && semicolon - amp <= 12 &&
            decodeReference(raw.substr(amp + 1, semicolon - amp - 1), out)) {
            pos = semicolon + 1;
        } else {
            // Only the '&' is copied and the scan resumes right behind it. In "a & b &lt;" the
            // first one stays as written and the later reference is still decoded.
            out += '&';
            pos = amp + 1;
        }
    }
}

bool Attributes::next(std::string_view &localName, std::string_view &rawValue)
{
    for (;;) {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        const size_t nameStart = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '=' && !isSpace(m_text[m_pos]))
            ++m_pos;
        const std::string_view name = m_text.substr(nameStart, m_pos - nameStart);
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '=')
            return false;
        ++m_pos;
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\''))
            return false;
        const char quote = m_text[m_pos++];
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        const size_t close = m_text.find(quote, m_pos);
        if (close == std::string_view::npos)
            return false;
        rawValue = m_text.substr(m_pos, close - m_pos);
        m_pos = close + 1;
        // The position is already past the value, so the loop simply goes on to the next
        // attribute.
        if (name == "xmlns" || name.substr(0, 6) == "xmlns:")
            continue;
        localName = localPart(name);
        return true;
    }
}

bool attribute(std::string_view attributes, std::string_view localName, std::string &value)
{
    Attributes walk(attributes);
    std::string_view name;
    std::string_view raw;
    // The first match wins, whatever its prefix: "id" also finds "r:id". Without a match value
    // keeps its old content.
    while (walk.next(name, raw)) {
        if (name == localName) {
            value.clear();
            appendDecoded(raw, value);
            return true;
        }
    }
    return false;
}

} // namespace formats::xml
