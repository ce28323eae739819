#pragma once

// Writes workbooks of the older format record by record (BIFF8 in a compound file made with
// libgsf), to reach what spreadsheet programs rarely write: damaged records, strings split across
// CONTINUE records, cells out of order, large sheets for the benchmark.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace biff8 {

std::string u16(unsigned value);
std::string u32(std::uint32_t value);
std::string f64(double value);
// A record: type, length and payload; declaredLength overrides the length field.
std::string record(std::uint16_t type, const std::string &payload, int declaredLength = -1);
// XLUnicodeString (16-bit count, width flag, characters).
std::string unicodeString(const QString &text);

// Record types the tests name.
enum : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kMulRk = 0x00BD,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kBof = 0x0809,
};

// A workbook of one worksheet.
class Book {
public:
    bool date1904 = false;
    // The BIFF version written in the BOF records (0x0600 is BIFF8).
    unsigned version = 0x0600;
    // Largest payload of an SST or CONTINUE record (smaller values split strings sooner).
    size_t maxRecordBytes = 8224;
    // Records put into the globals before the first sheet's BOUNDSHEET (FILEPASS, …).
    std::string extraGlobals;
    bool withSheet = true;
    bool sheetEof = true;
    // Offset written in BOUNDSHEET; -1 for the real one.
    long long sheetOffset = -1;

    // A cell format showing the given number format code (custom codes get ids from 164).
    int dateFormat(const QString &code);
    int builtinFormat(int formatId);
    int sharedString(const QString &text);

    void number(int row, int column, double value, int xf = 15);
    void rk(int row, int column, std::uint32_t rk, int xf = 15);
    void label(int row, int column, const QString &text);
    void labelSst(int row, int column, const QString &text);
    void boolErr(int row, int column, int value, bool isError);
    void formulaNumber(int row, int column, double value, int xf = 15);
    // A formula with a text result: the FORMULA record, then its STRING record.
    void formulaText(int row, int column, const QString &text);
    void formulaBoolean(int row, int column, bool value);
    void formulaError(int row, int column, int code);
    void blank(int row, int column);
    // Any record, as given.
    void raw(const std::string &bytes) { m_cells += bytes; }

    // The workbook stream.
    std::string stream() const;

private:
    std::string cellHeader(int row, int column, int xf) const;
    std::string formula(int row, int column, const std::string &result, int xf = 15) const;

    std::vector<std::pair<int, QString>> m_formats;
    std::vector<int> m_xfFormats;
    std::vector<QString> m_strings;
    std::string m_cells;
};

// Writes a compound file holding the stream under the given name; false when it failed.
bool writeCompoundFile(const QString &path, const std::string &stream, const char *streamName = "Workbook");

} // namespace biff8
