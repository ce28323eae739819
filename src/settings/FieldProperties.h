#pragma once

#include "store/DBHelper.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace settings {

// One property of an item field that the field property editor changes: its itemlbs column,
// its controls and texts.
struct FieldProperty {
    QString column;       // itemlbs column, from this fixed list only
    QString currentLabel; // label with the stored value
    QString input;        // combo box or line edit
    QString button;
    QString questionTitle;
    QString question;
    QString same;   // error when the input equals the stored value
    QString alarm;  // event name
    QString suffix; // event record: "更改字段[" + field + "]" + suffix + value
};

// The sixteen editable properties, in the order of their buttons.
const QList<FieldProperty> &fieldProperties();

// Sets property which (an index into fieldProperties()) of the field definition with that id and, when a row changed,
// writes the event row, as one unit. The number of rows changed (0: the field is gone).
store::Checked<qint64> storeFieldProperty(const store::DBHelper &db, int which, const QVariant &id,
                                          const QString &fieldName, const QString &value, const QString &userName);

} // namespace settings
