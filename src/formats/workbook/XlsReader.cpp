// The reader of the older format (.xls, and .et files in it): libgsf opens the compound-file
// container, the records of the workbook stream (BIFF8) are read here. Every record's length is
// checked against what is left of the stream before a byte of it is read.

// The GLib headers come before Qt's, whose keyword macros they would trip over.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "formats/workbook/WorkbookReading.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace formats::detail {

namespace {

// Record types.
enum : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kArray = 0x0221,
    kTable = 0x0236,
    kRk = 0x027E,
    kFormat = 0x041E,
    kShrFmla = 0x04BC,
    kBof = 0x0809,
};

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kWorksheet = 0x0010;

std::uint16_t le16(const std::uint8_t *p)
{
    // Put together from single bytes, so neither the alignment of p nor the byte order of the
    // machine matters.
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

double leDouble(const std::uint8_t *p)
{
    // Gathers the bytes from the highest down into an integer and copies its bits, since the
    // number may stand at an odd address in the stream.
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double rkValue(std::uint32_t rk)
{
    // Bit 1 chooses between a signed 30-bit integer and the top 30 bits of a double, and bit 0
    // divides by 100. 49383 is 12345 × 4 + 3, so it reads as 12345 / 100 = 123.45; 0x3FF00000 has
    // neither bit set and reads as 1.0.
    double value;
    if (rk & 2) {
        // The conversion to a signed type comes before the shift, so that negative numbers keep
        // their sign.
        value = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100 : value;
}

QString olderFormatMessage()
{
    return QStringLiteral(
        "该xls文件是早期版本(Excel 95或更早)的格式，无法读取。请用表格软件另存为xlsx或新版xls格式后再试。");
}

struct Record {
    std::uint16_t type = 0;
    // Points into the stream without copying, so a record is usable only while the stream's buffer
    // lives.
    const std::uint8_t *data = nullptr;
    std::uint16_t size = 0;
};

// Walks the records of a stream from an offset.
class Records {
public:
    Records(const std::uint8_t *data, size_t size, size_t offset) : m_data(data), m_size(size), m_pos(offset) {}

    // End means that fewer than the four bytes of a record header are left, Bad that a header
    // claims more payload than remains. Neither moves the position.
    enum Step { Ok, End, Bad };
    Step next(Record &record)
    {
        // Testing m_pos against m_size first keeps the unsigned subtraction from wrapping round.
        if (m_pos > m_size || m_size - m_pos < 4)
            return End;
        const std::uint16_t type = le16(m_data + m_pos);
        const std::uint16_t size = le16(m_data + m_pos + 2);
        if (m_size - m_pos - 4 < size)
            return Bad;
        record = {type, m_data + m_pos + 4, size};
        m_pos += 4 + size_t(size);
        return Ok;
    }
    // The record that follows, without moving on.
    bool peekType(std::uint16_t &type) const
    {
        // Looks at the type alone; whether the payload fits is left to next().
        if (m_pos > m_size || m_size - m_pos < 4)
            return false;
        type = le16(m_data + m_pos);
        return true;
    }

private:
    const std::uint8_t *m_data;
    size_t m_size;
    size_t m_pos;
};

// A record's payload and the CONTINUE records after it, read as one run of bytes, except that a
// string's characters start every continuation with a byte telling their width again.
class Segments {
public:
    void add(const std::uint8_t *data, size_t size)
    {
        // Empty parts are dropped, so a current part has at least one byte left and the loops
        // below make progress.
        if (size > 0)
            m_parts.push_back({data, size});
    }
    bool atEnd() const { return m_part >= m_parts.size(); }
    qint64 total() const
    {
        qint64 sum = 0;
        for (const auto &part : m_parts)
            sum += qint64(part.second);
        return sum;
    }

    // Crosses from one part to the next without expecting a width byte, which is right for all but
    // the characters of a string. A null out skips the bytes. After a failure the bytes passed so
    // far stay consumed.
    bool read(std::uint8_t *out, size_t count)
    {
        while (count > 0) {
            if (atEnd())
                return false;
            const size_t n = std::min(count, left());
            if (out) {
                std::memcpy(out, here(), n);
                out += n;
            }
            advance(n);
            count -= n;
        }
        return true;
    }
    bool skip(size_t count) { return read(nullptr, count); }

    // An XLUnicodeRichExtendedString (with its runs and phonetic block skipped), or with
    // plainHeader an XLUnicodeString (only the width flag).
    bool string(QString &text, bool plainHeader)
    {
        std::uint8_t header[3];
        if (!read(header, 3))
            return false;
        // The length is a 16-bit count of characters, so the buffer made below stays under 128 KB
        // whatever the record claims.
        size_t remaining = le16(header);
        const std::uint8_t flags = header[2];
        size_t runs = 0;
        size_t extra = 0;
        // The counts of formatting runs and phonetic bytes stand before the characters, the data
        // they describe after them. They are kept here so that both can be skipped at the end.
        if (!plainHeader) {
            std::uint8_t field[4];
            if (flags & 0x08) {
                if (!read(field, 2))
                    return false;
                runs = le16(field);
            }
            if (flags & 0x04) {
                if (!read(field, 4))
                    return false;
                extra = le32(field);
            }
        }
        bool wide = flags & 0x01;
        // The characters are uninitialised until the loop fills them, so callers must discard text
        // when this function returns false.
        text = QString(qsizetype(remaining), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        while (remaining > 0) {
            if (atEnd())
                return false;
            // The header has taken at least three bytes, so position 0 here means that a new part
            // has begun. If six of ten narrow characters fit the first part, the next may open
            // with the byte 1 and hold the other four as eight bytes.
            if (m_pos == 0) {
                // The characters go on in a continuation, which restates their width.
                wide = *here() & 0x01;
                advance(1);
                if (atEnd())
                    return false;
            }
            const size_t available = wide ? left() / 2 : left();
            const size_t n = std::min(remaining, available);
            // Without this test a single byte left in a wide part would keep the loop turning for
            // ever.
            if (n == 0)
                return false; // half a wide character before the continuation
            const std::uint8_t *p = here();
            for (size_t i = 0; i < n; ++i)
                *out++ = wide ? char16_t(le16(p + 2 * i)) : char16_t(p[i]);
            advance(wide ? 2 * n : n);
            remaining -= n;
        }
        // Each formatting run takes four bytes. Skipping both blocks leaves the position at the
        // next string of a shared table.
        return skip(4 * runs) && skip(extra);
    }

private:
    // This and here() index the current part, so callers check atEnd() first.
    size_t left() const { return m_parts[m_part].second - m_pos; }
    const std::uint8_t *here() const { return m_parts[m_part].first + m_pos; }
    void advance(size_t n)
    {
        m_pos += n;
        // Moves on as soon as a part is used up. This makes atEnd() true right after the last byte
        // and lets string() recognise a new part by position 0.
        if (m_pos == m_parts[m_part].second) {
            ++m_part;
            m_pos = 0;
        }
    }

    std::vector<std::pair<const std::uint8_t *, size_t>> m_parts;
    size_t m_part = 0;
    size_t m_pos = 0;
};

// Gathers the CONTINUE records that follow the current one.
void addContinues(Records &records, Segments &segments)
{
    std::uint16_t type = 0;
    Record record;
    // A continuation whose length does not fit ends the loop without being consumed, so the
    // caller's following next() meets it again and reports the damage.
    while (records.peekType(type) && type == kContinue && records.next(record) == Records::Ok)
        segments.add(record.data, record.size);
}

bool isCellRecord(std::uint16_t type)
{
    // Blank cells are left out because they hold no value, and a STRING record because it has no
    // position of its own. checkSheet judges the order of the sheet by these types.
    switch (type) {
    case kFormula:
    case kRString:
    case kLabelSst:
    case kNumber:
    case kLabel:
    case kBoolErr:
    case kRk:
    case kMulRk:
        return true;
    default:
        return false;
    }
}

struct Globals {
    bool date1904 = false;
    // Indexed by the XF number a cell carries; None for formats that show no date or time.
    std::vector<DateFormat> dateXf;
    // Indexed by the number in a LABELSST record, so the order must stay that of the table.
    std::vector<QString> strings;
    bool hasSheet = false;
    // Counted from the start of the workbook stream.
    std::uint32_t sheetOffset = 0;
};

class BiffReader {
public:
    BiffReader(const std::uint8_t *data, size_t size, SheetBuilder &builder, QString *error)
        : m_data(data), m_size(size), m_builder(builder), m_error(error)
    {
    }

    bool read()
    {
        // The globals come first because they supply the sheet's offset as well as the formats and
        // shared strings its cells refer to.
        if (!readGlobals())
            return false;
        if (!m_globals.hasSheet)
            return fail(QStringLiteral("表格文件中没有工作表。"));
        if (m_globals.sheetOffset >= m_size)
            return fail(damagedMessage());
        bool ordered = true;
        bool worksheet = false;
        if (!checkSheet(ordered, worksheet))
            return false;
        if (!worksheet)
            return true; // a chart or macro sheet first: no cells
        return readSheet(ordered);
    }

private:
    bool fail(const QString &message)
    {
        // Used for the reader's own findings. When the builder refuses something it has set the
        // reason itself, so those places return a plain false and leave its message in place.
        setError(m_error, message);
        return false;
    }
    bool damaged() { return fail(damagedMessage()); }

    // The opening BOF record of a substream: false (with the reason) unless it is BIFF8.
    bool checkBof(const Record &record, std::uint16_t &kind)
    {
        if (record.type != kBof) {
            // The opening records of the older versions.
            if (record.type == 0x0009 || record.type == 0x0209 || record.type == 0x0409)
                return fail(olderFormatMessage());
            return damaged();
        }
        if (record.size < 4)
            return damaged();
        const std::uint16_t version = le16(record.data);
        // A lower version number means an older format, which gets its own advice; a higher one is
        // treated as damage.
        if (version != kBiff8)
            return fail(version < kBiff8 ? olderFormatMessage() : damagedMessage());
        kind = le16(record.data + 2);
        return true;
    }

    bool readGlobals()
    {
        Records records(m_data, m_size, 0);
        Record record;
        if (records.next(record) != Records::Ok)
            return damaged();
        std::uint16_t kind = 0;
        if (!checkBof(record, kind))
            return false;
        // Codes and XF entries are gathered apart and joined at the EOF record, so the order in
        // which the two kinds of record arrive does not matter.
        QHash<int, QString> formatCodes;
        std::vector<std::uint16_t> xfFormats;
        for (;;) {
            const Records::Step step = records.next(record);
            if (step != Records::Ok)
                return damaged(); // the globals end with an EOF record
            switch (record.type) {
            case kEof: {
                m_globals.dateXf.reserve(xfFormats.size());
                // A format without a stored code yields an empty string, and then its number alone
                // decides.
                for (const std::uint16_t format : xfFormats)
                    m_globals.dateXf.push_back(dateFormat(format, formatCodes.value(format)));
                return true;
            }
            case kFilePass:
                // Reading stops here because the contents of later records are encrypted.
                return fail(QStringLiteral("表格文件受密码保护，无法读取。"));
            case kDateMode:
                if (record.size < 2)
                    return damaged();
                m_globals.date1904 = le16(record.data) & 1;
                break;
            case kFormat: {
                if (record.size < 2)
                    return damaged();
                Segments segments;
                segments.add(record.data + 2, record.size - 2u);
                QString code;
                if (!segments.string(code, true))
                    return damaged();
                // A repeated number replaces the earlier code. The cap bounds what a long run of
                // such records can build.
                if (formatCodes.size() < 100'000)
                    formatCodes.insert(le16(record.data), code);
                break;
            }
            case kXf:
                if (record.size < 4)
                    return damaged();
                // A cell names its XF with 16 bits, so entries past number 65,535 could not be
                // referred to, and dropping those beyond the cap changes no cell.
                if (xfFormats.size() < 200'000)
                    xfFormats.push_back(le16(record.data + 2));
                break;
            case kSst: {
                if (record.size < 8)
                    return damaged();
                Segments segments;
                segments.add(record.data + 8, record.size - 8u);
                // The table often exceeds one record, so its continuations are gathered before the
                // strings are read; one string may lie across two of them.
                addContinues(records, segments);
                if (!readSharedStrings(segments, le32(record.data + 4)))
                    return false;
                break;
            }
            case kBoundSheet:
                if (record.size < 6)
                    return damaged();
                // Only the first sheet entry is kept, since the first sheet is the one to be read.
                if (!m_globals.hasSheet) {
                    m_globals.hasSheet = true;
                    m_globals.sheetOffset = le32(record.data);
                }
                break;
            default:
                break;
            }
        }
    }

    // A claim of four billion strings over 3000 bytes of data reserves 1000 places at most.
    bool readSharedStrings(Segments &segments, std::uint32_t unique)
    {
        // Every string takes three bytes at least: the count claimed cannot reserve more.
        m_globals.strings.reserve(std::min<size_t>(unique, size_t(segments.total() / 3)));
        // Data that ends before the claimed count is accepted here. A cell that refers to a string
        // beyond those read is refused in readSheet.
        for (std::uint32_t i = 0; i < unique && !segments.atEnd(); ++i) {
            QString text;
            if (!segments.string(text, false))
                return damaged();
            // Charged string by string, so an oversized table is refused while it is being built.
            if (!m_builder.chargeText(text.size()))
                return false;
            m_globals.strings.push_back(std::move(text));
        }
        return true;
    }

    // First pass over the sheet: is it a worksheet, and do its cells come in row-major order
    // (as every program writes them)? Then they can be handed on row by row.
    bool checkSheet(bool &ordered, bool &worksheet)
    {
        Records records(m_data, m_size, m_globals.sheetOffset);
        Record record;
        if (records.next(record) != Records::Ok)
            return damaged();
        std::uint16_t kind = 0;
        if (!checkBof(record, kind))
            return false;
        worksheet = kind == kWorksheet;
        if (!worksheet)
            return true;
        // A chart inside the sheet has its own pair of BOF and EOF records. Counting the depth
        // keeps its EOF from ending the sheet and its cells from being counted.
        int depth = 1;
        qint64 last = -1;
        while (depth > 0) {
            if (records.next(record) != Records::Ok)
                return damaged(); // the sheet ends with an EOF record
            if (record.type == kBof) {
                ++depth;
            } else if (record.type == kEof) {
                --depth;
            } else if (depth == 1 && isCellRecord(record.type) && record.size >= 6) {
                const qint64 row = le16(record.data);
                qint64 first = le16(record.data + 2);
                qint64 lastColumn = first;
                // The record holds six bytes besides its items of six bytes each: a size of 24
                // means (24 - 6) / 6 = 3 cells, so the last column is first + 2.
                if (record.type == kMulRk && record.size >= 6)
                    lastColumn = first + (record.size - 6) / 6 - 1;
                // Rows and columns become one number that grows in row-major order: row 2, column
                // 3 is 2 × 65536 + 3 = 131075. An equal key, a second cell at the same place, also
                // counts as out of order.
                const qint64 key = row * 65536 + first;
                if (key <= last)
                    ordered = false;
                last = row * 65536 + lastColumn;
            }
        }
        return true;
    }

    // One cell's value from a number and its format.
    Cell numberCell(double value, std::uint16_t xf) const
    {
        // A cell whose XF number is beyond the table is kept as a plain number.
        const DateFormat format = xf < m_globals.dateXf.size() ? m_globals.dateXf[xf] : DateFormat::None;
        if (format == DateFormat::None)
            return {Cell::Number, QString(), value};
        return {Cell::Date, QString(), serialOf1900(value, format, m_globals.date1904)};
    }

    bool add(int row, int column, Cell cell)
    {
        // The column is a 16-bit field, and a MULRK record can run further still, so the limit is
        // checked here for all kinds of cell. Rows need no such test, as 16 bits stay below
        // kMaxRows.
        if (column >= kMaxColumns)
            return fail(QStringLiteral("表格的列数超出范围，无法读取。"));
        if (m_ordered) {
            if (row != m_row) {
                // The finished row has to go out before m_row changes, because flushRow hands over
                // the gathered cells under that number.
                if (!flushRow())
                    return false;
                m_row = row;
            }
            m_cells.push_back({column, std::move(cell)});
            return true;
        }
        // Cells out of order wait until the whole sheet has been read, so each is charged before
        // it is stored. This covers the entry itself; the text was charged when it was made.
        if (!m_builder.chargeMemory(qint64(sizeof(Waiting))))
            return false;
        m_waiting.push_back({row, {column, std::move(cell)}});
        return true;
    }

    bool flushRow()
    {
        // Also covers the first cell of a sheet, when m_row is still -1 and nothing has been
        // gathered.
        if (m_cells.empty())
            return true;
        const bool ok = m_builder.row(m_row, m_cells);
        // The sink may have moved the cells away; clearing makes the vector usable for the next
        // row.
        m_cells.clear();
        return ok;
    }

    bool readSheet(bool ordered)
    {
        m_ordered = ordered;
        Records records(m_data, m_size, m_globals.sheetOffset);
        Record record;
        // Skipped without a test because checkSheet has read the same record from the same offset.
        records.next(record); // the BOF, checked before
        int depth = 1;
        // A formula whose text result follows in a STRING record.
        bool pending = false;
        int pendingRow = 0;
        int pendingColumn = 0;
        while (depth > 0) {
            if (records.next(record) != Records::Ok)
                return damaged();
            const std::uint16_t type = record.type;
            if (type == kBof) {
                ++depth;
                continue;
            }
            if (type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue; // a chart inside the sheet
            // Shared formula, array and table records may stand between a formula and its text;
            // another kind of record ends the wait. The text is therefore added before any later
            // cell, which preserves the order checkSheet found.
            if (pending && type != kString && type != kShrFmla && type != kArray && type != kTable && type != kContinue)
                pending = false;
            // Other records are passed over before the size check below, because they need not
            // begin with the six bytes of a cell.
            if (!isCellRecord(type) && type != kBlank && type != kMulBlank && type != kString)
                continue;
            if (type == kString) {
                Segments segments;
                segments.add(record.data, record.size);
                addContinues(records, segments);
                // A STRING record that no formula waits for is ignored, its continuations already
                // consumed.
                if (!pending)
                    continue;
                pending = false;
                QString text;
                if (!segments.string(text, true))
                    return damaged();
                if (!m_builder.chargeText(text.size()) || !add(pendingRow, pendingColumn, {Cell::Text, text, 0}))
                    return false;
                continue;
            }
            // Row, column and XF number take two bytes each at the start of a cell record.
            if (record.size < 6)
                return damaged();
            const int row = le16(record.data);
            const int column = le16(record.data + 2);
            const std::uint16_t xf = le16(record.data + 4);
            const std::uint8_t *p = record.data;
            bool ok = true;
            switch (type) {
            case kBlank:
            // These carry formatting alone, so no cell is added and they do not widen the used
            // range.
            case kMulBlank:
                break;
            case kNumber:
                // Six bytes of cell header and eight of the number.
                if (record.size < 14)
                    return damaged();
                ok = add(row, column, numberCell(leDouble(p + 6), xf));
                break;
            case kRk:
                if (record.size < 10)
                    return damaged();
                ok = add(row, column, numberCell(rkValue(le32(p + 6)), xf));
                break;
            case kMulRk: {
                const size_t count = (record.size - 6u) / 6;
                // The column stored at the end must agree with the count from the size: 24 bytes
                // starting at column 4 hold three cells, so the last two bytes must say 6.
                if (count == 0 || (record.size - 6u) % 6 != 0 || le16(p + record.size - 2) != column + int(count) - 1)
                    return damaged();
                for (size_t i = 0; i < count && ok; ++i) {
                    // An item is a two-byte XF number followed by a four-byte RK value, and the
                    // first one stands right after row and column.
                    const std::uint8_t *item = p + 4 + 6 * i;
                    ok = add(row, column + int(i), numberCell(rkValue(le32(item + 2)), le16(item)));
                }
                break;
            }
            case kLabelSst: {
                if (record.size < 10)
                    return damaged();
                const std::uint32_t index = le32(p + 6);
                if (index >= m_globals.strings.size())
                    return fail(QStringLiteral("表格文件已损坏(共享文本缺失或编号无效)，无法读取。"));
                // Copying a QString shares its characters, so a text used by many cells is charged
                // once, when the table is read.
                ok = add(row, column, {Cell::Text, m_globals.strings[index], 0});
                break;
            }
            case kLabel:
            case kRString: {
                Segments segments;
                segments.add(p + 6, record.size - 6u);
                QString text;
                // Formatting runs that follow the characters of an RSTRING are left unread; next()
                // has already moved past the whole record.
                if (!segments.string(text, true))
                    return damaged();
                ok = m_builder.chargeText(text.size()) && add(row, column, {Cell::Text, text, 0});
                break;
            }
            case kBoolErr:
                if (record.size < 8)
                    return damaged();
                ok = add(row, column,
                         p[7] ? Cell{Cell::Error, QString(), double(p[6])}
                              : Cell{Cell::Boolean, QString(), p[6] ? 1.0 : 0.0});
                break;
            case kFormula:
                if (record.size < 20)
                    return damaged();
                // The cached result takes eight bytes from offset 6. When its last two are 0xFFFF
                // it is not a number: byte 6 then names the kind and byte 8 holds a boolean or an
                // error code.
                if (le16(p + 12) != 0xFFFF) {
                    ok = add(row, column, numberCell(leDouble(p + 6), xf));
                } else if (p[6] == 0) {
                    // The text itself is not in this record, so the position is remembered until
                    // the STRING record arrives.
                    pending = true;
                    pendingRow = row;
                    pendingColumn = column;
                } else if (p[6] == 1) {
                    ok = add(row, column, {Cell::Boolean, QString(), p[8] ? 1.0 : 0.0});
                } else if (p[6] == 2) {
                    ok = add(row, column, {Cell::Error, QString(), double(p[8])});
                } else if (p[6] == 3) {
                    // An empty text result has no STRING record to wait for, so the cell is added
                    // at once, as a Text cell with no characters.
                    ok = add(row, column, {Cell::Text, QString(), 0});
                }
                break;
            default:
                break;
            }
            if (!ok)
                return false;
        }
        // The last row is still held, because add() sends a row only when the next one begins.
        if (m_ordered)
            return flushRow();
        // Cells out of order: put them in order, then hand them on row by row.
        std::stable_sort(m_waiting.begin(), m_waiting.end(), [](const Waiting &a, const Waiting &b) {
            // Equal positions compare as equal, and the stable sort leaves them in file order, so
            // that SheetBuilder::row can let the later cell count.
            return a.row != b.row ? a.row < b.row : a.cell.column < b.cell.column;
        });
        for (size_t i = 0; i < m_waiting.size();) {
            const int row = m_waiting[i].row;
            m_cells.clear();
            // Collects one whole row, since the builder refuses a row index it has already been
            // given.
            for (; i < m_waiting.size() && m_waiting[i].row == row; ++i)
                m_cells.push_back(std::move(m_waiting[i].cell));
            if (!m_builder.row(row, m_cells))
                return false;
        }
        return true;
    }

    struct Waiting {
        int row;
        RowCell cell;
    };

    const std::uint8_t *m_data;
    size_t m_size;
    SheetBuilder &m_builder;
    QString *m_error;
    Globals m_globals;
    bool m_ordered = true;
    // The row that the cells in m_cells belong to; -1 before the first cell.
    int m_row = -1;
    std::vector<RowCell> m_cells;
    std::vector<Waiting> m_waiting;
};

void silence(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void initGsf()
{
    static std::once_flag once;
    // Readers may run on several threads at once, and call_once makes the others wait until the
    // library is ready.
    std::call_once(once, [] {
        gsf_init();
        // Damaged containers are reported by the reader's own message, not on the console (the
        // library checks its own assertions on them and goes on safely).
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char *domain : {"libgsf", "libgsf:msole", "libgsf:MSOLE"})
            g_log_set_handler(domain, levels, silence, nullptr);
    });
}

// Takes the workbook stream out of the container and reads it.
bool readContainer(GsfInput *input, qint64 fileBytes, SheetBuilder &builder, const WorkbookLimits &limits,
                   QString *error)
{
    const QString unreadable = QStringLiteral("表格文件已损坏、受密码保护或不是xls格式，无法读取。");
    if (!input) {
        setError(error, unreadable);
        return false;
    }
    GError *gerror = nullptr;
    GsfInfile *container = gsf_infile_msole_new(input, &gerror);
    // The container keeps its own hold on the input, so this one is released here whether or not
    // opening succeeded.
    g_object_unref(input);
    g_clear_error(&gerror);
    if (!container) {
        setError(error, unreadable);
        return false;
    }
    GsfInput *stream = nullptr;
    bool older = false;
    const int children = gsf_infile_num_children(container);
    // Stops at the first stream named Workbook, in any letter case. Book is the name older
    // versions use; it is merely noted and matters only when no Workbook stream turns up.
    for (int i = 0; i < children && !stream; ++i) {
        const char *name = gsf_infile_name_by_index(container, i);
        if (!name)
            continue;
        if (g_ascii_strcasecmp(name, "Workbook") == 0)
            stream = gsf_infile_child_by_index(container, i);
        else if (g_ascii_strcasecmp(name, "Book") == 0)
            older = true;
    }
    // The stream stays usable after the container's reference is given up.
    g_object_unref(container);
    if (!stream) {
        setError(error, older ? olderFormatMessage() : unreadable);
        return false;
    }
    // A stream of a container cannot be longer than the file holding it.
    const gsf_off_t size = gsf_input_size(stream);
    std::vector<std::uint8_t> data;
    // The claimed size is tested before memory is set aside for it. An empty stream passes, skips
    // the read and is then reported as damaged by readGlobals, which finds no opening record.
    bool ok = size >= 0 && size <= fileBytes && size <= limits.maxPartBytes;
    if (ok && size > 0) {
        data.resize(size_t(size));
        ok = gsf_input_read(stream, size_t(size), data.data()) != nullptr;
    }
    g_object_unref(stream);
    if (!ok) {
        setError(error, damagedMessage());
        return false;
    }
    // The buffer lives until the whole sheet has been read, so it shares the budget with the rows
    // and strings.
    if (!builder.chargeMemory(qint64(data.size())))
        return false;
    return readBiffStream(data.data(), data.size(), builder, error);
}

} // namespace

bool readBiffStream(const std::uint8_t *data, size_t size, SheetBuilder &builder, QString *error)
{
    return BiffReader(data, size, builder, error).read();
}

bool readXlsBytes(const QByteArray &bytes, SheetBuilder &builder, const WorkbookLimits &limits, QString *error)
{
    initGsf();
    // FALSE leaves the bytes with the caller, so they must outlive the input; both are finished
    // with before this function returns. readContainer takes over the input and releases it.
    GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()), bytes.size(), FALSE);
    return readContainer(input, bytes.size(), builder, limits, error);
}

bool readXlsFile(const QString &path, qint64 fileBytes, SheetBuilder &builder, const WorkbookLimits &limits,
                 QString *error)
{
    initGsf();
    GError *gerror = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &gerror);
    // The detail is dropped because readContainer reports a null input with its own message.
    g_clear_error(&gerror);
    return readContainer(input, fileBytes, builder, limits, error);
}

} // namespace formats::detail
