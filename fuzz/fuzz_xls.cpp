// The .xls reader. An input that starts as a compound file is read through the container; any
// other input is taken as the workbook stream itself (its BIFF8 records).

#include "FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const formats::WorkbookLimits limits = fuzzing::limits();
    fuzzing::CountingSink sink;
    QString error;
    const char *bytes = reinterpret_cast<const char *>(data);
    if (size >= 8 && std::memcmp(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
        formats::SheetSize sheetSize;
        formats::readFirstSheet(QByteArray::fromRawData(bytes, qsizetype(size)), sink, &sheetSize, &error, limits);
        return 0;
    }
    formats::detail::SheetBuilder builder(sink, limits, qint64(size), &error);
    formats::detail::readBiffStream(data, size, builder, &error);
    return 0;
}
