// The .xlsx reader. An input that starts as a zip file is read as a workbook package; any other
// input holds the parts themselves, separated by NUL bytes, in this order: the first sheet, the
// shared strings, the styles, the workbook, the workbook's relationships (parts left out take
// their usual form), so that mutations reach the XML without breaking the zip's checksums.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>

namespace {

const std::string kWorkbook =
    R"(<workbook xmlns:r="r"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const std::string kRelations =
    R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="t/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="t/styles" Target="styles.xml"/></Relationships>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const formats::WorkbookLimits limits = fuzzing::limits();
    fuzzing::CountingSink sink;
    QString error;
    const char *bytes = reinterpret_cast<const char *>(data);
    if (size >= 4 && std::memcmp(bytes, "PK\x03\x04", 4) == 0) {
        formats::SheetSize sheetSize;
        formats::readFirstSheet(QByteArray::fromRawData(bytes, qsizetype(size)), sink, &sheetSize, &error, limits);
        return 0;
    }
    static const char *const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                        "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    std::map<std::string, std::string> parts{{names[3], kWorkbook}, {names[4], kRelations}};
    const std::string_view input(bytes, size);
    size_t start = 0;
    for (size_t part = 0; part < 5 && start <= input.size(); ++part) {
        const size_t end = std::min(input.find('\0', start), input.size());
        parts[names[part]] = std::string(input.substr(start, end - start));
        start = end + 1;
    }
    formats::detail::SheetBuilder builder(sink, limits, qint64(size), &error);
    formats::detail::readXlsxPackage(*formats::detail::memoryPackage(std::move(parts)), builder, limits, &error);
    return 0;
}
