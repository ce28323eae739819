#pragma once

#include "media/Sound.h"
#include "media/Speech.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace testing {

// Records what the program said instead of speaking it. fail makes every engine start fail;
// hold keeps every prompt speaking until finishHeld().
class RecordingSpeech final : public media::Speech {
public:
    QStringList said;
    bool fail = false;
    bool hold = false;
    int failures = 0;

    void say(const QString &text, QObject *context, Done done) override
    {
        if (fail) {
            ++failures;
            done(false, QStringLiteral("no engine"));
            return;
        }
        said << text;
        if (hold)
            m_held.append({context, std::move(done)});
        else
            done(true, QString());
    }
    // Ends the prompts held so far.
    void finishHeld()
    {
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held &prompt : held) {
            if (prompt.context)
                prompt.done(true, QString());
        }
    }
    static RecordingSpeech *install()
    {
        auto speech = std::make_unique<RecordingSpeech>();
        RecordingSpeech *raw = speech.get();
        media::Speech::install(std::move(speech));
        return raw;
    }

private:
    struct Held {
        QPointer<QObject> context;
        Done done;
    };
    QList<Held> m_held;
};

// Records the file names the program asked to play.
class RecordingSound final : public media::Sound {
public:
    QStringList played;

    void play(const QString &file, QObject *, Done done) override
    {
        played << QFileInfo(file).fileName();
        done(true);
    }
    static RecordingSound *install()
    {
        auto sound = std::make_unique<RecordingSound>();
        RecordingSound *raw = sound.get();
        media::Sound::install(std::move(sound));
        return raw;
    }
};

} // namespace testing
