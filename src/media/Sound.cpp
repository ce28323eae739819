/*
 * Plays queued sound files one at a time through a single media player and hands out the Sound
 * object shared by the program. A file stays at the front of the queue while it plays, and
 * whichever comes first of the player's signals, the poll and the time limit ends it and schedules
 * the next. There are no locks, so calls belong on the one thread whose event loop runs the
 * timers.
 */
#include "media/Sound.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>

namespace media {

namespace {

// Holds the shared object; empty until first use or after a null install.
std::unique_ptr<Sound> &slot()
{
    static std::unique_ptr<Sound> current;
    return current;
}

// Plays the queued files one after another on the window's thread, without waiting for them.
class SystemSound final : public QObject, public Sound {
public:
    explicit SystemSound(int maxWaitMs) : m_maxWaitMs(maxWaitMs)
    {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { finish(true); });
        // The player is looked at every 0.1 s as well: a player that stops without saying why
        // ends the file too.
        m_poll.setInterval(100);
        // The player is not yet playing while it loads, so a stop counts only once playing was
        // seen.
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_player->playbackState() == QMediaPlayer::PlayingState)
                m_playing = true;
            else if (m_playing)
                finish(true);
        });
    }

    // Keeps a signal sent during the player's destruction from reaching a half-destroyed object.
    ~SystemSound() override
    {
        if (m_player)
            disconnect(m_player.get(), nullptr, this, nullptr);
    }

    void play(const QString &file, QObject *context, Done done) override
    {
        const QFileInfo info(file);
        // An unusable file is reported at once, before play returns, and never enters the queue.
        if (!info.isFile() || !info.isReadable()) {
            if (done)
                done(false);
            return;
        }
        m_files.push_back({info.absoluteFilePath(), context, std::move(done)});
        startNext();
    }

private:
    struct Job {
        QString file;
        // Becomes null when the receiver is destroyed, and its callback is then skipped.
        QPointer<QObject> context;
        Done done;
    };

    void ensurePlayer()
    {
        if (m_player)
            return;
        m_player = std::make_unique<QMediaPlayer>();
        m_output = std::make_unique<QAudioOutput>();
        m_player->setAudioOutput(m_output.get());
        connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                finish(true);
            else if (status == QMediaPlayer::InvalidMedia)
                finish(false);
        });
        connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                finish(false);
        });
    }

    void startNext()
    {
        if (m_active || m_files.empty())
            return;
        ensurePlayer();
        m_active = true;
        m_playing = false;
        // Running before the player is touched, so a file that never reports anything still ends.
        m_limit.start(m_maxWaitMs);
        m_poll.start();
        m_player->setSource(QUrl::fromLocalFile(m_files.front().file));
        m_player->play();
    }

    void finish(bool played)
    {
        if (!m_active)
            return;
        // Cleared first, because stopping the player can emit signals that call finish again.
        m_active = false;
        m_limit.stop();
        m_poll.stop();
        m_player->stop();
        m_player->setSource(QUrl());
        // Taken off the queue before the callback, which may itself call play and start the next
        // file.
        Job job = std::move(m_files.front());
        m_files.pop_front();
        if (job.context && job.done)
            job.done(played);
        // The next file starts from the event loop, not inside the player's own signal.
        QTimer::singleShot(0, this, [this] { startNext(); });
    }

    int m_maxWaitMs;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    QTimer m_limit;
    QTimer m_poll;
    std::deque<Job> m_files;
    bool m_active = false;
    bool m_playing = false;
};

} // namespace

Sound &Sound::instance()
{
    auto &current = slot();
    if (!current)
        current = systemSound();
    return *current;
}

// The caller receives the former object, possibly null, and can install it again later.
std::unique_ptr<Sound> Sound::install(std::unique_ptr<Sound> sound)
{
    auto previous = std::move(slot());
    slot() = std::move(sound);
    return previous;
}

std::unique_ptr<Sound> systemSound(int maxWaitMs)
{
    return std::make_unique<SystemSound>(maxWaitMs);
}

} // namespace media
