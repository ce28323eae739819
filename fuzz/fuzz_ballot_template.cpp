// Ballot templates: any sheet (rows split at line breaks, cells at tabs, as the workbook readers
// hand them over) taken from its heading row and made into a ballot. A ballot that comes out must
// be one the store and the ballot page can hold: unique, non-empty column names with a kind each,
// every row as wide as the names, no-repeat positions inside the ballot, no more columns than the
// result table has. Seeds: fuzz/corpus/ballot_template/.
#include "store/Schema.h"
#include "voting/BallotTemplate.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    items::SheetRows rows;
    for (const QString &line : text.split(QLatin1Char('\n')))
        rows << line.split(QLatin1Char('\t'));
    const voting::ParsedBallot parsed = voting::parseBallot(voting::templateSheet(rows));
    if (parsed.problem != voting::ParsedBallot::None) {
        if (parsed.ballot.names.size() || parsed.ballot.rows.size() || voting::problemMessage(parsed).isEmpty())
            std::abort();
        return 0;
    }
    const voting::BallotDefinition &ballot = parsed.ballot;
    const qsizetype columns = ballot.names.size();
    if (columns == 0 || columns > store::Schema::kVoteColumns || ballot.kinds.size() != columns ||
        ballot.rows.isEmpty())
        std::abort();
    QSet<QString> names;
    for (const QString &name : ballot.names) {
        if (name.isEmpty() || names.contains(name))
            std::abort();
        names.insert(name);
    }
    if (!names.contains(QStringLiteral("序号")) || !names.contains(QStringLiteral("计数")))
        std::abort();
    for (const QStringList &row : ballot.rows) {
        if (row.size() != columns)
            std::abort();
    }
    for (int position : ballot.noRepeat) {
        if (position < 2 || position >= columns + 2 || ballot.kinds.at(position - 2) != voting::kKindText)
            std::abort();
    }
    return 0;
}
