/*
 * Turns the flat table of cast votes into one summary row per distinct key. resultKinds settles
 * how each column is to be treated, and summarize needs such a list in the same column order as
 * its rows. summarize walks the rows once, gathering a row count and per-column sums for each key,
 * and then writes the groups out as text. Nothing is kept between calls.
 */
#include "voting/ResultStats.h"

#include <QHash>

#include <vector>

namespace voting {

QStringList resultKinds(const QStringList &headers, const QStringList &ballotKinds, const QStringList &displayFields)
{
    QStringList kinds;
    kinds.reserve(headers.size());
    for (int c = 0; c < headers.size(); ++c) {
        // The ballot's kinds start after the six leading columns, so column 8 takes
        // ballotKinds[2]. Where that list is too short, 无 fills in and the result still has one
        // kind per header.
        QString kind = c < kResultLead.size() ? QStringLiteral("无")
                                              : ballotKinds.value(c - kResultLead.size(), QStringLiteral("无"));
        if (kind == QStringLiteral("文本") && displayFields.contains(headers.at(c)))
            kind = QStringLiteral("无");
        kinds << kind;
    }
    return kinds;
}

namespace {

enum class Kind { Label, Number, Text };

QString withoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // Blanks inside the text go as well, so "A B" and "AB" become one key; tabs and line
        // breaks stay.
        if (ch != QLatin1Char(' ') && ch != QChar(0x3000))
            out += ch;
    }
    return out;
}

} // namespace

QList<QStringList> summarize(const QList<QStringList> &rows, const QStringList &kinds, int keyColumn, int countColumn,
                             bool ignoreBlanks)
{
    const int columns = int(kinds.size());
    std::vector<Kind> kindOf(size_t(columns), Kind::Label);
    for (int c = 0; c < columns; ++c) {
        if (kinds.at(c) == QStringLiteral("单选") || kinds.at(c) == QStringLiteral("多选"))
            kindOf[size_t(c)] = Kind::Number;
        else if (kinds.at(c) == QStringLiteral("文本"))
            kindOf[size_t(c)] = Kind::Text;
    }
    struct Group {
        int first = 0;
        qint64 count = 0;
        std::vector<qint64> sums;
    };
    std::vector<Group> groups;
    // Holds positions in groups rather than pointers, since the vector moves its elements as it
    // grows. The vector also keeps the order of first appearance, which a hash does not.
    QHash<QString, int> index;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        const QString key = ignoreBlanks ? withoutBlanks(row.value(keyColumn)) : row.value(keyColumn);
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            found = index.insert(key, int(groups.size()));
            groups.push_back(Group{r, 0, std::vector<qint64>(size_t(columns), 0)});
        }
        Group &group = groups[size_t(*found)];
        ++group.count;
        // Short rows add nothing to the columns they lack, and cells beyond kinds are ignored.
        for (int c = 0; c < columns && c < row.size(); ++c) {
            switch (kindOf[size_t(c)]) {
            case Kind::Label:
                break;
            case Kind::Number: {
                bool ok = false;
                const qint64 value = QStringView(row.at(c)).trimmed().toLongLong(&ok);
                if (ok)
                    group.sums[size_t(c)] += value;
                break;
            }
            case Kind::Text:
                if (!row.at(c).trimmed().isEmpty())
                    ++group.sums[size_t(c)];
                break;
            }
        }
    }
    QList<QStringList> out;
    out.reserve(qsizetype(groups.size()));
    for (const Group &group : groups) {
        const QStringList &first = rows.at(group.first);
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // Tested before the kind, so the row count replaces whatever the column would
            // otherwise show.
            if (c == countColumn)
                row << QString::number(group.count);
            else if (kindOf[size_t(c)] == Kind::Label)
                row << first.value(c);
            else
                row << QString::number(group.sums[size_t(c)]);
        }
        out << row;
    }
    return out;
}

} // namespace voting
