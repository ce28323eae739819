#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace formats {

// One cell of a sheet as the workbook stores it.
struct Cell {
    enum Type { Empty, Text, Number, Boolean, Error, Date };
    Type type = Empty;
    // Text cells: the text as stored (rich-text runs joined).
    QString text;
    // Number: the value (a formula's cached result too); Boolean: 1 or 0; Error: the numeric error
    // code; Date: the serial day number with its fraction, counted from the 1900 epoch even in a
    // workbook that counts from 1904.
    double number = 0;
};

// A cell that holds a value, with its 0-based column.
struct RowCell {
    int column = 0;
    Cell cell;
};

// The used range of a sheet: from A1 to the last row and column that hold a value.
struct SheetSize {
    int rows = 0;
    int columns = 0;
};

// Receives the rows of a sheet as the reader meets them: only rows that hold a value, in
// ascending order, each with its cells in ascending column order (no column twice).
class SheetSink {
public:
    virtual ~SheetSink() = default;
    // cells may be moved from.
    virtual void row(int index, std::vector<RowCell> &cells) = 0;
};

// What reading may build, so that a hostile or broken file cannot exhaust memory or time. No
// office workbook comes near these; a file that would pass one is refused with a reason.
struct WorkbookLimits {
    qint64 maxPartBytes = 1024ll * 1024 * 1024; // inflated size of one part of an .xlsx or stream of an .xls
    qint64 maxTextBytes = 1024ll * 1024 * 1024; // decoded text (UTF-16) of the sheet and its shared strings
    qint64 maxFilledCells = 25'000'000;         // rows with a value × used columns (a full-height sheet of 20)
    // Memory the result may take: this much for any file, and for larger files this many bytes
    // per byte on disk (an office workbook takes 10 to 40).
    qint64 minMemoryBytes = 200ll * 1024 * 1024;
    qint64 memoryPerFileByte = 100;
};

// Streams the first sheet of an .xlsx, .xls or .et workbook (the format is recognised from the
// file's content, not its name) into sink. On failure returns false and *error (when given)
// holds a Chinese reason; the sink may have received some rows by then. Never crashes on
// malformed input. *size receives the used range.
bool readFirstSheet(const QString &path, SheetSink &sink, SheetSize *size, QString *error = nullptr,
                    const WorkbookLimits &limits = {});
// The same for a workbook held in memory.
bool readFirstSheet(const QByteArray &bytes, SheetSink &sink, SheetSize *size, QString *error = nullptr,
                    const WorkbookLimits &limits = {});

// The first sheet whole. Rows keep only their cells with values.
struct Workbook {
    int rowCount = 0;
    int columnCount = 0;
    std::vector<std::vector<RowCell>> rows; // rowCount rows

    // The cell at row, column of the used range (an Empty cell where nothing is stored).
    const Cell &cell(int row, int column) const;
    bool isEmpty() const { return rowCount == 0; }
};

// Reads the first sheet whole; on failure the result is empty and *error says why.
Workbook readFirstSheet(const QString &path, QString *error = nullptr, const WorkbookLimits &limits = {});

// Numeric codes of the error cells (#NULL! 0, #DIV/0! 7, …, #N/A 42), as the older format stores them.
int errorCode(const QString &errorText);

// Writes .xlsx workbooks. A cell text is written as a number when it is shorter than 8
// characters and reads as a number, otherwise as text — the rule every export shares.
class XlsxWriter {
public:
    explicit XlsxWriter(const QString &path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    // Starts a new sheet; rows written afterwards go to it. The first call names the first sheet.
    bool addSheet(const QString &name = QString());
    // Appends one row to the current sheet (a sheet is added when none exists yet).
    void writeRow(const QStringList &cells);
    // Writes the file; false (with a reason) when it could not be written.
    bool close(QString *error = nullptr);

    // Whether the shared rule writes this text as a number.
    static bool writesAsNumber(const QString &text, double *value = nullptr);

private:
    struct Impl;
    Impl *d;
};

// One sheet written in a single call; false when the file could not be written.
bool writeXlsx(const QString &path, const QList<QStringList> &rows, QString *error = nullptr);

} // namespace formats
