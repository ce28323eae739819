/*
 * Draws a button in those cells whose ButtonTextRole data is a non-empty caption and leaves the
 * others to the base delegate. Painting, size hint and mouse handling repeat that same test, so a
 * cell looks, measures and reacts consistently. Painting and hit testing also share one rectangle,
 * and a left click inside it leaves as buttonClicked().
 */
#include "search/ButtonDelegate.h"

#include "search/ResultModel.h"

#include <QApplication>
#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace search {

ButtonDelegate::ButtonDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QRect ButtonDelegate::buttonRect(const QRect &cell)
{
    return cell.adjusted(1, 1, -1, -1);
}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString caption = index.data(ResultModel::ButtonTextRole).toString();
    if (caption.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The shared button style: thin blue rounded border, red text, a yellow gradient under the pointer.
    const QRectF r = QRectF(buttonRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    // The view hands the same painter to other cells, so the pen, font and antialiasing set here
    // are undone by restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // r lies half a pixel inside the button so that the 1-pixel outline falls on whole pixels.
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    if (option.state & QStyle::State_MouseOver) {
        QConicalGradient gradient(r.center(), 0);
        gradient.setColorAt(0.0, QColor(255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 200));
        gradient.setColorAt(1.0, QColor(255, 255, 0));
        painter->fillPath(path, gradient);
    } else {
        painter->fillPath(path, option.palette.button());
    }
    painter->setPen(QPen(QColor(89, 173, 229), 1));
    painter->drawPath(path);
    painter->setPen(QColor(255, 0, 0));
    painter->setFont(option.font);
    const QString shown = option.fontMetrics.elidedText(caption, Qt::ElideMiddle, int(r.width()) - 6);
    painter->drawText(r, Qt::AlignCenter, shown);
    painter->restore();
}

QSize ButtonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString caption = index.data(ResultModel::ButtonTextRole).toString();
    // The 16 extra pixels cover what paint() takes away: a caption 60 wide gives a hint of 76, of
    // which 76 - 2 - 1 - 6 = 67 remain for the text.
    if (!caption.isEmpty())
        size.setWidth(qMax(size.width(), option.fontMetrics.horizontalAdvance(caption) + 16));
    return size;
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (index.data(ResultModel::ButtonTextRole).toString().isEmpty())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release on the 1-pixel margin around the button is no click.
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            emit buttonClicked(index);
            return true;
        }
    }
    // A button cell never starts an edit.
    return event->type() == QEvent::MouseButtonDblClick;
}

} // namespace search
