#include "items/TableDefinition.h"

#include "platform/Clock.h"
#include "records/SettingsLoad.h"
#include "store/DBHelper.h"

#include <QRegularExpression>

namespace items {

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

QStringList auditColumns()
{
    return {QStringLiteral("审核人"),   QStringLiteral("审核时间"), QStringLiteral("添加人"),
            QStringLiteral("添加时间"), QStringLiteral("修改人"),   QStringLiteral("修改时间")};
}

CreateResult createTable(const store::DBHelper &db, TableKind kind, const SheetRows &templ, const QString &userName)
{
    const TableSpec &spec = TableSpec::of(kind);
    CreateResult result;
    if (db.tableExists(spec.table)) {
        result.status = CreateResult::Exists;
        return result;
    }
    db.delete_(QStringLiteral("delete from ") + store::quoteName(spec.lbsTable));
    if (templ.size() != spec.templateRows) {
        result.status = CreateResult::WrongRowCount;
        return result;
    }

    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    int columns = 0;
    for (const QStringList &row : templ)
        columns = qMax(columns, int(row.size()));
    const QString now = platform::nowText();
    QString ddl = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + spec.table +
                  QStringLiteral(" ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL,");
    store::Batch metadata;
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
        QString length = values.at(2);
        if (name.isEmpty()) {
            result.status = CreateResult::BadTemplate;
            result.detail = QStringLiteral("模板第%1列的字段名为空。").arg(c + 1);
            return result;
        }
        QString column = store::quoteName(name) + QLatin1Char(' ');
        if (type == QStringLiteral("字符")) {
            if (length.isEmpty())
                length = QStringLiteral("100");
            if (!digits.match(length).hasMatch()) {
                result.status = CreateResult::BadTemplate;
                result.detail = QStringLiteral("字段[%1]的类型长度[%2]应为数字。").arg(name, values.at(2));
                return result;
            }
            column += QStringLiteral("varchar(") + length + QStringLiteral("),");
        } else if (type == QStringLiteral("整数")) {
            column += QStringLiteral("int,");
        } else if (type == QStringLiteral("数值")) {
            column += QStringLiteral("float,");
        } else {
            result.status = CreateResult::BadTemplate;
            result.detail = QStringLiteral("字段[%1]的数据类型[%2]应为字符、整数或数值。").arg(name, type);
            return result;
        }
        ddl += column;
        QVariantList row;
        for (const QString &value : values)
            row.append(value);
        row << userName << now;
        metadata.append(row);
    }
    QStringList auditParts;
    for (const QString &audit : auditColumns())
        auditParts << store::quoteName(audit) + QStringLiteral(" varchar(20)");
    ddl += auditParts.join(QLatin1Char(',')) + QLatin1Char(')');

    QStringList columnsSql = spec.properties;
    columnsSql << QStringLiteral("添加人") << QStringLiteral("添加时间");
    QStringList quoted;
    for (const QString &name : columnsSql)
        quoted << store::quoteName(name);
    const QString insert = QStringLiteral("insert into ") + spec.lbsTable + QStringLiteral(" (") +
                           quoted.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                           QStringList(columnsSql.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                           QLatin1Char(')');
    QList<store::DBHelper::Step> steps;
    if (!metadata.isEmpty())
        steps.append({insert, metadata});
    steps.append({ddl, {}});
    result.status = db.transaction(steps) ? CreateResult::Created : CreateResult::Failed;
    return result;
}

bool dropTable(const store::DBHelper &db, TableKind kind)
{
    const TableSpec &spec = TableSpec::of(kind);
    return db.transaction({{QStringLiteral("delete from ") + store::quoteName(spec.lbsTable), {}},
                           {QStringLiteral("DROP TABLE IF EXISTS ") + spec.table, {}}});
}

QString identifierField(const store::DBHelper &db, TableKind kind)
{
    const TableSpec &spec = TableSpec::of(kind);
    if (!db.tableExists(spec.lbsTable))
        return {};
    const store::Rows rows = db.select2(QStringLiteral("select 字段名 from ") + spec.lbsTable +
                                            QStringLiteral(" where 特定类型 = ? order by id"),
                                        {QStringLiteral("标识")});
    return rows.size() > 1 ? records::valueText(rows.last().value(0)).trimmed() : QString();
}

} // namespace items
