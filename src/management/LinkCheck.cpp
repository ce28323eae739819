/*
 * Tests each link text of the given rows against the static folder and builds one HTML message,
 * either a single all-valid sentence or a count followed by one line per invalid link.
 */
#include "management/LinkCheck.h"

#include "search/ResultModel.h"

namespace management {

LinkReport checkLinks(const QString &staticDir, const QString &identifierField, const QStringList &linkFields,
                      const QList<LinkRow> &rows, bool ignoreEmpty)
{
    LinkReport report;
    QString lines;
    const QString name = identifierField.toHtmlEscaped();
    for (const LinkRow &row : rows) {
        // Names and paths are matched by position; the shorter list ends the loop.
        for (qsizetype f = 0; f < linkFields.size() && f < row.paths.size(); ++f) {
            QString path = row.paths.at(f);
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (path.isEmpty() && ignoreEmpty)
                continue;
            if (!search::linkedFile(staticDir, path).isEmpty())
                continue;
            ++report.invalid;
            // Only the literal goes through arg, before the item texts are appended, so a "%1"
            // inside a value stays as it is.
            lines += QStringLiteral("<span><a style=\"color: red\" href=\"%1\">").arg(row.number) + name +
                     QLatin1Char('[') + row.identifier.toHtmlEscaped() + QStringLiteral("]</a></span>的[") +
                     linkFields.at(f).toHtmlEscaped() + QStringLiteral("][") + path.toHtmlEscaped() +
                     QStringLiteral("]链接无效。<br/>");
        }
    }
    report.html = report.invalid == 0 ? QStringLiteral("链接均有效。")
                                      : QStringLiteral("下列链接无效：[") + QString::number(report.invalid) +
                                            QStringLiteral("]处。<br/><br/>") + lines;
    return report;
}

} // namespace management
