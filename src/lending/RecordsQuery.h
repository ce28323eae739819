#pragma once

#include "store/DBHelper.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace search {
class ResultModel;
}

namespace lending {

// A search of the loan rows.
struct RecordQuery {
    enum State { All, Open, Returned };
    QString field; // a jieyue column, or empty for no field condition
    QString value;
    bool contains = false; // contains the value (blanks as wildcards) instead of equal to it
    State state = All;
    bool window = false; // 借出时间 strictly between start and end
    QString start;
    QString end;
    bool newestFirst = false;
};

// Rows of a search, packed for the result model (all columns of jieyue).
struct RecordRows {
    store::Status status = store::Status::Ok;
    QStringList headers;
    QList<QByteArray> rows;
};
RecordRows queryRecords(const store::DBHelper &db, const RecordQuery &query);

// How often each value of one loan column (项目速查字段 or 姓名) occurs in every loan row, highest
// first; equal counts keep the order in which their values first occur (a null is one value). At
// most top rows (all when top < 0), packed for the result model: 次序, the value, the count, under
// the headers "次序", the column and countName.
RecordRows ranking(const store::DBHelper &db, const QString &column, const QString &countName, int top);

// A date-time typed as "%Y-%m-%d %H:%M:%S" (fields may lack their leading zeros) in the stored,
// zero-padded form; the empty text when it is no valid date-time.
QString storedTime(const QString &text);

// Writes what a result grid shows to one xlsx sheet: the headers, then one row per grid row; a
// text shorter than 8 characters that reads as a number is written as a number.
bool exportRows(const search::ResultModel &model, const QString &path, QString *error);

} // namespace lending
