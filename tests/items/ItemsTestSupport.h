#pragma once

#include "formats/workbook/Workbook.h"
#include "people/InitialAccounts.h"
#include "store/DBHelper.h"

#include <QPushButton>
#include <QWidget>
#include <QtTest>

namespace itemtest {

// A field template: 19 property rows (or as many as given), columns A/B captions, then one
// column per field given as its first properties (the rest empty).
inline QList<QStringList> fieldTemplate(const QList<QStringList> &fields, int rows = 19)
{
    QList<QStringList> sheet;
    for (int p = 0; p < rows; ++p) {
        QStringList row{QStringLiteral("属性%1").arg(p + 1), QString()};
        for (const QStringList &field : fields)
            row << field.value(p);
        sheet << row;
    }
    return sheet;
}

inline void click(QWidget *window, const char *name)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

inline qint64 count(const store::DBHelper &db, const QString &sql)
{
    return db.selecttop(sql).toLongLong();
}

} // namespace itemtest
