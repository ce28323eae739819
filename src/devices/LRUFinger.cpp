/*
 * Keeps the one fingerprint reader in use and chooses the engine behind it. LRUFinger::open()
 * closes the former reader, builds a new one whose constructor loads the engine and opens the
 * device, and records it in GlobalSetting::finger. close() works in a fixed order: forget the
 * reader, let its owner stop, close the device, delete the object, then notify an owner who did
 * not ask for it.
 */
#include "devices/LRUFinger.h"

#include "hardware/SoftFingerEngine.h"
#include "records/GlobalSetting.h"
#include "store/AppConfig.h"

#include <QEventLoop>
#include <QTimer>

namespace devices {

namespace {

int g_settleMs = 500;

// Built on first use, so it does not depend on the order in which static objects are set up. An
// empty loader means that the settings decide.
EngineLoader &installedLoader()
{
    static EngineLoader loader;
    return loader;
}

std::unique_ptr<hardware::FingerEngine> fromSettings(QString *error)
{
    const store::AppConfig config = store::AppConfig::current();
    if (config.fingerEngine == QStringLiteral("software"))
        return std::make_unique<hardware::SoftFingerEngine>(std::make_shared<hardware::FingerPad>(),
                                                            config.fingerFolder);
    if (config.fingerEngine != QStringLiteral("library")) {
        *error = QStringLiteral("lib/tessera.ini 中 fingerprint/engine 的值“%1”无效，应为 library 或 software")
                     .arg(config.fingerEngine);
        return nullptr;
    }
    if (config.fingerEnginePath.isEmpty()) {
        *error = QStringLiteral("未设置指纹引擎库（lib/tessera.ini 中 fingerprint/engine_path）");
        return nullptr;
    }
    return hardware::libraryFingerEngine(config.fingerEnginePath, error);
}

} // namespace

// The loader writes to a local text, so error may be null. Success clears *error, and a failure
// without a reason gets a general one.
std::unique_ptr<hardware::FingerEngine> loadFingerEngine(QString *error)
{
    QString reason;
    std::unique_ptr<hardware::FingerEngine> engine =
        installedLoader() ? installedLoader()(&reason) : fromSettings(&reason);
    if (!engine && reason.isEmpty())
        reason = QStringLiteral("指纹引擎不可用");
    if (error)
        *error = engine ? QString() : reason;
    return engine;
}

EngineLoader installEngineLoader(EngineLoader loader)
{
    EngineLoader former = std::move(installedLoader());
    installedLoader() = std::move(loader);
    return former;
}

// Opening can stop at loading, opening or linking, and strs tells where. The object exists even
// then, so callers must test device_opened.
LRUFinger::LRUFinger(QObject *owner) : m_owner(owner)
{
    QString error;
    fp_dll = loadFingerEngine(&error);
    if (!fp_dll) {
        strs += QStringLiteral("初始化指纹设备失败: ") + error + QLatin1Char('\n');
        return;
    }
    if (fp_dll->OpenDevice(0, 0, 0) == 1) {
        strs += QStringLiteral("指纹设备打开成功\n");
        if (fp_dll->LinkDevice(0) == 1) {
            device_opened = true;
            strs += QStringLiteral("指纹链接成功\n");
        } else {
            strs += QStringLiteral("指纹链接失败\n");
        }
    } else {
        strs += QStringLiteral("指纹设备打开失败\n");
    }
}

LRUFinger::~LRUFinger() = default;

void LRUFinger::initialize()
{
    // Only an opened device has anything to settle.
    if (device_opened && g_settleMs > 0) {
        QEventLoop wait;
        QTimer::singleShot(g_settleMs, &wait, &QEventLoop::quit);
        // Clicks and keys are held back during the wait, so no button handler runs inside it,
        // while painting and timers go on.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    emit fingerStr(strs);
}

hardware::FingerEngine *LRUFinger::openEngineOf(const QObject *owner)
{
    LRUFinger *finger = inUse();
    if (!finger || finger->owner() != owner || !finger->device_opened)
        return nullptr;
    return finger->fp_dll.get();
}

LRUFinger *LRUFinger::inUse()
{
    return records::GlobalSetting::instance().finger;
}

LRUFinger *LRUFinger::open(QObject *owner)
{
    close(owner);
    auto *finger = new LRUFinger(owner);
    records::GlobalSetting::instance().finger = finger;
    return finger;
}

void LRUFinger::close(QObject *by)
{
    LRUFinger *finger = inUse();
    if (!finger)
        return;
    // Cleared before a signal goes out, so a receiver that asks for the reader finds none instead
    // of one that is closing.
    records::GlobalSetting::instance().finger = nullptr;
    // Copied out because the member is gone after the delete; it is null when the owner no longer
    // exists.
    QObject *owner = finger->m_owner;
    // Whatever the owner still runs on the engine ends before the engine goes.
    if (owner)
        emit ReaderWatch::instance().closing(owner);
    if (finger->device_opened && finger->fp_dll)
        finger->fp_dll->CloseDevice();
    delete finger;
    if (owner && owner != by)
        emit ReaderWatch::instance().released(owner);
}

void LRUFinger::setSettleTime(int milliseconds)
{
    g_settleMs = milliseconds;
}

ReaderWatch &ReaderWatch::instance()
{
    static ReaderWatch watch;
    return watch;
}

} // namespace devices
