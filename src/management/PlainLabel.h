#pragma once

#include <QLabel>
#include <QString>

namespace management {

// Readies a label for stored text: plain text (never markup) within a fixed width.
inline void preparePlainLabel(QLabel *label, int maxWidth = 180)
{
    label->setTextFormat(Qt::PlainText);
    label->setMaximumWidth(maxWidth);
}

// Shows stored text in such a label: a text wider than the label is elided and shown whole in
// the tooltip, so the window never grows with its content.
inline void showPlain(QLabel *label, const QString &text)
{
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->maximumWidth());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

} // namespace management
