/*
 * Runs the database side of lending and the plain rules around it. A typed code is cleaned, used
 * to look up a reader and an item, and the reader's open loans are counted and turned into a state
 * text; lend() then repeats that count and rule inside its own transaction before it inserts. Both
 * counts share one SQL text and one rule function, so the desk and the write cannot disagree on
 * what is allowed. Nothing is kept between calls, and result sets carry the column names in row 0
 * with data from row 1.
 */
#include "lending/Loans.h"

#include "records/SettingsLoad.h"
#include "store/Indexes.h"

namespace lending {

namespace {

// The cutoff is bound first and the name second. sum() over no rows gives NULL, which coalesce
// turns into 0 for a reader without open loans.
const QString kCountsSql =
    QStringLiteral("select count(*), coalesce(sum(case when 借出时间 < ? then 1 else 0 end), 0) from jieyue "
                   "where 姓名 = ? and 状态 = '1'");

// Without a data row both counts stay 0, which looks like a reader with no loans, so callers must
// check the status before they trust the counts.
LoanCounts countsFrom(const store::Rows &rows)
{
    LoanCounts counts;
    if (rows.size() > 1) {
        counts.open = rows.at(1).value(0).toLongLong();
        counts.overdue = rows.at(1).value(1).toLongLong();
    }
    return counts;
}

QStringList namesOf(const store::Rows &rows)
{
    QStringList names;
    if (!rows.isEmpty()) {
        for (const QVariant &name : rows.first())
            names << name.toString();
    }
    return names;
}

} // namespace

QStringList loanColumns()
{
    // After id, the names stand in the same order as Loan::values() and the insert in lend();
    // change all three together.
    return {QStringLiteral("id"),         QStringLiteral("项目标识"),     QStringLiteral("项目速查字段"),
            QStringLiteral("项目摘要"),   QStringLiteral("用户速查字段"), QStringLiteral("用户名"),
            QStringLiteral("姓名"),       QStringLiteral("部门"),         QStringLiteral("状态"),
            QStringLiteral("借出管理员"), QStringLiteral("借出时间"),     QStringLiteral("归还管理员"),
            QStringLiteral("归还时间")};
}

QStringList readerColumns()
{
    // findReaders() selects these eleven columns in this order and puts the quick value after
    // them, at index 11.
    return {QStringLiteral("id"),     QStringLiteral("姓名"), QStringLiteral("编号"), QStringLiteral("部门"),
            QStringLiteral("用户名"), QStringLiteral("性别"), QStringLiteral("类别"), QStringLiteral("查阅次数"),
            QStringLiteral("有效"),   QStringLiteral("图片"), QStringLiteral("序号")};
}

// A failed column query returns its status before the setting is judged, so unknownField is set
// only when the setting is empty or the column list was really read.
ReaderRows findReaders(const store::DBHelper &db, const ReaderLookup &lookup)
{
    ReaderRows result;
    // The literal NULL keeps the row width the same when no quick column can be used, which is
    // harmless for lookups by id or name.
    QString quick = QStringLiteral("NULL");
    if (!lookup.quickField.isEmpty()) {
        const store::Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("users"));
        if (!columns) {
            result.status = columns.status;
            return result;
        }
        // A column name cannot be bound as a parameter, so the setting enters the SQL only after
        // it is found in the table, and then quoted.
        if (columns.value.contains(lookup.quickField, Qt::CaseInsensitive))
            quick = store::quoteName(lookup.quickField);
        else if (lookup.by == ReaderLookup::QuickField)
            result.unknownField = true;
    } else if (lookup.by == ReaderLookup::QuickField) {
        result.unknownField = true;
    }
    // Past this point a QuickField lookup has a real column in quick; comparing with NULL would
    // match nothing and hide the bad setting.
    if (result.unknownField)
        return result;
    QString sql = QStringLiteral("select ") + readerColumns().join(QLatin1Char(',')) + QLatin1Char(',') + quick +
                  QStringLiteral(" from users where ");
    QVariant value = lookup.value;
    switch (lookup.by) {
    case ReaderLookup::Id: {
        bool ok = false;
        const qint64 id = lookup.value.toLongLong(&ok);
        // A value that is not a number gives no rows with status Ok, so it reads as "not found"
        // and not as a database error.
        if (!ok)
            return result;
        sql += QStringLiteral("id = ?");
        value = id;
        break;
    }
    case ReaderLookup::Name:
        sql += QStringLiteral("姓名 like ?") + likeEscape();
        value = containsPattern(lookup.value);
        break;
    case ReaderLookup::QuickField:
        sql += quick + QStringLiteral(" = ?");
        break;
    }
    sql += QStringLiteral(" and 有效 = '1' order by id");
    const store::Checked<store::Rows> rows = db.selectChecked(sql, {value});
    result.status = rows.status;
    result.rows = rows.value;
    return result;
}

store::Checked<store::Rows> findItems(const store::DBHelper &db, const ItemLookup &lookup)
{
    const store::Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("item"));
    if (!columns)
        return {{}, columns.status};
    // Maps a field name to its quoted column, or to NULL when it is empty or absent, so each
    // requested field keeps its position in the row.
    const auto column = [&](const QString &name) {
        return !name.isEmpty() && columns.value.contains(name, Qt::CaseInsensitive) ? store::quoteName(name)
                                                                                    : QStringLiteral("NULL");
    };
    QStringList selected{QStringLiteral("id"), column(lookup.quickField), column(lookup.identifierField)};
    for (const QString &name : lookup.summaryFields)
        selected << column(name);
    QStringList names{QStringLiteral("id"), lookup.quickField, lookup.identifierField};
    names += lookup.summaryFields;
    // A missing table or field: no item can match.
    const QString compared = lookup.field.isEmpty() ? QStringLiteral("id") : column(lookup.field);
    if (columns.value.isEmpty() || compared == QStringLiteral("NULL")) {
        store::Rows none;
        none << QVariantList(names.begin(), names.end());
        return {none, store::Status::Ok};
    }
    QString sql = QStringLiteral("select ") + selected.join(QLatin1Char(',')) + QStringLiteral(" from item where ") +
                  compared + QStringLiteral(" = ?");
    // The validity filter applies only to a lookup by field; a lookup by id finds the row whatever
    // its validity column holds.
    if (!lookup.field.isEmpty() && column(lookup.validityField) != QStringLiteral("NULL"))
        sql += QStringLiteral(" and ") + column(lookup.validityField) + QStringLiteral(" = '1'");
    sql += QStringLiteral(" order by id desc");
    store::Checked<store::Rows> rows = db.selectChecked(sql, {lookup.value});
    // The heading row is replaced by the requested names, since a field selected as NULL would
    // otherwise not appear under its own name.
    if (rows && !rows.value.isEmpty())
        rows.value[0] = QVariantList(names.begin(), names.end());
    return rows;
}

QString scannedText(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        const char16_t c = ch.unicode();
        // Full-width forms lie 0xFEE0 above their ASCII characters: 0xFF11 becomes 0x31, the digit
        // 1. The ideographic space is outside that range and has its own case.
        if (c >= 0xFF01 && c <= 0xFF5E)
            ch = QChar(char16_t(c - 0xFEE0));
        else if (c == 0x3000)
            ch = QLatin1Char(' ');
    }
    return out.trimmed();
}

int characterCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The low half of a surrogate pair is skipped, so a pair counts once, while an unpaired
        // half still counts as one.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

QString containsPattern(const QString &text)
{
    QString pattern = QStringLiteral("%");
    // Blanks are only remembered here and written before the next visible character, so "a  b"
    // gives "%a%b%" and leading or trailing blanks add nothing. Empty or blank text gives "%"
    // alone.
    bool blank = false;
    for (const QChar ch : text) {
        if (ch.isSpace()) {
            blank = true;
            continue;
        }
        if (blank && !pattern.endsWith(QLatin1Char('%')))
            pattern += QLatin1Char('%');
        blank = false;
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += ch;
    }
    // A final percent sign may be an escaped one from the text: "50%" has become "%50\%" here and
    // still needs its closing wildcard, giving "%50\%%".
    if (!pattern.endsWith(QLatin1Char('%')) || pattern.endsWith(QStringLiteral("\\%")))
        pattern += QLatin1Char('%');
    return pattern;
}

QString summaryText(const QVariantList &values)
{
    QStringList parts;
    for (const QVariant &value : values)
        parts << records::valueText(value);
    QString joined = parts.join(QChar(0x25C7));
    qsizetype start = 0;
    qsizetype end = joined.size();
    // Only the ends are trimmed: empty, A, empty, B, empty gives "A◇◇B", so a gap between values
    // stays visible. If all values are empty, start meets end and the result is empty.
    while (start < end && joined.at(start) == QChar(0x25C7))
        ++start;
    while (end > start && joined.at(end - 1) == QChar(0x25C7))
        --end;
    return joined.mid(start, end - start);
}

QString overdueCutoff(const QDate &today, int days)
{
    // Year-first, zero-padded dates sort as text in date order, which the SQL comparison relies
    // on. With 30 days, 2024-03-10 gives 2024-02-09; a loan of that very day is not yet overdue.
    return today.addDays(-qint64(days)).toString(QStringLiteral("yyyy-MM-dd"));
}

store::Checked<LoanCounts> loanCounts(const store::DBHelper &db, const QString &name, const QString &cutoff)
{
    const store::Checked<store::Rows> rows = db.selectChecked(kCountsSql, {cutoff, name});
    return {countsFrom(rows.value), rows.status};
}

QString borrowState(bool student, const LoanCounts &counts, int limit, bool dayLimitForOthers)
{
    if (student) {
        // The limit is tested before overdue loans: with limit 2 and 2 open loans the answer is
        // "限借2次" even if one is overdue. A limit of 0 refuses every student.
        if (limit - counts.open < 1)
            return QStringLiteral("限借%1次").arg(limit);
        return counts.overdue > 0 ? kOverdue : kBorrowable;
    }
    if (counts.open > 0 && dayLimitForOthers && counts.overdue > 0)
        return kOverdue;
    return kBorrowable;
}

QVariantList Loan::values() const
{
    // The "1" is the 状态 that kCountsSql counts as open, so the loan weighs on the reader's next
    // check at once. The last two values belong to the return and hold no text yet.
    return {项目标识, 项目速查字段,        项目摘要,   用户速查字段, 用户名,    姓名,
            部门,     QStringLiteral("1"), 借出管理员, 借出时间,     QString(), QString()};
}

// The callback fills result as it goes and returns true only after the new row has been read back;
// the code after it reconciles that result with the status of the unit.
LendResult lend(const store::DBHelper &db, const Loan &loan, const BorrowRule &rule)
{
    LendResult result;
    const store::Status status = db.unit([&](store::Unit &unit) {
        // The count goes through the unit, not db, so the rule is judged in the same transaction
        // as the insert.
        const store::Checked<store::Rows> counts = unit.select(kCountsSql, {rule.cutoff, loan.姓名});
        if (!counts)
            return false;
        const QString state = borrowState(rule.student, countsFrom(counts.value), rule.limit, rule.dayLimitForOthers);
        if (state != kBorrowable) {
            result.outcome = LendResult::Refused;
            result.state = state;
            return false;
        }
        const store::Checked<qint64> inserted =
            unit.exec(QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,"
                                     "状态,借出管理员,借出时间,归还管理员,归还时间) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
                      loan.values());
        if (!inserted || inserted.value != 1)
            return false;
        // Inside this transaction no one else writes: the greatest id is the loan just written.
        const store::Checked<store::Rows> row =
            unit.select(QStringLiteral("select * from jieyue where id = (select max(id) from jieyue)"));
        // Row 0 holds the names, so fewer than two rows means the new loan could not be read back.
        if (!row || row.value.size() < 2)
            return false;
        result.outcome = LendResult::Lent;
        result.headers = namesOf(row.value);
        result.row = row.value.at(1);
        return true;
    });
    // The callback may already have set Lent or Refused when the unit itself fails, so the whole
    // result is reset and no unwritten loan is reported.
    if (status != store::Status::Ok) {
        result = LendResult{};
        result.status = status;
    } else if (result.outcome == LendResult::Failed) {
        // The unit ended without an error but the callback gave up on a step; Error keeps the
        // caller from seeing Failed together with Ok.
        result.status = store::Status::Error;
    }
    return result;
}

store::Status ensureIndexes(const store::DBHelper &db, const QString &userQuickField, const QString &itemQuickField)
{
    const QString loans = QStringLiteral("jieyue");
    // The first index holds all three columns that kCountsSql reads, with the two compared for
    // equality in front.
    QList<store::IndexWanted> wanted = {
        {QStringLiteral("jieyue_姓名"),
         loans,
         {QStringLiteral("姓名"), QStringLiteral("状态"), QStringLiteral("借出时间")}},
        {QStringLiteral("jieyue_项目速查字段"), loans, {QStringLiteral("项目速查字段"), QStringLiteral("状态")}},
        {QStringLiteral("jieyue_项目标识"), loans, {QStringLiteral("项目标识"), QStringLiteral("状态")}},
        {QStringLiteral("jieyue_用户速查字段"), loans, {QStringLiteral("用户速查字段"), QStringLiteral("状态")}},
        {QStringLiteral("jieyue_部门"), loans, {QStringLiteral("部门")}},
    };
    // Quick-search columns come from the settings: only a name the table really has is used.
    const auto indexOn = [&db, &wanted](const QString &table, const QString &column) {
        if (column.isEmpty() || column == QStringLiteral("id"))
            return store::Status::Ok;
        const store::Checked<QStringList> columns = db.columnNamesChecked(table);
        if (columns && columns.value.contains(column))
            wanted.append({table + QLatin1Char('_') + column, table, {column}});
        return columns.status;
    };
    // Both calls run before the loop body, so wanted is complete when the statuses are tested. If
    // either column query failed, no index is created, not even those on jieyue.
    for (const store::Status status :
         {indexOn(QStringLiteral("users"), userQuickField), indexOn(QStringLiteral("item"), itemQuickField)}) {
        if (status != store::Status::Ok)
            return status;
    }
    return store::ensureIndexes(db, wanted);
}

} // namespace lending
