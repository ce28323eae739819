#pragma once

#include <QString>

#include <memory>

namespace platform {

// Spoken prompts. say() returns once the text has been spoken; the window keeps painting
// meanwhile (the wait turns a local event loop).
class Speech {
public:
    virtual ~Speech() = default;
    // Speaks text to its end. False, with the engine's reason in *error, when no engine could be
    // started for it.
    virtual bool say(const QString &text, QString *error) = 0;

    // The service in use; the system's text-to-speech engine unless a test installed another.
    static Speech &instance();
    // Installs a replacement and returns the previous one (nullptr restores the system engine).
    static std::unique_ptr<Speech> install(std::unique_ptr<Speech> speech);
};

// The platform's text-to-speech engine (speech-dispatcher on Linux, with a Mandarin voice when
// one is installed), started afresh for every prompt. A prompt is given at most maxWaitMs to end.
std::unique_ptr<Speech> systemSpeech(int maxWaitMs = 10000);
// The same with one named engine only (no fallback to others).
std::unique_ptr<Speech> systemSpeech(const QString &engine, int maxWaitMs);

} // namespace platform
