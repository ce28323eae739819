#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace media {

// Sound prompts (short mp3 files). play() returns at once: the file plays in the background,
// after the files given before it, and the window and its keys never wait for it.
class Sound {
public:
    // Called on the caller's thread when the file has played (true) or was skipped (false).
    using Done = std::function<void(bool played)>;

    virtual ~Sound() = default;
    // Queues the file. A file that is missing or cannot be played is skipped. done is called once,
    // unless context is gone by then (it may be called before play() returns for a missing file).
    virtual void play(const QString &file, QObject *context, Done done) = 0;

    // The service in use; the system's media player unless a test installed another.
    static Sound &instance();
    // Installs a replacement and returns the previous one (nullptr restores the system player).
    static std::unique_ptr<Sound> install(std::unique_ptr<Sound> sound);
};

// The system's media player and audio output. A file is given at most maxWaitMs to end.
std::unique_ptr<Sound> systemSound(int maxWaitMs = 10000);

} // namespace media
