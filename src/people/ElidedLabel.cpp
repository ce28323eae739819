#include "people/ElidedLabel.h"

#include <QPainter>
#include <QTextDocument>

namespace people {

namespace {
// Width asked for at most; the layout may give more.
constexpr int kPreferredWidth = 160;
} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return {std::min(hint.width(), kPreferredWidth), fontMetrics().height() + 4};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {20, fontMetrics().height() + 4};
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    const QRect area = contentsRect();
    // Line breaks and tabs of stored text are shown as blanks on the one line.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, int(alignment() | Qt::TextSingleLine), shown);
}

void ElidedLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateToolTip();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    if (!isElided()) {
        setToolTip(QString());
        return;
    }
    // A tooltip that looks like markup is shown as markup: stored text is escaped first.
    const QString whole = text();
    setToolTip(Qt::mightBeRichText(whole) ? QStringLiteral("<qt>") + whole.toHtmlEscaped() + QStringLiteral("</qt>")
                                          : whole);
}

} // namespace people
