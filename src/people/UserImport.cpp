/*
 * Turns a parsed user worksheet into updates and inserts on the users table, and words the outcome
 * for the closing message. importUsers sorts the headings into written, ignored and unknown ones,
 * loads the stored names into a hash, then makes each row either a list of bound values or a
 * counted rejection, and at the end runs one batch update and one batch insert. The value lists
 * and the SQL placeholders are built from the same index lists, so their order has to stay equal.
 * A rejected row is skipped, whereas a store failure gives up the whole unit.
 */
#include "people/UserImport.h"

#include "records/Password.h"

#include <QHash>
#include <QSet>

namespace people {

namespace {

const QString kName = QStringLiteral("用户名");
const QString kLevel = QStringLiteral("权限");

// Both password columns are turned into digests on the way in and get the COALESCE form in an
// update; a password column missing here would be written as plain text.
bool isPassword(const QString &column)
{
    return column == QStringLiteral("密码") || column == QStringLiteral("初始密码");
}

// Whole-number columns of users.
bool isWholeNumberColumn(const QString &column)
{
    return column == kLevel || column == QStringLiteral("查阅次数") || column == QStringLiteral("登陆次数");
}

// Ignores case, so a heading written ID is recognised as the column id.
bool containsName(const QStringList &names, const QString &name)
{
    for (const QString &n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A whole-number cell: NULL when empty, the number when it reads as one; nothing otherwise.
bool wholeNumber(const QString &cell, QVariant &value)
{
    // " 3 " is trimmed and gives 3; "12.5", "abc" or a number beyond 64 bits makes toLongLong
    // fail, and value is then left untouched.
    const QString text = cell.trimmed();
    if (text.isEmpty()) {
        value = QVariant();
        return true;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        return false;
    value = number;
    return true;
}

// A password cell as stored: the digest of the trimmed text, NULL when there is none.
QVariant passwordValue(const QString &cell)
{
    const QString text = cell.trimmed();
    return text.isEmpty() ? QVariant() : QVariant(records::passwordDigest(text));
}

// One stored person behind a name. Several rows of users may share a name, so the hash keeps a
// list of these under each name.
struct Existing {
    qint64 id;
    bool systemSetter;
};

} // namespace

// Because 权限 is in this list, an update cannot change a person's level, which is why importUsers
// checks the level range just for the rows it adds.
QStringList neverCoverColumns()
{
    return QStringList{kName, kLevel, QStringLiteral("角色"), QStringLiteral("指纹"), QStringLiteral("照片")} +
           items::systemColumns();
}

// The lambda fills result by reference while the unit runs, so after a failure the heading lists
// and row counters may be partly set; only updated and added are put back to 0.
UserImportResult importUsers(const store::DBHelper &db, const items::ImportSheet &sheet,
                             const UserImportOptions &options)
{
    UserImportResult result;
    const QStringList &headings = sheet.headings;
    const int nameColumn = int(headings.indexOf(kName));

    result.status = db.unit([&](store::Unit &unit) {
        const store::Checked<QStringList> columns = unit.columnNames(QStringLiteral("users"));
        // Without the column list or a 用户名 heading there is nothing to check or match against, so
        // the unit ends before any write.
        if (!columns || columns.value.isEmpty() || nameColumn < 0)
            return false;

        // Headings that are written: real columns, never one the system keeps for itself.
        const QStringList notTaken =
            items::systemColumns() + QStringList{QStringLiteral("照片"), QStringLiteral("指纹")};
        // Holds indexes into headings, not names. The insert takes both its values and its column
        // names in this order.
        QList<int> written;
        for (int c = 0; c < headings.size(); ++c) {
            const QString &heading = headings.at(c);
            if (containsName(notTaken, heading))
                result.ignoredHeadings << heading;
            else if (!containsName(columns.value, heading))
                result.unknownHeadings << heading;
            else
                written << c;
        }
        QList<int> covered;
        // A checked field takes effect when the sheet has its heading and that heading is written;
        // one the sheet lacks is passed over without a notice. The covered check keeps a field
        // listed twice from being set twice in one statement.
        for (const QString &field : options.coverFields) {
            const int c = int(headings.indexOf(field));
            if (containsName(neverCoverColumns(), field)) {
                if (c >= 0)
                    result.ignoredCoverFields << field;
                continue;
            }
            if (c >= 0 && written.contains(c) && !covered.contains(c))
                covered << c;
        }
        std::sort(covered.begin(), covered.end()); // heading order

        // Who exists: one read of the names instead of one lookup per row.
        QHash<QString, QList<Existing>> existing;
        // With addOnly the hash stays empty and the lookup below is skipped, so each row takes the
        // insert path.
        if (!options.addOnly) {
            const store::Checked<store::Rows> rows =
                unit.select(QStringLiteral("select [id],[用户名],[权限] from users where [用户名] IS NOT NULL"));
            if (!rows)
                return false;
            existing.reserve(rows.value.size());
            // Starts at 1: the first returned row is not taken as a person.
            for (qsizetype r = 1; r < rows.value.size(); ++r) {
                const QVariantList &row = rows.value.at(r);
                // The key is the stored name exactly as read, and QHash compares it
                // case-sensitively with the trimmed name from the sheet.
                existing[row.value(1).toString()].append(
                    {row.value(0).toLongLong(), row.value(2).toString().trimmed() == QStringLiteral("1")});
            }
        }

        // What each heading holds, decided once instead of once per cell.
        enum class Kind { Text, Name, Password, WholeNumber };
        // Has an entry for each heading, also for those not written, so an index from written or
        // covered can be used here directly.
        QList<Kind> kinds;
        kinds.reserve(headings.size());
        for (const QString &column : headings) {
            kinds << (isPassword(column)            ? Kind::Password
                      : isWholeNumberColumn(column) ? Kind::WholeNumber
                      : column == kName             ? Kind::Name
                                                    : Kind::Text);
        }
        // Builds the value of one cell; false when a whole-number cell holds something else.
        QSet<QString> badColumns;
        const auto cellValue = [&](const QStringList &row, int c, QVariant &value) {
            // value(c) yields an empty string when the row is shorter than the headings, so a
            // missing cell is treated like an empty one.
            const QString cell = row.value(c);
            switch (kinds.at(c)) {
            case Kind::Password:
                value = passwordValue(cell);
                return true;
            case Kind::WholeNumber:
                if (wholeNumber(cell, value))
                    return true;
                // A set, so a column with many bad cells is named once in the notes.
                badColumns.insert(headings.at(c));
                return false;
            case Kind::Name:
                value = cell.trimmed();
                return true;
            case Kind::Text:
                break;
            }
            // Plain text keeps its surrounding spaces, unlike the other three kinds.
            value = cell;
            return true;
        };

        store::Batch updates;
        store::Batch inserts;
        for (const QStringList &row : sheet.rows) {
            const QString name = row.value(nameColumn).trimmed();
            const auto found = options.addOnly ? existing.constEnd() : existing.constFind(name);
            if (found != existing.constEnd()) {
                bool setter = false;
                // One system setter among the people sharing the name protects them all: the whole
                // row is skipped.
                for (const Existing &person : *found)
                    setter = setter || person.systemSetter;
                if (setter) {
                    ++result.protectedRows;
                    continue;
                }
                QVariantList values;
                bool good = true;
                for (int c : std::as_const(covered)) {
                    QVariant value;
                    // cellValue stands before good so that it still runs after a first failure;
                    // turned round, && would skip it and later bad columns of the row would go
                    // unreported.
                    good = cellValue(row, c, value) && good;
                    values << value;
                }
                if (!good) {
                    ++result.badNumberRows;
                    continue;
                }
                values << options.userName << options.time;
                // Every person with this name gets the same values, with the own id last for the
                // where clause. Two covered columns give five values: two cells, user, time, id.
                for (const Existing &person : *found)
                    updates.append(values + QVariantList{person.id});
                continue;
            }
            QVariantList values;
            bool good = true;
            bool levelAllowed = true;
            bool levelGiven = false;
            for (int c : std::as_const(written)) {
                QVariant value;
                good = cellValue(row, c, value) && good;
                // An empty level cell is NULL and skips the range check: "5" is refused, "3" is
                // accepted, and an empty cell is added and counted in addedWithoutLevel.
                if (headings.at(c) == kLevel && !value.isNull()) {
                    const qint64 level = value.toLongLong();
                    levelAllowed = level >= 2 && level <= 4;
                    levelGiven = true;
                }
                values << value;
            }
            // Tested before the level, so a row with a bad number and a refused level is counted
            // once, as a bad number row.
            if (!good) {
                ++result.badNumberRows;
                continue;
            }
            // An item administrator may add administrators, assistants and readers, never a system setter.
            if (!levelAllowed) {
                ++result.refusedLevelRows;
                continue;
            }
            if (!levelGiven)
                ++result.addedWithoutLevel;
            values << options.userName << options.time;
            inserts.append(std::move(values));
        }
        result.badNumberColumns = QStringList(badColumns.begin(), badColumns.end());
        result.badNumberColumns.sort();

        if (!updates.isEmpty()) {
            QStringList sets;
            for (int c : std::as_const(covered)) {
                const QString quoted = store::quoteName(headings.at(c));
                // An empty password cell leaves the stored password as it is.
                sets << (isPassword(headings.at(c))
                             ? quoted + QStringLiteral(" = COALESCE(?, ") + quoted + QLatin1Char(')')
                             : quoted + QStringLiteral(" = ?"));
            }
            // These two placeholders follow the covered columns, matching the user and time
            // appended to each value list. They are set even when no cover field was left.
            sets << QStringLiteral("[修改人] = ?") << QStringLiteral("[修改时间] = ?");
            const store::Checked<qint64> updated = unit.execMany(
                QStringLiteral("update users set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where [id] = ?"),
                updates);
            if (!updated)
                return false;
            result.updated = updated.value;
        }
        if (!inserts.isEmpty()) {
            QStringList names;
            for (int c : std::as_const(written))
                names << store::quoteName(headings.at(c));
            names << QStringLiteral("[添加人]") << QStringLiteral("[添加时间]");
            // Four names give "?,?,?,?", one mark for each bound value.
            const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','));
            const store::Checked<qint64> added =
                unit.execMany(QStringLiteral("insert into users (") + names.join(QLatin1Char(',')) +
                                  QStringLiteral(") values (") + marks + QLatin1Char(')'),
                              inserts);
            if (!added)
                return false;
            result.added = added.value;
        }
        return true;
    });
    // The update may have succeeded and set its count before the insert failed; the counts are
    // cleared because nothing of it was kept.
    if (!result.ok()) {
        result.updated = 0;
        result.added = 0;
    } else if (nameColumn < 0) {
        // Makes a missing 用户名 heading an error for the caller even if the unit itself reported Ok.
        result.status = store::Status::Error;
    }
    return result;
}

// Puts each sentence on its own line and returns an empty string when there is nothing to tell,
// which the caller uses to leave the notes out.
QString importNotes(const UserImportResult &result)
{
    QStringList notes;
    if (!result.ignoredHeadings.isEmpty())
        notes << QStringLiteral("以下字段由系统填写，不从表格导入，已忽略：") +
                     result.ignoredHeadings.join(QStringLiteral("、"));
    if (!result.unknownHeadings.isEmpty())
        notes << QStringLiteral("以下标题不是用户表的字段，已忽略：") +
                     result.unknownHeadings.join(QStringLiteral("、"));
    if (!result.ignoredCoverFields.isEmpty())
        notes << QStringLiteral("以下字段不能是覆盖字段，更新时未覆盖：") +
                     result.ignoredCoverFields.join(QStringLiteral("、"));
    if (result.protectedRows > 0)
        notes << QStringLiteral("%1行的用户名属于系统设置员，未更新。").arg(result.protectedRows);
    if (result.refusedLevelRows > 0)
        notes << QStringLiteral("%1行的权限不是2、3或4，未添加。").arg(result.refusedLevelRows);
    if (result.addedWithoutLevel > 0)
        notes << QStringLiteral("%1个新添加的用户或读者没有权限，不能登录；可点击“查看123用户”查看。")
                     .arg(result.addedWithoutLevel);
    if (result.badNumberRows > 0)
        notes << QStringLiteral("%1行的整数字段(%2)中有非整数内容，未导入。")
                     .arg(result.badNumberRows)
                     .arg(result.badNumberColumns.join(QStringLiteral("、")));
    return notes.join(QLatin1Char('\n'));
}

} // namespace people
