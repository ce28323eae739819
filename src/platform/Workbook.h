#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// One cell of a sheet as the workbook stores it.
struct Cell {
    enum Type { Empty, Text, Number, Boolean, Error, Date };
    Type type = Empty;
    // Text cells: the text as stored (rich-text runs joined).
    QString text;
    // Number: the value; Boolean: 1 or 0; Error: the numeric error code; Date: the serial day number.
    double number = 0;
};

// The used range of a sheet, from A1 to the last row and column that hold a value.
// Every row has columnCount cells; cells without a value are Empty.
struct Workbook {
    int rowCount = 0;
    int columnCount = 0;
    std::vector<Cell> cells; // row-major

    const Cell &cell(int row, int column) const { return cells[size_t(row) * size_t(columnCount) + size_t(column)]; }
    bool isEmpty() const { return rowCount == 0; }
};

// Limits that keep a hostile or broken file from exhausting memory.
struct WorkbookLimits {
    qint64 maxEntryBytes = 400ll * 1024 * 1024; // uncompressed size of one part of an .xlsx
    qint64 maxCells = 12'000'000;               // rows × columns of the used range
};

// Reads the first sheet of an .xlsx, .xls or .et workbook (the format is recognised from the
// file's content, not its name). On failure the result is empty and *error (when given) holds
// a Chinese reason; the reader never crashes on malformed input.
Workbook readFirstSheet(const QString &path, QString *error = nullptr, const WorkbookLimits &limits = {});

// Numeric codes of the error cells (#NULL!, #DIV/0!, …), as the older format stores them.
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

} // namespace platform
