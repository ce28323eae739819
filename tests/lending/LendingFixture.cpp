/*
 * Writes readers, items and loans straight into the database, so a test can start from rows that
 * the desk itself did not make. addReader() and addLoan() return the new row's id or 0, which a
 * test can check with QVERIFY. createLendingItems() has to run before addItem(), since it makes
 * the item table and the fields that addItem() fills.
 */
#include "LendingFixture.h"

#include "ItemFixture.h"

namespace testing {

qint64 addReader(const store::DBHelper &db, const QString &code, const QString &userName, const QString &name,
                 const QString &category, const QString &department, const QString &valid, const QString &picture)
{
    if (db.insert(
            QStringLiteral("insert into users (序号,编号,用户名,姓名,性别,权限,类别,部门,有效,图片) "
                           "values (?,?,?,?,?,?,?,?,?,?)"),
            {code, code, userName, name, QStringLiteral("女"), qint64(4), category, department, valid, picture}) != 1)
        return 0;
    // The highest id belongs to the row just inserted as long as nothing else inserts in between.
    return db.selecttop(QStringLiteral("select max(id) from users")).toLongLong();
}

bool createLendingItems(const store::DBHelper &db)
{
    QList<FieldDef> fields;
    FieldDef code;
    code.name = QStringLiteral("条码");
    code.web = QStringLiteral("检索");
    code.order = QStringLiteral("1");
    FieldDef id;
    id.name = QStringLiteral("编号");
    id.role = QStringLiteral("标识");
    id.summary = QStringLiteral("记录");
    FieldDef title;
    title.name = QStringLiteral("题名");
    title.summary = QStringLiteral("记录");
    title.web = QStringLiteral("检索");
    title.order = QStringLiteral("2");
    FieldDef remark;
    remark.name = QStringLiteral("备注");
    remark.summary = QStringLiteral("记录");
    FieldDef valid;
    valid.name = QStringLiteral("有效");
    valid.role = QStringLiteral("有效");
    fields << code << id << title << remark << valid;
    // The update has to change exactly one row, so xinxi must already hold its single settings
    // row.
    return createItemTable(db, fields) &&
           db.update2(QStringLiteral("update xinxi set 用户速查字段 = ?, 项目速查字段 = ?"),
                      {QStringLiteral("编号"), QStringLiteral("条码")}) == 1;
}

qint64 addItem(const store::DBHelper &db, const QString &code, const QString &identifier, const QString &title,
               const QVariant &remark, const QString &valid)
{
    return insertItem(db,
                      {QStringLiteral("条码"), QStringLiteral("编号"), QStringLiteral("题名"), QStringLiteral("备注"),
                       QStringLiteral("有效")},
                      {code, identifier, title, remark, valid});
}

// itemCode fills both 项目标识 and 项目速查字段, and readerCode both 用户速查字段 and 用户名. With the default empty
// readerCode, the name alone ties the loan to a reader.
qint64 addLoan(const store::DBHelper &db, const QString &itemCode, const QString &readerName, const QString &lentAt,
               const QString &state, const QString &readerCode, const QString &summary, const QString &department)
{
    if (db.insert(
            QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,状态,"
                           "借出管理员,借出时间,归还管理员,归还时间) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
            {itemCode, itemCode, summary, readerCode, readerCode, readerName, department, state, QStringLiteral("desk"),
             lentAt, QString(), QString()}) != 1)
        return 0;
    return db.selecttop(QStringLiteral("select max(id) from jieyue")).toLongLong();
}

QStringList loanColumn(const store::DBHelper &db, const QString &column)
{
    QStringList values;
    // The column name goes into the SQL text because a bound parameter cannot stand for a column.
    const store::Rows rows = db.select(QStringLiteral("select %1 from jieyue order by id").arg(column));
    // Data starts at index 1: a single loan gives a result of size 2.
    for (qsizetype i = 1; i < rows.size(); ++i)
        values << rows.at(i).value(0).toString();
    return values;
}

} // namespace testing
