/*
 * Loads a vendor's fingerprint library at run time and presents its C functions as a FingerEngine.
 * libraryFingerEngine checks that the file exists, load fills one function pointer for each
 * export, and each virtual method then forwards its arguments and result unchanged. An engine
 * leaves this code only after load has returned true, so the forwarding methods call their
 * pointers without a null check.
 */
#include "hardware/FingerEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace hardware {

// The reader's library uses the standard calling convention of 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define TESSERA_FP_CALL __stdcall
#else
#define TESSERA_FP_CALL
#endif

// load spells these names out again instead of reading this table, so a call added here also needs
// a resolve line there, and the array size must change here and in the header.
const char *const kFingerEngineCalls[11] = {
    "OpenDevice",       "LinkDevice",       "CaptureTemplate",  "EnrollTemplate", "GetWorkMsg",  "GetRetMsg",
    "GetTemplateByCap", "GetTemplateByEnl", "MatchTemplateOne", "GetRawImage",    "CloseDevice",
};

namespace {

using OpenFn = int(TESSERA_FP_CALL *)(int, int, int);
using IntFn = int(TESSERA_FP_CALL *)(int);
using VoidFn = int(TESSERA_FP_CALL *)();
using BufferFn = int(TESSERA_FP_CALL *)(unsigned char *, int *);
using MatchFn = int(TESSERA_FP_CALL *)(unsigned char *, unsigned char *, int);

class LibraryFingerEngine final : public FingerEngine {
public:
    bool load(const QString &path, QString *error)
    {
        m_library.setFileName(path);
        if (!m_library.load()) {
            *error = QStringLiteral("无法加载指纹引擎库 %1").arg(QDir::toNativeSeparators(path));
            return false;
        }
        // The generic parameter lets one lambda cast to each pointer type; decltype(function) is a
        // reference, which has to be stripped before the cast. Only the first missing name is
        // reported, since later failures find *error already filled.
        const auto resolve = [&](const char *name, auto &function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(m_library.resolve(name));
            if (!function && error->isEmpty())
                *error = QStringLiteral("指纹引擎库缺少函数 %1").arg(QString::fromLatin1(name));
        };
        // *error doubles as the success flag below, so text left in it would hide a missing call's
        // name and make a complete library fail.
        error->clear();
        resolve("OpenDevice", m_open);
        resolve("LinkDevice", m_link);
        resolve("CaptureTemplate", m_capture);
        resolve("EnrollTemplate", m_enroll);
        resolve("GetWorkMsg", m_workMsg);
        resolve("GetRetMsg", m_retMsg);
        resolve("GetTemplateByCap", m_byCap);
        resolve("GetTemplateByEnl", m_byEnl);
        resolve("MatchTemplateOne", m_match);
        resolve("GetRawImage", m_rawImage);
        resolve("CloseDevice", m_close);
        return error->isEmpty();
    }

    int OpenDevice(int port, int kind, int flags) override { return m_open(port, kind, flags); }
    int LinkDevice(int password) override { return m_link(password); }
    int CaptureTemplate() override { return m_capture(); }
    int EnrollTemplate() override { return m_enroll(); }
    int GetWorkMsg() override { return m_workMsg(); }
    int GetRetMsg() override { return m_retMsg(); }
    int GetTemplateByCap(unsigned char *buffer, int *size) override { return m_byCap(buffer, size); }
    int GetTemplateByEnl(unsigned char *buffer, int *size) override { return m_byEnl(buffer, size); }
    int MatchTemplateOne(unsigned char *first, unsigned char *second, int length) override
    {
        return m_match(first, second, length);
    }
    int GetRawImage(unsigned char *image, int *size) override { return m_rawImage(image, size); }
    int CloseDevice() override { return m_close(); }

private:
    // The library stays loaded for the rest of the process: the vendor's code may keep threads.
    QLibrary m_library;
    OpenFn m_open = nullptr;
    IntFn m_link = nullptr;
    VoidFn m_capture = nullptr;
    VoidFn m_enroll = nullptr;
    VoidFn m_workMsg = nullptr;
    VoidFn m_retMsg = nullptr;
    BufferFn m_byCap = nullptr;
    BufferFn m_byEnl = nullptr;
    MatchFn m_match = nullptr;
    BufferFn m_rawImage = nullptr;
    VoidFn m_close = nullptr;
};

} // namespace

// error may be null here, whereas load writes through its pointer on failure without checking; the
// local reason stands between them. On success *error keeps what it held before.
std::unique_ptr<FingerEngine> libraryFingerEngine(const QString &path, QString *error)
{
    QString reason;
    // A relative path names a file below the working folder, never one found on a search path.
    const QFileInfo file(QDir::current(), path);
    if (!file.isFile()) {
        reason = QStringLiteral("未找到指纹引擎库 %1").arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    } else {
        auto engine = std::make_unique<LibraryFingerEngine>();
        if (engine->load(file.absoluteFilePath(), &reason))
            return engine;
    }
    if (error)
        *error = reason;
    return nullptr;
}

} // namespace hardware
