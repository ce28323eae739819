/*
 * Runs the SQL behind the lists and edits of people and departments: the users, zhiwens and
 * departs tables. Plain reads go straight to DBHelper, and their data begins at row 1 of the
 * result, so a size below 2 means nothing was found. Writes go through db.unit, whose lambda
 * returns false to give up the transaction; a separate outcome value tells a refusal from a
 * database failure. Rules that decide a write, such as the last administrator or a taken name, are
 * checked inside that same unit. Generated readers take two steps: a plan is made first, then
 * written with its codes matched again.
 */
#include "people/PeopleStore.h"

#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "search/SearchRun.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

namespace people {

namespace {

using store::Checked;
using store::Status;

// Ids bound per statement: well below the engine's limit of host parameters.
constexpr int kIdChunk = 500;

// Gives the placeholder list for an IN clause: a count of 3 gives (?,?,?). Callers pass at least
// 1, because they run it per non-empty chunk or skip an empty list first.
QString marks(qsizetype count)
{
    return QStringLiteral("(") + QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
}

// Runs statementFor(chunk) for every chunk of ids inside one unit; the sum of the rows changed.
Checked<qint64> overChunks(const store::DBHelper &db, const QList<qint64> &ids,
                           const std::function<QString(qsizetype)> &statementFor, const store::Params &before,
                           const store::Params &after = {})
{
    // The parameters are positional, so before has to match the placeholders ahead of the IN list
    // and after those behind it. With 1200 ids the loop runs three statements, of 500, 500 and 200
    // ids. An empty id list runs no statement and leaves the sum at 0.
    Checked<qint64> result;
    result.status = db.unit([&](store::Unit &unit) {
        for (qsizetype at = 0; at < ids.size(); at += kIdChunk) {
            const QList<qint64> chunk = ids.mid(at, kIdChunk);
            store::Params params = before;
            for (qint64 id : chunk)
                params.append(id);
            params += after;
            // The statement is built per chunk, since the last chunk may be shorter and needs
            // fewer placeholders.
            const Checked<qint64> changed = unit.exec(statementFor(chunk.size()), params);
            if (!changed)
                return false;
            result.value += changed.value;
        }
        return true;
    });
    // Chunks that went through before a failure have already been added to the sum, so it is
    // cleared to keep a failed run from reporting changed rows.
    if (!result.ok())
        result.value = 0;
    return result;
}

QString text(const QVariant &value)
{
    return records::valueText(value);
}

// The select list of every users column, with the photo reduced to a one-byte marker: the grid
// shows only whether there is a photo, and a list of thousands of readers need not carry them.
QString userColumns(const QStringList &columns)
{
    QStringList list;
    list.reserve(columns.size());
    for (const QString &column : columns) {
        // The alias keeps the column's own name in the result headers. A zero-length photo gives
        // NULL just as a missing one does, which agrees with hasPhoto in readPerson.
        if (column == QStringLiteral("照片"))
            list << QStringLiteral(
                "CASE WHEN [照片] IS NOT NULL AND length([照片]) > 0 THEN X'01' ELSE NULL END AS [照片]");
        else
            list << store::quoteName(column);
    }
    return list.join(QLatin1Char(','));
}

// Shared last step of listUsers and listReaders. A failed select is reported as the general
// Status::Error, with headers and rows left empty; a good one has its data moved out of the
// result, not copied.
PersonList packed(const store::DBHelper &db, const QString &sql, const store::Params &params)
{
    search::PackedResult result = search::selectPacked(db, sql, params);
    PersonList list;
    if (!result.ok) {
        list.status = Status::Error;
        return list;
    }
    list.headers = std::move(result.headers);
    list.rows = std::move(result.rows);
    return list;
}

// The validity flag is stored and compared as the text 1. Generated readers are written with it,
// and the queries here treat any other value, NULL included, as not valid.
const QString kValid = QStringLiteral("1");

} // namespace

// Also serves as the list of permitted names: listReaders accepts an order column found here or in
// departOrderColumns, so a name added to either list becomes sortable for both callers.
QStringList userOrderColumns()
{
    return {QStringLiteral("序号"), QStringLiteral("编号"), QStringLiteral("部门"), QStringLiteral("类别"),
            QStringLiteral("性别"), QStringLiteral("姓名"), QStringLiteral("有效"), QStringLiteral("备注")};
}

QStringList departOrderColumns()
{
    return {QStringLiteral("id"), QStringLiteral("序号"), QStringLiteral("编号"), QStringLiteral("用户名"),
            QStringLiteral("姓名")};
}

// Leaves out 照片, so a list read with these columns carries no photo marker; 图片, the picture path,
// is included.
QStringList departReaderColumns()
{
    return {QStringLiteral("id"),   QStringLiteral("序号"), QStringLiteral("编号"), QStringLiteral("用户名"),
            QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("权限"), QStringLiteral("角色"),
            QStringLiteral("类别"), QStringLiteral("部门"), QStringLiteral("图片"), QStringLiteral("查阅范围"),
            QStringLiteral("备注"), QStringLiteral("有效")};
}

PersonList listUsers(const store::DBHelper &db)
{
    // The select list is built from the columns the table really has. A read that succeeds but
    // finds no column is turned into an error, because a select without columns could not run.
    const Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("users"));
    if (!columns || columns.value.isEmpty()) {
        PersonList list;
        list.status = columns ? Status::Error : columns.status;
        return list;
    }
    // The IS NULL test is needed because in SQL NULL <> 4 is not true, so people without a level
    // would drop out of the list.
    return packed(db,
                  QStringLiteral("select ") + userColumns(columns.value) +
                      QStringLiteral(" from users where [权限] IS NULL OR [权限] <> 4 order by [编号]"),
                  {});
}

QString namePattern(const QString &text)
{
    // Blanks are held back as a flag until the next visible character, so a run of them gives a
    // single wildcard. For example, "  张  三_ " is trimmed, the inner blanks become one %, the
    // underscore is escaped, and the result is %张%三\_%. An empty text gives %%, which matches
    // every name that is not NULL.
    QString pattern;
    bool blank = false;
    for (const QChar ch : text.trimmed()) {
        if (ch.isSpace()) {
            blank = true;
            continue;
        }
        if (blank) {
            pattern += QLatin1Char('%');
            blank = false;
        }
        // The backslash has to be escaped as well, because it is the escape character that
        // listReaders declares for this pattern.
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += ch;
    }
    return QLatin1Char('%') + pattern + QLatin1Char('%');
}

PersonList listReaders(const store::DBHelper &db, const ReaderFilter &filter, const QStringList &columns)
{
    // Each filter appends its SQL and its parameter together, in the same order. The placeholders
    // are positional, so moving one without the other would bind values to the wrong conditions.
    QStringList selected = columns;
    if (selected.isEmpty()) {
        const Checked<QStringList> all = db.columnNamesChecked(QStringLiteral("users"));
        if (!all || all.value.isEmpty()) {
            PersonList list;
            list.status = all ? Status::Error : all.status;
            return list;
        }
        selected = all.value;
    }
    QString sql = QStringLiteral("select ") + userColumns(selected) + QStringLiteral(" from users where [权限] = 4");
    store::Params params;
    // Invalid is the exact complement of Valid: it names NULL explicitly, since a comparison with
    // NULL would otherwise leave those rows out of both lists.
    if (filter.validity == ReaderFilter::Valid)
        sql += QStringLiteral(" and [有效] = '1'");
    else if (filter.validity == ReaderFilter::Invalid)
        sql += QStringLiteral(" and ([有效] IS NULL OR [有效] <> '1')");
    // A department that is set but empty is still a filter: it finds rows whose 部门 is the empty
    // text, but not those where it is NULL.
    if (filter.department) {
        sql += QStringLiteral(" and [部门] = ?");
        params << *filter.department;
    }
    if (filter.scope) {
        // A blank scope means "no scope set" and finds NULL, empty and space-only values, the same
        // group that distinctScopes offers as its one empty entry. Any other scope is compared
        // untrimmed with the whole stored text.
        if (filter.scope->trimmed().isEmpty()) {
            sql += QStringLiteral(" and ([查阅范围] IS NULL OR trim([查阅范围]) = '')");
        } else {
            sql += QStringLiteral(" and [查阅范围] = ?");
            params << *filter.scope;
        }
    }
    // Rows whose 姓名 is NULL never match LIKE, so setting a name filter leaves them out even when
    // its text is empty.
    if (filter.name) {
        sql += QStringLiteral(" and [姓名] LIKE ? ESCAPE '\\'");
        params << namePattern(*filter.name);
    }
    if (filter.fromId) {
        sql += QStringLiteral(" and [id] >= ?");
        params << *filter.fromId;
    }
    // The order column comes from a fixed list only.
    if (userOrderColumns().contains(filter.orderColumn) || departOrderColumns().contains(filter.orderColumn))
        sql += QStringLiteral(" order by ") + store::quoteName(filter.orderColumn) +
               (filter.descending ? QStringLiteral(" DESC") : QString());
    // Has to stay after the ordering, because SQL takes LIMIT behind ORDER BY and the limit then
    // cuts the sorted list. Zero or a negative number means no limit.
    if (filter.limit > 0) {
        sql += QStringLiteral(" limit ?");
        params << qint64(filter.limit);
    }
    return packed(db, sql, params);
}

store::Checked<QStringList> distinctDepartments(const store::DBHelper &db)
{
    const Checked<store::Rows> rows = db.selectChecked(
        QStringLiteral("select distinct [部门] from users where [部门] IS NOT NULL and [部门] <> '' order by [部门]"));
    Checked<QStringList> result{{}, rows.status};
    // Testing rows in the loop condition lets a failed read fall through to an empty list that
    // carries its status.
    for (qsizetype r = 1; rows && r < rows.value.size(); ++r) {
        const QString value = text(rows.value.at(r).value(0));
        // SQL may keep two stored values apart that turn into the same text, such as a number and
        // its written form, so duplicates are dropped once more on the text.
        if (!result.value.contains(value))
            result.value << value;
    }
    return result;
}

store::Checked<QStringList> distinctScopes(const store::DBHelper &db)
{
    const Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select distinct [查阅范围] from users order by [查阅范围]"));
    Checked<QStringList> result{{}, rows.status};
    bool blank = false;
    QStringList values;
    for (qsizetype r = 1; rows && r < rows.value.size(); ++r) {
        const QString value = text(rows.value.at(r).value(0));
        // NULL, empty and space-only scopes are distinct values to SQL but one choice to the user,
        // so they are only noted here and become a single entry below.
        if (value.trimmed().isEmpty())
            blank = true;
        else if (!values.contains(value))
            values << value;
    }
    // The empty entry goes in front of the sorted values. Handed back as ReaderFilter::scope, it
    // selects the readers without a scope.
    if (blank)
        result.value << QString();
    result.value += values;
    return result;
}

store::Checked<std::optional<Person>> readPerson(const store::DBHelper &db, qint64 id)
{
    const Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select [id],[用户名],[姓名],[权限],[有效],[查阅范围],[部门],[图片],[照片] "
                                        "from users where [id] = ?"),
                         {id});
    Checked<std::optional<Person>> result{{}, rows.status};
    // An unknown id is not an error: the status stays that of the successful read and the value is
    // nullopt. A failed read also gives nullopt, so the status tells the two apart.
    if (!rows || rows.value.size() < 2)
        return result;
    const QVariantList &row = rows.value.at(1);
    Person person;
    person.id = row.value(0).toLongLong();
    person.用户名 = text(row.value(1));
    person.姓名 = text(row.value(2));
    person.权限 = text(row.value(3));
    person.有效 = text(row.value(4));
    person.查阅范围 = text(row.value(5));
    person.部门 = text(row.value(6));
    person.图片 = text(row.value(7));
    // A photo may be stored as a blob or as another type such as text; the latter is taken as its
    // UTF-8 bytes. NULL leaves the bytes empty, and hasPhoto follows from the bytes and not from
    // the column.
    const QVariant photo = row.value(8);
    if (photo.typeId() == QMetaType::QByteArray)
        person.照片 = photo.toByteArray();
    else if (!photo.isNull())
        person.照片 = photo.toString().toUtf8();
    person.hasPhoto = !person.照片.isEmpty();
    result.value = person;
    return result;
}

namespace {

// Runs one statement in a unit of its own. An id that matches no row gives an ok status with the
// value 0, so callers that need to know whether the row existed must look at the count.
Checked<qint64> writeOne(const store::DBHelper &db, const QString &sql, const store::Params &params)
{
    Checked<qint64> result;
    result.status = db.unit([&](store::Unit &unit) {
        const Checked<qint64> changed = unit.exec(sql, params);
        result.value = changed.value;
        return changed.ok();
    });
    if (!result.ok())
        result.value = 0;
    return result;
}

} // namespace

// Stores the value as given, for a person of any level. Elsewhere the column is compared with the
// text 1, so anything else makes the person not valid.
store::Checked<qint64> setValidity(const store::DBHelper &db, qint64 id, const QString &value)
{
    return writeOne(db, QStringLiteral("update users set [有效] = ? where [id] = ?"), {value, id});
}

// Writes the text into 密码 unchanged, so it must already be a digest, as writeReaders makes with
// records::passwordDigest.
store::Checked<qint64> setPasswordDigest(const store::DBHelper &db, qint64 id, const QString &digest)
{
    return writeOne(db, QStringLiteral("update users set [密码] = ? where [id] = ?"), {digest, id});
}

// Copies one column to the other without hashing, since writeReaders stores 初始密码 as a digest too.
// For a generated reader this changes the password: it starts out as the user name, while 初始密码
// holds the digest of the common initial password.
store::Checked<qint64> restoreInitialPassword(const store::DBHelper &db, qint64 id)
{
    return writeOne(db, QStringLiteral("update users set [密码] = [初始密码] where [id] = ?"), {id});
}

store::Checked<qint64> setScope(const store::DBHelper &db, qint64 id, const QString &scope)
{
    return writeOne(db, QStringLiteral("update users set [查阅范围] = ? where [id] = ?"), {scope, id});
}

// Writes NULL, which the lists and readPerson both show as no photo. The picture path in 图片 is a
// separate column and stays.
store::Checked<qint64> clearPhoto(const store::DBHelper &db, qint64 id)
{
    return writeOne(db, QStringLiteral("update users set [照片] = NULL where [id] = ?"), {id});
}

store::Checked<qint64> setPhoto(const store::DBHelper &db, qint64 id, const QByteArray &photo)
{
    return writeOne(db, QStringLiteral("update users set [照片] = ? where [id] = ?"), {photo, id});
}

store::Checked<qint64> setPicturePath(const store::DBHelper &db, qint64 id, const QString &path)
{
    return writeOne(db, QStringLiteral("update users set [图片] = ? where [id] = ?"), {path, id});
}

store::Checked<qint64> setReadersValidity(const store::DBHelper &db, const QList<qint64> &ids, const QString &value)
{
    // The new value stands before the IN list in the statement, hence it is passed as before. Ids
    // of people who are not level 4 are passed over without an error and do not add to the count.
    return overChunks(db, ids,
                      [](qsizetype n) {
                          return QStringLiteral("update users set [有效] = ? where [权限] = 4 and [id] in ") + marks(n);
                      },
                      {value});
}

store::Checked<qint64> setValidReadersScope(const store::DBHelper &db, const QList<qint64> &ids, const QString &scope)
{
    // Both conditions sit in the update itself, so a reader who has become invalid since the ids
    // were collected keeps the old scope.
    return overChunks(db, ids,
                      [](qsizetype n) {
                          return QStringLiteral(
                                     "update users set [查阅范围] = ? where [权限] = 4 and [有效] = '1' and [id] in ") +
                                 marks(n);
                      },
                      {scope});
}

// Uses the same condition as the check in deletePerson. An answer from here can be out of date by
// the time a later write runs, which is why deletePerson counts again inside its own unit.
store::Checked<qint64> otherAdministrators(const store::DBHelper &db, qint64 id)
{
    return db.countChecked(QStringLiteral("select [id] from users where [权限] = 2 and [有效] = '1' and [id] <> ?"),
                           {id});
}

store::Checked<Deletion> deletePerson(const store::DBHelper &db, qint64 id, bool keepAdministrator)
{
    // The outcome starts as Deleted and keeps that value when a statement fails, so a caller has
    // to read the status along with it. The refusals below set their outcome before any row is
    // deleted.
    Checked<Deletion> result;
    result.status = db.unit([&](store::Unit &unit) {
        const Checked<store::Rows> rows =
            unit.select(QStringLiteral("select [权限],[图片] from users where [id] = ?"), {id});
        if (!rows)
            return false;
        if (rows.value.size() < 2) {
            result.value.outcome = Deletion::NotFound;
            return false;
        }
        const QVariantList &row = rows.value.at(1);
        // The level is compared as trimmed text, so it does not matter whether it was stored as a
        // number or as text with blanks around it.
        if (text(row.value(0)).trimmed() == QStringLiteral("1")) {
            result.value.outcome = Deletion::SystemSetter;
            return false;
        }
        // Counts the others, not the person in question: if the only valid level-2 user is to be
        // deleted, the count is 0 and the deletion is refused. The same holds for an invalid
        // level-2 user when no valid one exists.
        if (keepAdministrator && text(row.value(0)).trimmed() == QStringLiteral("2")) {
            const Checked<qint64> others = unit.count(
                QStringLiteral("select [id] from users where [权限] = 2 and [有效] = '1' and [id] <> ?"), {id});
            if (!others)
                return false;
            if (others.value == 0) {
                result.value.outcome = Deletion::LastAdministrator;
                return false;
            }
        }
        // The fingerprint rows refer to the person by uid, so they go in the same unit as the
        // users row; otherwise a failure between the two could leave one without the other.
        if (!unit.exec(QStringLiteral("delete from zhiwens where [uid] = ?"), {id}))
            return false;
        const Checked<qint64> deleted = unit.exec(QStringLiteral("delete from users where [id] = ?"), {id});
        if (!deleted)
            return false;
        result.value.deleted = deleted.value;
        // The path was read before the row went and is handed to the caller. The file it names is
        // not touched here.
        const QString picture = text(row.value(1));
        if (!picture.trimmed().isEmpty())
            result.value.pictures << picture;
        return true;
    });
    return result;
}

store::Checked<Deletion> deleteReaders(const store::DBHelper &db, const QList<qint64> &ids, bool invalidOnly)
{
    const QString which = invalidOnly ? QStringLiteral(" and ([有效] IS NULL OR [有效] <> '1')") : QString();
    Checked<Deletion> result;
    // Created outside the lambda so that the chunks share one backup and its result can still be
    // read after the unit has ended.
    store::BackupOnce backup(db.dbfile);
    result.status = db.unit([&](store::Unit &unit) {
        for (qsizetype at = 0; at < ids.size(); at += kIdChunk) {
            const QList<qint64> chunk = ids.mid(at, kIdChunk);
            store::Params params;
            for (qint64 id : chunk)
                params.append(id);
            // The readers of this chunk that go, with their pictures.
            const Checked<store::Rows> rows =
                unit.select(QStringLiteral("select [id],[图片] from users where [权限] = 4") + which +
                                QStringLiteral(" and [id] in ") + marks(chunk.size()),
                            params);
            if (!rows)
                return false;
            // Holds the ids this transaction has just confirmed as readers that qualify. The
            // deletes below go by this list and need no level or validity condition of their own;
            // using the caller's ids there would remove people of other levels.
            store::Params going;
            for (qsizetype r = 1; r < rows.value.size(); ++r) {
                going.append(rows.value.at(r).value(0));
                const QString picture = text(rows.value.at(r).value(1));
                if (!picture.trimmed().isEmpty())
                    result.value.pictures << picture;
            }
            // A chunk without a qualifying reader is skipped before the backup is asked for, so a
            // run that deletes nothing makes no copy. It also keeps an empty IN list out of the
            // deletes.
            if (going.isEmpty())
                continue;
            if (!backup.take()) {
                result.value.outcome = Deletion::NotBackedUp;
                return false;
            }
            if (!unit.exec(QStringLiteral("delete from zhiwens where [uid] in ") + marks(going.size()), going))
                return false;
            const Checked<qint64> deleted =
                unit.exec(QStringLiteral("delete from users where [id] in ") + marks(going.size()), going);
            if (!deleted)
                return false;
            result.value.deleted += deleted.value;
        }
        // Reached with an empty id list as well as with ids that no longer qualify; both end as
        // NothingToDelete.
        if (result.value.deleted == 0) {
            result.value.outcome = Deletion::NothingToDelete;
            return false;
        }
        return true;
    });
    result.value.backup = backup.result();
    // Earlier chunks may have filled in counts and paths before a later one failed. They are
    // cleared so that the caller does not act on the pictures of readers who are still there.
    if (!result.ok() || result.value.outcome == Deletion::NotBackedUp) {
        result.value.deleted = 0;
        result.value.pictures.clear();
    }
    return result;
}

GeneratedReader generatedReader(int n)
{
    // The 24 letters leave out l and o, which are easily read as 1 and 0.
    static const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyz");
    GeneratedReader reader;
    reader.n = n;
    // For n = 37 the code is 10000037, and 10037 without its first digit gives 0037, so the user
    // name is 0037 plus four letters. The digits alone do not identify a reader: n = 12345 gives
    // 2345, just as n = 2345 does. The letters are drawn anew on each call, so a plan has to be
    // kept and written, not generated again.
    reader.code = QString::number(10000000LL + n);
    reader.userName = QString::number(10000LL + n).mid(1);
    // The name is also the reader's first password: drawn from the system's secure source.
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 4; ++i)
        reader.userName += letters.at(int(random->bounded(quint32(letters.size()))));
    return reader;
}

namespace {

// The users rows whose 编号 is one of the codes: code → (id, level) of each.
struct Holder {
    qint64 id;
    QString level;
};
using Holders = QHash<QString, QList<Holder>>;

// Two bounds stand for the whole run, so the number of parameters does not grow with it. Compared
// as text, the range can also take in longer codes: 100000015 sorts between 10000001 and 10000002.
// holdersIn drops those.
const QString kHoldersSql = QStringLiteral("select [编号],[id],[权限] from users where [编号] >= ? and [编号] <= ?");

// Keeps just the exact codes out of the range that was read. A code can be held by several rows,
// so each maps to a list.
Holders holdersIn(const store::Rows &rows, const QSet<QString> &codes)
{
    Holders holders;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QVariantList &row = rows.at(r);
        const QString code = text(row.value(0));
        if (codes.contains(code))
            holders[code].append({row.value(1).toLongLong(), text(row.value(2))});
    }
    return holders;
}

// Any level other than 4, blank ones included, counts as not a reader, and such a row keeps its
// number from being overwritten.
bool isReaderLevel(const QString &level)
{
    return level.trimmed() == QStringLiteral("4");
}

} // namespace

store::Checked<GenerationPlan> planReaders(const store::DBHelper &db, int from, int to)
{
    // Swapped before use, because both the loop and the bounds of the query rely on from being the
    // smaller.
    if (from > to)
        std::swap(from, to);
    Checked<GenerationPlan> result;
    QSet<QString> codes;
    for (int n = from; n <= to; ++n) {
        result.value.readers.append(generatedReader(n));
        codes.insert(result.value.readers.last().code);
    }
    const Checked<store::Rows> rows =
        db.selectChecked(kHoldersSql, {QString::number(10000000LL + from), QString::number(10000000LL + to)});
    result.status = rows.status;
    if (!rows)
        return result;
    const Holders holders = holdersIn(rows.value, codes);
    for (const GeneratedReader &reader : std::as_const(result.value.readers)) {
        const auto found = holders.constFind(reader.code);
        if (found == holders.constEnd())
            continue;
        // One holder who is not a reader is enough to skip the whole number. Two rows of level 4
        // add 2 to overwrites; one of level 4 and one of level 2 add 1 to skipped and nothing to
        // overwrites.
        bool other = false;
        for (const Holder &holder : *found)
            other = other || !isReaderLevel(holder.level);
        if (other)
            ++result.value.skipped;
        else
            result.value.overwrites += int(found->size());
    }
    return result;
}

store::Checked<GenerationResult> writeReaders(const store::DBHelper &db, const GenerationPlan &plan,
                                              const QString &initialPassword, const QString &operatorName,
                                              const QString &time)
{
    Checked<GenerationResult> result;
    // Has to come before first() and last() below, which must not be called on an empty list.
    if (plan.readers.isEmpty())
        return result;
    const QString initialDigest = records::passwordDigest(initialPassword);
    QSet<QString> codes;
    for (const GeneratedReader &reader : plan.readers)
        codes.insert(reader.code);
    // Takes the ends of the list as the bounds of the query, so the plan must be in ascending
    // order, as planReaders builds it. In another order, existing holders could be missed and
    // their codes inserted a second time.
    const QString low = plan.readers.first().code;
    const QString high = plan.readers.last().code;
    result.status = db.unit([&](store::Unit &unit) {
        const Checked<store::Rows> rows = unit.select(kHoldersSql, {low, high});
        if (!rows)
            return false;
        // Holders are looked up afresh in the transaction that writes, so the counts returned can
        // differ from those in the plan if users changed in between.
        const Holders holders = holdersIn(rows.value, codes);
        store::Batch updates;
        store::Batch inserts;
        for (const GeneratedReader &reader : plan.readers) {
            // The generated user name is the first password, and it is written as 姓名 too. 初始密码
            // gets the digest of the shared initial password instead.
            const QString digest = records::passwordDigest(reader.userName);
            const auto found = holders.constFind(reader.code);
            if (found == holders.constEnd()) {
                // The values follow the column list of the insert below, position by position; the
                // two have to be changed together.
                inserts.append({qint64(reader.n), reader.code, reader.userName, digest, initialDigest, reader.userName,
                                qint64(4), QStringLiteral("读者"), kValid, operatorName, time});
                continue;
            }
            bool other = false;
            for (const Holder &holder : *found)
                other = other || !isReaderLevel(holder.level);
            if (other) {
                ++result.value.skipped;
                continue;
            }
            // Every reader row that holds the code is overwritten, so one number can give several
            // updates with the same user name. The holder's id comes last, for the where clause.
            // Columns not named in the update, such as 部门 and 查阅范围, keep their old values.
            for (const Holder &holder : *found)
                updates.append({qint64(reader.n), reader.userName, digest, initialDigest, reader.userName, qint64(4),
                                QStringLiteral("读者"), kValid, operatorName, time, holder.id});
        }
        if (!updates.isEmpty()) {
            const Checked<qint64> updated =
                unit.execMany(QStringLiteral("update users set [序号] = ?, [用户名] = ?, [密码] = ?, [初始密码] = ?, "
                                             "[姓名] = ?, [权限] = ?, [角色] = ?, [有效] = ?, [修改人] = ?, "
                                             "[修改时间] = ? where [id] = ?"),
                              updates);
            if (!updated)
                return false;
            result.value.updated = updated.value;
        }
        if (!inserts.isEmpty()) {
            const Checked<qint64> added = unit.execMany(
                QStringLiteral("insert into users ([序号],[编号],[用户名],[密码],[初始密码],[姓名],[权限],"
                               "[角色],[有效],[添加人],[添加时间]) values (?,?,?,?,?,?,?,?,?,?,?)"),
                inserts);
            if (!added)
                return false;
            result.value.added = added.value;
        }
        return true;
    });
    // Clears skipped together with the row counts, so a failed run reports nothing as done.
    if (!result.ok())
        result.value = GenerationResult();
    return result;
}

// Hands the rows on as they were read; as with the other selects here, the data starts at row 1.
store::Checked<store::Rows> listDepartments(const store::DBHelper &db)
{
    return db.selectChecked(
        QStringLiteral("select [id],[单位名称],[单位代码],[备注] from departs order by [单位代码]"));
}

store::Checked<std::optional<Department>> readDepartment(const store::DBHelper &db, qint64 id)
{
    const Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select [id],[单位名称],[单位代码],[备注] from departs where [id] = ?"), {id});
    Checked<std::optional<Department>> result{{}, rows.status};
    if (rows && rows.value.size() > 1) {
        const QVariantList &row = rows.value.at(1);
        result.value =
            Department{row.value(0).toLongLong(), text(row.value(1)), text(row.value(2)), text(row.value(3))};
    }
    return result;
}

namespace {

// Runs a department change after checking, in the same transaction, that no other department
// has the name (or code).
Checked<DepartChange> departChange(const store::DBHelper &db, const std::function<bool(store::Unit &)> &change,
                                   const std::optional<QString> &name, const std::optional<QString> &code,
                                   std::optional<qint64> id)
{
    // Done is the starting value and also remains when a query fails, so it means success only
    // together with an ok status.
    Checked<DepartChange> result{DepartChange::Done, Status::Ok};
    result.status = db.unit([&](store::Unit &unit) {
        if (id) {
            const Checked<qint64> found = unit.count(QStringLiteral("select [id] from departs where [id] = ?"), {*id});
            if (!found)
                return false;
            if (found.value == 0) {
                result.value = DepartChange::NotFound;
                return false;
            }
        }
        // When a department is changed, its own row is left out of the clash checks, so saving it
        // with the same name or code is not a clash. When one is added, -1 stands in as an id that
        // no row is expected to have.
        const qint64 self = id.value_or(-1);
        if (name) {
            const Checked<qint64> taken = unit.count(
                QStringLiteral("select [id] from departs where [单位名称] = ? and [id] <> ?"), {*name, self});
            if (!taken)
                return false;
            if (taken.value > 0) {
                result.value = DepartChange::NameTaken;
                return false;
            }
        }
        if (code) {
            const Checked<qint64> taken = unit.count(
                QStringLiteral("select [id] from departs where [单位代码] = ? and [id] <> ?"), {*code, self});
            if (!taken)
                return false;
            if (taken.value > 0) {
                result.value = DepartChange::CodeTaken;
                return false;
            }
        }
        // Runs last, once existence, name and code have passed in that order; the first check that
        // fails decides the result.
        return change(unit);
    });
    return result;
}

bool exec(store::Unit &unit, const QString &sql, const store::Params &params)
{
    return unit.exec(sql, params).ok();
}

} // namespace

// The same checks as in departChange but without a transaction or a write, for asking beforehand.
// The name is tested first, so when both are taken the answer is NameTaken. A later add or rename
// checks again for itself.
store::Checked<DepartChange> departmentClash(const store::DBHelper &db, const std::optional<QString> &name,
                                             const std::optional<QString> &code, qint64 exceptId)
{
    Checked<DepartChange> result{DepartChange::Done, Status::Ok};
    if (name) {
        const Checked<qint64> taken = db.countChecked(
            QStringLiteral("select [id] from departs where [单位名称] = ? and [id] <> ?"), {*name, exceptId});
        if (!taken)
            return {DepartChange::Done, taken.status};
        if (taken.value > 0)
            return {DepartChange::NameTaken, Status::Ok};
    }
    if (code) {
        const Checked<qint64> taken = db.countChecked(
            QStringLiteral("select [id] from departs where [单位代码] = ? and [id] <> ?"), {*code, exceptId});
        if (!taken)
            return {DepartChange::Done, taken.status};
        if (taken.value > 0)
            return {DepartChange::CodeTaken, Status::Ok};
    }
    return result;
}

// Without an id the existence check is skipped, and both name and code are compared with every
// department.
store::Checked<DepartChange> addDepartment(const store::DBHelper &db, const QString &name, const QString &code,
                                           const QString &note)
{
    return departChange(
        db,
        [&](store::Unit &unit) {
            return exec(unit, QStringLiteral("insert into departs ([单位名称],[单位代码],[备注]) values (?,?,?)"),
                        {name, code, note});
        },
        name, code, std::nullopt);
}

// Passes no code, so just the new name is checked; recodeDepartment does the reverse.
store::Checked<DepartChange> renameDepartment(const store::DBHelper &db, qint64 id, const QString &name)
{
    return departChange(
        db,
        [&](store::Unit &unit) {
            return exec(unit, QStringLiteral("update departs set [单位名称] = ? where [id] = ?"), {name, id});
        },
        name, std::nullopt, id);
}

store::Checked<DepartChange> recodeDepartment(const store::DBHelper &db, qint64 id, const QString &code)
{
    return departChange(
        db,
        [&](store::Unit &unit) {
            return exec(unit, QStringLiteral("update departs set [单位代码] = ? where [id] = ?"), {code, id});
        },
        std::nullopt, code, id);
}

store::Checked<qint64> setDepartmentNote(const store::DBHelper &db, qint64 id, const QString &note)
{
    return writeOne(db, QStringLiteral("update departs set [备注] = ? where [id] = ?"), {note, id});
}

// Deletes the departs row alone, without a backup. The 部门 text in users is not part of this
// statement. An unknown id gives 0 with an ok status.
store::Checked<qint64> deleteDepartment(const store::DBHelper &db, qint64 id)
{
    return writeOne(db, QStringLiteral("delete from departs where [id] = ?"), {id});
}

store::Checked<Deletion> deleteAllDepartments(const store::DBHelper &db)
{
    Checked<Deletion> result;
    store::BackupOnce backup(db.dbfile);
    result.status = db.unit([&](store::Unit &unit) {
        // Counted first so that an empty table ends as NothingToDelete without a backup being
        // written.
        const Checked<qint64> present = unit.count(QStringLiteral("select [id] from departs"));
        if (!present)
            return false;
        if (present.value == 0) {
            result.value.outcome = Deletion::NothingToDelete;
            return false;
        }
        // Has to come before the delete: if the copy cannot be written, the unit ends while the
        // rows are still there.
        if (!backup.take()) {
            result.value.outcome = Deletion::NotBackedUp;
            return false;
        }
        const Checked<qint64> deleted = unit.exec(QStringLiteral("delete from departs"));
        result.value.deleted = deleted.value;
        return deleted.ok();
    });
    // Copied after the unit has ended, whatever its outcome, so the caller also learns about a
    // backup when the delete itself failed.
    result.value.backup = backup.result();
    if (!result.ok())
        result.value.deleted = 0;
    return result;
}

store::Checked<qint64> addDepartments(const store::DBHelper &db, const QList<QStringList> &rows)
{
    store::Batch batch;
    batch.reserve(rows.size());
    // value() gives an empty text for a missing column, so short rows are accepted; columns after
    // the third are ignored.
    for (const QStringList &row : rows)
        batch.append({row.value(0), row.value(1), row.value(2)});
    Checked<qint64> result;
    result.status = db.unit([&](store::Unit &unit) {
        const Checked<qint64> added =
            unit.execMany(QStringLiteral("insert into departs ([单位名称],[单位代码],[备注]) values (?,?,?)"), batch);
        result.value = added.value;
        return added.ok();
    });
    if (!result.ok())
        result.value = 0;
    return result;
}

} // namespace people
