#pragma once

#include <QList>
#include <QString>

class QTableView;
class QWidget;

namespace search {

struct StatsCell {
    int row = 0; // grid row from 0
    QString column;
    QString text;
};

struct StatsOptions {
    bool asText = false;          // 按文本: count only
    bool nonNumberAsZero = false; // 非数值按0, else 非数值忽略(不计数)
    bool ignoreCharacters = false;
    QString ignored = QStringLiteral("（）() 元");
    int decimals = 2;
};

struct StatsResult {
    int count = 0;
    int errors = 0;
    QString sum; // as reported
    QString mean;
    QString maximum;
    QString minimum;
    QString report; // rich text
};

// Count, sum, mean, maximum and minimum over the selected cells (grouped by row as for the
// selected text), with the report shown in the message "统计结果".
StatsResult selectionStatistics(const QList<StatsCell> &cells, const StatsOptions &options);

// The selected cells of a grid, rows in order of first appearance, cells in selection order.
QList<StatsCell> selectedCells(const QTableView &view);

// What the statistics button does: checks, computes, shows the message.
void showSelectionStatistics(QWidget *parent, const QTableView &view, const StatsOptions &options);

} // namespace search
