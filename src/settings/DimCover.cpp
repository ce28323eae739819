/*
 * Lays a translucent sheet of the window colour over a panel: the cover is a child widget that
 * follows the panel's size through an event filter, lets the mouse through and shows only below
 * opacity 1.
 */
#include "settings/DimCover.h"

#include <QEvent>
#include <QPainter>

namespace settings {

DimCover::DimCover(QWidget *panel) : QWidget(panel)
{
    setObjectName(panel->objectName() + QStringLiteral("_cover"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(panel->rect());
    panel->installEventFilter(this);
    hide();
}

void DimCover::setOpacity(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    setVisible(m_opacity < 1.0);
    if (isVisible()) {
        // Child widgets created after the cover lie above it until it is raised.
        raise();
        update();
    }
}

bool DimCover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DimCover::paintEvent(QPaintEvent *)
{
    QColor cover = palette().color(QPalette::Active, QPalette::Window);
    // Alpha is the complement of the opacity: 0.3 paints the window colour at 0.7.
    cover.setAlphaF(float(1.0 - m_opacity));
    QPainter(this).fillRect(rect(), cover);
}

} // namespace settings
