/*
 * Builds the preview as one HTML string: the page function walks the zones and their ballots, and
 * a helper turns each ballot's headings and stored rows into a table in which marker cells become
 * controls. Texts from the ballots pass through the escaping function on their way in, so the
 * markup itself comes only from the literals here.
 */
#include "voting/BallotPreview.h"

#include "voting/BallotTemplate.h"

namespace voting {

QString htmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source text, so the & of an entity just written is not escaped again:
    // "a<b" gives "a&lt;b".
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

namespace {

QString ballotTable(const records::Vote &vote)
{
    QString html = QStringLiteral("<table style=\"border-collapse: collapse;\" border=\"1\"><tr>");
    for (const QString &name : vote.名称列表)
        html += QStringLiteral("<th>") + htmlText(name) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (const QStringList &row : vote.选票内容) {
        // Radio buttons with the same name exclude one another, so the first cell ties the buttons
        // of a row together: "1" gives the name "rb1".
        const QString group = QStringLiteral("rb") + htmlText(row.value(0));
        html += QStringLiteral("<tr>");
        for (const QString &cell : row) {
            // The whole cell must equal the marker. The no-repeat text marker needs no branch,
            // because parseBallot stores such columns with the ordinary text marker.
            if (cell == kRadioMarker)
                html += QStringLiteral("<td align=\"center\" valign=\"top\"><input type=\"radio\" name=\"") + group +
                        QStringLiteral("\" checked></td>");
            else if (cell == kCheckMarker)
                html += QStringLiteral("<td align=\"center\" valign=\"top\"><input type=\"checkbox\"></td>");
            else if (cell == kTextMarker)
                html += QStringLiteral("<td valign=\"top\"><textarea rows=\"3\" cols=\"12\"></textarea></td>");
            else
                html += QStringLiteral("<td>") + htmlText(cell) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

} // namespace

QString previewPage(const QList<QPair<QString, QList<records::Vote>>> &zones)
{
    QString body;
    for (const auto &[zone, votes] : zones) {
        body += QStringLiteral("选区：") + htmlText(zone) + QStringLiteral("<br><br>");
        for (const records::Vote &vote : votes) {
            body += htmlText(vote.标题) + QStringLiteral("<br>");
            body += ballotTable(vote);
            // Escaped first, then broken into lines; the other way round the <br> tags would show
            // up as text.
            body += htmlText(vote.说明).replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("<br><br>");
        }
        body += QStringLiteral("<hr style=\"border: none; border-top: 1px solid blue;\">");
    }
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<title>浏览器中显示的HTML</title></head>"
                          "<body style=\"background: #e0e0e0; font-family: Arial, sans-serif;\">") +
           body +
           QStringLiteral("<p>不记名投票</p>"
                          "<button type=\"button\" onclick=\"alert('测试正常')\">测试按钮</button>"
                          "</body></html>");
}

} // namespace voting
