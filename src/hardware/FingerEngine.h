#pragma once

#include <QString>

#include <memory>

namespace hardware {

// Message codes of GetWorkMsg.
namespace fpm {
constexpr int None = -1;
constexpr int Device = 1;
constexpr int Place = 2;    // place the finger
constexpr int Lift = 3;     // lift it
constexpr int Capture = 4;  // capture done
constexpr int GenChar = 5;  // match template ready
constexpr int EnrFpt = 6;   // enrolment template ready
constexpr int NewImage = 7; // new image
constexpr int Timeout = 8;
constexpr int ImgVal = 9; // poor image
} // namespace fpm

// Buffer sizes of the engine calls.
constexpr int kRefTemplateSize = 512;   // a stored template
constexpr int kMatchTemplateSize = 256; // a template for matching
constexpr int kFingerImageWidth = 256;
constexpr int kFingerImageHeight = 288;
constexpr int kFingerImageSize = kFingerImageWidth * kFingerImageHeight;

// The fingerprint reader's engine: the calls of the reader's library, as the program makes them.
// Integers are 32-bit, sizes pass by reference; every call runs on the GUI thread.
class FingerEngine {
public:
    virtual ~FingerEngine() = default;

    // 1 = opened.
    virtual int OpenDevice(int port, int kind, int flags) = 0;
    // 1 = linked; only then the device counts as open.
    virtual int LinkDevice(int password) = 0;
    // Starts one capture for matching; progress comes through GetWorkMsg.
    virtual int CaptureTemplate() = 0;
    // Starts an enrolment; the caller then reads three templates with GetTemplateByEnl.
    virtual int EnrollTemplate() = 0;
    // The next message code (fpm), or fpm::None.
    virtual int GetWorkMsg() = 0;
    // Result of the reported step: 1 success, 0 not yet, anything else an error code.
    virtual int GetRetMsg() = 0;
    // Writes the match template into buffer (*size bytes at most); 1 = success.
    virtual int GetTemplateByCap(unsigned char *buffer, int *size) = 0;
    // Writes one enrolment template into a kRefTemplateSize-byte buffer; *size out is its length.
    virtual int GetTemplateByEnl(unsigned char *buffer, int *size) = 0;
    // Similarity score of two templates of length bytes; above 80 means the same finger.
    virtual int MatchTemplateOne(unsigned char *first, unsigned char *second, int length) = 0;
    // The last image, 8-bit grey, kFingerImageHeight rows of kFingerImageWidth pixels, top row first.
    virtual int GetRawImage(unsigned char *image, int *size) = 0;
    virtual int CloseDevice() = 0;
};

// The reader's library at path, with all eleven calls resolved; nothing, with the reason in
// *error, when the file is missing, cannot be loaded or lacks a call.
std::unique_ptr<FingerEngine> libraryFingerEngine(const QString &path, QString *error);

// The names of the calls a reader's library must export.
extern const char *const kFingerEngineCalls[11];

} // namespace hardware
