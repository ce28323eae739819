/*
 * Closes a loan inside one unit of database work: a conditional update, then a re-read of the same
 * row, with the update's changed-row count telling a fresh close from an earlier one.
 */
#include "records/LoanClose.h"

namespace records {

CloseResult closeLoan(const store::DBHelper &db, qint64 id, const QString &operatorName, const QString &time)
{
    CloseResult result;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> changed = unit.exec(
            QStringLiteral("update jieyue set 状态 = '0', 归还管理员 = ?, 归还时间 = ? where id = ? and 状态 = '1'"),
            {operatorName, time, id});
        if (!changed)
            return false;
        const store::Checked<store::Rows> row = unit.select(QStringLiteral("select * from jieyue where id = ?"), {id});
        if (!row)
            return false;
        // The first entry holds the column names, so fewer than two entries means no loan has this
        // id.
        if (row.value.size() < 2) {
            result.outcome = CloseResult::Missing;
            return true;
        }
        for (const QVariant &name : row.value.first())
            result.headers << name.toString();
        result.row = row.value.at(1);
        result.outcome = changed.value == 1 ? CloseResult::Closed : CloseResult::AlreadyClosed;
        return true;
    });
    if (status != store::Status::Ok) {
        // Discards headers, row and outcome the callback may already have filled, so the outcome
        // falls back to Failed.
        result = CloseResult{};
        result.status = status;
    }
    return result;
}

} // namespace records
