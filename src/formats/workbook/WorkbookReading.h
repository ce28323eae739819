#pragma once

// Pieces the workbook readers share. Not for use outside the readers (and their fuzz targets).

#include "formats/workbook/Workbook.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace formats::detail {

constexpr int kMaxRows = 1'048'576;
constexpr int kMaxColumns = 16'384;

// Days between the 1900 and the 1904 epochs of the serial day numbers.
constexpr double k1904Offset = 1462;

void setError(QString *error, const QString &text);

// Hands rows on to the sink while keeping account of what the result will take; refuses (with
// the reason in *error) once a limit would pass.
class SheetBuilder {
public:
    SheetBuilder(SheetSink &sink, const WorkbookLimits &limits, qint64 fileBytes, QString *error);

    // A string of this many UTF-16 units was made for the sheet (a shared string, an inline text).
    bool chargeText(qint64 units);
    // Whether a string being gathered may reach this many UTF-8 bytes.
    bool textMayGrow(qint64 utf8Bytes);
    // Memory the reader holds besides the rows (a table of cells waiting to be sorted).
    bool chargeMemory(qint64 bytes);
    // One row that holds values; rows must come in ascending order. Cells are put in column order
    // (the last of two in one column counts).
    bool row(int index, std::vector<RowCell> &cells);

    SheetSize size() const { return m_size; }
    bool fail(const QString &message);

private:
    bool check();

    SheetSink &m_sink;
    const WorkbookLimits &m_limits;
    QString *m_error;
    qint64 m_budget;
    qint64 m_textBytes = 0;
    qint64 m_heldBytes = 0;
    qint64 m_valueRows = 0;
    qint64 m_valueCells = 0;
    int m_lastRow = -1;
    SheetSize m_size;
};

// Number formats that show dates or times: the built-in ones and any custom code holding a date
// or time part outside quoted text and bracketed sections. Time: a time of day or a duration,
// without a calendar day; Date: a calendar day, with or without its time.
enum class DateFormat : std::uint8_t { None, Time, Date };
DateFormat dateFormat(int id, const QString &code);

// A date or time cell's serial day number on the 1900 count. A workbook counting from 1904 moves
// every calendar day, its first day too; a time of day alone (below one day) has no day to move.
inline double serialOf1900(double value, DateFormat format, bool date1904)
{
    if (date1904 && (format == DateFormat::Date || (format == DateFormat::Time && value >= 1)))
        return value + k1904Offset;
    return value;
}

// "2024-01-15", "2024-01-15T12:30:00(.5)(Z)" or "12:30:00" as a serial day number of the 1900
// epoch; false when the text is none of these.
bool isoDateSerial(std::string_view text, double &serial);

// Shared messages.
QString malformedMessage(); // "…内容格式错误…"
QString damagedMessage();   // "…已损坏…"
QString partTooLargeMessage(const QString &part);

// ---------------------------------------------------------------- .xlsx

// The parts of an .xlsx package, streamed in chunks to consume (which returns false to stop).
class Package {
public:
    enum Result { Found, Missing, Failed };
    virtual ~Package() = default;
    virtual Result read(const std::string &name, const std::function<bool(std::string_view)> &consume,
                        QString *error) = 0;
};

// A package held as parts in memory (names as in the package, without a leading slash).
std::unique_ptr<Package> memoryPackage(std::map<std::string, std::string> parts);

bool readXlsxPackage(Package &package, SheetBuilder &builder, const WorkbookLimits &limits, QString *error);
bool readXlsxBytes(const QByteArray &bytes, SheetBuilder &builder, const WorkbookLimits &limits, QString *error);
bool readXlsxFile(const QString &path, SheetBuilder &builder, const WorkbookLimits &limits, QString *error);

// The target of a relationship resolved against the folder of the part that names it; empty when
// it leaves the package (climbs above its root) or points outside it.
std::string resolveTarget(std::string_view baseFolder, std::string_view target);

// ---------------------------------------------------------------- .xls / .et

// The workbook stream of the older format (BIFF8 records), as taken out of its container.
bool readBiffStream(const std::uint8_t *data, size_t size, SheetBuilder &builder, QString *error);
bool readXlsBytes(const QByteArray &bytes, SheetBuilder &builder, const WorkbookLimits &limits, QString *error);
bool readXlsFile(const QString &path, qint64 fileBytes, SheetBuilder &builder, const WorkbookLimits &limits,
                 QString *error);

} // namespace formats::detail
