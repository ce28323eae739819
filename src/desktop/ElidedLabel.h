#pragma once

#include <QLabel>

namespace desktop {

// A one-line label for stored or searched text of any length (descriptions, names): it shows as
// much of the text as its width allows, ending in "…", with the whole text as tooltip, and never
// asks its window for the width of the text. The text is shown as plain text, never as markup.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Hide QLabel::setText and QLabel::clear: the label keeps the whole text and shows its elided
    // form; text() is what is shown.
    void setText(const QString &text);
    void clear() { setText(QString()); }
    QString fullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // At most this many characters of a text are laid out or shown in a tooltip; a longer text
    // (a million-character name) is cut there, so that it costs no more than a long line.
    static constexpr int kShownCharacters = 1000;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
    QString m_line; // the text as one line, cut to kShownCharacters
};

} // namespace desktop
