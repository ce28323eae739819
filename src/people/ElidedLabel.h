#pragma once

#include <QLabel>

namespace people {

// A one-line label for stored text: shows it as plain text, elided at the right when it is wider
// than the label (the whole text is then the tooltip), and never asks for more width than it is
// given, so that a long name cannot widen the window. text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Sets the text (shown as plain text) and the tooltip that carries it whole when it is elided.
    void setText(const QString &text);
    void clear() { setText(QString()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the text is shown shortened at the current width.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
};

} // namespace people
