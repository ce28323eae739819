/*
 * Checks sequence templates read from a sheet, and reads, replaces and deletes sequences in the
 * table xulies. The rows that checkSequenceTemplate accepts have the form replaceSequences takes.
 * Both changing functions put their statements and the event row into one unit and reset the row
 * count to 0 when that unit fails. The names of a sequence map keep their own list, since the
 * order of first appearance matters.
 */
#include "settings/Sequences.h"

#include "eventlog/EventLog.h"

namespace settings {

namespace {

// Names bound in one delete statement (well below the engine's limit of bound values).
constexpr qsizetype kNamesPerDelete = 400;

// Cells holding only spaces count as blank, and so does a row without cells.
bool blankRow(const QStringList &row)
{
    for (const QString &cell : row) {
        if (!cell.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

SequenceTemplate checkSequenceTemplate(const items::SheetRows &sheet)
{
    SequenceTemplate checked;
    // An empty sheet gives no error text, yet ok() is false because there are no rows.
    if (sheet.isEmpty())
        return checked;
    // The reader gives every row the width of the used range: the first row tells it.
    if (sheet.first().size() != 3) {
        checked.error = QStringLiteral("序列模板应为三列：序列名、序列值、序列顺序。未更新序列表。");
        return checked;
    }
    // Starts below the titles. The first faulty row ends the check; rows gathered before it stay
    // in the result, but the error makes ok() false.
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const QStringList &row = sheet.at(r);
        if (blankRow(row))
            continue;
        // Messages count rows as the sheet does: index 1 is row 2.
        const QString line = QString::number(r + 1);
        SequenceRow value;
        value.name = row.value(0).trimmed();
        value.value = row.value(1).trimmed();
        if (value.name.isEmpty()) {
            checked.error = QStringLiteral("第%1行没有序列名。未更新序列表。").arg(line);
            return checked;
        }
        bool whole = false;
        // An empty cell, "1.5" or a number beyond 64 bits fails here, while "-1" passes. An empty
        // sequence value is accepted, only the name and the position are required.
        value.position = row.value(2).trimmed().toLongLong(&whole);
        if (!whole) {
            checked.error = QStringLiteral("第%1行的序列顺序不是整数。未更新序列表。").arg(line);
            return checked;
        }
        checked.rows.append(value);
    }
    return checked;
}

store::Checked<records::Sequences> readSequences(const store::DBHelper &db)
{
    store::Checked<records::Sequences> result;
    const store::Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select 序列名,序列值 from xulies order by 序列顺序"));
    result.status = rows.status;
    // Element 0 holds the column names, so the values start at 1. After a failed select the loop
    // does not run and the map stays empty.
    for (qsizetype i = 1; rows.ok() && i < rows.value.size(); ++i) {
        const QString name = records::valueText(rows.value.at(i).value(0));
        if (!result.value.values.contains(name))
            result.value.names.append(name);
        result.value.values[name].append(records::valueText(rows.value.at(i).value(1)));
    }
    return result;
}

store::Checked<store::Rows> sequenceRows(const store::DBHelper &db, const QString &name)
{
    return db.selectChecked(QStringLiteral("select * from xulies where 序列名 = ? order by 序列顺序"), {name});
}

store::Checked<qint64> replaceSequences(const store::DBHelper &db, const QList<SequenceRow> &rows,
                                        const QString &userName)
{
    store::Checked<qint64> result;
    // Each name is listed once for the deletes, while every row goes into the inserts: three rows
    // of one sequence give one name and three inserts.
    QStringList names;
    store::Batch inserts;
    for (const SequenceRow &row : rows) {
        if (!names.contains(row.name))
            names.append(row.name);
        inserts.append({row.name, row.value, row.position});
    }
    result.status = db.unit([&](store::Unit &unit) {
        // A sequence is replaced whole: its old values go, whatever this window saw of them. The
        // names go in groups, so that the table is read once per group rather than once per name.
        for (qsizetype from = 0; from < names.size(); from += kNamesPerDelete) {
            // mid() shortens the last group by itself: 900 names go in groups of 400, 400 and 100.
            const QStringList group = names.mid(from, kNamesPerDelete);
            QStringList marks;
            store::Params params;
            for (const QString &name : group) {
                marks << QStringLiteral("?");
                params << name;
            }
            const QString sql = QStringLiteral("delete from xulies where 序列名 in (") + marks.join(QLatin1Char(',')) +
                                QLatin1Char(')');
            if (!unit.exec(sql, params).ok())
                return false;
        }
        const store::Checked<qint64> inserted =
            unit.execMany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), inserts);
        // The deletes have already run at this point. Giving up the unit brings the old sequences
        // back, so a failed insert does not leave them missing.
        if (!inserted.ok())
            return false;
        // Only inserted rows are counted, not the deleted ones.
        result.value = inserted.value;
        eventlog::write(unit, QStringLiteral("更新序列表"), eventlog::userDescription(userName),
                        QStringLiteral("已更新序列表。"), 2);
        return true;
    });
    if (!result.ok())
        result.value = 0;
    return result;
}

store::Checked<qint64> deleteSequence(const store::DBHelper &db, const QString &name, const QString &userName)
{
    store::Checked<qint64> result;
    result.status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> deleted = unit.exec(QStringLiteral("delete from xulies where 序列名 = ?"), {name});
        if (!deleted.ok())
            return false;
        result.value = deleted.value;
        // A name without rows is a success with count 0 and leaves no event.
        if (deleted.value > 0)
            eventlog::write(unit, QStringLiteral("删除序列"), eventlog::userDescription(userName),
                            QStringLiteral("删除序列:") + name, 2);
        return true;
    });
    if (!result.ok())
        result.value = 0;
    return result;
}

} // namespace settings
