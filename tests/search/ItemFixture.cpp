/*
 * Builds the item table, its field definitions and the value sequence that the search tests run
 * against. createDemoItems() drives the other functions: createItemTable() first, then
 * addSequence(), then insertItem() for each row, stopping at the first failure. The state lives in
 * the database behind the DBHelper passed in; itemlbs and xulies are filled but not created here.
 * Tests compare against ids 1 to 4, so the demo rows need a fresh database.
 */
#include "ItemFixture.h"

namespace testing {

bool createItemTable(const store::DBHelper &db, const QList<FieldDef> &fields)
{
    // The column list stays open with a comma after each field. The six fixed columns appended
    // after the loop close it, so the loop needs no special case for the last field.
    QString ddl = QStringLiteral("CREATE TABLE IF NOT EXISTS item ([id] integer PRIMARY KEY AUTOINCREMENT NOT NULL,");
    store::Batch labels;
    for (const FieldDef &f : fields) {
        ddl += store::quoteName(f.name) + QLatin1Char(' ');
        if (f.type == QStringLiteral("整数"))
            ddl += QStringLiteral("int,");
        else if (f.type == QStringLiteral("数值"))
            ddl += QStringLiteral("float,");
        else
            ddl += QStringLiteral("varchar(100),");
        // The 19 values follow the column order of the INSERT below, not the order of FieldDef:
        // summary comes before web, and sequenceRelation before sequence. A new column needs its
        // value at the same place in this list.
        labels << QVariantList{f.name,
                               f.type,
                               QStringLiteral("100"),
                               f.role,
                               f.summary,
                               f.web,
                               f.order,
                               f.way,
                               QStringLiteral("之间(左含右含)"),
                               QString(),
                               QString(),
                               QStringLiteral("数值"),
                               QStringLiteral("大于"),
                               QString(),
                               QStringLiteral("数值"),
                               f.sequenceRelation,
                               f.sequence,
                               f.sequenceDefault,
                               f.cover};
    }
    ddl += QStringLiteral("[审核人] varchar(20),[审核时间] varchar(20),[添加人] varchar(20),[添加时间] varchar(20),"
                          "[修改人] varchar(20),[修改时间] varchar(20))");
    const QString insert =
        QStringLiteral("INSERT INTO itemlbs "
                       "(字段名,数据类型,类型长度,特定类型,是否记录,Web检索,检索顺序,检索方式,始末关系,起始值,结束值,"
                       "始末类型,不等关系,不等值,不等类型,序列关系,序列名称,序列默认值,允许覆盖) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The table and its definition rows go into one transaction, so that they succeed or fail
    // together. The CREATE statement has no parameters, hence the empty batch.
    return db.transaction({{ddl, {}}, {insert, labels}});
}

// Columns and values are matched by position and must be equally long. The names go into the SQL
// text in quoted form, while the values are bound.
qint64 insertItem(const store::DBHelper &db, const QStringList &columns, const QVariantList &values)
{
    QStringList quoted;
    QStringList marks;
    for (const QString &c : columns) {
        quoted << store::quoteName(c);
        marks << QStringLiteral("?");
    }
    // One arg() call fills both places, so a %2 inside a column name would not be taken for the
    // second marker.
    if (db.insert(QStringLiteral("INSERT INTO item (%1) VALUES (%2)").arg(quoted.join(','), marks.join(',')), values) !=
        1)
        return 0;
    // The id is AUTOINCREMENT, so the new row has the highest one as long as nobody else inserts
    // in between.
    return db.selecttop(QStringLiteral("SELECT max(id) FROM item")).toLongLong();
}

bool addSequence(const store::DBHelper &db, const QString &name, const QStringList &values)
{
    store::Batch rows;
    // The order numbers start at 1, so 一级, 二级, 三级 get 1, 2, 3. A partly stored list counts as a
    // failure because the number of rows must match.
    for (int i = 0; i < values.size(); ++i)
        rows << QVariantList{name, values.at(i), i + 1};
    return db.insertmany(QStringLiteral("INSERT INTO xulies (序列名,序列值,序列顺序) VALUES (?,?,?)"), rows) ==
           values.size();
}

namespace {
// Fills the first seven members of FieldDef. The sequence members and cover stay empty, so
// createDemoItems() sets them afterwards for 级别 and 有效.
FieldDef field(const QString &name, const QString &type = QStringLiteral("字符"), const QString &role = {},
               const QString &way = {}, const QString &web = {}, const QString &order = {}, const QString &summary = {})
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.role = role;
    f.way = way;
    f.web = web;
    f.order = order;
    f.summary = summary;
    return f;
}
} // namespace

bool createDemoItems(const store::DBHelper &db)
{
    const QString S = QStringLiteral("检索");
    QList<FieldDef> fields;
    fields << field(QStringLiteral("编号"), QStringLiteral("字符"), QStringLiteral("标识"), QStringLiteral("模糊"), S,
                    QStringLiteral("2"), QStringLiteral("记录"));
    fields << field(QStringLiteral("名称"), QStringLiteral("字符"), QString(), QStringLiteral("模糊"), S,
                    QStringLiteral("1"), QStringLiteral("记录"));
    fields << field(QStringLiteral("类别"), QStringLiteral("字符"), QString(), QStringLiteral("精确"));
    fields << field(QStringLiteral("数量"), QStringLiteral("整数"), QString(), QStringLiteral("不等关系"));
    fields << field(QStringLiteral("日期"), QStringLiteral("字符"), QString(), QStringLiteral("始末关系"));
    FieldDef level = field(QStringLiteral("级别"), QStringLiteral("字符"), QString(), QStringLiteral("序列关系"));
    level.sequence = QStringLiteral("级别");
    level.sequenceRelation = QStringLiteral("不高于");
    level.sequenceDefault = QStringLiteral("二级");
    fields << level;
    fields << field(QStringLiteral("密级"), QStringLiteral("字符"), QStringLiteral("密级"), QStringLiteral("非空"));
    FieldDef valid =
        field(QStringLiteral("有效"), QStringLiteral("字符"), QStringLiteral("有效"), QStringLiteral("空"));
    valid.cover = QStringLiteral("覆盖");
    fields << valid;
    fields << field(QStringLiteral("审核"), QStringLiteral("字符"), QStringLiteral("审核"), QStringLiteral("列表"));
    fields << field(QStringLiteral("文件"), QStringLiteral("字符"), QStringLiteral("链接"));
    fields << field(QStringLiteral("备注"));
    if (!createItemTable(db, fields) ||
        !addSequence(db, QStringLiteral("级别"),
                     {QStringLiteral("一级"), QStringLiteral("二级"), QStringLiteral("三级")}))
        return false;
    // 备注 is left out, so it is NULL in the four rows.
    const QStringList columns = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类别"),
                                 QStringLiteral("数量"), QStringLiteral("日期"), QStringLiteral("级别"),
                                 QStringLiteral("密级"), QStringLiteral("有效"), QStringLiteral("审核"),
                                 QStringLiteral("文件")};
    const QVariant null;
    // An empty value occurs in both forms: 类别 is NULL in row 2 and "" in row 3, 密级 is "" in row 1
    // and NULL in row 3. The expected ids of the search tests depend on these differences.
    const QList<QVariantList> rows = {
        {"A001", "张三", "文件", 5, "20240105", "一级", "", "1", "已审核", "docs/a.txt"},
        {"A002", "张小三", null, 12, "20240210", "二级", "秘密", "1", "未通过", "docs\\missing.txt"},
        {"A003", "李四", "", 20, "20240315", "三级", null, "0", null, null},
        {"A004", "王五", "图书", 13, "20231201", "二级", "机密", null, "待审核", ""},
    };
    for (const QVariantList &row : rows) {
        // insertItem() reports failure as 0, which is no id of a row here because ids start at 1.
        // Rows inserted before a failure stay in the table.
        if (insertItem(db, columns, row) == 0)
            return false;
    }
    return true;
}

} // namespace testing
