// The GLib headers come before Qt's, whose keyword macros they would trip over.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "Biff8Writer.h"

#include <QFile>

#include <cstring>

namespace biff8 {

namespace {

// An empty range counts as narrow, so an empty string gets width flag 0.
bool isWide(const QString &text, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (text.at(i).unicode() > 0xFF)
            return true;
    }
    return false;
}

// The caller picks the width, normally with isWide over the same range: with wide false only the
// low byte of each character is kept. Wide characters go low byte first, so U+4E2D becomes 2D 4E.
std::string characters(const QString &text, qsizetype from, qsizetype count, bool wide)
{
    std::string out;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t ch = text.at(i).unicode();
        out += char(ch & 0xFF);
        if (wide)
            out += char(ch >> 8);
    }
    return out;
}

} // namespace

// Little-endian, and bits above the low 16 are dropped.
std::string u16(unsigned value)
{
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

std::string u32(std::uint32_t value)
{
    return u16(value & 0xFFFF) + u16(value >> 16);
}

// Shifting the bits out keeps the result little-endian on any host: 1.0 gives six zero bytes, then
// F0 3F.
std::string f64(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
    return out;
}

// Only the length field follows declaredLength, the payload is written whole. Any negative value
// means the real size, while 0 is a valid override.
std::string record(std::uint16_t type, const std::string &payload, int declaredLength)
{
    return u16(type) + u16(declaredLength >= 0 ? unsigned(declaredLength) : unsigned(payload.size())) + payload;
}

std::string unicodeString(const QString &text)
{
    const bool wide = isWide(text, 0, text.size());
    return u16(unsigned(text.size())) + char(wide ? 1 : 0) + characters(text, 0, text.size(), wide);
}

// The id depends on the formats added so far, so the first call gives 164 and the second 165. What
// comes back is not this id but the cell format index to pass as xf.
int Book::dateFormat(const QString &code)
{
    const int id = 164 + int(m_formats.size());
    m_formats.push_back({id, code});
    return builtinFormat(id);
}

// The index is the position the XF record will have in stream(): 0 to 14 are style formats, 15 is
// the default, so the first call returns 16.
int Book::builtinFormat(int formatId)
{
    m_xfFormats.push_back(formatId);
    return 15 + int(m_xfFormats.size()); // after the 15 style formats and the default cell format
}

// Repeated texts are not merged; each call adds an entry, and its index is the insertion order.
int Book::sharedString(const QString &text)
{
    m_strings.push_back(text);
    return int(m_strings.size()) - 1;
}

std::string Book::cellHeader(int row, int column, int xf) const
{
    return u16(unsigned(row)) + u16(unsigned(column)) + u16(unsigned(xf));
}

void Book::number(int row, int column, double value, int xf)
{
    m_cells += record(kNumber, cellHeader(row, column, xf) + f64(value));
}

void Book::rk(int row, int column, std::uint32_t value, int xf)
{
    m_cells += record(kRk, cellHeader(row, column, xf) + u32(value));
}

void Book::label(int row, int column, const QString &text)
{
    m_cells += record(kLabel, cellHeader(row, column, 15) + unicodeString(text));
}

void Book::labelSst(int row, int column, const QString &text)
{
    m_cells += record(kLabelSst, cellHeader(row, column, 15) + u32(std::uint32_t(sharedString(text))));
}

void Book::boolErr(int row, int column, int value, bool isError)
{
    m_cells += record(kBoolErr, cellHeader(row, column, 15) + char(value) + char(isError ? 1 : 0));
}

// The result must be exactly 8 bytes: a double from f64, or six bytes followed by 0xFFFF, which
// marks a result that is not a number. In the second form the first byte gives the kind (0 text, 1
// boolean, 2 error) and the third the value.
std::string Book::formula(int row, int column, const std::string &result, int xf) const
{
    // Result, flags, cache id, then a formula of one token (tInt 1).
    return record(kFormula, cellHeader(row, column, xf) + result + u16(0) + u32(0) + u16(3) + char(0x1E) + u16(1));
}

void Book::formulaNumber(int row, int column, double value, int xf)
{
    m_cells += formula(row, column, f64(value), xf);
}

void Book::formulaText(int row, int column, const QString &text)
{
    // The result only says that it is text; the characters travel in the STRING record, which must
    // come directly after.
    m_cells += formula(row, column, std::string{0, 0, 0, 0, 0, 0} + u16(0xFFFF));
    m_cells += record(kString, unicodeString(text));
}

void Book::formulaBoolean(int row, int column, bool value)
{
    m_cells += formula(row, column, std::string{1, 0, char(value ? 1 : 0), 0, 0, 0} + u16(0xFFFF));
}

void Book::formulaError(int row, int column, int code)
{
    m_cells += formula(row, column, std::string{2, 0, char(code), 0, 0, 0} + u16(0xFFFF));
}

void Book::blank(int row, int column)
{
    m_cells += record(kBlank, cellHeader(row, column, 15));
}

// Builds everything afresh from the collected state without changing it, so it can be called again
// after more cells are added.
std::string Book::stream() const
{
    const std::string bof = u16(version) + u16(0x0005) + u16(0) + u16(0) + u32(0) + u32(0);
    std::string globals = record(kBof, bof);
    globals += extraGlobals;
    if (date1904)
        globals += record(0x0022, u16(1));
    for (const auto &[id, code] : m_formats)
        globals += record(0x041E, u16(unsigned(id)) + unicodeString(code));
    const std::string xfTail(16, '\0');
    // These 16 fixed records must precede the ones from m_xfFormats, because the indexes returned
    // by builtinFormat count them.
    for (int i = 0; i < 15; ++i)
        globals += record(0x00E0, u16(0) + u16(0) + u16(0xFFF5) + xfTail.substr(0, 14)); // style formats
    globals += record(0x00E0, u16(0) + u16(0) + u16(0x0001) + xfTail.substr(0, 14));
    for (const int format : m_xfFormats)
        globals += record(0x00E0, u16(0) + u16(unsigned(format)) + u16(0x0001) + xfTail.substr(0, 14));

    // The shared strings, split into CONTINUE records where a record is full. A string cut in
    // its characters goes on after a byte restating their width.
    if (!m_strings.empty()) {
        // The table opens with the total and the unique string count, equal here because
        // duplicates are kept. These 8 bytes share the first record, and the room is computed
        // unsigned, so maxRecordBytes must be at least 8.
        std::vector<std::string> payloads{u32(std::uint32_t(m_strings.size())) + u32(std::uint32_t(m_strings.size()))};
        for (const QString &text : m_strings) {
            // A string's 3 header bytes must not be split, so a new record starts unless they and
            // one more byte fit.
            if (maxRecordBytes - payloads.back().size() < 4)
                payloads.emplace_back();
            qsizetype done = 0;
            bool header = true;
            // The header flag forces one pass for an empty string, which still needs its count and
            // width byte.
            while (header || done < text.size()) {
                const size_t room = maxRecordBytes - payloads.back().size() - (header ? 3 : 1);
                qsizetype count = 0;
                // One wide character doubles the cost of the whole piece, so the width is worked
                // out again for each candidate length. With room 5 and four Latin letters before a
                // Chinese character, four fit in 4 bytes, but five would need 10; the piece ends
                // narrow and the next record starts wide.
                while (done + count < text.size() &&
                       size_t(count + 1) * (isWide(text, done, count + 1) ? 2 : 1) <= room)
                    ++count;
                const bool wide = isWide(text, done, count);
                // The count covers the whole string, not just the piece in this record.
                if (header)
                    payloads.back() += u16(unsigned(text.size())) + char(wide ? 1 : 0);
                else
                    payloads.back() += char(wide ? 1 : 0);
                payloads.back() += characters(text, done, count, wide);
                done += count;
                header = false;
                // When the string is finished, the next one goes on in the same record.
                if (done < text.size())
                    payloads.emplace_back();
            }
        }
        globals += record(0x00FC, payloads.front());
        for (size_t i = 1; i < payloads.size(); ++i)
            globals += record(kContinue, payloads[i]);
    }
    const QString sheetName = QStringLiteral("Sheet1");
    // The sheet's offset is known only once the globals are complete, so a zero is written now and
    // its place remembered.
    const size_t boundSheetAt = globals.size();
    if (withSheet)
        globals += record(0x0085, u32(0) + char(0) + char(0) + char(sheetName.size()) + char(0) +
                                      characters(sheetName, 0, sheetName.size(), false));
    globals += record(kEof, {});

    std::string sheet = record(kBof, u16(version) + u16(0x0010) + u16(0) + u16(0) + u32(0) + u32(0));
    sheet += m_cells;
    if (sheetEof)
        sheet += record(kEof, {});
    std::string stream = globals + sheet;
    if (withSheet) {
        // The offset is the first payload field, 4 bytes past the record's start. It is replaced
        // by the same number of bytes, so the size of the globals, where the sheet's BOF begins,
        // stays right.
        const std::string offset = u32(std::uint32_t(sheetOffset >= 0 ? sheetOffset : (long long)globals.size()));
        stream.replace(boundSheetAt + 4, 4, offset);
    }
    return stream;
}

bool writeCompoundFile(const QString &path, const std::string &stream, const char *streamName)
{
    // The static initialiser runs gsf_init once, on the first call.
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;
    GError *error = nullptr;
    GsfOutput *file = gsf_output_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!file) {
        g_clear_error(&error);
        return false;
    }
    GsfOutfile *container = gsf_outfile_msole_new(file);
    // The container holds its own reference to the file, so this one can go.
    g_object_unref(file);
    GsfOutput *child = gsf_outfile_new_child(container, streamName, FALSE);
    bool ok = child && gsf_output_write(child, stream.size(), reinterpret_cast<const guint8 *>(stream.data()));
    if (child) {
        // The close stands first in the condition so that it runs even after a failed write. The
        // child has to be closed before its container, which completes the compound file on
        // closing.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
    g_object_unref(container);
    return ok;
}

} // namespace biff8
