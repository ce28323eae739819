#pragma once

#include <QStyledItemDelegate>

namespace search {

// Paints the row buttons ("选择") and link buttons of a result grid and reports their clicks, so
// that a grid of any size needs no widget per cell.
class ButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Wide enough for the button's caption, so column fitting never elides it.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The button's rectangle inside a cell.
    static QRect buttonRect(const QRect &cell);

signals:
    void buttonClicked(const QModelIndex &index);
};

} // namespace search
