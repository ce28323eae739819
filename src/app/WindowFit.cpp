/*
 * Lets pages and control lines be larger than the window by placing them in scroll areas.
 * scrollInside moves a page's layout into an inner widget and gives the page a new layout holding
 * just the scroll area. The two area classes report sizes taken from their content, so the
 * surrounding layouts give them room before scrolling starts.
 */
#include "app/WindowFit.h"

#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {

void scrollInside(QWidget *page)
{
    QLayout *layout = page->layout();
    // A page without a layout has nothing to move and stays unchanged.
    if (!layout)
        return;
    auto *content = new QWidget;
    content->setObjectName(page->objectName() + QStringLiteral("_content"));
    // Takes the layout over from the page, with every control it arranges.
    content->setLayout(layout);
    auto *area = new PageScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    // Possible only now that the old layout has left the page, as Qt allows a widget one layout.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
}

QSize PageScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    // The larger of the two hints counts, so content whose minimum exceeds its preferred height
    // still fits.
    const int height = std::max(content->sizeHint().height(), content->minimumSizeHint().height());
    return {QScrollArea::sizeHint().width(), height + 2 * frameWidth()};
}

LineScrollArea::LineScrollArea(QWidget *line, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The fixed vertical policy makes the height from sizeHint binding, so lineHeight alone
    // decides it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWidget(line);
}

int LineScrollArea::lineHeight() const
{
    const QWidget *line = widget();
    const int height = line ? std::max(line->minimumSizeHint().height(), line->sizeHint().height()) : 0;
    return height + (m_barShown ? horizontalScrollBar()->sizeHint().height() : 0);
}

QSize LineScrollArea::sizeHint() const
{
    const QWidget *line = widget();
    return {line ? line->sizeHint().width() : 0, lineHeight()};
}

QSize LineScrollArea::minimumSizeHint() const
{
    return {horizontalScrollBar()->sizeHint().width(), lineHeight()};
}

// Compares widths only. The vertical bar is off, so the height added for the horizontal bar cannot
// change the answer and make it flip back and forth.
bool LineScrollArea::needsBar() const
{
    const QWidget *line = widget();
    return line && viewport()->width() < line->minimumSizeHint().width();
}

void LineScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const bool needed = needsBar();
    // The layout is asked for a new height only when the need changes, not at every resize.
    if (needed != m_barShown) {
        m_barShown = needed;
        updateGeometry();
    }
}

} // namespace app
