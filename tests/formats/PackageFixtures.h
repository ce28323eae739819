/*
 * Supplies XML parts and a zip writer for testing how a reader handles unusual or damaged
 * workbooks. package() puts one of the row snippets into the first sheet and adds the shared
 * workbook, relationship, string and style parts; writePackage() then stores the map as a file. A
 * test can replace an entry of the map before writing it, for example with the result of
 * relationsWith(). The parts refer to each other by index, id and path, so a change in one can
 * alter what another means.
 */
#pragma once

// Hand-built .xlsx packages: parts written one by one, to reach what writers rarely produce.
// (Kept out of the test source: raw string literals confuse moc.)

#include <QFile>
#include <QString>

#include <zip.h>

#include <map>
#include <string>

namespace handbuilt {

// Builds an .xlsx package by hand, part by part, to reach what writers rarely produce.
inline bool writePackage(const QString &path, const std::map<std::string, std::string> &parts)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto &[name, content] : parts) {
        // With the last argument 0, libzip neither copies nor frees the buffer. It reads the data
        // in zip_close(), so parts must stay alive and unchanged until then.
        zip_source_t *source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    // The archive is written at this point, so a failure to write the file shows up here and not
    // in the loop.
    return zip_close(zip) == 0;
}

// Sheet order, sheetId and relationship id deliberately disagree: the first sheet uses rId3, which
// leads to first.xml, while sheet1.xml belongs to the second. A reader that guesses the file name
// gets the value 999 instead.
inline const std::string kWorkbook = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="第一" sheetId="7" r:id="rId3"/><sheet name="第二" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The target of rId3 starts with a slash and counts from the package root; the others are relative
// to xl/.
inline const std::string kRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/first.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)";
// Four entries, indexed 0 to 3. Entry 1 joins two runs and carries phonetic text that is not part
// of the value, entry 2 is just two spaces, and entry 3 holds the escape _x000D_ for a carriage
// return.
inline const std::string kStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space="preserve">text </t></r><rPh><t>ignored</t></rPh></si>
<si><t xml:space="preserve">  </t></si>
<si><t>a_x000D_b</t></si>
</sst>)";
// A cell's s attribute is an index into cellXfs: 1 is the built-in date format 14 and 2 a custom
// date. Index 3 is a plain number format, as the letters of "day" stand inside quotes.
inline const std::string kStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/><numFmt numFmtId="165" formatCode="&quot;day&quot;0.00"/></numFmts>
<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>
</styleSheet>)";

// The dimension always says A1:C3, whatever the rows contain. kMixedRows reaches D5, so the
// declared size cannot be relied on.
inline std::string sheetXml(const std::string &rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:C3"/><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

inline std::map<std::string, std::string> package(const std::string &firstSheetRows)
{
    return {{"xl/workbook.xml", kWorkbook},
            {"xl/_rels/workbook.xml.rels", kRels},
            {"xl/sharedStrings.xml", kStrings},
            {"xl/styles.xml", kStyles},
            {"xl/worksheets/first.xml", sheetXml(firstSheetRows)},
            {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1"><v>999</v></c></row>)")}};
}

// Mixes cases that break simple readers: a cell without a reference that follows B1 and so is C1,
// a row inside a comment, elements in a foreign namespace, a missing row 3, and D5 placed before
// C5. In the 1900 date system, 45306 is 2024-01-15 and 45306.5 is noon that day.
inline const std::string kMixedRows =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c t="s"><v>2</v></c></row>)"
    R"(<!-- <row r="9"><c r="A9"><v>1</v></c></row> -->)"
    R"(<x:row r="2" xmlns:x="urn:x"><x:c r="A2" t="inlineStr"><x:is><x:t>内联</x:t></x:is></x:c>)"
    R"(<x:c r="B2" t="b"><x:v>1</x:v></x:c><x:c r="C2" t="e"><x:v>#DIV/0!</x:v></x:c></x:row>)"
    R"(<row r="4"><c r="A4" s="1"><v>45306</v></c><c r="B4" s="2"><v>45306.5</v></c><c r="C4" s="3"><v>7</v></c></row>)"
    R"(<row r="5"><c r="A5" t="str"><f>A1&amp;"x"</f><v>plainx</v></c><c r="B5"><f>1/3</f><v>0.33333333333333331</v></c>)"
    R"(<c r="D5" s="1"/><c r="C5" t="s"><v>3</v></c></row>)";
// Lies beyond the format's last row, 1048576.
inline const std::string kFarRow = R"(<row r="2000000"><c r="A2000000"><v>1</v></c></row>)";
// Two cells within the format's limits, but T is column 20, so the rectangle around them has 20
// million cells.
inline const std::string kMillionRows =
    R"(<row r="1"><c r="T1"><v>1</v></c></row><row r="1000000"><c r="A1000000"><v>1</v></c></row>)";
// The c element is never closed, so the sheet is not well-formed XML.
inline const std::string kMalformedRows = R"(<row r="1"><c r="A1"><v>1</v></row>)";
inline const std::string kOneCell = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
// Too large even for an unsigned 64-bit integer.
inline const std::string kHugeRowNumber = R"(<row r="99999999999999999999"><c><v>1</v></c></row>)";
// The table has entries 0 to 3, so 4 is the first index past its end.
inline const std::string kStringPastTable = R"(<row r="1"><c r="A1" t="s"><v>4</v></c></row>)";
inline const std::string kSharedStringCell = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";

// The workbook's relationships with the first sheet's or the shared strings' target changed.
inline std::string relationsWith(const std::string &sheetTarget, const std::string &stringsTarget)
{
    std::string rels = kRels;
    const auto replace = [&](const std::string &from, const std::string &to) {
        // The searched text must occur in kRels exactly as written below. If it does not, find()
        // returns npos and replace() throws std::out_of_range.
        rels.replace(rels.find(from), from.size(), to);
    };
    replace(R"(Target="/xl/worksheets/first.xml")", "Target=\"" + sheetTarget + "\"");
    replace(R"(Target="sharedStrings.xml")", "Target=\"" + stringsTarget + "\"");
    return rels;
}

// A first sheet whose rows each hold a value in the first and in the last column of the format:
// a few kilobytes on disk that would become millions of cells.
inline std::string firstAndLastColumn(int rows)
{
    std::string xml;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        // XFD is column 16384, so 100 rows store 200 cells but span 1638400.
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"XFD" + n + "\"><v>2</v></c></row>";
    }
    return xml;
}

// Elements nested deeper than any workbook nests them.
inline std::string deeplyNested(int depth)
{
    std::string xml;
    // All the opening tags come before the closing ones, so the elements nest instead of standing
    // side by side; a depth of 2 gives an x inside an x.
    for (int i = 0; i < depth; ++i)
        xml += "<x>";
    for (int i = 0; i < depth; ++i)
        xml += "</x>";
    return R"(<row r="1"><c r="A1"><v>1</v>)" + xml + "</c></row>";
}

} // namespace handbuilt
