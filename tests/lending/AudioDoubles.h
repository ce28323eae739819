#pragma once

#include "platform/Sound.h"
#include "platform/Speech.h"

#include <QFileInfo>
#include <QStringList>

namespace testing {

// Records what the program said instead of speaking it; fail makes every engine start fail.
class RecordingSpeech final : public platform::Speech {
public:
    QStringList said;
    bool fail = false;
    int failures = 0;

    bool say(const QString &text, QString *error) override
    {
        if (fail) {
            ++failures;
            if (error)
                *error = QStringLiteral("no engine");
            return false;
        }
        said << text;
        return true;
    }
    static RecordingSpeech *install()
    {
        auto speech = std::make_unique<RecordingSpeech>();
        RecordingSpeech *raw = speech.get();
        platform::Speech::install(std::move(speech));
        return raw;
    }
};

// Records the file names the program asked to play (this machine has no audio out).
class RecordingSound final : public platform::Sound {
public:
    QStringList played;

    bool play(const QString &file) override
    {
        played << QFileInfo(file).fileName();
        return true;
    }
    static RecordingSound *install()
    {
        auto sound = std::make_unique<RecordingSound>();
        RecordingSound *raw = sound.get();
        platform::Sound::install(std::move(sound));
        return raw;
    }
};

} // namespace testing
