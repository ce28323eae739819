/*
 * Helpers that put people into the users table and read back single values, counts and events, so
 * that tests can compare stored data directly. addUser fills in the account columns and hands them
 * to addPerson, which builds the insert statement and returns the new id for use with column. Each
 * call opens its own DBHelper, so no state is kept between calls.
 */
#pragma once

#include "records/Password.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "store/DBHelper.h"

#include <QImage>
#include <QMap>
#include <QTableView>
#include <QtTest>

namespace peopletest {

// Adds one person with the given columns (values bound); the new id.
inline qint64 addPerson(const QMap<QString, QVariant> &columns)
{
    QStringList names;
    QStringList marks;
    store::Params params;
    // One loop fills all three lists, so the nth name, mark and value belong together. Names
    // cannot be bound as parameters and are quoted instead.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << store::quoteName(it.key());
        marks << QStringLiteral("?");
        params << it.value();
    }
    const store::DBHelper db;
    // Anything but exactly one inserted row returns -1, which is no valid id.
    if (db.insert(QStringLiteral("insert into users (%1) values (%2)").arg(names.join(','), marks.join(',')), params) !=
        1)
        return -1;
    // The highest id is the new one as long as ids grow and nobody else inserts in between.
    return db.selecttop(QStringLiteral("select max(id) from users")).toLongLong();
}

// A person of that level with the password's digest as 密码 and 初始密码.
inline qint64 addUser(const QString &name, int level, const QString &fullName = QString(),
                      const QString &valid = QStringLiteral("1"), const QMap<QString, QVariant> &more = {})
{
    // The extra columns go in first, so name, full name, level and validity override them, while a
    // given 密码 or 初始密码 is kept. For the name "a" the default passwords are "pw-a" and "init-a".
    QMap<QString, QVariant> columns = more;
    columns.insert(QStringLiteral("用户名"), name);
    columns.insert(QStringLiteral("姓名"), fullName.isEmpty() ? name : fullName);
    columns.insert(QStringLiteral("权限"), qint64(level));
    columns.insert(QStringLiteral("有效"), valid);
    if (!columns.contains(QStringLiteral("密码")))
        columns.insert(QStringLiteral("密码"), records::passwordDigest(QStringLiteral("pw-") + name));
    if (!columns.contains(QStringLiteral("初始密码")))
        columns.insert(QStringLiteral("初始密码"), records::passwordDigest(QStringLiteral("init-") + name));
    return addPerson(columns);
}

// One column of the person with that id.
inline QVariant column(qint64 id, const QString &name)
{
    return store::DBHelper().selecttop2(QStringLiteral("select %1 from users where id = ?").arg(store::quoteName(name)),
                                        {id});
}

inline qint64 count(const QString &sql, const store::Params &params = {})
{
    return store::DBHelper().selecttop2(sql, params).toLongLong();
}

// The event rows written so far (alarmname, jsrecord, level, description), oldest first.
inline QList<QStringList> events()
{
    QList<QStringList> rows;
    const store::Rows read = store::DBHelper().select(
        QStringLiteral("select alarmname, jsrecord, level, description from AlarmInfo order by almid"));
    // Row 0 of a result is not an event, so reading starts at 1 and a table without events gives
    // an empty list.
    for (qsizetype r = 1; r < read.size(); ++r)
        rows << QStringList{read.at(r).value(0).toString(), read.at(r).value(1).toString(),
                            read.at(r).value(2).toString(), read.at(r).value(3).toString()};
    return rows;
}

// A small real picture file.
inline bool writePicture(const QString &path, const char *format = "PNG", QSize size = {40, 50})
{
    // A new QImage has undefined pixels, hence the fill before saving.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image.save(path, format);
}

} // namespace peopletest
