#pragma once

#include "hardware/FingerEngine.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace hardware {

// The glass of the software reader: whoever holds it puts fingers on it.
class FingerPad {
public:
    // A finger on the glass: any picture, turned into the reader's grey picture (scaled into
    // 256 × 288 on white). Ignored while the reader waits for no capture or enrolment.
    void press(const QImage &picture);

private:
    friend class SoftFingerEngine;
    std::function<void(const QImage &)> m_sink;
};

// The substitute engine for machines without a reader. It answers the calls with the same
// message sequence as a reader: a capture gives FPM_PLACE, then per press FPM_CAPTURE,
// FPM_NEWIMAGE, FPM_LIFT and FPM_GENCHAR (or FPM_NEWIMAGE, FPM_IMGVAL and FPM_PLACE again for a
// press too poor to use); an enrolment gives FPM_PLACE and then per press FPM_NEWIMAGE and
// FPM_LIFT (FPM_IMGVAL for a poor one), with FPM_ENRFPT after the first and FPM_PLACE before
// each further one, and keeps one result per press for GetRetMsg/GetTemplateByEnl. Templates
// hold the ridge endings and forks of the press, scored 0–100 by their agreement; they fill the
// room they are read into (512 bytes for an enrolment, the size asked for a capture), padded
// with zeros, so that two of them compare at any length a caller names.
//
// Presses come from the pad; with a folder, the open device also shows a window listing the
// folder's pictures, where a click puts that finger on the glass.
class SoftFingerEngine : public FingerEngine {
public:
    explicit SoftFingerEngine(std::shared_ptr<FingerPad> pad, QString folder = QString());
    ~SoftFingerEngine() override;

    int OpenDevice(int port, int kind, int flags) override;
    int LinkDevice(int password) override;
    int CaptureTemplate() override;
    int EnrollTemplate() override;
    int GetWorkMsg() override;
    int GetRetMsg() override;
    int GetTemplateByCap(unsigned char *buffer, int *size) override;
    int GetTemplateByEnl(unsigned char *buffer, int *size) override;
    int MatchTemplateOne(unsigned char *first, unsigned char *second, int length) override;
    int GetRawImage(unsigned char *image, int *size) override;
    int CloseDevice() override;

    // GetRetMsg of an enrolment press too poor to keep.
    static constexpr int kPoorPress = 9;
    // Presses an enrolment takes.
    static constexpr int kEnrolPresses = 3;

    // The window of the folder's pictures while the device is open (nullptr otherwise).
    QWidget *chooser() const { return m_chooser; }

private:
    enum class Mode { Idle, Capture, Enrol };
    struct Press {
        int code = 1;
        std::vector<unsigned char> features;
    };

    void pressed(const QImage &picture);
    void reset();

    std::shared_ptr<FingerPad> m_pad;
    QString m_folder;
    QPointer<QWidget> m_chooser;
    bool m_opened = false;
    bool m_linked = false;
    Mode m_mode = Mode::Idle;
    std::deque<int> m_messages;
    // Capture: the result of the capture and its template.
    int m_ret = 0;
    std::vector<unsigned char> m_captured;
    // Enrolment: the presses taken and the results not yet read.
    int m_presses = 0;
    std::deque<Press> m_results;
    std::vector<unsigned char> m_image;
};

// A generated finger: press number press of finger number finger, as the reader's grey picture.
QImage generatedFinger(quint32 finger, quint32 press);
// Writes presses pictures of each of fingers generated fingers into folder as
// "手指{n}-第{m}次.png"; false when the folder or a file cannot be written.
bool writeGeneratedFingers(const QString &folder, int fingers, int presses);

} // namespace hardware
