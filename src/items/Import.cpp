/*
 * Writes the rows of a sheet into a database table, deciding for each row between updating a
 * record and adding one. A raw read is first split into headings and data, and rows without a
 * usable identifier can be filtered out before the import. The import then works by column
 * position: it sorts the headings into system, known and unknown ones, matches identifiers, queues
 * parameter lists for two statements and runs them at the end. All database work happens inside
 * one unit, whose callback returns false to give the import up, so the checks come before the
 * first data row is written.
 */
#include "items/Import.h"

#include "items/TableDefinition.h"
#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "store/DBHelper.h"
#include "store/Indexes.h"

#include <QHash>
#include <QSet>

namespace items {

// The first row becomes the headings and the rest the data. An empty read gives an empty sheet, in
// which no identifier heading can be found.
ImportSheet importSheet(const SheetRows &read)
{
    ImportSheet sheet;
    if (read.isEmpty())
        return sheet;
    sheet.headings = read.first();
    sheet.rows = read.mid(1);
    return sheet;
}

// The trimmed text serves only for the test; a kept row is copied with its cells unchanged. A
// column of -1 or past the end of a row reads as empty, so such a row is dropped.
SheetRows rowsTaken(const SheetRows &rows, int identifierColumn)
{
    SheetRows taken;
    taken.reserve(rows.size());
    for (const QStringList &row : rows) {
        const QString id = row.value(identifierColumn).trimmed();
        if (id.isEmpty() || id == QLatin1String("None") || id == QLatin1String("NaN"))
            continue;
        taken.append(row);
    }
    return taken;
}

namespace {

QString columnList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted << store::quoteName(name);
    return quoted.join(QLatin1Char(','));
}

// Gives one mark per bound value, so a count of 3 makes "?,?,?". The count has to equal the number
// of names in the column list and of values in each parameter list.
QString placeholders(qsizetype count)
{
    return QStringList(count, QStringLiteral("?")).join(QLatin1Char(','));
}

// The whole heading has to match; a longer heading that merely contains one of these words is
// stored as plain text.
bool isPasswordHeading(const QString &heading)
{
    return heading == QStringLiteral("密码") || heading == QStringLiteral("初始密码");
}

} // namespace

QStringList systemColumns()
{
    return QStringList{QStringLiteral("id")} + auditColumns();
}

ImportResult importRows(const store::DBHelper &db, const ImportSheet &sheet, const ImportOptions &options,
                        const std::function<void(const QString &)> &progress)
{
    ImportResult result;
    QSet<QString> system;
    // Lower case on both sides makes a heading such as "ID" count as the system's id column.
    for (const QString &column : systemColumns())
        system.insert(column.toLower());
    // Columns that a heading fills, by position; system columns are left out.
    QList<int> taken;
    for (int c = 0; c < sheet.headings.size(); ++c) {
        if (system.contains(sheet.headings.at(c).toLower()))
            result.ignoredHeadings.append(sheet.headings.at(c));
        else
            taken.append(c);
    }
    // Unlike the column checks, this lookup is case-sensitive. A missing heading gives -1, which
    // ends the import inside the unit, after the unknown headings have been gathered for the
    // result.
    const int idColumn = int(sheet.headings.indexOf(options.identifier));

    // The counts stay in local variables until the unit's status is known: a statement that has
    // run is not yet a committed one.
    qint64 updated = 0;
    qint64 added = 0;
    QStringList unknown;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<QList<store::ColumnInfo>> info = unit.columnInfo(options.table);
        if (!info.ok())
            return false;
        QHash<QString, store::ColumnInfo> known;
        for (const store::ColumnInfo &column : info.value)
            known.insert(column.name.toLower(), column); // the engine compares names without case
        // Unknown headings do not stop the import by themselves. They are collected here and later
        // decide which of the two statements may run.
        for (int c : std::as_const(taken)) {
            if (!known.contains(sheet.headings.at(c).toLower()))
                unknown.append(sheet.headings.at(c));
        }
        if (idColumn < 0 || known.isEmpty())
            return false;
        const auto isKnown = [&](const QString &name) { return known.contains(name.toLower()); };
        // An empty cell of a numeric column means "no value": NULL, never a text that would sort
        // above every number.
        QList<bool> numeric(sheet.headings.size(), false);
        for (int c = 0; c < sheet.headings.size(); ++c)
            numeric[c] = known.value(sheet.headings.at(c).toLower()).numeric();

        // Headings (by position) that an update overwrites.
        QList<int> coverColumns;
        // Without a cover list every taken heading but the identifier is overwritten. An empty
        // list is different: it selects no heading, and an update then sets just the two audit
        // columns.
        for (int c : std::as_const(taken)) {
            if (c == idColumn)
                continue;
            if (!options.coverFields || options.coverFields->contains(sheet.headings.at(c)))
                coverColumns.append(c);
        }
        QStringList coverNames;
        for (int c : coverColumns)
            coverNames << sheet.headings.at(c);
        // An update names the identifier and the cover columns only, so an unknown heading outside
        // them does not block it. An insert names every taken heading, so a single unknown one
        // blocks all inserts. With headings A, B and an unknown X, and A and B as cover fields,
        // updates run and inserts do not.
        bool updateKnown = isKnown(options.identifier);
        for (const QString &name : coverNames)
            updateKnown = updateKnown && isKnown(name);
        const bool insertKnown = unknown.isEmpty();

        const QString quotedTable = store::quoteName(options.table);
        const QString quotedId = store::quoteName(options.identifier);
        const store::ColumnInfo idInfo = known.value(options.identifier.toLower());
        if (isKnown(options.identifier)) {
            // Updates and existence checks find rows by the identifier: an index keeps each of
            // them from scanning the whole table (unless one on that column exists already, such
            // as the start's index of the quick-search field).
            store::ensureIndexes(unit, {{QStringLiteral("idx_") + options.table + QLatin1Char('_') + options.identifier,
                                         options.table,
                                         {options.identifier}}});
        }

        // Which identifiers exist: one read of the identifier column instead of one query per row.
        // A text column compares exactly, as the per-row test would; a column of another type falls
        // back to the engine's own comparison, row by row.
        if (progress)
            progress(QStringLiteral("matching"));
        // Filled before the row loop and not extended by it. An identifier that occurs twice in
        // the sheet is therefore judged both times against the table as it stood before this
        // import's writes.
        QSet<QString> existing;
        const bool bulkMatch = !options.addOnly && idInfo.text();
        if (bulkMatch) {
            const store::Checked<store::Rows> stored =
                unit.select(QStringLiteral("select ") + quotedId + QStringLiteral(" from ") + quotedTable +
                            QStringLiteral(" where typeof(") + quotedId + QStringLiteral(") = 'text'"));
            if (!stored.ok())
                return false;
            existing.reserve(stored.value.size());
            // Reading starts at 1, so row 0 of the result is never taken for an identifier.
            for (qsizetype i = 1; i < stored.value.size(); ++i)
                existing.insert(stored.value.at(i).value(0).toString());
        }
        // The limit lets the search end at the first match; whether there is one is all that
        // matters.
        const QString existsSql = QStringLiteral("select 1 from ") + quotedTable + QStringLiteral(" where ") +
                                  quotedId + QStringLiteral(" = ? limit 1");

        store::Batch updates;
        store::Batch inserts;
        // This loop only queues parameters and writes no row. A refusal found in the last row can
        // thus still stop the import before any data has changed.
        for (const QStringList &row : sheet.rows) {
            const QString id = row.value(idColumn).trimmed();
            bool exists = false;
            if (!options.addOnly && isKnown(options.identifier)) {
                if (bulkMatch) {
                    exists = existing.contains(id);
                } else {
                    const store::Checked<qint64> found = unit.count(existsSql, {id});
                    if (!found.ok())
                        return false;
                    exists = found.value > 0;
                }
            }
            // Turns one cell into the value to bind. The order of the tests matters: an empty
            // numeric cell must become NULL before the server's number check, which would
            // otherwise refuse it. Trimming is for the tests and the number conversion; a cell
            // stored as text keeps its spaces.
            const auto value = [&](int c) -> QVariant {
                const QString &cell = row.value(c);
                if (numeric.at(c) && cell.trimmed().isEmpty())
                    return QVariant();
                if (numeric.at(c) && unit.onServer()) {
                    // A server's number column holds numbers only: given as one, or refused here
                    // with the cell named rather than failing the whole write.
                    bool whole = false;
                    // Whole numbers are tried first because a double cannot hold every 64-bit
                    // integer: 9007199254740993 stays exact here but would be rounded as a double.
                    // "12.5" fails this test and is bound as a double below.
                    const qint64 integer = cell.trimmed().toLongLong(&whole);
                    if (whole)
                        return integer;
                    bool number = false;
                    const double real = cell.trimmed().toDouble(&number);
                    if (number)
                        return real;
                    // The first offending cell is the one reported, and later ones leave the
                    // message alone. The three texts go in with a single arg call, so a "%1"
                    // inside a cell is not mistaken for a placeholder. The NULL returned
                    // afterwards is never written, since the refusal ends the unit after the loop.
                    if (result.refusal.isEmpty())
                        result.refusal =
                            QStringLiteral(
                                "标识为[%1]的行中，[%2]的内容[%3]不是数字，数据库服务器上的数值字段不能保存。")
                                .arg(id, sheet.headings.at(c), cell.left(50));
                    return QVariant();
                }
                if (options.digestPasswords && isPasswordHeading(sheet.headings.at(c)))
                    return records::passwordDigest(cell);
                return cell;
            };
            if (exists) {
                // The values follow the question marks of the update statement: cover columns in
                // order, then user and time, and last the identifier for the where clause. The
                // three extra places reserved are for these last values.
                QVariantList params;
                params.reserve(coverColumns.size() + 3);
                for (int c : coverColumns)
                    params.append(value(c));
                params << options.userName << options.time << id;
                updates.append(std::move(params));
            } else {
                // Same order as the insert's column list: the taken columns by position, then user
                // and time.
                QVariantList params;
                params.reserve(taken.size() + 2);
                for (int c : std::as_const(taken))
                    params.append(value(c));
                params << options.userName << options.time;
                inserts.append(std::move(params));
            }
        }
        if (!result.refusal.isEmpty())
            return false;

        // If a column the update needs is unknown, the queued updates are dropped and the count
        // stays 0; the unknown headings tell the caller why.
        if (!updates.isEmpty() && updateKnown) {
            if (progress)
                progress(QStringLiteral("updating"));
            QStringList sets;
            // With cover fields A and B the set clause names A, B, 修改人 and 修改时间, which gives four
            // marks before the identifier's.
            for (const QString &name : coverNames + QStringList{QStringLiteral("修改人"), QStringLiteral("修改时间")})
                sets << store::quoteName(name) + QStringLiteral(" = ?");
            const QString sql = QStringLiteral("update ") + quotedTable + QStringLiteral(" set ") +
                                sets.join(QLatin1Char(',')) + QStringLiteral(" where ") + quotedId +
                                QStringLiteral(" = ?");
            updated = unit.execMany(sql, updates).value;
        }
        if (!inserts.isEmpty() && insertKnown) {
            if (progress)
                progress(QStringLiteral("adding"));
            // Appending the audit names last keeps the list in step with the parameter lists. Two
            // taken headings make four names and four marks.
            QStringList names;
            for (int c : std::as_const(taken))
                names << sheet.headings.at(c);
            names << QStringLiteral("添加人") << QStringLiteral("添加时间");
            const QString sql = QStringLiteral("insert into ") + quotedTable + QStringLiteral(" (") +
                                columnList(names) + QStringLiteral(") values (") + placeholders(names.size()) +
                                QLatin1Char(')');
            added = unit.execMany(sql, inserts).value;
        }
        // Also reached when a batch was left out for unknown headings, so a successful status does
        // not mean that every row was stored.
        return true;
    });
    // Set whatever the outcome, so a caller can name the headings even when the import was given
    // up.
    result.unknownHeadings = unknown;
    // A refusal is reported as Error whatever status the ended unit returned.
    result.status = result.refusal.isEmpty() ? status : store::Status::Error;
    if (status == store::Status::Ok) {
        result.updated = updated;
        result.added = added;
    }
    return result;
}

} // namespace items
