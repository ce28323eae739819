#pragma once

#include "platform/ElidedLabel.h"

#include <QLabel>
#include <QString>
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
    if (const auto *elided = qobject_cast<const platform::ElidedLabel *>(label))
        return elided->fullText();
    return label->text();
}

} // namespace testing
