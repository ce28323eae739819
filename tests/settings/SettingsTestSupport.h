#pragma once

#include "Controls.h"
#include "StoredRows.h"

#include "records/User.h"
#include "store/DBHelper.h"

#include <QPushButton>
#include <QStringList>
#include <QtTest>

namespace settingstest {

// The item administrator logged in at the desk, who may change settings.
inline void loginAdministrator()
{
    records::User &user = records::User::current();
    user.clear();
    user.用户名 = QStringLiteral("guanli");
    user.权限 = QStringLiteral("2");
}

inline void click(QWidget &window, const char *name)
{
    auto *button = testing::child<QPushButton>(window, QString::fromLatin1(name));
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

// Event rows as "alarmname/description/jsrecord/level", oldest first.
inline QStringList events()
{
    return testing::eventRecords();
}

inline QVariant setting(const QString &column)
{
    return store::DBHelper().selecttop(QStringLiteral("select ") + store::quoteName(column) +
                                       QStringLiteral(" from xinxi"));
}

} // namespace settingstest
