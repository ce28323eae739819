#include "store/Indexes.h"

#include <QMap>

namespace store {

namespace {

// Every index of a table with its columns in key order (an expression column has no name).
using IndexColumns = QMap<QString, QStringList>;

// Both queries answer with the index name, then the column name, sorted by index and key position.
// indexColumns appends in row order, so without that sort the key order would be lost.
const QString kIndexColumnsSql = QStringLiteral("select il.name, ii.name from pragma_index_list(?) il join "
                                                "pragma_index_info(il.name) ii order by il.name, ii.seqno");
// The same on the database server, from its catalog.
const QString kServerIndexColumnsSql = QStringLiteral(
    "select i.relname, a.attname from pg_catalog.pg_index x join pg_catalog.pg_class t on t.oid = x.indrelid "
    "join pg_catalog.pg_class i on i.oid = x.indexrelid join pg_catalog.pg_namespace n on n.oid = t.relnamespace "
    "cross join lateral unnest(x.indkey) with ordinality as k(attnum, position) "
    "left join pg_catalog.pg_attribute a on a.attrelid = t.oid and a.attnum = k.attnum "
    "where n.nspname = current_schema() and t.relname = lower(?) order by i.relname, k.position");

const QString &indexColumnsSql(bool onServer)
{
    return onServer ? kServerIndexColumnsSql : kIndexColumnsSql;
}

IndexColumns indexColumns(const Rows &rows)
{
    // Row 0 holds the column names, so the data starts at 1. The null name of an expression column
    // becomes an empty string and keeps its place; skipping it would make an index on (expression,
    // b) look like one on (b).
    IndexColumns indexes;
    for (qsizetype r = 1; r < rows.size(); ++r)
        indexes[rows.at(r).value(0).toString().toLower()].append(rows.at(r).value(1).toString().toLower());
    return indexes;
}

QStringList lowered(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names)
        out << name.toLower();
    return out;
}

// Whether an index other than except starts with the columns.
bool coveredBy(const IndexColumns &indexes, const QStringList &columns, const QString &except)
{
    // Only leading columns count: wanted (a, b) is covered by (a, b, c), but not by (b, a) or by
    // (a) alone. Both sides must be in lower case already, since the lists are compared exactly.
    for (auto it = indexes.cbegin(); it != indexes.cend(); ++it) {
        if (it.key().compare(except, Qt::CaseInsensitive) != 0 && it.value().size() >= columns.size() &&
            it.value().mid(0, columns.size()) == columns)
            return true;
    }
    return false;
}

struct Plan {
    QList<IndexWanted> create;
    QStringList drop;
    bool empty() const { return create.isEmpty() && drop.isEmpty(); }
};

// What to create and drop, from a reader of each table's index list.
template <typename Read> Checked<Plan> plan(const QList<IndexWanted> &wanted, Read read)
{
    Checked<Plan> result;
    // Index lists already read, by lower-case table name, so several wanted indexes on one table
    // cost one read.
    QMap<QString, IndexColumns> tables;
    for (const IndexWanted &index : wanted) {
        const QString table = index.table.toLower();
        if (!tables.contains(table)) {
            const Checked<Rows> rows = read(index.table);
            // A failed read ends the planning. The result may already hold work for earlier
            // tables, so callers go by the status before the value.
            if (!rows) {
                result.status = rows.status;
                return result;
            }
            tables.insert(table, indexColumns(rows.value));
        }
        const IndexColumns &indexes = tables[table];
        const QStringList columns = lowered(index.columns);
        const QString name = index.name.toLower();
        const bool named = indexes.contains(name);
        if (coveredBy(indexes, columns, index.name)) {
            // Another index serves: one of ours that repeats it goes.
            if (named && indexes.value(name) == columns)
                result.value.drop << index.name;
        } else if (!named) {
            result.value.create << index;
        }
    }
    return result;
}

Status apply(Unit &unit, const Plan &work)
{
    // Creates run before drops, and the first statement that fails ends the work with the unit's
    // status. Names go through quoteName because identifiers cannot be bound as parameters.
    for (const IndexWanted &index : work.create) {
        QStringList columns;
        for (const QString &column : index.columns)
            columns << quoteName(column);
        if (!unit.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoteName(index.name) + QStringLiteral(" ON ") +
                       quoteName(index.table) + QLatin1String(" (") + columns.join(QLatin1String(", ")) +
                       QLatin1Char(')')))
            return unit.status();
    }
    for (const QString &name : work.drop) {
        if (!unit.exec(QStringLiteral("DROP INDEX IF EXISTS ") + quoteName(name)))
            return unit.status();
    }
    return Status::Ok;
}

} // namespace

Checked<QList<IndexWanted>> missingIndexes(const DBHelper &db, const QList<IndexWanted> &wanted)
{
    const Checked<Plan> found =
        plan(wanted, [&db](const QString &table) { return db.selectChecked(indexColumnsSql(db.onServer()), {table}); });
    return {found.value.create, found.status};
}

Status ensureIndexes(Unit &unit, const QList<IndexWanted> &wanted)
{
    const Checked<Plan> found =
        plan(wanted, [&unit](const QString &table) { return unit.select(indexColumnsSql(unit.onServer()), {table}); });
    if (!found)
        return found.status;
    return apply(unit, found.value);
}

Status ensureIndexes(const DBHelper &db, const QList<IndexWanted> &wanted)
{
    // Looked at first without a write lock: a database that has its indexes is never held up by
    // another program's write.
    const Checked<Plan> found =
        plan(wanted, [&db](const QString &table) { return db.selectChecked(indexColumnsSql(db.onServer()), {table}); });
    if (!found)
        return found.status;
    if (found.value.empty())
        return Status::Ok;
    // Decided again inside the unit: another desk may have added them meanwhile.
    Status applied = Status::Ok;
    // The callback can only answer true or false, so the precise status is kept in applied. A
    // failure of the unit itself takes precedence over it.
    const Status unit = db.unit([&](Unit &u) {
        applied = ensureIndexes(u, wanted);
        return applied == Status::Ok;
    });
    return unit != Status::Ok ? unit : applied;
}

} // namespace store
