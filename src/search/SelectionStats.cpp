/*
 * Computes count, sum, mean, maximum and minimum over the cells selected in a table view and words
 * them as a rich-text report. showSelectionStatistics drives it: it refuses a view without rows or
 * without a selection, collects the cells with selectedCells, hands them to selectionStatistics
 * and shows the report it gets back. The computation works on copied texts and touches no widget.
 * Values are rounded to two decimals before they are added, and the mean is rounded again to the
 * decimals of the options.
 */
#include "search/SelectionStats.h"

#include "desktop/Dialogs.h"
#include "search/QueryBuilder.h"
#include "search/ResultModel.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QSet>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace search {

namespace {

// Rounds to that many decimals; a value exactly halfway goes to the even digit (0.125 → 0.12,
// 2.5 → 2). The C library prints the exact binary value this way; Qt's own conversion would round
// such halves up.
double roundTo(double value, int decimals)
{
    // Infinity and NaN have no decimals to round, so they skip the way through text.
    if (!std::isfinite(value))
        return value;
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    // snprintf returns the length the whole text would need. A length of 512 or more means the
    // text was cut off, and the value is then returned unrounded instead of being parsed from a
    // truncated number.
    if (length <= 0 || length >= int(sizeof buffer))
        return value;
    // snprintf and strtod follow the same C locale, so the decimal separator printed above is the
    // one read here.
    return std::strtod(buffer, nullptr);
}

} // namespace

StatsResult selectionStatistics(const QList<StatsCell> &cells, const StatsOptions &options)
{
    // Holds each ignored character once, so the removal loop runs once per distinct character:
    // "aab" becomes "ab". It stays empty when the option is off, and the cell texts are then used
    // unchanged.
    QString ignored;
    if (options.ignoreCharacters) {
        QSet<QChar> seen;
        for (const QChar ch : options.ignored) {
            if (!seen.contains(ch)) {
                seen.insert(ch);
                ignored += ch;
            }
        }
    }
    // Text mode wins when both flags are set, here as in the loop below.
    QString mode;
    if (options.asText)
        mode = QStringLiteral("[按文本]");
    else if (options.nonNumberAsZero)
        mode = QStringLiteral("[非数值按0]");
    else
        mode = QStringLiteral("[非数值忽略(不计数)]");
    const QString ignoreNote = options.ignoreCharacters ? QStringLiteral("(计算时忽略字符:[") +
                                                              options.ignored.toHtmlEscaped() + QStringLiteral("])")
                                                        : QString();

    StatsResult result;
    double sum = 0;
    bool anyNumber = false;
    // Optional, so that the first number sets both limits. Starting from 0 would report 0 as the
    // maximum of -5 and -3.
    std::optional<double> maximum;
    std::optional<double> minimum;
    QString lines;
    for (const StatsCell &cell : cells) {
        if (options.asText) {
            ++result.count;
            continue;
        }
        QString text = cell.text;
        for (const QChar ch : std::as_const(ignored))
            text.remove(ch);
        // Only the number test uses the trimmed text; the error line keeps outer spaces, so the
        // user sees them.
        const QString trimmed = text.trimmed();
        if (can_convert_to_number(trimmed)) {
            // Rounding comes before adding: 0.125 and 0.125 give 0.12 + 0.12 = 0.24, not 0.25.
            const double value = roundTo(trimmed.toDouble(), 2);
            ++result.count;
            sum += value;
            anyNumber = true;
            maximum = maximum ? qMax(*maximum, value) : value;
            minimum = minimum ? qMin(*minimum, value) : value;
            continue;
        }
        ++result.errors;
        const QString where = QStringLiteral("单元格(") + QString::number(cell.row + 1) + QLatin1Char(',') +
                              cell.column.toHtmlEscaped() + QStringLiteral(")[") + text.toHtmlEscaped();
        if (options.nonNumberAsZero) {
            // Counting the cell without adding to the sum makes it weigh as 0 in the mean: 10 and
            // "x" give 10 / 2 = 5 here, but 10 / 1 = 10 when non-numbers are ignored.
            ++result.count;
            lines += QStringLiteral("<b><span style=\"color:blue\">") + where +
                     QStringLiteral("]非数值按0。</span></b><br>");
        } else {
            lines += QStringLiteral("<b><span style=\"color:blue\">") + where +
                     QStringLiteral("]非数值忽略（不计数）。</span></b><br>");
        }
    }

    result.sum = anyNumber ? floatText(sum) : QStringLiteral("0");
    // The count can be above 0 without a single number, in text mode or when all cells were taken
    // as 0; the mean is then "0". The test also keeps an empty count from dividing.
    result.mean =
        result.count > 0 && anyNumber ? floatText(roundTo(sum / result.count, options.decimals)) : QStringLiteral("0");
    result.maximum = maximum ? floatText(*maximum) : QString();
    result.minimum = minimum ? floatText(*minimum) : QString();

    QString report = QStringLiteral("<br>对选中区域") + ignoreNote + mode +
                     QStringLiteral("进行统计(计数,总和,平均值,最大值,最小值)……<br><br><br>") + lines;
    report += QStringLiteral("统计结果，错误数：") + QString::number(result.errors) + QStringLiteral("<br>");
    report += QStringLiteral("计数：[") + QString::number(result.count) + QStringLiteral("]");
    if (!options.asText) {
        report += QStringLiteral("<br>总和：[") + result.sum + QStringLiteral("]");
        report += QStringLiteral("<br>平均值：[") + result.mean + QStringLiteral("]");
        report += QStringLiteral("<br>最大值：[") + result.maximum + QStringLiteral("]");
        report += QStringLiteral("<br>最小值：[") + result.minimum + QStringLiteral("]");
    }
    result.report = report;
    return result;
}

QList<StatsCell> selectedCells(const QTableView &view)
{
    QList<StatsCell> out;
    if (!view.selectionModel() || !view.model())
        return out;
    // A QHash has no order of its own, so the rows' first appearance is kept apart. Cells selected
    // as row 1, row 0, row 1 come out as row 1, row 1, row 0.
    QList<int> order;
    QHash<int, QList<StatsCell>> byRow;
    const QModelIndexList indexes = view.selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes) {
        if (!byRow.contains(index.row()))
            order << index.row();
        byRow[index.row()] << StatsCell{index.row(),
                                        view.model()->headerData(index.column(), Qt::Horizontal).toString(),
                                        index.data(Qt::DisplayRole).toString()};
    }
    for (int row : std::as_const(order))
        out += byRow.value(row);
    return out;
}

void showSelectionStatistics(QWidget *parent, const QTableView &view, const StatsOptions &options)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!view.model() || view.model()->rowCount() == 0) {
        dialogs.critical(parent, QStringLiteral("错误"), QStringLiteral("没有加载采集表！"));
        return;
    }
    const QList<StatsCell> cells = selectedCells(view);
    if (cells.isEmpty()) {
        dialogs.critical(parent, QStringLiteral("错误"), QStringLiteral("没有选择任何区域。"));
        return;
    }
    dialogs.informationRich(parent, QStringLiteral("统计结果"), selectionStatistics(cells, options).report);
}

} // namespace search
