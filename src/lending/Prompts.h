#pragma once

#include <QObject>
#include <QString>

#include <deque>

namespace lending {

// The spoken and sound prompts of a tab, played one after another in the background: asking for
// one returns at once, so a scanner's next code is never held up by a prompt.
//
// When the speech engine fails, speechFailed is sent once, the spoken prompts still waiting are
// dropped and voice stays off (sounds go on) until resumeVoice().
class Prompts : public QObject {
    Q_OBJECT
public:
    explicit Prompts(QObject *parent = nullptr);

    void speak(const QString &text);
    // A file that is missing or cannot be played is skipped.
    void play(const QString &file);
    // Voice on again after a failure.
    void resumeVoice();
    bool voiceOff() const { return m_voiceOff; }
    // Whether a prompt is playing or waiting.
    bool busy() const { return m_playing || !m_waiting.empty(); }

signals:
    void speechFailed(const QString &error);

private:
    struct Prompt {
        bool spoken = false;
        QString value;
    };
    void next();
    void done();

    std::deque<Prompt> m_waiting;
    bool m_playing = false;
    bool m_starting = false; // inside next(): a prompt that ends at once does not start the next itself
    bool m_voiceOff = false;
};

} // namespace lending
