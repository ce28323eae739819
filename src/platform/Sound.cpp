/*
 * Plays a sound file and holds the caller until it ends, fails or runs out of time, while a nested
 * event loop keeps the window alive. One object, kept in slot(), serves the whole process:
 * Sound::instance() makes it on first use and install() swaps it.
 */
#include "platform/Sound.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

std::unique_ptr<Sound> &slot()
{
    static std::unique_ptr<Sound> current;
    return current;
}

class SystemSound final : public Sound {
public:
    explicit SystemSound(int maxWaitMs) : m_maxWaitMs(maxWaitMs) {}

    bool play(const QString &file) override
    {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return false;
        // Built only once a readable file turns up, then kept for later calls.
        if (!m_player) {
            m_player = std::make_unique<QMediaPlayer>();
            m_output = std::make_unique<QAudioOutput>();
            m_player->setAudioOutput(m_output.get());
        }
        QMediaPlayer &player = *m_player;
        bool failed = false;
        // Set once the poll has seen real playback. Without it, the first tick during loading
        // would look like the end and quit the loop.
        bool playing = false;
        // Also the context object of the connections: they end with it, so no callback outlives
        // the locals it captures.
        QEventLoop loop;
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                failed = true;
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                loop.quit();
        });
        QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, [&](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) {
                failed = true;
                loop.quit();
            }
        });
        // The player is looked at every 0.1 s as well: a player that stops without saying why
        // ends the wait too.
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (player.playbackState() == QMediaPlayer::PlayingState)
                playing = true;
            else if (playing)
                loop.quit();
        });
        QTimer::singleShot(m_maxWaitMs, &loop, &QEventLoop::quit);
        player.setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        player.play();
        poll.start();
        // The window keeps painting; keys and clicks wait until the sound has ended.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        player.stop();
        player.setSource(QUrl());
        // Running out of time leaves failed unset, so a sound that was cut off still counts as
        // played.
        return !failed;
    }

private:
    int m_maxWaitMs;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
};

} // namespace

Sound &Sound::instance()
{
    auto &current = slot();
    if (!current)
        current = systemSound();
    return *current;
}

std::unique_ptr<Sound> Sound::install(std::unique_ptr<Sound> sound)
{
    // The caller now owns the old object; references taken from instance() earlier live only as
    // long as that one is kept.
    auto previous = std::move(slot());
    slot() = std::move(sound);
    return previous;
}

std::unique_ptr<Sound> systemSound(int maxWaitMs)
{
    return std::make_unique<SystemSound>(maxWaitMs);
}

} // namespace platform
