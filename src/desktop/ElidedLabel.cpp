#include "desktop/ElidedLabel.h"

#include <QResizeEvent>
#include <QTextDocument>

namespace desktop {

namespace {
const QChar kEllipsis(0x2026); // …
// A label asks for no more than this width; spare room of its layout may still widen it.
constexpr int kMaxHintWidth = 400;
// Characters measured for the size hint (more never fit in kMaxHintWidth).
constexpr int kHintCharacters = 200;

QString oneLine(const QString &text)
{
    QString line = text.left(ElidedLabel::kShownCharacters);
    for (QChar &ch : line) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t'))
            ch = QLatin1Char(' ');
    }
    if (text.size() > ElidedLabel::kShownCharacters)
        line += kEllipsis;
    return line;
}
} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setText(const QString &text)
{
    m_full = text;
    m_line = oneLine(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = std::min(fontMetrics().horizontalAdvance(m_line.left(kHintCharacters)), kMaxHintWidth);
    return {width + m.left() + m.right() + 2 * margin(), fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = m_line.isEmpty() ? 0 : fontMetrics().horizontalAdvance(kEllipsis);
    return {width + m.left() + m.right() + 2 * margin(), fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const int width = std::max(contentsRect().width() - 2 * margin(), 0);
    // Measured as the size hint measures it: a text that was given its hint shows whole.
    const bool fits = m_line.size() <= kHintCharacters && fontMetrics().horizontalAdvance(m_line) <= width;
    const QString shown = fits ? m_line : fontMetrics().elidedText(m_line, Qt::ElideRight, width);
    QLabel::setText(shown);
    const bool cut = shown != m_full;
    if (!cut) {
        setToolTip(QString());
        return;
    }
    // Tooltips read markup unless told otherwise; a stored text is shown as it is.
    QString tip = m_full.left(kShownCharacters);
    if (m_full.size() > kShownCharacters)
        tip += kEllipsis;
    setToolTip(Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
}

} // namespace desktop
