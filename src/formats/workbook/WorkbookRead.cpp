/*
 * Tells workbook formats apart by their leading bytes and runs the matching reader with a
 * SheetBuilder between it and the caller's sink. The reader pushes rows into the builder, which
 * puts their cells in column order, adds up what the result will take and passes a row on once the
 * totals fit the limits. A refusal travels back as false, with the reason already in *error. The
 * whole-sheet overload is the streaming one with a sink that collects rows, and Workbook::cell
 * relies on the column order the builder set up. The date helpers turn number formats and ISO
 * texts into the serial day numbers that Date cells hold.
 */
#include "formats/workbook/Workbook.h"
#include "formats/workbook/WorkbookReading.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace formats {

namespace detail {

namespace {

// Rough cost of what the result holds, per item, heap blocks included.
constexpr qint64 kRowBytes = 48;    // a row: its slot and list header
// Charged for used columns times rows with a value, so one far-off cell is dear: a single row
// reaching column 16,384 costs 16,384 × 24 = 393,216 bytes.
constexpr qint64 kSlotBytes = 24;   // a cell of the used range, with or without a value
constexpr qint64 kValueBytes = 40;  // a cell's value: the text a number becomes, or the stored cell
constexpr qint64 kStringBytes = 64; // a string's header, heap block and table slot (plus its units)
constexpr qint64 kMegabyte = 1024 * 1024;

const QByteArray kZipMagic("PK\x03\x04", 4);
const QByteArray kCompoundMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

} // namespace

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString malformedMessage()
{
    return QStringLiteral("表格文件的内容格式错误，无法读取。");
}

QString damagedMessage()
{
    return QStringLiteral("表格文件已损坏，无法读取。");
}

QString partTooLargeMessage(const QString &part)
{
    return QStringLiteral("表格文件中的数据过大(%1)，无法读取。").arg(part);
}

SheetBuilder::SheetBuilder(SheetSink &sink, const WorkbookLimits &limits, qint64 fileBytes, QString *error)
    : m_sink(sink), m_limits(limits), m_error(error)
{
    // Comparing against the quotient first keeps the product below 2^40, so the multiplication
    // cannot overflow, and max(1, …) prevents a division by zero. A size outside the range gets no
    // share of its own, which leaves the minimum in force.
    const qint64 perFile =
        fileBytes > 0 && fileBytes < (qint64(1) << 40) / std::max<qint64>(1, limits.memoryPerFileByte)
            ? fileBytes * limits.memoryPerFileByte
            : 0;
    // With the default limits a 1 MB file would earn 100 MB and is raised to the 200 MB minimum,
    // while a 10 MB file may use 1000 MB.
    m_budget = std::max(limits.minMemoryBytes, perFile);
}

bool SheetBuilder::fail(const QString &message)
{
    setError(m_error, message);
    return false;
}

bool SheetBuilder::check()
{
    // Worked out afresh from the totals, because one wider row raises the cost of the rows before
    // it: 1000 rows of 10 columns count 10,000 cells, and a further row reaching column 100 makes
    // that 1001 × 100 = 100,100.
    const qint64 filled = m_valueRows * m_size.columns;
    if (filled > m_limits.maxFilledCells)
        return fail(QStringLiteral("表格过大(超过%1个单元格)，无法读取。").arg(m_limits.maxFilledCells));
    if (m_textBytes > m_limits.maxTextBytes)
        return fail(QStringLiteral("表格中的文字过多(超过%1 MB)，无法读取。").arg(m_limits.maxTextBytes / kMegabyte));
    // Rows are charged up to the last one used, gaps included, since a whole-sheet result keeps a
    // list for them too. A lone value in row 1,048,576 costs 48 MB in row headers.
    const qint64 memory =
        m_heldBytes + qint64(m_size.rows) * kRowBytes + filled * kSlotBytes + m_valueCells * kValueBytes;
    if (memory > m_budget)
        return fail(QStringLiteral("表格文件展开后的内容过大，远超同样大小的表格文件应有的内容，无法读取。"));
    return true;
}

bool SheetBuilder::chargeText(qint64 units)
{
    // The same string counts towards two limits: 10 units add 20 bytes to the text total and 64 +
    // 20 = 84 bytes to the memory held.
    m_textBytes += 2 * units;
    m_heldBytes += kStringBytes + 2 * units;
    return check();
}

bool SheetBuilder::textMayGrow(qint64 utf8Bytes)
{
    // A UTF-8 byte becomes at most one UTF-16 unit.
    m_textBytes += 2 * utf8Bytes;
    // A trial charge, taken back below whatever the outcome. The string is charged for good
    // through chargeText once its real length is known. When the trial fails, check() has already
    // stored the reason.
    m_heldBytes += 2 * utf8Bytes;
    const bool ok = check();
    m_textBytes -= 2 * utf8Bytes;
    m_heldBytes -= 2 * utf8Bytes;
    return ok;
}

bool SheetBuilder::chargeMemory(qint64 bytes)
{
    // There is no matching release, so memory a reader gives back before the end still counts
    // against the budget.
    m_heldBytes += bytes;
    return check();
}

bool SheetBuilder::row(int index, std::vector<RowCell> &cells)
{
    // A row without cells is passed over before the order check and leaves the totals and
    // m_lastRow alone.
    if (cells.empty())
        return true;
    // As m_lastRow starts at -1, this one comparison refuses negative, repeated and descending
    // indexes.
    if (index <= m_lastRow || index >= kMaxRows)
        return fail(damagedMessage());
    const auto byColumn = [](const RowCell &a, const RowCell &b) { return a.column < b.column; };
    // Rows already in order skip the sort and the copy. The search for neighbours with equal
    // columns finds all duplicates only in sorted cells, which the order of the two tests ensures.
    if (!std::is_sorted(cells.begin(), cells.end(), byColumn) ||
        std::adjacent_find(cells.begin(), cells.end(),
                           [](const RowCell &a, const RowCell &b) { return a.column == b.column; }) != cells.end()) {
        // The sort must be stable, so that cells of one column keep their order of arrival.
        // Columns 2(a), 0(b), 2(c) become 0(b), 2(a), 2(c), and the loop below keeps 0(b) and
        // 2(c).
        std::stable_sort(cells.begin(), cells.end(), byColumn);
        // Of two cells in one column the later one counts.
        std::vector<RowCell> unique;
        unique.reserve(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column)
                continue;
            unique.push_back(std::move(cells[i]));
        }
        cells.swap(unique);
    }
    m_lastRow = index;
    m_size.rows = index + 1;
    // The last cell has the highest column because the cells are sorted by now.
    m_size.columns = std::max(m_size.columns, cells.back().column + 1);
    ++m_valueRows;
    m_valueCells += qint64(cells.size());
    // The row is counted before the sink sees it, so a row that breaks a limit is not handed on.
    // The totals keep that row, so reading has to stop after a refusal.
    if (!check())
        return false;
    m_sink.row(index, cells);
    return true;
}

DateFormat dateFormat(int id, const QString &code)
{
    // Built-in formats of a time of day or a duration: h:mm AM/PM, h:mm:ss AM/PM, h:mm, h:mm:ss,
    // the East Asian hour and minute forms, mm:ss, [h]:mm:ss, mmss.0.
    static constexpr int kTimeIds[] = {18, 19, 20, 21, 32, 33, 34, 35, 45, 46, 47, 55, 56};
    // This test has to come first: 18 to 21, 32 to 35, 55 and 56 also lie inside the date ranges
    // below and would otherwise be taken for calendar days.
    if (std::find(std::begin(kTimeIds), std::end(kTimeIds), id) != std::end(kTimeIds))
        return DateFormat::Time;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return DateFormat::Date;
    if (code.isEmpty())
        return DateFormat::None;
    // Gathers the lower-case characters that can carry meaning. From [Red]0.00"days" only 0.00
    // remains, so neither the colour nor the quoted word is mistaken for a date part.
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            ++i; // escaped or padding character
        } else if (ch == QLatin1Char('[')) {
            ++bracket;
        } else if (ch == QLatin1Char(']')) {
            // Held at zero so that a stray closing bracket cannot make the depth negative, which
            // would drop the rest of the code.
            bracket = qMax(0, bracket - 1);
        } else if (bracket == 0) {
            plain += ch.toLower();
        }
    }
    if (plain.contains(QLatin1String("general")))
        return DateFormat::None;
    // yyyy-mm-dd hh:mm is a Date through its y and d, mm:ss is a Time because s stands beside m,
    // and mmm alone is a Date.
    const bool day = plain.contains(QLatin1Char('d')) || plain.contains(QLatin1Char('y'));
    const bool month = plain.contains(QLatin1Char('m'));
    const bool clock = plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
    // "m" is the month unless hours or seconds stand beside it (then it counts minutes).
    if (day || (month && !clock))
        return DateFormat::Date;
    if (month || clock)
        return DateFormat::Time;
    return DateFormat::None;
}

namespace {

// Reads exactly count digits at pos.
bool digits(std::string_view text, size_t &pos, size_t count, int &value)
{
    // pos moves only on success, but value may hold the digits read before a failure.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char ch = text[pos + i];
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    pos += count;
    return true;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so that the leap day falls at the end of the year and the
    // month lengths follow one formula. January and February belong to the year before.
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // 1 March gives 0 and 1 January gives (153 × 10 + 2) / 5 = 306.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A cycle of 400 years has 146,097 days, and 719,468 days separate 0000-03-01 from 1970-01-01.
    // For 1970-01-01 itself: 4 × 146,097 + 135,080 - 719,468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

bool validDay(int year, int month, int day)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it serves as an index into lengths.
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "HH:MM[:SS[.fff]]" at pos as a fraction of a day.
bool timeOfDay(std::string_view text, size_t &pos, double &fraction)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!digits(text, pos, 2, hour) || pos >= text.size() || text[pos] != ':')
        return false;
    ++pos;
    if (!digits(text, pos, 2, minute))
        return false;
    double seconds = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!digits(text, pos, 2, second))
            return false;
        seconds = second;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            double scale = 0.1;
            const size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                seconds += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            // A decimal sign needs at least one digit after it.
            if (pos == start)
                return false;
        }
    }
    // 24:00:00 is accepted as the end of the day and gives 1.0. Seconds may run to just below 61,
    // which admits a leap second.
    if (hour > 24 || minute > 59 || seconds >= 61 || (hour == 24 && (minute > 0 || seconds > 0)))
        return false;
    fraction = (hour * 3600 + minute * 60 + seconds) / 86400.0;
    return true;
}

} // namespace

bool isoDateSerial(std::string_view text, double &serial)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    size_t pos = 0;
    double days = 0;
    bool hasDate = false;
    // The length test keeps text[4] and both separators within bounds. A text that begins with a
    // time has no hyphen at that place and goes on to timeOfDay.
    if (text.size() >= 10 && text[4] == '-') {
        int year = 0;
        int month = 0;
        int day = 0;
        if (!digits(text, pos, 4, year) || text[pos++] != '-' || !digits(text, pos, 2, month) || text[pos++] != '-' ||
            !digits(text, pos, 2, day) || !validDay(year, month, day) || year < 1900)
            return false;
        // Counting from 30 December 1899 makes 2024-01-15 day 45306 and 1900-03-01 day 61. Earlier
        // days come out one too high and are lowered below, so 1900-01-01 is 1.
        days = double(daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30));
        // The serial numbers count a 29 February 1900 that never was.
        if (year == 1900 && month <= 2)
            days -= 1;
        hasDate = true;
        if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' '))
            ++pos;
        else if (pos < text.size())
            return false;
    } else if (!text.empty() && text[0] == 'T') {
        ++pos;
    }
    double fraction = 0;
    if (pos < text.size()) {
        if (!timeOfDay(text, pos, fraction))
            return false;
        // A zone designator is left as it stands: the serial numbers know no zones.
        if (pos < text.size() && text[pos] == 'Z') {
            ++pos;
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            int zoneHour = 0;
            int zoneMinute = 0;
            ++pos;
            // The offset is checked for its form and then dropped: +08:00, +0800 and +08 all pass
            // without changing the time.
            if (!digits(text, pos, 2, zoneHour))
                return false;
            if (pos < text.size() && text[pos] == ':')
                ++pos;
            if (pos < text.size() && !digits(text, pos, 2, zoneMinute))
                return false;
        }
        // Anything left over makes the whole text invalid.
        if (pos != text.size())
            return false;
    } else if (!hasDate) {
        return false;
    }
    serial = days + fraction;
    return true;
}

} // namespace detail

using detail::setError;

const Cell &Workbook::cell(int row, int column) const
{
    // A static cell lets the function return a reference that stays valid when nothing is stored
    // at the position or it lies outside the sheet.
    static const Cell empty;
    if (row < 0 || size_t(row) >= rows.size())
        return empty;
    const std::vector<RowCell> &cells = rows[size_t(row)];
    // The binary search needs the cells in ascending column order, as SheetBuilder::row delivers
    // them.
    const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const RowCell &cell, int wanted) { return cell.column < wanted; });
    return it != cells.end() && it->column == column ? it->cell : empty;
}

int errorCode(const QString &errorText)
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("#NULL!"), 0x00}, {QStringLiteral("#DIV/0!"), 0x07},       {QStringLiteral("#VALUE!"), 0x0F},
        {QStringLiteral("#REF!"), 0x17},  {QStringLiteral("#NAME?"), 0x1D},        {QStringLiteral("#NUM!"), 0x24},
        {QStringLiteral("#N/A"), 0x2A},   {QStringLiteral("#GETTING_DATA"), 0x2B},
    };
    // Unknown texts get the code of #N/A, so the result does not tell the two apart.
    return codes.value(errorText.trimmed(), 0x2A);
}

namespace {

bool readByContent(const QByteArray &magic, qint64 fileBytes, SheetSink &sink, SheetSize *size, QString *error,
                   const WorkbookLimits &limits, const std::function<bool(detail::SheetBuilder &)> &xlsx,
                   const std::function<bool(detail::SheetBuilder &)> &xls)
{
    // Cleared first and filled only after success, so a failed read reports 0 × 0 even when the
    // sink has received rows.
    if (size)
        *size = SheetSize();
    detail::SheetBuilder builder(sink, limits, fileBytes, error);
    bool ok = false;
    if (magic.isEmpty()) {
        setError(error, QStringLiteral("表格文件是空文件。"));
    } else if (magic.startsWith(detail::kZipMagic)) {
        ok = xlsx(builder);
    } else if (magic.startsWith(detail::kCompoundMagic)) {
        ok = xls(builder);
    } else {
        setError(error, QStringLiteral("文件不是xlsx、xls或et格式的表格文件，无法读取。"));
    }
    if (ok && size)
        *size = builder.size();
    return ok;
}

class GridSink : public SheetSink {
public:
    explicit GridSink(Workbook &book) : m_book(book) {}
    void row(int index, std::vector<RowCell> &cells) override
    {
        // Indexes ascend, so this only grows the list, and skipped rows come out empty: after rows
        // 0 and 3, rows 1 and 2 exist without cells.
        m_book.rows.resize(size_t(index) + 1);
        m_book.rows[size_t(index)] = std::move(cells);
    }

private:
    Workbook &m_book;
};

} // namespace

bool readFirstSheet(const QString &path, SheetSink &sink, SheetSize *size, QString *error, const WorkbookLimits &limits)
{
    // Clears a reason left from an earlier call.
    setError(error, QString());
    QFile file(path);
    if (!file.exists()) {
        setError(error, QStringLiteral("表格文件不存在。"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("无法打开表格文件。"));
        return false;
    }
    // A file shorter than eight bytes yields a shorter value, which can still match the four-byte
    // ZIP signature.
    const QByteArray magic = file.read(8);
    const qint64 fileBytes = file.size();
    file.close();
    return readByContent(
        magic, fileBytes, sink, size, error, limits,
        [&](detail::SheetBuilder &builder) { return detail::readXlsxFile(path, builder, limits, error); },
        [&](detail::SheetBuilder &builder) { return detail::readXlsFile(path, fileBytes, builder, limits, error); });
}

bool readFirstSheet(const QByteArray &bytes, SheetSink &sink, SheetSize *size, QString *error,
                    const WorkbookLimits &limits)
{
    setError(error, QString());
    return readByContent(
        bytes.left(8), bytes.size(), sink, size, error, limits,
        [&](detail::SheetBuilder &builder) { return detail::readXlsxBytes(bytes, builder, limits, error); },
        [&](detail::SheetBuilder &builder) { return detail::readXlsBytes(bytes, builder, limits, error); });
}

Workbook readFirstSheet(const QString &path, QString *error, const WorkbookLimits &limits)
{
    Workbook book;
    GridSink sink(book);
    SheetSize size;
    // Returns a new empty Workbook, dropping the rows gathered before the failure.
    if (!readFirstSheet(path, sink, &size, error, limits))
        return {};
    book.rowCount = size.rows;
    book.columnCount = size.columns;
    book.rows.resize(size_t(size.rows));
    return book;
}

} // namespace formats
