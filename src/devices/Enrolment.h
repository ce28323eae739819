#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>

namespace hardware {
class FingerEngine;
}

namespace devices {

// The three captures of an enrolment, after the engine reported its first template: each waits
// for GetRetMsg to become non-zero (a capture without a result within the wait limit counts as
// not kept), reads the template, checks it against the one kept before, and pauses after a kept
// one. It advances a step at a time (step() from the window's poll timer), so the window never
// freezes. The reference is the kept template at the place of the highest score, when the three
// scores average 80 or more.
class Enrolment {
public:
    struct Limits {
        int waitMs = 10000;
        int pauseMs = 500;
    };

    Enrolment(hardware::FingerEngine &engine, Limits limits);

    // Advances as far as it can without waiting; false once finished.
    bool step();
    bool finished() const { return m_state == State::Finished; }
    // Progress lines since the last call.
    QStringList takeLines();
    // The template to store; empty unless the enrolment succeeded.
    QByteArray reference() const { return m_reference; }

    static constexpr int kCaptures = 3;

private:
    enum class State { Waiting, Pausing, Finished };

    void capture();
    void nextCapture();
    void finish();

    hardware::FingerEngine &m_engine;
    Limits m_limits;
    State m_state = State::Waiting;
    QElapsedTimer m_clock;
    int m_attempt = 0;
    QList<QByteArray> m_kept;
    QList<int> m_scores;
    QStringList m_lines;
    QByteArray m_reference;
};

} // namespace devices
