/*
 * Reads the first sheet of an xlsx or xls file into a dense grid of typed cells, and writes plain
 * xlsx files. readFirstSheet() picks the reader by the file's first bytes: readXlsx() unzips the
 * package, collects shared strings and date styles in an XlsxContext and passes the sheet to
 * readSheetXml(), while readXls() asks freexl for cell after cell. Both check the cell limit
 * before they allocate the grid, and report failure as false plus a message. XlsxWriter takes rows
 * in order and saves the file in close().
 */
#include "platform/Workbook.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <freexl.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>
#include <zip.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

namespace {

// The largest sheet the xlsx format allows; its last column is XFD. Positions are checked against
// these before they size anything.
constexpr int kMaxRows = 1'048'576;
constexpr int kMaxColumns = 16'384;

// Callers that want no message pass null.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// ---------------------------------------------------------------- xlsx: zip access

struct ZipCloser {
    // Discarding closes the archive without writing, which fits one opened read-only.
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// Missing is kept apart from Failed because some parts are optional. readEntry() sets no message
// for Missing, so a caller that needs the part must set its own.
enum class EntryResult { Ok, Missing, Failed };

// Reads one part of the package, refusing parts that inflate past the limit (whatever size
// the archive claims for them) and parts that fail their checksum.
EntryResult readEntry(zip_t *zip, const QString &name, qint64 limit, std::string &out, QString *error)
{
    const QByteArray entryName = name.toUtf8();
    // Case is ignored, so a package that spells a part name differently is still read.
    const zip_int64_t index = zip_name_locate(zip, entryName.constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return EntryResult::Missing;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A declared size over the limit is refused before anything is inflated. The size counts only
    // when the archive supplies one; otherwise the running total in the loop decides.
    if (zip_stat_index(zip, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > zip_uint64_t(limit)) {
        setError(error, QStringLiteral("表格文件中的数据过大(%1)，无法读取。").arg(name));
        return EntryResult::Failed;
    }
    zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!file) {
        setError(error, QStringLiteral("表格文件已损坏或受密码保护，无法读取。"));
        return EntryResult::Failed;
    }
    out.clear();
    // The declared size has passed the limit above, so this reserves at most limit bytes.
    if (stat.valid & ZIP_STAT_SIZE)
        out.reserve(size_t(stat.size));
    char chunk[1 << 16];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        // A checksum mismatch shows up as a read error at the end of the data, so the loop has to
        // run until zip_fread() returns 0 and not stop at the declared size.
        if (n < 0) {
            setError(error, QStringLiteral("表格文件已损坏(数据校验失败)，无法读取。"));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Counts the bytes really inflated. With a limit of 100 and 90 bytes held, a chunk of 20
        // is refused before it is appended.
        if (qint64(out.size()) + n > limit) {
            setError(error, QStringLiteral("表格文件中的数据过大(%1)，无法读取。").arg(name));
            ok = false;
            break;
        }
        out.append(chunk, size_t(n));
    }
    zip_fclose(file);
    return ok ? EntryResult::Ok : EntryResult::Failed;
}

// ---------------------------------------------------------------- xlsx: XML helpers

// Element names may carry a namespace prefix ("x:row"); only the local part counts.
const char *localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Text and comment nodes never match, whatever their content.
bool isNamed(const pugi::xml_node &node, const char *name)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), name) == 0;
}

// Looks at direct children only and returns the first match. A null node comes back when there is
// none; pugixml accepts queries on null nodes, so calls can be chained without checks.
pugi::xml_node child(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (isNamed(c, name))
            return c;
    }
    return {};
}

// Attribute by local name ("r:id" matches "id" only when asked for with its prefix part absent).
pugi::xml_attribute attribute(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(localName(a.name()), name) == 0)
            return a;
    }
    return {};
}

// Text stored with the _xHHHH_ escapes of the format decoded.
QString decodeEscapes(const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    // Most text holds no escape and skips the expression.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString decoded;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        decoded += QStringView(text).mid(last, match.capturedStart() - last);
        // "_x000D_" becomes a carriage return. Decoded text is not scanned again: in
        // "_x005F_x000D_" the first escape yields "_", the rest has no leading underscore left to
        // match, and the result is the literal "_x000D_".
        decoded += QChar(char16_t(match.captured(1).toUShort(nullptr, 16)));
        last = match.capturedEnd();
    }
    decoded += QStringView(text).mid(last);
    return decoded;
}

// Text of a string item (<si> or <is>): its own <t>, or the <t> of every run joined; phonetic
// runs are left out.
QString stringItemText(const pugi::xml_node &item)
{
    std::string joined;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (isNamed(c, "t")) {
            joined += c.child_value();
        } else if (isNamed(c, "r")) {
            if (pugi::xml_node t = child(c, "t"))
                joined += t.child_value();
        }
    }
    // Decoding comes after joining, so an escape split over two runs is still recognised.
    return decodeEscapes(joined.c_str());
}

bool parseXml(pugi::xml_document &doc, std::string &buffer)
{
    // Keeps text that is only white space when it is the sole content, as in <t> </t>; the default
    // options would drop it. Parsing works inside buffer and doc points into it, so buffer must
    // stay alive and unchanged while doc is in use.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    return doc.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_utf8);
}

// Number formats that show dates or times: the built-in ones and any custom code holding a
// date or time part outside quoted text and bracketed sections.
bool isDateFormat(int id, const QString &code)
{
    // Built-in formats are known by number alone, as a file need not spell out their codes.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    // Collects the characters that really format something. [h]:mm leaves ":mm" and is a date
    // format; [Red]0.00 leaves "0.00" and is not, although "Red" has a d; 0.0"d" leaves "0.0".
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
            // Held at zero so that a stray ']' cannot hide the rest of the code.
            bracket = qMax(0, bracket - 1);
        } else if (bracket == 0) {
            plain += ch.toLower();
        }
    }
    if (plain.contains(QLatin1String("general")))
        return false;
    for (const QChar ch : std::as_const(plain)) {
        if (ch == QLatin1Char('d') || ch == QLatin1Char('m') || ch == QLatin1Char('y') || ch == QLatin1Char('h') ||
            ch == QLatin1Char('s'))
            return true;
    }
    return false;
}

// "AB12" → column 27 (0-based) and row 11 (0-based); false when malformed or out of range.
bool parseReference(const char *ref, int &row, int &column)
{
    // Letters are digits from 1 to 26 in base 26: "AB" gives 1 * 26 + 2 = 28, and one less makes
    // column 27.
    int col = 0;
    const char *p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        col = col * 26 + (*p - 'A' + 1);
        // Checked inside the loop, so a long run of letters stops before the int can overflow.
        // "XFD" gives 16384 and passes, "XFE" does not.
        if (col > kMaxColumns)
            return false;
        ++p;
    }
    if (p == ref)
        return false;
    int r = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (r > kMaxRows)
            return false;
        ++p;
    }
    // Refuses "A", "A1B" and "A0". The outputs are written only after this test, so a failed call
    // leaves them as they were.
    if (p == digits || *p != '\0' || r == 0)
        return false;
    row = r - 1;
    column = col - 1;
    return true;
}

bool parseDouble(const char *text, double &value)
{
    // std::from_chars ignores the locale, which suits file data, but takes neither leading spaces
    // nor a plus sign; both are skipped by hand.
    while (*text == ' ')
        ++text;
    const char *end = text + std::strlen(text);
    if (*text == '+')
        ++text;
    const auto result = std::from_chars(text, end, value);
    // The whole text must be used up: "12abc" and an empty text are refused.
    return result.ec == std::errc() && result.ptr == end;
}

// A cell with its column. Rows are gathered in this form because the sheet's width is not known
// until the last row is read.
struct SparseCell {
    int column;
    Cell cell;
};

// What cells refer to by number: the value of a shared string cell indexes sharedStrings, its
// style number indexes dateStyles. Both must keep the order of the file.
struct XlsxContext {
    std::vector<QString> sharedStrings;
    std::vector<bool> dateStyles;
};

// Reads the cells of one <row> element into row.
bool readRowCells(const pugi::xml_node &rowNode, int rowIndex, const XlsxContext &context, std::vector<SparseCell> &row,
                  QString *error)
{
    // A cell without a reference follows its predecessor: after one at C1 (column 2) it lands in
    // column 3.
    int nextColumn = 0;
    for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
        if (!isNamed(c, "c"))
            continue;
        int column = nextColumn;
        if (pugi::xml_attribute r = attribute(c, "r")) {
            int refRow = 0;
            // The reference must also name the row it stands in; a cell marked B5 inside row 3
            // fails the whole read.
            if (!parseReference(r.value(), refRow, column) || refRow != rowIndex) {
                setError(error, QStringLiteral("表格文件中的单元格位置无效，无法读取。"));
                return false;
            }
        }
        // Needed for cells without a reference, since parseReference() has already bounded the
        // others.
        if (column >= kMaxColumns) {
            setError(error, QStringLiteral("表格的列数超出范围，无法读取。"));
            return false;
        }
        nextColumn = column + 1;
        const std::string_view type = attribute(c, "t").value();
        const pugi::xml_node v = child(c, "v");
        Cell cell;
        // Tested before the missing <v> below, because inline text sits in <is> and would
        // otherwise be taken for an empty cell.
        if (type == "inlineStr") {
            if (pugi::xml_node is = child(c, "is")) {
                cell.type = Cell::Text;
                cell.text = stringItemText(is);
            }
        } else if (!v) {
            continue; // no value: a styled empty cell
        } else if (type == "s") {
            // An index that is malformed or beyond the table leaves the cell empty, so it is
            // dropped and the read goes on.
            int index = -1;
            const char *text = v.child_value();
            const auto result = std::from_chars(text, text + std::strlen(text), index);
            if (result.ec == std::errc() && index >= 0 && size_t(index) < context.sharedStrings.size()) {
                cell.type = Cell::Text;
                cell.text = context.sharedStrings[size_t(index)];
            }
        } else if (type == "str" || type == "d") {
            cell.type = Cell::Text;
            cell.text = decodeEscapes(v.child_value());
        } else if (type == "b") {
            cell.type = Cell::Boolean;
            cell.number = std::strcmp(v.child_value(), "0") == 0 ? 0 : 1;
        } else if (type == "e") {
            cell.type = Cell::Error;
            cell.number = errorCode(QString::fromUtf8(v.child_value()));
        } else {
            // Reached when the type is absent or names a number. Content that is no number is kept
            // as text.
            const char *text = v.child_value();
            if (*text == '\0')
                continue;
            if (parseDouble(text, cell.number)) {
                // A cell without a style uses style 0. A style beyond the table, or a table left
                // empty because the styles were unreadable, makes it a plain number.
                const int style = attribute(c, "s").as_int(0);
                const bool date =
                    style >= 0 && size_t(style) < context.dateStyles.size() && context.dateStyles[size_t(style)];
                cell.type = date ? Cell::Date : Cell::Number;
            } else {
                cell.type = Cell::Text;
                cell.text = QString::fromUtf8(text);
            }
        }
        if (cell.type != Cell::Empty)
            row.push_back({column, std::move(cell)});
    }
    return true;
}

// Finds the next element start "<name" or "<prefix:name" at or after from whose local name is
// wanted; skips comments, processing instructions and CDATA. Returns npos when none is left.
size_t findElement(std::string_view xml, size_t from, std::string_view wanted, std::string_view &qualified)
{
    while (true) {
        const size_t lt = xml.find('<', from);
        if (lt == std::string_view::npos || lt + 1 >= xml.size())
            return std::string_view::npos;
        const char next = xml[lt + 1];
        if (next == '!') {
            // Skipped as a whole, so a "<row" inside a comment or CDATA section is not taken for
            // an element.
            if (xml.substr(lt, 4) == "<!--") {
                const size_t end = xml.find("-->", lt + 4);
                if (end == std::string_view::npos)
                    return std::string_view::npos;
                from = end + 3;
            } else if (xml.substr(lt, 9) == "<![CDATA[") {
                const size_t end = xml.find("]]>", lt + 9);
                if (end == std::string_view::npos)
                    return std::string_view::npos;
                from = end + 3;
            } else {
                from = lt + 2;
            }
            continue;
        }
        if (next == '?' || next == '/') {
            from = lt + 2;
            continue;
        }
        size_t end = lt + 1;
        // The name runs to white space, '>' or '/', and is compared in full: "<rowBreaks" does not
        // match "row".
        while (end < xml.size() && xml[end] != ' ' && xml[end] != '>' && xml[end] != '/' && xml[end] != '\t' &&
               xml[end] != '\r' && xml[end] != '\n')
            ++end;
        const std::string_view name = xml.substr(lt + 1, end - lt - 1);
        const size_t colon = name.rfind(':');
        const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (local == wanted) {
            // The prefix is handed back too, because the caller needs it for the closing tag:
            // "x:row" ends at "</x:row>".
            qualified = name;
            return lt;
        }
        from = end;
    }
}

// End of the start tag beginning at pos (the index of its '>'), honouring quoted attribute values.
size_t startTagEnd(std::string_view xml, size_t pos)
{
    // Holds the open quote character, so a '>' in an attribute value such as a="x>y" does not end
    // the tag, nor does the other kind of quote end the value.
    char quote = 0;
    for (size_t i = pos; i < xml.size(); ++i) {
        const char ch = xml[i];
        if (quote) {
            if (ch == quote)
                quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Cuts the sheet into <row> elements and parses them one at a time, so a large sheet never needs a
// document tree of its own. Rows are collected sparsely first and laid out as a grid at the end,
// when the width is known.
bool readSheetXml(std::string_view xml, const XlsxContext &context, const WorkbookLimits &limits, Workbook &out,
                  QString *error)
{
    std::vector<std::vector<SparseCell>> rows;
    int maxColumn = -1;
    int lastRow = -1;
    pugi::xml_document doc;
    std::string fragment;
    size_t pos = 0;
    std::string_view qualified;
    while ((pos = findElement(xml, pos, "row", qualified)) != std::string_view::npos) {
        const size_t tagEnd = startTagEnd(xml, pos);
        if (tagEnd == std::string_view::npos) {
            setError(error, QStringLiteral("表格文件不完整，无法读取。"));
            return false;
        }
        size_t end = tagEnd + 1;
        // A self-closing row such as <row r="5"/> has no closing tag and ends right here.
        if (xml[tagEnd - 1] != '/') {
            const std::string closing = "</" + std::string(qualified) + ">";
            // Rows do not nest, so the first closing tag found belongs to this row.
            const size_t close = xml.find(closing, tagEnd);
            if (close == std::string_view::npos) {
                setError(error, QStringLiteral("表格文件不完整，无法读取。"));
                return false;
            }
            end = close + closing.size();
        }
        // A copy, because parsing changes its buffer and the scan still needs xml intact.
        fragment.assign(xml.data() + pos, end - pos);
        if (!parseXml(doc, fragment)) {
            setError(error, QStringLiteral("表格文件的内容格式错误，无法读取。"));
            return false;
        }
        const pugi::xml_node rowNode = doc.first_child();
        int rowIndex = lastRow + 1;
        if (pugi::xml_attribute r = attribute(rowNode, "r")) {
            // The file counts rows from 1. Numbers must rise strictly, so a repeated or earlier
            // row is refused; an unreadable number becomes 0, then -1, and is refused as well.
            // Without a number the row follows the last one.
            rowIndex = r.as_int(0) - 1;
            if (rowIndex < 0 || rowIndex >= kMaxRows || rowIndex <= lastRow) {
                setError(error, QStringLiteral("表格文件中的行号无效，无法读取。"));
                return false;
            }
        }
        if (rowIndex >= kMaxRows) {
            setError(error, QStringLiteral("表格的行数超出范围，无法读取。"));
            return false;
        }
        lastRow = rowIndex;
        std::vector<SparseCell> cells;
        if (!readRowCells(rowNode, rowIndex, context, cells, error))
            return false;
        pos = end;
        // A row with no values moves lastRow on but does not lengthen the grid, so rows that are
        // merely formatted at the end of a sheet cost nothing.
        if (cells.empty())
            continue;
        for (const SparseCell &cell : cells)
            maxColumn = qMax(maxColumn, cell.column);
        if (rows.size() <= size_t(rowIndex)) {
            // Tested before the resize, as a single cell far down is enough to demand a huge grid:
            // one in row 1,000,000 with ten columns in use asks for 10,000,000 cells. The product
            // is taken in 64 bits because it can exceed an int.
            if (qint64(rowIndex + 1) * qint64(maxColumn + 1) > limits.maxCells) {
                setError(error, QStringLiteral("表格过大(超过%1个单元格)，无法读取。").arg(limits.maxCells));
                return false;
            }
            rows.resize(size_t(rowIndex) + 1);
        }
        rows[size_t(rowIndex)] = std::move(cells);
    }
    out = Workbook();
    // A sheet without values is a success with an empty workbook.
    if (rows.empty())
        return true;
    out.rowCount = int(rows.size());
    out.columnCount = maxColumn + 1;
    if (qint64(out.rowCount) * out.columnCount > limits.maxCells) {
        setError(error, QStringLiteral("表格过大(超过%1个单元格)，无法读取。").arg(limits.maxCells));
        out = Workbook();
        return false;
    }
    // Row-major: with 3 columns, row 2, column 1 is at 2 * 3 + 1 = 7. Places not filled below stay
    // empty cells, and when a row names a column twice the later cell wins.
    out.cells.resize(size_t(out.rowCount) * size_t(out.columnCount));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (SparseCell &cell : rows[r])
            out.cells[r * size_t(out.columnCount) + size_t(cell.column)] = std::move(cell.cell);
        // Swapping with an empty vector frees the row's memory at once, which clear() would not,
        // so the sparse rows shrink away as the grid fills.
        std::vector<SparseCell>().swap(rows[r]);
    }
    return true;
}

// Resolves a relationship target against the folder of the part that names it.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    // A leading slash means the root of the package, but names in the archive carry none.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    // From "xl", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
    // "../xl/styles.xml" drops "xl" before adding it again, giving "xl/styles.xml".
    QStringList parts = baseFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".."))
            parts.removeLast();
        else if (piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(QLatin1Char('/'));
}

bool readXlsx(const QString &path, const WorkbookLimits &limits, Workbook &out, QString *error)
{
    int zipError = 0;
    // The extra consistency check makes damaged archives fail here, before any part is read.
    Zip zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!zip) {
        setError(error, QStringLiteral("表格文件已损坏或不完整，无法读取。"));
        return false;
    }
    // Reused for one part after another. Each parsed document points into it, so the blocks below
    // end a document's life before the next readEntry() refills the buffer.
    std::string buffer;
    // The workbook part and its relationships name the first sheet and the shared parts.
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    // The usual names serve as defaults; they remain when the relationships are absent, unparsable
    // or name no such part.
    QString stringsPart = QStringLiteral("xl/sharedStrings.xml");
    QString stylesPart = QStringLiteral("xl/styles.xml");
    QString firstSheetId;
    EntryResult result = readEntry(zip.get(), QStringLiteral("xl/workbook.xml"), limits.maxEntryBytes, buffer, error);
    if (result == EntryResult::Failed)
        return false;
    if (result == EntryResult::Missing) {
        setError(error, QStringLiteral("文件不是有效的xlsx表格文件，无法读取。"));
        return false;
    }
    {
        pugi::xml_document doc;
        if (!parseXml(doc, buffer)) {
            setError(error, QStringLiteral("表格文件的内容格式错误，无法读取。"));
            return false;
        }
        const pugi::xml_node sheets = child(doc.document_element(), "sheets");
        // The order in the workbook part decides which sheet is first, not the numbers in the
        // sheets' file names.
        const pugi::xml_node first = child(sheets, "sheet");
        if (!first) {
            setError(error, QStringLiteral("表格文件中没有工作表。"));
            return false;
        }
        // This finds "r:id", the link to the relationships; "sheetId" is a different local name
        // and is not matched.
        firstSheetId = QString::fromUtf8(attribute(first, "id").value());
    }
    result = readEntry(zip.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), limits.maxEntryBytes, buffer, error);
    if (result == EntryResult::Failed)
        return false;
    if (result == EntryResult::Ok) {
        pugi::xml_document doc;
        // Relationships that do not parse are passed over, leaving the default names in force.
        if (parseXml(doc, buffer)) {
            for (pugi::xml_node rel = doc.document_element().first_child(); rel; rel = rel.next_sibling()) {
                if (!isNamed(rel, "Relationship"))
                    continue;
                const QString id = QString::fromUtf8(rel.attribute("Id").value());
                const QString type = QString::fromUtf8(rel.attribute("Type").value());
                const QString target =
                    resolveTarget(QStringLiteral("xl"), QString::fromUtf8(rel.attribute("Target").value()));
                // Types are compared by their ending, since the variants of the format differ in
                // what comes before it.
                if (!firstSheetId.isEmpty() && id == firstSheetId)
                    sheetPart = target;
                else if (type.endsWith(QLatin1String("/sharedStrings")))
                    stringsPart = target;
                else if (type.endsWith(QLatin1String("/styles")))
                    stylesPart = target;
            }
        }
    }

    XlsxContext context;
    // This part may be absent, as in a workbook that holds only numbers. If it is there but broken
    // the read fails, because its text cells would otherwise vanish without notice.
    result = readEntry(zip.get(), stringsPart, limits.maxEntryBytes, buffer, error);
    if (result == EntryResult::Failed)
        return false;
    if (result == EntryResult::Ok) {
        pugi::xml_document doc;
        if (!parseXml(doc, buffer)) {
            setError(error, QStringLiteral("表格文件的内容格式错误，无法读取。"));
            return false;
        }
        for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
            // One entry for each <si>, even an empty one; leaving one out would shift the indexes
            // of those that follow.
            if (isNamed(si, "si"))
                context.sharedStrings.push_back(stringItemText(si));
        }
    }
    result = readEntry(zip.get(), stylesPart, limits.maxEntryBytes, buffer, error);
    if (result == EntryResult::Failed)
        return false;
    if (result == EntryResult::Ok) {
        pugi::xml_document doc;
        // Unlike broken strings, broken styles do not stop the read: dates then merely arrive as
        // plain numbers.
        if (parseXml(doc, buffer)) {
            QHash<int, QString> codes;
            for (pugi::xml_node f = child(child(doc.document_element(), "numFmts"), "numFmt"); f;
                 f = f.next_sibling()) {
                if (isNamed(f, "numFmt"))
                    codes.insert(attribute(f, "numFmtId").as_int(),
                                 QString::fromUtf8(attribute(f, "formatCode").value()));
            }
            for (pugi::xml_node xf = child(child(doc.document_element(), "cellXfs"), "xf"); xf;
                 xf = xf.next_sibling()) {
                if (!isNamed(xf, "xf"))
                    continue;
                const int id = attribute(xf, "numFmtId").as_int(0);
                // A built-in format has no entry in codes, so an empty code is passed and the id
                // alone decides.
                context.dateStyles.push_back(isDateFormat(id, codes.value(id)));
            }
        }
    }
    result = readEntry(zip.get(), sheetPart, limits.maxEntryBytes, buffer, error);
    if (result == EntryResult::Failed)
        return false;
    if (result == EntryResult::Missing) {
        setError(error, QStringLiteral("表格文件中没有工作表。"));
        return false;
    }
    return readSheetXml(buffer, context, limits, out, error);
}

// ---------------------------------------------------------------- xls / et

struct FreexlCloser {
    void operator()(const void *handle) const { freexl_close(handle); }
};

// freexl delivers dates as text; this turns them back into a count of days with the time as a
// fraction, the form xlsx cells already have. Text that does not parse gives 0.
double serialFromDateText(const char *text, int type)
{
    const QString value = QString::fromUtf8(text);
    // Day 0. "1900-03-01" gives 61, as spreadsheets count it, and "1900-03-01 12:00:00" gives
    // 61.5.
    static const QDate epoch(1899, 12, 30);
    if (type == FREEXL_CELL_TIME) {
        const QTime time = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
        return time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0;
    }
    if (type == FREEXL_CELL_DATE) {
        const QDate date = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? double(epoch.daysTo(date)) : 0;
    }
    const QDateTime stamp = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!stamp.isValid())
        return 0;
    return double(epoch.daysTo(stamp.date())) + stamp.time().msecsSinceStartOfDay() / 86400000.0;
}

bool readXls(const QString &path, const WorkbookLimits &limits, Workbook &out, QString *error)
{
    const void *raw = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &raw) != FREEXL_OK) {
        // A failed open can still leave a handle, which no owner holds yet, so it is closed by
        // hand.
        if (raw)
            freexl_close(raw);
        setError(error, QStringLiteral("表格文件已损坏、受密码保护或不是xls格式，无法读取。"));
        return false;
    }
    std::unique_ptr<const void, FreexlCloser> handle(raw);
    unsigned int info = 0;
    // A protected file can open without error, so it has to be asked about separately.
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        setError(error, QStringLiteral("表格文件受密码保护，无法读取。"));
        return false;
    }
    // The sheet must be selected before its dimensions and cells can be read; 0 is the first.
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0 ||
        freexl_select_active_worksheet(raw, 0) != FREEXL_OK) {
        setError(error, QStringLiteral("表格文件中没有工作表。"));
        return false;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
        setError(error, QStringLiteral("表格文件已损坏，无法读取。"));
        return false;
    }
    // Checked before the grid is allocated, and in 64 bits so that the product cannot wrap.
    if (qint64(rows) * columns > limits.maxCells) {
        setError(error, QStringLiteral("表格过大(超过%1个单元格)，无法读取。").arg(limits.maxCells));
        return false;
    }
    // Sized by the dimensions the file declares, which may reach beyond the last value. The loop
    // notes the extent really used, and the end of the function trims to it.
    Workbook sheet;
    sheet.rowCount = int(rows);
    sheet.columnCount = int(columns);
    sheet.cells.resize(size_t(rows) * columns);
    int usedRows = 0;
    int usedColumns = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(raw, r, c, &value) != FREEXL_OK) {
                setError(error, QStringLiteral("表格文件已损坏，无法读取。"));
                return false;
            }
            Cell &cell = sheet.cells[size_t(r) * columns + c];
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.type = Cell::Number;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.type = Cell::Number;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.type = Cell::Text;
                cell.text = QString::fromUtf8(value.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.type = Cell::Date;
                cell.number = serialFromDateText(value.value.text_value, value.type);
                break;
            // Other types, such as a null cell, stay empty and do not widen the used range.
            default:
                break;
            }
            if (cell.type != Cell::Empty) {
                usedRows = qMax(usedRows, int(r) + 1);
                usedColumns = qMax(usedColumns, int(c) + 1);
            }
        }
    }
    // The used range ends at the last cell with a value.
    out = Workbook();
    if (usedRows == 0)
        return true;
    out.rowCount = usedRows;
    out.columnCount = usedColumns;
    out.cells.resize(size_t(usedRows) * size_t(usedColumns));
    for (int r = 0; r < usedRows; ++r) {
        // The row length changes, so each index is worked out twice: with 5 declared and 3 used
        // columns, row 1, column 2 moves from 7 to 5.
        for (int c = 0; c < usedColumns; ++c)
            out.cells[size_t(r) * size_t(usedColumns) + size_t(c)] =
                std::move(sheet.cells[size_t(r) * columns + size_t(c)]);
    }
    return true;
}

} // namespace

// Maps an error's text to its numeric code. Surrounding space is ignored, and unknown text gets
// the code of #N/A.
int errorCode(const QString &errorText)
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("#NULL!"), 0x00}, {QStringLiteral("#DIV/0!"), 0x07},       {QStringLiteral("#VALUE!"), 0x0F},
        {QStringLiteral("#REF!"), 0x17},  {QStringLiteral("#NAME?"), 0x1D},        {QStringLiteral("#NUM!"), 0x24},
        {QStringLiteral("#N/A"), 0x2A},   {QStringLiteral("#GETTING_DATA"), 0x2B},
    };
    return codes.value(errorText.trimmed(), 0x2A);
}

Workbook readFirstSheet(const QString &path, QString *error, const WorkbookLimits &limits)
{
    // Cleared first, because an empty sheet and a failure both return an empty workbook; the
    // message is what tells them apart.
    setError(error, QString());
    QFile file(path);
    if (!file.exists()) {
        setError(error, QStringLiteral("表格文件不存在。"));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("无法打开表格文件。"));
        return {};
    }
    // The content decides, not the file extension, so an xlsx file named .xls still reaches the
    // right reader. Eight bytes cover the longer of the two signatures.
    const QByteArray magic = file.read(8);
    file.close();
    Workbook workbook;
    bool ok = false;
    if (magic.isEmpty()) {
        setError(error, QStringLiteral("表格文件是空文件。"));
    } else if (magic.startsWith(QByteArray("PK\x03\x04", 4))) {
        ok = readXlsx(path, limits, workbook, error);
    } else if (magic == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        ok = readXls(path, limits, workbook, error);
    } else {
        setError(error, QStringLiteral("文件不是xlsx、xls或et格式的表格文件，无法读取。"));
    }
    // Whatever a failed reader has put in workbook is dropped.
    if (!ok)
        return {};
    return workbook;
}

// ---------------------------------------------------------------- writing

struct XlsxWriter::Impl {
    // Null when creation failed or after close(); the methods test it before use. The sheet
    // belongs to the workbook and is freed with it.
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_row_t nextRow = 0;
    QString error;
};

XlsxWriter::XlsxWriter(const QString &path) : d(new Impl)
{
    // The workbook is built up in memory and written on closing, so a path that cannot be written
    // shows up in close(), not here.
    d->workbook = workbook_new(QFile::encodeName(path).constData());
    if (!d->workbook)
        d->error = QStringLiteral("无法建立文件 ") + path;
}

XlsxWriter::~XlsxWriter()
{
    // A writer that was never closed is saved here, with no way to report an error. After close()
    // the pointer is null, so it is not closed twice.
    if (d->workbook)
        workbook_close(d->workbook);
    delete d;
}

bool XlsxWriter::addSheet(const QString &name)
{
    if (!d->workbook)
        return false;
    const QByteArray utf8 = name.toUtf8();
    // A null name lets the library choose one. Later rows go to this sheet and start again at the
    // top, as nextRow is reset below.
    d->sheet = workbook_add_worksheet(d->workbook, name.isEmpty() ? nullptr : utf8.constData());
    d->nextRow = 0;
    return d->sheet != nullptr;
}

bool XlsxWriter::writesAsNumber(const QString &text, double *value)
{
    static const QRegularExpression numeric(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // Only short text becomes a number: "1234567" does, while "12345678" stays text and keeps its
    // digits as typed. The pattern takes "-1.5", ".5" and "1e3" but not "1,000" or "nan".
    if (text.isEmpty() || text.size() >= 8 || !numeric.match(text).hasMatch())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    // "1e999" fits the pattern but overflows the conversion, so ok is false and it stays text.
    if (ok && value)
        *value = number;
    return ok;
}

void XlsxWriter::writeRow(const QStringList &cells)
{
    if (!d->workbook)
        return;
    // A caller that never added a sheet gets one with the default name on its first row.
    if (!d->sheet && !addSheet())
        return;
    for (int c = 0; c < cells.size(); ++c) {
        const QString &text = cells.at(c);
        // Nothing is written, yet the later cells keep their columns because c counts on.
        if (text.isEmpty())
            continue;
        double number = 0;
        if (writesAsNumber(text, &number)) {
            worksheet_write_number(d->sheet, d->nextRow, lxw_col_t(c), number, nullptr);
        } else {
            const QByteArray utf8 = text.toUtf8();
            worksheet_write_string(d->sheet, d->nextRow, lxw_col_t(c), utf8.constData(), nullptr);
        }
    }
    // Counts for an empty list too, which leaves a blank row in the sheet.
    ++d->nextRow;
}

bool XlsxWriter::close(QString *error)
{
    if (!d->workbook) {
        setError(error, d->error);
        return false;
    }
    // A writer that received no rows still produces a file with one empty sheet.
    if (!d->sheet)
        addSheet();
    const lxw_error result = workbook_close(d->workbook);
    // The library frees the workbook whether or not saving worked, so the pointer is cleared
    // before the result is looked at; the destructor would otherwise close it again.
    d->workbook = nullptr;
    if (result != LXW_NO_ERROR) {
        setError(error, QStringLiteral("无法写入表格文件：") + QString::fromUtf8(lxw_strerror(result)));
        return false;
    }
    return true;
}

// The steps are not checked one by one: if the workbook could not be created, addSheet() and
// writeRow() do nothing and close() returns the stored reason.
bool writeXlsx(const QString &path, const QList<QStringList> &rows, QString *error)
{
    XlsxWriter writer(path);
    writer.addSheet();
    for (const QStringList &row : rows)
        writer.writeRow(row);
    return writer.close(error);
}

} // namespace platform
