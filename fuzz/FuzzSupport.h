#pragma once

#include "formats/workbook/WorkbookReading.h"

namespace fuzzing {

// Takes the rows and drops them, touching every cell so that a bad one shows.
class CountingSink : public formats::SheetSink {
public:
    void row(int, std::vector<formats::RowCell> &cells) override
    {
        for (const formats::RowCell &cell : cells)
            m_units += cell.cell.text.size() + qsizetype(cell.cell.number != 0);
    }

private:
    qsizetype m_units = 0;
};

// Smaller bounds than the program's, so that each input runs fast; the code paths are the same.
inline formats::WorkbookLimits limits()
{
    formats::WorkbookLimits limits;
    limits.maxPartBytes = 64ll * 1024 * 1024;
    limits.maxTextBytes = 64ll * 1024 * 1024;
    limits.maxFilledCells = 2'000'000;
    limits.minMemoryBytes = 48ll * 1024 * 1024;
    return limits;
}

} // namespace fuzzing
