#pragma once

#include <QScrollArea>

class QWidget;

namespace app {

// Puts what a page shows into a scroll area inside the page: a page wider or taller than the
// window scrolls instead of widening the window. The page keeps its object name, controls and
// layout; only their parent changes.
void scrollInside(QWidget *page);

// The scroll area of a page: it asks for the height its page needs, so that the window gives a page
// what it needs when it has the room, and scrolls only when it has not.
class PageScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override;
};

// A scroll area for one line of controls: as high as the line, scrolling sideways (with room for
// the scroll bar) only while the window is narrower than the line.
class LineScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit LineScrollArea(QWidget *line, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool needsBar() const;
    int lineHeight() const;

    bool m_barShown = false;
};

} // namespace app
