/*
 * Writes one table of strings as a single-sheet xlsx workbook without holding the table in memory.
 * Rows become worksheet XML that gathers in a buffer and spills to a temporary file; closing the
 * writer zips that file together with five fixed XML parts into the target path. The caller
 * constructs the writer, writes rows in order and then calls close, since nothing is created at
 * the target before that. Errors while opening or filling the temporary file are stored, turn
 * later row writes into no-ops and come out through close.
 */
#include "formats/workbook/XlsxStream.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <zip.h>

namespace formats {

namespace {

// Excel's limit for the text of one cell, counted in UTF-16 units, which is also what
// QString::size() returns.
constexpr int kMaxCellCharacters = 32767;

// Declares the type of each part in the package, so a part added in close also needs an entry here
// unless a Default extension covers it.
const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

const char kRootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// The sheet's r:id has to match the worksheet's Id in kWorkbookRels; that link is how a reader
// gets from the sheet name to sheet1.xml.
const char kWorkbook[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\n"
                         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

const char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// Cells are written without a style index, so they all use entry 0 of cellXfs. Each count
// attribute must agree with the number of child elements.
const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

const char kSheetStart[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const char kSheetEnd[] = "</sheetData></worksheet>";

// Accepts ASCII digits only, whereas QChar::isDigit() also takes digits of other scripts, which
// the number grammar must reject.
bool isDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// A character XML 1.0 can hold.
bool xmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends text as element content, escaped, leaving out what XML cannot hold.
void appendEscaped(QByteArray &out, const QString &text)
{
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(data + runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        const char *replacement = nullptr;
        bool drop = false;
        if (c == '&')
            replacement = "&amp;";
        else if (c == '<')
            replacement = "&lt;";
        else if (c == '>')
            replacement = "&gt;";
        else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode())) {
                // Steps over the low half so that a valid pair stays inside the run and is
                // converted to UTF-8 as one character. An unpaired half is dropped.
                ++i;
                continue;
            }
            drop = true;
        } else if (QChar::isLowSurrogate(c) || !xmlCharacter(c)) {
            drop = true;
        }
        if (!replacement && !drop)
            continue;
        flush(i);
        if (replacement)
            out += replacement;
        runStart = i + 1;
    }
    flush(size);
}

} // namespace

struct XlsxStreamWriter::Impl {
    QString path;
    QTemporaryFile sheet;
    QByteArray buffer;
    // Number of the last row written; it is raised before use, so the first row gets r="1".
    qint64 rows = 0;
    // Empty while all is well. The first failure stays here, because flushBuffer writes nothing
    // more once it is set.
    QString error;
    bool closed = false;

    // Clears the buffer even after a failure, so its contents are never written twice.
    void flushBuffer()
    {
        if (!buffer.isEmpty() && error.isEmpty() && sheet.write(buffer) != buffer.size())
            error = QStringLiteral("无法写入临时文件：") + sheet.errorString();
        buffer.clear();
    }
};

// A failed open does not throw: the error is kept for close to report, and the sheet header is
// never buffered.
XlsxStreamWriter::XlsxStreamWriter(const QString &path) : d(std::make_unique<Impl>())
{
    d->path = path;
    if (!d->sheet.open()) {
        d->error = QStringLiteral("无法建立临时文件：") + d->sheet.errorString();
        return;
    }
    d->buffer.reserve(1 << 20);
    d->buffer += kSheetStart;
}

// Defaulted here, where Impl is a complete type, as std::unique_ptr needs for deletion.
// Destruction without close leaves no workbook, and the temporary file is removed with its
// QTemporaryFile.
XlsxStreamWriter::~XlsxStreamWriter() = default;

// Checks the whole text by hand before converting, so blanks, "inf", "nan" or group separators
// never count as numbers. The value pointer may be null and is written only on success.
bool XlsxStreamWriter::readsAsNumber(const QString &text, double *value)
{
    // [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?, shorter than 8 characters.
    const qsizetype size = text.size();
    // Longer digit strings remain text: "1234567" is a number, "12345678" is not.
    if (size == 0 || size >= 8)
        return false;
    qsizetype i = 0;
    if (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    qsizetype digits = 0;
    while (i < size && isDigit(text.at(i)))
        ++i, ++digits;
    if (i < size && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < size && isDigit(text.at(i)))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < size && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < size && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        qsizetype exponent = 0;
        while (i < size && isDigit(text.at(i)))
            ++i, ++exponent;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" remain text.
        if (exponent == 0)
            return false;
    }
    if (i != size)
        return false;
    bool ok = false;
    const double number = QLocale::c().toDouble(text.startsWith(QLatin1Char('+')) ? text.mid(1) : text, &ok);
    if (ok && value)
        *value = number;
    // The grammar alone is not enough: "1e999" matches it but overflows a double, so ok is false
    // and the cell is written as text.
    return ok;
}

void XlsxStreamWriter::writeRow(const QStringList &cells)
{
    writeRow(cells.constData(), int(cells.size()));
}

// A count of zero still writes an empty row and uses up a row number.
void XlsxStreamWriter::writeRow(const QString *cells, int count)
{
    if (!d->error.isEmpty() || d->closed)
        return;
    QByteArray &out = d->buffer;
    out += "<row r=\"";
    out += QByteArray::number(++d->rows);
    out += "\">";
    // Cells carry no reference: an empty cell is written as an empty element to keep the columns.
    for (int c = 0; c < count; ++c) {
        const QString &text = cells[c];
        double number = 0;
        if (text.isEmpty()) {
            out += "<c/>";
        } else if (readsAsNumber(text, &number)) {
            out += "<c><v>";
            // Writes the shortest digits that read back as the same double, always with a point as
            // decimal sign: "1.50" becomes 1.5 and "1e3" becomes 1000.
            out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
            out += "</v></c>";
        } else {
            QString cut;
            const QString *shown = &text;
            if (text.size() > kMaxCellCharacters) {
                qsizetype end = kMaxCellCharacters;
                // Avoids cutting a surrogate pair in half: if the unit at index 32766 is a high
                // surrogate, the text ends after 32766 units instead of 32767.
                if (text.at(end - 1).isHighSurrogate())
                    --end;
                cut = text.left(end);
                shown = &cut;
            }
            // Without xml:space="preserve", readers may strip blanks at either end. The text is
            // not empty here, so front() and back() are valid.
            const bool keepBlanks = shown->front().isSpace() || shown->back().isSpace();
            out += keepBlanks ? "<c t=\"inlineStr\"><is><t xml:space=\"preserve\">" : "<c t=\"inlineStr\"><is><t>";
            appendEscaped(out, *shown);
            out += "</t></is></c>";
        }
    }
    out += "</row>";
    // Checked once per row, so the buffer may pass 1 MiB by the length of one row before it is
    // spilled.
    if (out.size() > (1 << 20))
        d->flushBuffer();
}

bool XlsxStreamWriter::close(QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (d->closed)
        return fail(QStringLiteral("表格文件已写完。"));
    // Set before any work, so a close that fails cannot be repeated; a second call only reports
    // that the file is finished.
    d->closed = true;
    d->buffer += kSheetEnd;
    d->flushBuffer();
    if (!d->error.isEmpty())
        return fail(d->error);
    // libzip reads the temporary file by name through its own handle, so bytes still held in Qt's
    // buffer must reach the file first.
    if (!d->sheet.flush())
        return fail(QStringLiteral("无法写入临时文件：") + d->sheet.errorString());

    int code = 0;
    // ZIP_TRUNCATE ignores the contents of an existing archive at this path.
    zip_t *zip = zip_open(QFile::encodeName(d->path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return fail(QStringLiteral("无法建立文件 ") + d->path + QStringLiteral("：") + text);
    }
    const auto addBuffer = [zip](const char *name, const char *data, size_t size) {
        // The last argument 0 means libzip neither copies nor frees the data, which must stay
        // valid until zip_close; the static arrays do. Callers pass sizeof minus 1 to leave out
        // the terminating zero.
        zip_source_t *source = zip_source_buffer(zip, data, size, 0);
        if (!source)
            return false;
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it must
            // be freed here.
            zip_source_free(source);
            return false;
        }
        return true;
    };
    bool ok = addBuffer("[Content_Types].xml", kContentTypes, sizeof kContentTypes - 1) &&
              addBuffer("_rels/.rels", kRootRels, sizeof kRootRels - 1) &&
              addBuffer("xl/workbook.xml", kWorkbook, sizeof kWorkbook - 1) &&
              addBuffer("xl/_rels/workbook.xml.rels", kWorkbookRels, sizeof kWorkbookRels - 1) &&
              addBuffer("xl/styles.xml", kStyles, sizeof kStyles - 1);
    if (ok) {
        // Start 0 and length -1 take the whole file. It is read during zip_close, so the temporary
        // file has to exist until then.
        zip_source_t *source = zip_source_file(zip, QFile::encodeName(d->sheet.fileName()).constData(), 0, -1);
        const zip_int64_t index =
            source ? zip_file_add(zip, "xl/worksheets/sheet1.xml", source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (source && index < 0)
            zip_source_free(source);
        // Level 1 is the fastest deflate setting, trading some size for speed on the one part that
        // grows with the data.
        ok = index >= 0 && zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) == 0;
    }
    if (!ok) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return fail(QStringLiteral("无法写入表格文件：") + text);
    }
    // The archive is actually written here. On failure the handle stays open, so the message is
    // copied first and zip_discard then releases it.
    if (zip_close(zip) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return fail(QStringLiteral("无法写入表格文件 ") + d->path + QStringLiteral("：") + text);
    }
    return true;
}

} // namespace formats
