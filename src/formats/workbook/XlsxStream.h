#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace formats {

// Writes one sheet of an .xlsx workbook as rows come: each row goes to a temporary file at once,
// and the package is compressed (quickly, at the lowest deflate level) when it is closed, so that
// an export of any size needs little memory and no more time than its text takes to compress.
// Cells follow the rule every export shares (see XlsxWriter::writesAsNumber): a text shorter than
// 8 characters that reads as a number is written as a number, every other text as text. Texts are
// written as inline strings; characters that XML cannot hold are left out, and a text longer than
// a cell can hold (32,767 characters) is cut there.
class XlsxStreamWriter {
public:
    explicit XlsxStreamWriter(const QString &path);
    ~XlsxStreamWriter();
    XlsxStreamWriter(const XlsxStreamWriter &) = delete;
    XlsxStreamWriter &operator=(const XlsxStreamWriter &) = delete;

    void writeRow(const QStringList &cells);
    void writeRow(const QString *cells, int count);
    // Writes the file (an existing one is replaced only when the new one is complete); false, with
    // a reason, when it could not be written.
    bool close(QString *error = nullptr);

    // The number rule, without a regular expression (it runs for every cell of an export).
    static bool readsAsNumber(const QString &text, double *value = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace formats
