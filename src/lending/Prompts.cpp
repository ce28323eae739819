/*
 * Queues spoken texts and sound files and plays them one at a time. speak() and play() append to
 * m_waiting, next() starts the front entry, and the player's callback reaches done(), which frees
 * m_playing and calls next() again.
 */
#include "lending/Prompts.h"

#include "media/Sound.h"
#include "media/Speech.h"

namespace lending {

Prompts::Prompts(QObject *parent) : QObject(parent) {}

void Prompts::speak(const QString &text)
{
    if (m_voiceOff)
        return;
    m_waiting.push_back({true, text});
    next();
}

void Prompts::play(const QString &file)
{
    m_waiting.push_back({false, file});
    next();
}

void Prompts::resumeVoice()
{
    m_voiceOff = false;
}

void Prompts::next()
{
    if (m_starting)
        return;
    m_starting = true;
    while (!m_playing && !m_waiting.empty()) {
        const Prompt prompt = m_waiting.front();
        m_waiting.pop_front();
        if (prompt.spoken && m_voiceOff)
            continue;
        // Set before the call, since a callback that runs at once clears it through done(); set
        // afterwards, it would stay true and stall the queue.
        m_playing = true;
        if (prompt.spoken) {
            media::Speech::instance().say(prompt.value, this, [this](bool spoken, const QString &error) {
                if (!spoken && !m_voiceOff) {
                    m_voiceOff = true;
                    emit speechFailed(error);
                }
                done();
            });
        } else {
            media::Sound::instance().play(prompt.value, this, [this](bool) { done(); });
        }
    }
    m_starting = false;
}

void Prompts::done()
{
    m_playing = false;
    next();
}

} // namespace lending
