#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace records {

// Flags and grid state of the GUI thread.
struct myHelper {
    // Set by a settings or definition window after it changed what the main window shows.
    bool isUpdateMain = false;
    // Sequence name → its values in 序列顺序 order.
    QMap<QString, QStringList> dicXulieName;
    // Column names of the rows now shown in the result grid.
    QStringList dtColNames;
    // Headings of the sheet last read by the auto-row reader, as detected.
    QStringList dtColNames0;
    // Heading row, first data row and serial-number column of the sheet last read.
    int labelRow = -1;
    int dataRow = -1;
    int xuhaoCol = -1;
    // Row and column under the last context menu of the result grid.
    int menuRow = -1;
    int menuCel = -1;

    static myHelper &instance();
};

} // namespace records
