/*
 * Turns a spreadsheet template into a database table plus the metadata rows that describe its
 * fields, and removes both again. Each template column becomes one field and each template row one
 * property, so the code reads the sheet by columns. A pure step first builds the statement and the
 * metadata rows or a refusal, and the store sees them once the whole template has passed. Creating
 * and dropping each run inside one database unit, and a lambda fills the result that is returned
 * after the unit ends.
 */
#include "items/TableDefinition.h"

#include "records/SettingsLoad.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QRegularExpression>

namespace items {

// Both specs are built on first use and live until the program ends, so callers may keep the
// reference. The properties must stand in template row order and number exactly templateRows:
// define() yields one value per row, and metadataInsert() binds them by position.
const TableSpec &TableSpec::of(TableKind kind)
{
    static const TableSpec item{
        QStringLiteral("item"),
        QStringLiteral("itemlbs"),
        19,
        {QStringLiteral("字段名"), QStringLiteral("数据类型"), QStringLiteral("类型长度"), QStringLiteral("特定类型"),
         QStringLiteral("是否记录"), QStringLiteral("Web检索"), QStringLiteral("检索顺序"), QStringLiteral("检索方式"),
         QStringLiteral("始末关系"), QStringLiteral("起始值"), QStringLiteral("结束值"), QStringLiteral("始末类型"),
         QStringLiteral("不等关系"), QStringLiteral("不等值"), QStringLiteral("不等类型"), QStringLiteral("序列关系"),
         QStringLiteral("序列名称"), QStringLiteral("序列默认值"), QStringLiteral("允许覆盖")}};
    static const TableSpec anjuan{
        QStringLiteral("anjuan"),
        QStringLiteral("anjuanlbs"),
        4,
        {QStringLiteral("字段名"), QStringLiteral("数据类型"), QStringLiteral("类型长度"), QStringLiteral("特定类型")}};
    return kind == TableKind::Item ? item : anjuan;
}

// define() uses this list twice, to reserve the names and to append the columns, so a name added
// here is at once refused as a field name.
QStringList auditColumns()
{
    return {QStringLiteral("审核人"),   QStringLiteral("审核时间"), QStringLiteral("添加人"),
            QStringLiteral("添加时间"), QStringLiteral("修改人"),   QStringLiteral("修改时间")};
}

// Passes each character alone through cleanHeading(); one that comes back empty would be lost on
// import. Using the rule itself keeps this check in step with it. For "长 度(米)" the reason lists
// 空格, ( and ), each once however often it occurs.
QString unimportableNameReason(const QString &name)
{
    QStringList removed;
    for (const QChar c : name) {
        if (!cleanHeading(QString(c)).isEmpty())
            continue;
        QString shown;
        switch (c.unicode()) {
        case ' ':
            shown = QStringLiteral("空格");
            break;
        case 0x3000:
            shown = QStringLiteral("全角空格");
            break;
        case '\t':
            shown = QStringLiteral("制表符");
            break;
        // Both halves of a Windows line break get the same label, and the contains() test below
        // then lists it once.
        case '\r':
        case '\n':
            shown = QStringLiteral("换行符");
            break;
        default:
            shown = c;
            break;
        }
        if (!removed.contains(shown))
            removed << shown;
    }
    if (removed.isEmpty())
        return {};
    return QStringLiteral("字段名[") + name + QStringLiteral("]含有导入表格时会被去掉的字符：") +
           removed.join(QStringLiteral("、")) + QStringLiteral("，这样的字段永远无法从表格导入，请修改字段名。");
}

namespace {

// The statement and the metadata rows of a template, or the reason it cannot be used.
struct Definition {
    // Assigned last, so it is still empty whenever refusal is set.
    QString ddl;
    // One row per field: the trimmed template values in row order, then the user name and the
    // time. May be partly filled when a later column is refused.
    store::Batch metadata;
    QString refusal;
};

// Touches no database. Needs at least three template rows, because name, type and length are read
// with at(0) to at(2); createTable() checks the row count first. Stops at the first column it has
// to refuse.
Definition define(const TableSpec &spec, const SheetRows &templ, const QString &userName)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    Definition out;
    int columns = 0;
    // Rows may differ in length, so the widest one decides; value(c) below gives "" for a cell
    // past the end of a shorter row.
    for (const QStringList &row : templ)
        columns = qMax(columns, int(row.size()));
    // Taken once, so all metadata rows of one table carry the same time.
    const QString now = store::nowText();
    // A new table: the statement fails if the name is taken, it never passes silently.
    QString ddl = QStringLiteral("CREATE TABLE ") + spec.table +
                  QStringLiteral(" ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL,");
    // Column names the table has already, compared as the engine compares them.
    QStringList taken{QStringLiteral("id")};
    for (const QString &audit : auditColumns())
        taken << audit.toLower();
    // Index 2 is the third sheet column; the two before it are not read. Messages count from 1, so
    // c = 4 is reported as column 5.
    for (int c = 2; c < columns; ++c) {
        QStringList values;
        bool anyValue = false;
        for (const QStringList &row : templ) {
            values.append(row.value(c).trimmed());
            anyValue = anyValue || !values.last().isEmpty();
        }
        if (!anyValue)
            continue; // an empty column between or after the fields defines nothing
        const QString &name = values.at(0);
        const QString &type = values.at(1);
        // A copy, because the default of 100 goes into the statement alone: the metadata keeps the
        // blank as it was entered.
        QString length = values.at(2);
        if (name.isEmpty()) {
            out.refusal = QStringLiteral("模板第%1列的字段名为空。").arg(c + 1);
            return out;
        }
        const QString unimportable = unimportableNameReason(name);
        if (!unimportable.isEmpty()) {
            out.refusal = unimportable;
            return out;
        }
        // With lower-cased names "ID" clashes with the key column, and "Name" with an earlier
        // "name".
        if (taken.contains(name.toLower())) {
            out.refusal = QStringLiteral("字段名[") + name + QStringLiteral("]重复或与系统字段同名。");
            return out;
        }
        taken << name.toLower();
        QString column = store::quoteName(name) + QLatin1Char(' ');
        if (type == QStringLiteral("字符")) {
            if (length.isEmpty())
                length = QStringLiteral("100");
            // The length is joined into the statement as plain text, so nothing but digits may get
            // through.
            if (!digits.match(length).hasMatch()) {
                out.refusal = QStringLiteral("字段[%1]的类型长度[%2]应为数字。").arg(name, values.at(2));
                return out;
            }
            column += QStringLiteral("varchar(") + length + QStringLiteral("),");
        } else if (type == QStringLiteral("整数")) {
            column += QStringLiteral("int,");
        } else if (type == QStringLiteral("数值")) {
            column += QStringLiteral("float,");
        } else {
            out.refusal = QStringLiteral("字段[%1]的数据类型[%2]应为字符、整数或数值。").arg(name, type);
            return out;
        }
        ddl += column;
        QVariantList row;
        for (const QString &value : values)
            row.append(value);
        row << userName << now;
        out.metadata.append(row);
    }
    QStringList auditParts;
    for (const QString &audit : auditColumns())
        auditParts << store::quoteName(audit) + QStringLiteral(" varchar(20)");
    // Every field definition ends with a comma and the audit columns follow, so the list closes
    // properly even when the template defines no field at all.
    out.ddl = ddl + auditParts.join(QLatin1Char(',')) + QLatin1Char(')');
    return out;
}

// One placeholder per property plus two for user and time: 21 for the item table, 6 for anjuan.
// The order must match the rows define() builds.
QString metadataInsert(const TableSpec &spec)
{
    QStringList columnsSql = spec.properties;
    columnsSql << QStringLiteral("添加人") << QStringLiteral("添加时间");
    QStringList quoted;
    for (const QString &name : columnsSql)
        quoted << store::quoteName(name);
    return QStringLiteral("insert into ") + spec.lbsTable + QStringLiteral(" (") + quoted.join(QLatin1Char(',')) +
           QStringLiteral(") values (") + QStringList(columnsSql.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
           QLatin1Char(')');
}

} // namespace

CreateResult createTable(const store::DBHelper &db, TableKind kind, const SheetRows &templ, const QString &userName)
{
    const TableSpec &spec = TableSpec::of(kind);
    CreateResult result;
    // Tells a store error in the definition's own statements from one that came earlier; read
    // after the unit has ended.
    bool defining = false;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<bool> exists = unit.tableExists(spec.table);
        if (!exists.ok())
            return false;
        if (exists.value) {
            result.status = CreateResult::Exists;
            return false;
        }
        unit.exec(QStringLiteral("delete from ") + store::quoteName(spec.lbsTable));
        // An empty template ends here too, as 0 rows against 19 or 4.
        if (templ.size() != spec.templateRows) {
            result.status = CreateResult::WrongRowCount;
            return true;
        }
        const Definition definition = define(spec, templ, userName);
        if (!definition.refusal.isEmpty()) {
            result.status = CreateResult::BadTemplate;
            result.detail = definition.refusal;
            return true;
        }
        defining = true;
        if (!definition.metadata.isEmpty())
            unit.execMany(metadataInsert(spec), definition.metadata);
        unit.exec(definition.ddl);
        result.status = CreateResult::Created;
        return true;
    });
    // Here the status set inside the unit stands: Created, Exists, WrongRowCount or BadTemplate.
    if (status == store::Status::Ok)
        return result;
    // Busy, or unreadable before the definition ran: nothing is known, nothing changed. The engine
    // refusing the definition itself is the creation failing.
    result.status = defining && status == store::Status::Error ? CreateResult::Failed : CreateResult::StoreFailed;
    result.detail.clear();
    return result;
}

// The metadata table itself stays and merely loses its rows, so a later createTable() can fill it
// again.
DropResult dropTable(const store::DBHelper &db, TableKind kind)
{
    const TableSpec &spec = TableSpec::of(kind);
    DropResult result;
    result.status = db.unit([&](store::Unit &unit) {
        result.backup = store::backupDatabase(db.dbfile);
        if (!result.backup.ok())
            return false;
        unit.exec(QStringLiteral("delete from ") + store::quoteName(spec.lbsTable));
        unit.exec(QStringLiteral("DROP TABLE IF EXISTS ") + spec.table);
        return true;
    });
    return result;
}

store::Checked<QString> identifierField(const store::DBHelper &db, TableKind kind)
{
    const TableSpec &spec = TableSpec::of(kind);
    store::Checked<QString> result;
    const store::Checked<bool> exists = db.tableExistsChecked(spec.lbsTable);
    result.status = exists.status;
    if (!exists.ok() || !exists.value)
        return result;
    const store::Checked<store::Rows> rows = db.selectChecked(QStringLiteral("select 字段名 from ") + spec.lbsTable +
                                                                  QStringLiteral(" where 特定类型 = ? order by id"),
                                                              {QStringLiteral("标识")});
    result.status = rows.status;
    // Row 0 holds the column names, so a size of 1 means no match. Sorting by id makes the last
    // row the field defined last.
    if (rows.ok() && rows.value.size() > 1)
        result.value = records::valueText(rows.value.last().value(0)).trimmed();
    return result;
}

} // namespace items
