#include "items/Import.h"

#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "store/DBHelper.h"

#include <QSet>

namespace items {

ImportSheet importSheet(const SheetRows &read)
{
    ImportSheet sheet;
    if (read.isEmpty())
        return sheet;
    sheet.headings = read.first();
    sheet.rows = read.mid(1);
    return sheet;
}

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

QString placeholders(qsizetype count)
{
    return QStringList(count, QStringLiteral("?")).join(QLatin1Char(','));
}

bool isPasswordHeading(const QString &heading)
{
    return heading == QStringLiteral("密码") || heading == QStringLiteral("初始密码");
}

} // namespace

ImportResult importRows(const store::DBHelper &db, const ImportSheet &sheet, const ImportOptions &options,
                        const std::function<void(const QString &)> &progress)
{
    ImportResult result;
    const QStringList columns = db.columnNames(options.table);
    QSet<QString> known;
    for (const QString &column : columns)
        known.insert(column.toLower()); // the engine compares names without case
    for (const QString &heading : sheet.headings) {
        if (!known.contains(heading.toLower()))
            result.unknownHeadings.append(heading);
    }
    const int idColumn = int(sheet.headings.indexOf(options.identifier));
    if (idColumn < 0 || columns.isEmpty())
        return result;

    // Headings (by position) that an update overwrites.
    QList<int> coverColumns;
    for (int c = 0; c < sheet.headings.size(); ++c) {
        const QString &heading = sheet.headings.at(c);
        if (c == idColumn)
            continue;
        if (!options.coverFields || options.coverFields->contains(heading))
            coverColumns.append(c);
    }
    QStringList coverNames;
    for (int c : coverColumns)
        coverNames << sheet.headings.at(c);
    bool updateKnown = known.contains(options.identifier.toLower());
    for (const QString &name : coverNames)
        updateKnown = updateKnown && known.contains(name.toLower());
    const bool insertKnown = result.unknownHeadings.isEmpty();

    // Updates and existence checks find rows by the identifier: an index keeps each of them
    // from scanning the whole table.
    const QString quotedTable = store::quoteName(options.table);
    const QString quotedId = store::quoteName(options.identifier);
    db.creatTable(QStringLiteral("CREATE INDEX IF NOT EXISTS ") +
                  store::quoteName(QStringLiteral("idx_") + options.table + QLatin1Char('_') + options.identifier) +
                  QStringLiteral(" ON ") + quotedTable + QLatin1Char('(') + quotedId + QLatin1Char(')'));

    // Which identifiers exist: one read of the identifier column instead of one query per row.
    // A text column compares exactly, as the per-row test would; a column of another type falls
    // back to the engine's own comparison, row by row.
    if (progress)
        progress(QStringLiteral("matching"));
    QSet<QString> existing;
    bool bulkMatch = false;
    if (!options.addOnly) {
        const store::Rows typeRows = db.select2(QStringLiteral("select type from pragma_table_info(?) where name = ?"),
                                                {options.table, options.identifier});
        const QString type = typeRows.size() > 1 ? typeRows.at(1).value(0).toString().toLower() : QString();
        bulkMatch = type.contains(QLatin1String("char")) || type.contains(QLatin1String("text")) ||
                    type.contains(QLatin1String("clob"));
        if (bulkMatch) {
            const store::Rows stored =
                db.select(QStringLiteral("select ") + quotedId + QStringLiteral(" from ") + quotedTable +
                          QStringLiteral(" where typeof(") + quotedId + QStringLiteral(") = 'text'"));
            existing.reserve(stored.size());
            for (qsizetype i = 1; i < stored.size(); ++i)
                existing.insert(stored.at(i).value(0).toString());
        }
    }
    const QString existsSql = QStringLiteral("select 1 from ") + quotedTable + QStringLiteral(" where ") + quotedId +
                              QStringLiteral(" = ? limit 1");

    store::Batch updates;
    store::Batch inserts;
    for (const QStringList &row : sheet.rows) {
        const QString id = row.value(idColumn).trimmed();
        bool exists = false;
        if (!options.addOnly)
            exists = bulkMatch ? existing.contains(id) : db.selectisexit2(existsSql, {id}) > 0;
        const auto value = [&](int c) -> QVariant {
            const QString &cell = row.value(c);
            if (options.digestPasswords && isPasswordHeading(sheet.headings.at(c)))
                return records::passwordDigest(cell);
            return cell;
        };
        if (exists) {
            QVariantList params;
            params.reserve(coverColumns.size() + 3);
            for (int c : coverColumns)
                params.append(value(c));
            params << options.userName << options.time << id;
            updates.append(std::move(params));
        } else {
            QVariantList params;
            params.reserve(sheet.headings.size() + 2);
            for (int c = 0; c < sheet.headings.size(); ++c)
                params.append(value(c));
            params << options.userName << options.time;
            inserts.append(std::move(params));
        }
    }

    if (!updates.isEmpty() && updateKnown) {
        if (progress)
            progress(QStringLiteral("updating"));
        QStringList sets;
        for (const QString &name : coverNames + QStringList{QStringLiteral("修改人"), QStringLiteral("修改时间")})
            sets << store::quoteName(name) + QStringLiteral(" = ?");
        const QString sql = QStringLiteral("update ") + quotedTable + QStringLiteral(" set ") +
                            sets.join(QLatin1Char(',')) + QStringLiteral(" where ") + quotedId + QStringLiteral(" = ?");
        result.updated = db.updatemany(sql, updates);
    }
    if (!inserts.isEmpty() && insertKnown) {
        if (progress)
            progress(QStringLiteral("adding"));
        const QStringList names = sheet.headings + QStringList{QStringLiteral("添加人"), QStringLiteral("添加时间")};
        const QString sql = QStringLiteral("insert into ") + quotedTable + QStringLiteral(" (") + columnList(names) +
                            QStringLiteral(") values (") + placeholders(names.size()) + QLatin1Char(')');
        result.added = db.insertmany(sql, inserts);
    }
    return result;
}

} // namespace items
