/*
 * Turns a spreadsheet template into a ballot definition. The sheet is first cut down to its
 * heading row and what follows; parsing then picks the numbered rows, settles the width, reads a
 * kind for each column from the marker in its heading, and writes the rows with markers in place
 * of the cells of those columns. The first rule broken ends the parsing with a problem code and a
 * detail, which the message function words for the user.
 */
#include "voting/BallotTemplate.h"

#include "store/Schema.h"

#include <cmath>

namespace voting {

namespace {

const QString kNumberHeading = QStringLiteral("序号");
const QString kCountHeading = QStringLiteral("计数");

// What a marker in a heading leads to: text is looked for in the heading, kind describes the
// column, stored replaces its cells, and unique puts it among the no-repeat columns. The strings
// are referred to, not copied, so they must outlive the table.
struct Marker {
    const QString &text;
    const QString &kind;
    const QString &stored;
    bool unique;
};

// Neither text marker contains the other, as the N stands before the closing bracket, so the order
// of the entries does not affect which one is found. Both are stored alike; only noRepeat keeps
// them apart.
const Marker kMarkers[] = {
    {kRadioMarker, kKindRadio, kRadioMarker, false},
    {kCheckMarker, kKindCheck, kCheckMarker, false},
    {kUniqueTextMarker, kKindText, kTextMarker, true},
    {kTextMarker, kKindText, kTextMarker, false},
};

bool readsAsNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

TemplateSheet templateSheet(items::SheetRows sheet)
{
    // Stays 0 when no heading is found in the first ten rows; the top row then counts as the
    // heading and parseBallot judges it.
    int headingRow = 0;
    for (int r = 0; r < sheet.size() && r < 10; ++r) {
        const QStringList &row = sheet.at(r);
        if (std::any_of(row.begin(), row.end(),
                        [](const QString &cell) { return items::cleanHeading(cell.trimmed()) == kNumberHeading; })) {
            headingRow = r;
            break;
        }
    }
    TemplateSheet result;
    if (sheet.isEmpty())
        return result;
    result.rows = sheet.mid(headingRow);
    result.names = items::cleanHeadings(result.rows.first());
    // The position found in the cleaned names holds for the rows too, the heading row included, so
    // names and cells stay aligned. A row too short to reach that column is left as it is.
    const int check = int(result.names.indexOf(items::kCheckColumn));
    if (check >= 0) {
        result.names.removeAt(check);
        for (QStringList &row : result.rows) {
            if (check < row.size())
                row.removeAt(check);
        }
    }
    return result;
}

TemplateSheet readTemplate(const QString &path, QString *error)
{
    return templateSheet(items::readSheetTexts(path, error));
}

ParsedBallot parseBallot(const TemplateSheet &sheet)
{
    ParsedBallot parsed;
    // Clears the ballot as well, so a problem met halfway through leaves no partly filled
    // definition behind.
    const auto refuse = [&parsed](ParsedBallot::Problem problem, const QString &detail = QString()) {
        parsed.problem = problem;
        parsed.detail = detail;
        parsed.ballot = BallotDefinition();
        return parsed;
    };
    if (sheet.rows.size() < 2)
        return refuse(ParsedBallot::NoContent);
    const QStringList &heading = sheet.rows.first();
    int numberColumn = -1;
    bool hasCount = false;
    for (int c = 0; c < heading.size(); ++c) {
        const QString title = heading.at(c).trimmed();
        if (title == kNumberHeading && numberColumn < 0)
            numberColumn = c;
        hasCount = hasCount || title == kCountHeading;
    }
    if (numberColumn < 0 || !hasCount)
        return refuse(ParsedBallot::NoKeyColumns);

    // A row too short to have a number cell reads as empty and is dropped like any other row
    // without a number.
    QList<QStringList> dataRows;
    for (qsizetype r = 1; r < sheet.rows.size(); ++r) {
        if (readsAsNumber(sheet.rows.at(r).value(numberColumn)))
            dataRows << sheet.rows.at(r);
    }
    if (dataRows.isEmpty())
        return refuse(ParsedBallot::NoContent);

    // The ballot is as wide as its heading row, less the trailing columns without heading or value.
    int columns = int(heading.size());
    const auto blankColumn = [&](int c) {
        return heading.at(c).trimmed().isEmpty() &&
               std::all_of(dataRows.begin(), dataRows.end(),
                           [c](const QStringList &row) { return row.value(c).trimmed().isEmpty(); });
    };
    // Trims from the right only: six columns of which the last two are blank become four, while a
    // blank column between others stays and is given a name below.
    while (columns > 0 && blankColumn(columns - 1))
        --columns;
    if (columns > store::Schema::kVoteColumns)
        return refuse(ParsedBallot::TooManyColumns, QString::number(columns));

    BallotDefinition &ballot = parsed.ballot;
    QList<const Marker *> markers;
    for (int c = 0; c < columns; ++c) {
        const QString title = heading.at(c);
        const Marker *found = nullptr;
        // Blanks of any kind around a heading go, as they do when the key columns are found.
        QString name = items::cleanHeading(title.trimmed());
        // Goes on after a hit, so that a second, different marker in the same heading is noticed.
        for (const Marker &marker : kMarkers) {
            if (!title.contains(marker.text))
                continue;
            if (found && found != &marker)
                return refuse(ParsedBallot::MixedMarkers, title.trimmed());
            found = &marker;
            name.remove(marker.text);
        }
        // Names are the choice values and keys of the ballot: each is made unique and non-empty.
        if (name.isEmpty())
            name = QStringLiteral("Column") + QString::number(c + 1);
        // Compared with the names already given: three headings "A" become "A", "A2" and "A22".
        while (ballot.names.contains(name))
            name += QLatin1Char('2');
        ballot.names << name;
        ballot.kinds << (found ? found->kind : kKindLabel);
        // The positions start at 2: the first column is entered as 2, the fifth as 6.
        if (found && found->unique)
            ballot.noRepeat << c + 2;
        markers << found;
    }
    // With a single row there is nothing a text could repeat.
    if (dataRows.size() < 2)
        ballot.noRepeat.clear();

    for (int r = 0; r < dataRows.size(); ++r) {
        const QStringList &row = dataRows.at(r);
        QStringList stored;
        stored.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // Whatever the sheet holds in a marked column is replaced, so those cells are not
            // searched for markers.
            if (markers.at(c)) {
                stored << markers.at(c)->stored;
                continue;
            }
            const QString cell = row.value(c);
            // A plain cell that reads like a marker would turn into a control on the ballot.
            for (const Marker &marker : kMarkers) {
                // The row number in the detail counts the numbered rows from 1, not the rows of
                // the sheet.
                if (cell.contains(marker.text))
                    return refuse(ParsedBallot::MarkerInCell,
                                  QStringLiteral("第%1行[%2]列").arg(r + 1).arg(ballot.names.at(c)));
            }
            stored << (cell == QLatin1String("NaN") ? QString() : cell);
        }
        ballot.rows << stored;
    }
    return parsed;
}

QString problemMessage(const ParsedBallot &parsed)
{
    switch (parsed.problem) {
    case ParsedBallot::None:
        return {};
    case ParsedBallot::NoContent:
        return QStringLiteral("您选择的选票模板.xlsx文件没有内容。");
    case ParsedBallot::NoKeyColumns:
        return QStringLiteral("您选择的文件中不存在 序号 字段或 计数 字段，不能添加选票。");
    case ParsedBallot::TooManyColumns:
        // The detail is a number in digits here, so the second arg cannot meet a place marker
        // inside it.
        return QStringLiteral("您选择的选票模板有%1列，选票最多%2列，不能添加选票。")
            .arg(parsed.detail)
            .arg(store::Schema::kVoteColumns);
    case ParsedBallot::MixedMarkers:
        return QStringLiteral("选票模板的列标题[%1]中有不同的标记，一列只能有一种标记，不能添加选票。")
            .arg(parsed.detail);
    case ParsedBallot::MarkerInCell:
        return QStringLiteral("选票模板%1的内容中有按钮或文本标记，标记只能写在列标题中，不能添加选票。")
            .arg(parsed.detail);
    }
    return {};
}

} // namespace voting
