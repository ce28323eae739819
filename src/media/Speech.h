#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace media {

// Spoken prompts. say() returns at once: the text is spoken in the background, after the texts
// given before it, and the window and its keys never wait for it.
class Speech {
public:
    // Called on the caller's thread when the text has been spoken (true) or could not be (false,
    // with the engine's reason).
    using Done = std::function<void(bool spoken, const QString &error)>;

    virtual ~Speech() = default;
    // Queues text to be spoken. done is called once, unless context is gone by then (it may be
    // called before say() returns when the text cannot be spoken at all).
    virtual void say(const QString &text, QObject *context, Done done) = 0;

    // The service in use; the system's text-to-speech engine unless a test installed another.
    static Speech &instance();
    // Installs a replacement and returns the previous one (nullptr restores the system engine).
    static std::unique_ptr<Speech> install(std::unique_ptr<Speech> speech);
};

// The platform's text-to-speech engine (speech-dispatcher on Linux) on a thread of its own, with
// its Mandarin voice chosen explicitly whatever the locale. The engine is started with the first
// prompt and kept; one that fails or stops answering is started afresh for the next prompt. A
// prompt is given at most maxWaitMs to end (longer ones are cut short), and the engine's start a
// few seconds more.
std::unique_ptr<Speech> systemSpeech(int maxWaitMs = 10000);
// The same with one named engine only (no fallback to others).
std::unique_ptr<Speech> systemSpeech(const QString &engine, int maxWaitMs);

} // namespace media
