#pragma once

#include "store/DBHelper.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace lending {

// Columns of jieyue in table order.
QStringList loanColumns();

// Texts shown and compared at the desk.
inline const QString kBorrowable = QStringLiteral("可借");
inline const QString kOverdue = QStringLiteral("超期未还");
inline const QString kNotInDatabase = QStringLiteral("非库项目");

// A code typed or scanned: trimmed (line feeds, tabs and ideographic spaces included), and the
// full-width forms of ASCII characters that a scanner in a Chinese input mode sends turned into
// ASCII.
QString scannedText(const QString &text);
// Number of characters (not UTF-16 units) of a text.
int characterCount(const QString &text);
// A LIKE pattern (with ESCAPE '\') for "contains the text, each run of blanks standing for any run
// of characters"; '%', '_' and '\' of the text match only themselves.
QString containsPattern(const QString &text);
inline QString likeEscape()
{
    return QStringLiteral(" ESCAPE '\\'");
}

// Summary of an item: each value as text (a null as empty), joined with "◇", with leading and
// trailing "◇" removed.
QString summaryText(const QVariantList &values);

// An open loan lent before this date ("%Y-%m-%d") is overdue: today minus the loan period.
QString overdueCutoff(const QDate &today, int days);

// Readers for the desk: the columns the reader panel shows, valid readers only.
struct ReaderLookup {
    enum By { Id, Name, QuickField };
    By by = QuickField;
    QString value;      // the id, the name text (blanks as wildcards) or the quick-search value
    QString quickField; // users column of the quick-search value (the setting 用户速查字段)
};
struct ReaderRows {
    store::Status status = store::Status::Ok;
    // The quick-search setting names no column of users (nothing was looked up).
    bool unknownField = false;
    store::Rows rows; // names, then one row per reader: the columns of readerColumns(), then the quick value
};
QStringList readerColumns();
ReaderRows findReaders(const store::DBHelper &db, const ReaderLookup &lookup);

// Valid items whose field equals the value (or the item with that id), newest first: id, the
// quick-search value, the identifier value, then the summary fields. Fields that the item table
// lacks read as empty; a field to compare that it lacks matches nothing, as does a missing table.
struct ItemLookup {
    QString field; // column compared with value; empty: look up by id
    QVariant value;
    QString quickField;
    QString identifierField;
    QString validityField; // rows must hold "1" there (when the table has that column)
    QStringList summaryFields;
};
store::Checked<store::Rows> findItems(const store::DBHelper &db, const ItemLookup &lookup);

// Open loans of one reader name, and how many of them are overdue.
struct LoanCounts {
    qint64 open = 0;
    qint64 overdue = 0;
};
store::Checked<LoanCounts> loanCounts(const store::DBHelper &db, const QString &name, const QString &cutoff);

// The borrowing rule. A student may hold fewer than limit open loans and none overdue; any other
// reader has no count limit, and an overdue loan refuses them only while the day limit applies to
// them. Returns "可借", "限借" n "次" or "超期未还".
QString borrowState(bool student, const LoanCounts &counts, int limit, bool dayLimitForOthers);

// Everything the borrowing rule needs about the reader on the desk.
struct BorrowRule {
    bool student = false;
    int limit = 1;
    QString cutoff;
    bool dayLimitForOthers = true;
};

// One loan as written: the twelve values after id, in column order.
struct Loan {
    QString 项目标识;
    QString 项目速查字段;
    QString 项目摘要;
    QString 用户速查字段;
    QString 用户名;
    QString 姓名;
    QString 部门;
    QString 借出管理员;
    QString 借出时间;
    QVariantList values() const;
};

// Writes a loan in one immediate transaction that first applies the borrowing rule again to the
// reader's loans as they are now (another desk may have lent to the same reader meanwhile).
struct LendResult {
    enum Outcome { Lent, Refused, Failed };
    Outcome outcome = Failed;
    QString state; // the borrowing state when refused
    store::Status status = store::Status::Ok;
    QStringList headers; // the new loan row (Lent)
    QVariantList row;
};
LendResult lend(const store::DBHelper &db, const Loan &loan, const BorrowRule &rule);

// A loan is closed by records::closeLoan (records/LoanClose.h), which the web's returns share.

// The indexes that the desk, the returns and the records need: on jieyue, and on the quick-search
// columns of users and item when those name existing columns. They are looked up without a write
// lock; only missing ones are created, together in one unit, and a column that another index
// already leads (the import's index of the identifier) gets none of its own. A failure only costs
// speed; its status is returned for the message.
store::Status ensureIndexes(const store::DBHelper &db, const QString &userQuickField, const QString &itemQuickField);

} // namespace lending
