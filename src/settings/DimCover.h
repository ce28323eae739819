#pragma once

#include <QWidget>

namespace settings {

// Lies over a panel and makes it look drawn at an opacity (1 shows the panel as it is, 0.3 dims
// it to a trace) by painting the window colour over it. The panel and everything in it paint as
// usual underneath, so a change in the panel shows at once, dimmed or not.
class DimCover : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit DimCover(QWidget *panel);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 1.0;
};

} // namespace settings
