#pragma once

#include "store/DBHelper.h"

#include <QString>
#include <QVariantList>

namespace testing {

// Inserts a reader (level 4, valid unless valid is "0") whose 编号, the readers' quick-search field
// here, is code; returns its id (0 on failure).
qint64 addReader(const store::DBHelper &db, const QString &code, const QString &userName, const QString &name,
                 const QString &category = QStringLiteral("职工"), const QString &department = QStringLiteral("办公室"),
                 const QString &valid = QStringLiteral("1"), const QString &picture = QString());

// An item table with the fields 条码 (quick-search), 编号 (identifier), 题名, 备注 (summary fields
// 编号, 题名, 备注, searchable 条码 and 题名) and 有效 (validity); the settings name 编号 and 条码 as
// the quick-search fields.
bool createLendingItems(const store::DBHelper &db);
qint64 addItem(const store::DBHelper &db, const QString &code, const QString &identifier, const QString &title,
               const QVariant &remark = QString(), const QString &valid = QStringLiteral("1"));

// A loan row as the desk writes it, lent at that time.
qint64 addLoan(const store::DBHelper &db, const QString &itemCode, const QString &readerName, const QString &lentAt,
               const QString &state = QStringLiteral("1"), const QString &readerCode = QString(),
               const QString &summary = QString(), const QString &department = QStringLiteral("办公室"));

// The values of one column of every loan row, in id order.
QStringList loanColumn(const store::DBHelper &db, const QString &column);

} // namespace testing
