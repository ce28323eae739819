#pragma once

#include "store/DBHelper.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace records {

// Closes one loan (a jieyue row in state "1") while it is still open, in the same statement that
// changes it: of two returns of one loan at the same moment (at the desk and on the web, or at two
// desks) only one closes it, and the other is told it was already returned.
struct CloseResult {
    enum Outcome { Closed, AlreadyClosed, Missing, Failed };
    Outcome outcome = Failed;
    store::Status status = store::Status::Ok;
    QStringList headers; // the loan row as it is afterwards (Closed, AlreadyClosed)
    QVariantList row;
};
CloseResult closeLoan(const store::DBHelper &db, qint64 id, const QString &operatorName, const QString &time);

} // namespace records
