#pragma once

#include "desktop/ElidedLabel.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <QtGlobal>

namespace testing {

// The control of that object name below a window; a missing control ends the test run at once,
// since every later step would only fail more obscurely.
template <typename T> T *child(QWidget &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (!found)
        qFatal("control %s missing", qPrintable(name));
    return found;
}

// The whole text of a label: for an eliding label the text it keeps, not the part it shows.
inline QString labelText(const QLabel *label)
{
    if (const auto *elided = qobject_cast<const desktop::ElidedLabel *>(label))
        return elided->fullText();
    return label->text();
}

// Types a name and a password into a login box (the desk's or the settings gateway's).
inline void typeLogin(QWidget &window, const QString &name, const QString &password)
{
    child<QLineEdit>(window, QStringLiteral("tbCUsername"))->setText(name);
    child<QLineEdit>(window, QStringLiteral("tbCPassword"))->setText(password);
}

// Types a name and a password into a login box and presses its login button.
inline void logIn(QWidget &window, const QString &name, const QString &password)
{
    typeLogin(window, name, password);
    child<QPushButton>(window, QStringLiteral("btCDenglu"))->click();
}

// Clicks the middle of a grid cell where a person clicks it: the painted "选择" (or "借出", "归还")
// button of the row in the first column, or a link button.
inline void clickCell(QTableView &view, int row, int column = 0)
{
    const QModelIndex index = view.model()->index(row, column);
    view.scrollTo(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

// The displayed texts of the grid column with that heading, top to bottom (none when the grid is
// empty or has no such column).
inline QStringList gridColumn(const QTableView &view, const QString &heading)
{
    QStringList texts;
    const QAbstractItemModel *model = view.model();
    if (!model)
        return texts;
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == heading)
            column = c;
    }
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

} // namespace testing
