#pragma once

#include <QString>

#include <memory>

namespace platform {

// Sound prompts (short mp3 files). play() returns once the file has played to its end; the window
// keeps painting meanwhile (the wait turns a local event loop).
class Sound {
public:
    virtual ~Sound() = default;
    // Plays the file to its end. A file that is missing or cannot be played is skipped: false,
    // at once.
    virtual bool play(const QString &file) = 0;

    // The service in use; the system's media player unless a test installed another.
    static Sound &instance();
    // Installs a replacement and returns the previous one (nullptr restores the system player).
    static std::unique_ptr<Sound> install(std::unique_ptr<Sound> sound);
};

// The system's media player and audio output. A file is given at most maxWaitMs to end.
std::unique_ptr<Sound> systemSound(int maxWaitMs = 10000);

} // namespace platform
