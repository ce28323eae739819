/*
 * Speaks a text on a worker thread and holds the caller in a nested event loop until it is done.
 * SystemSpeech::say() queues a numbered job to SpeechWorker::speak(), which starts an engine,
 * speaks, destroys the engine and reports back through started and finished. The busy flag is
 * shared by both threads and keeps a second job from being queued behind a stuck one.
 * Speech::instance() makes the process-wide object on first use and install() swaps it.
 */
#include "platform/Speech.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <QVoice>

#include <atomic>

namespace platform {

namespace {

std::unique_ptr<Speech> &slot()
{
    static std::unique_ptr<Speech> current;
    return current;
}

// A Mandarin voice of the engine, when it has one: the plain voice rather than one of its variants.
bool chooseMandarin(QTextToSpeech &engine)
{
    QList<QVoice> chinese;
    for (const QVoice &voice : engine.availableVoices()) {
        if (voice.locale().language() == QLocale::Chinese ||
            voice.name().startsWith(QLatin1String("Chinese (Mandarin")))
            chinese << voice;
    }
    for (const QVoice &voice : std::as_const(chinese)) {
        // A '+' in the name marks a variant: of "Chinese (Mandarin)+x" and "Chinese (Mandarin)"
        // the second is taken, whatever their order.
        if (!voice.name().contains(QLatin1Char('+'))) {
            engine.setVoice(voice);
            return true;
        }
    }
    // With no Chinese voice the engine keeps the voice it has; start() ignores the result and
    // speaks anyway.
    if (chinese.isEmpty())
        return false;
    engine.setVoice(chinese.first());
    return true;
}

} // namespace

// Lives on its own thread: the engine's start (it may have to start the speech service first) and
// its speaking never hold up the window.
class SpeechWorker : public QObject {
    Q_OBJECT
public:
    // Set by say() on the caller's thread and cleared by speak() on the worker's, hence atomic.
    std::atomic<bool> busy{false};

public slots:
    void speak(quint64 job, const QString &engineName, const QString &text, int maxWaitMs)
    {
        QString error;
        bool ok = false;
        std::unique_ptr<QTextToSpeech> engine = start(engineName, &error);
        if (engine) {
            emit started(job);
            QEventLoop loop;
            // An engine can report Ready before it has begun, so Ready ends the wait only after
            // Speaking was seen.
            bool speaking = false;
            connect(engine.get(), &QTextToSpeech::stateChanged, &loop, [&](QTextToSpeech::State state) {
                if (state == QTextToSpeech::Speaking)
                    speaking = true;
                else if (state == QTextToSpeech::Error || (speaking && state == QTextToSpeech::Ready))
                    loop.quit();
            });
            // Set after the engine has started, so a slow start does not eat into the speaking
            // time.
            QTimer::singleShot(maxWaitMs, &loop, &QEventLoop::quit);
            engine->say(text);
            // An error raised inside say() came before the loop was running, where quit() has no
            // effect; entering the loop would then wait out the whole limit.
            if (engine->state() != QTextToSpeech::Error)
                loop.exec();
            if (engine->state() == QTextToSpeech::Error) {
                error = engine->errorString();
            } else {
                ok = true;
                // A prompt that takes longer than its time is cut short.
                if (engine->state() == QTextToSpeech::Speaking)
                    engine->stop(QTextToSpeech::BoundaryHint::Immediate);
            }
        }
        // The order matters: the engine is gone and busy is cleared before finished goes out, so a
        // caller woken by it can start the next prompt at once.
        engine.reset();
        busy = false;
        emit finished(job, ok, error);
    }

signals:
    void started(quint64 job);
    void finished(quint64 job, bool ok, const QString &error);

private:
    // The named engine, or the platform's default and then any other installed one.
    static std::unique_ptr<QTextToSpeech> start(const QString &engineName, QString *error)
    {
        // An empty name stands for the default engine and is tried first, the installed ones
        // follow. A given name stays the only entry.
        QStringList names{engineName};
        if (engineName.isEmpty()) {
            for (const QString &other : QTextToSpeech::availableEngines()) {
                if (!names.contains(other))
                    names << other;
            }
        }
        QString firstError;
        for (const QString &name : std::as_const(names)) {
            auto engine = name.isEmpty() ? std::make_unique<QTextToSpeech>() : std::make_unique<QTextToSpeech>(name);
            if (engine->state() != QTextToSpeech::Error) {
                chooseMandarin(*engine);
                return engine;
            }
            // The first failure is the one reported, since it belongs to the preferred engine.
            if (firstError.isEmpty())
                firstError = engine->errorString();
        }
        *error = firstError.isEmpty() ? QStringLiteral("没有可用的语音引擎。") : firstError;
        return nullptr;
    }
};

namespace {

class SystemSpeech final : public Speech {
public:
    SystemSpeech(QString engineName, int maxWaitMs) : m_engineName(std::move(engineName)), m_maxWaitMs(maxWaitMs) {}

    ~SystemSpeech() override
    {
        if (!m_thread)
            return;
        // quit() takes effect only when speak() has returned to the thread's event loop, so the
        // wait is bounded.
        m_thread->quit();
        // An engine that never answers keeps its thread; it ends with the process.
        if (m_thread->wait(2000)) {
            delete m_worker;
            delete m_thread;
        }
    }

    bool say(const QString &text, QString *error) override
    {
        // Thread and worker are made by the first prompt and reused by later ones.
        if (!m_thread) {
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("speech"));
            m_worker = new SpeechWorker;
            m_worker->moveToThread(m_thread);
            m_thread->start();
        }
        if (m_worker->busy) {
            // The former prompt is still stuck in the engine.
            setError(error, QStringLiteral("语音引擎无响应。"));
            return false;
        }
        m_worker->busy = true;
        // busy is cleared just before finished is emitted, so a late signal of an abandoned job
        // can still reach this call's loop. The number tells them apart.
        const quint64 job = ++m_job;
        bool started = false;
        bool finished = false;
        bool ok = false;
        QEventLoop loop;
        // The loop lives on the caller's thread, so these callbacks are queued to it and may touch
        // the locals without a lock.
        QObject::connect(m_worker, &SpeechWorker::started, &loop, [&](quint64 done) {
            if (done == job)
                started = true;
        });
        QObject::connect(m_worker, &SpeechWorker::finished, &loop,
                         [&](quint64 done, bool spoken, const QString &reason) {
                             if (done != job)
                                 return;
                             finished = true;
                             ok = spoken;
                             if (!spoken)
                                 setError(error, reason);
                             loop.quit();
                         });
        // Starting the engine may take a few seconds (the speech service starts on first use).
        QTimer::singleShot(m_maxWaitMs + kStartMs, &loop, &QEventLoop::quit);
        // Queued, so speak() runs on the worker's thread and this call returns immediately.
        QMetaObject::invokeMethod(m_worker, "speak", Qt::QueuedConnection, Q_ARG(quint64, job),
                                  Q_ARG(QString, m_engineName), Q_ARG(QString, text), Q_ARG(int, m_maxWaitMs));
        // The window keeps painting; keys and clicks wait until the prompt has ended.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (finished)
            return ok;
        // Time ran out. If the engine never started, that is a failure; if it had started, the
        // prompt counts as spoken.
        if (!started) {
            setError(error, QStringLiteral("语音引擎无响应。"));
            return false;
        }
        return true;
    }

private:
    static constexpr int kStartMs = 8000;

    static void setError(QString *error, const QString &text)
    {
        if (error)
            *error = text;
    }

    QString m_engineName;
    int m_maxWaitMs;
    QThread *m_thread = nullptr;
    SpeechWorker *m_worker = nullptr;
    quint64 m_job = 0;
};

} // namespace

Speech &Speech::instance()
{
    auto &current = slot();
    if (!current)
        current = systemSpeech();
    return *current;
}

std::unique_ptr<Speech> Speech::install(std::unique_ptr<Speech> speech)
{
    auto previous = std::move(slot());
    slot() = std::move(speech);
    return previous;
}

std::unique_ptr<Speech> systemSpeech(int maxWaitMs)
{
    return systemSpeech(QString(), maxWaitMs);
}

std::unique_ptr<Speech> systemSpeech(const QString &engine, int maxWaitMs)
{
    return std::make_unique<SystemSpeech>(engine, maxWaitMs);
}

} // namespace platform

#include "Speech.moc"
