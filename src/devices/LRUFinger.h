#pragma once

#include "hardware/FingerEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace devices {

// The engine that lib/tessera.ini names: the reader's library (fingerprint/engine "library", at
// fingerprint/engine_path) or the software reader (fingerprint/engine "software", with the finger
// pictures of fingerprint/finger_folder). Nothing, with the reason in *error, when it cannot be had.
std::unique_ptr<hardware::FingerEngine> loadFingerEngine(QString *error);

using EngineLoader = std::function<std::unique_ptr<hardware::FingerEngine>(QString *error)>;
// Replaces what loadFingerEngine() does (tests) and returns the former loader; an empty loader
// restores the settings.
EngineLoader installEngineLoader(EngineLoader loader);

// The fingerprint reader: the loaded engine and whether the device is open, with the steps of
// opening it as text. At most one exists at a time (GlobalSetting::finger); whoever opens a new
// one closes the former, and its owner hears of it through released().
class LRUFinger : public QObject {
    Q_OBJECT
public:
    ~LRUFinger() override;

    std::unique_ptr<hardware::FingerEngine> fp_dll;
    // True only after OpenDevice and LinkDevice both returned 1.
    bool device_opened = false;
    QString strs;

    // Lets an opened device settle (the window keeps painting meanwhile), then emits fingerStr(strs).
    void initialize();
    QObject *owner() const { return m_owner; }

    // The reader in use, or nullptr.
    static LRUFinger *inUse();
    // The engine of the reader in use when owner opened it and the device is open, else nullptr.
    static hardware::FingerEngine *openEngineOf(const QObject *owner);
    // Closes the reader in use, then loads the engine and opens the device for owner.
    static LRUFinger *open(QObject *owner);
    // Closes the reader in use (CloseDevice when open) and forgets it; its owner hears of it
    // through ReaderWatch::released() unless it is the one closing (by).
    static void close(QObject *by);
    // How long initialize() waits on an opened device (500 ms; tests shorten it).
    static void setSettleTime(int milliseconds);

signals:
    void fingerStr(const QString &text);

private:
    explicit LRUFinger(QObject *owner);
    QPointer<QObject> m_owner;
};

// Tells the owner of a reader that it is about to be closed (by anyone), and that it was closed
// by someone else.
class ReaderWatch : public QObject {
    Q_OBJECT
public:
    static ReaderWatch &instance();

signals:
    // Before CloseDevice: the owner stops using the engine.
    void closing(QObject *owner);
    void released(QObject *owner);

private:
    ReaderWatch() = default;
};

} // namespace devices
