#include "media/Speech.h"

#include <QLocale>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <QVoice>

#include <deque>

namespace media {

namespace {

std::unique_ptr<Speech> &slot()
{
    static std::unique_ptr<Speech> current;
    return current;
}

bool isMandarin(const QVoice &voice)
{
    // The speech service names the language "cmn", which has no locale of its own: the voice is
    // known by its name there, by its locale where the engine gives one.
    return voice.name().startsWith(QLatin1String("Chinese (Mandarin")) ||
           (voice.locale().language() == QLocale::Chinese && voice.locale().script() != QLocale::TraditionalHanScript);
}

// Chooses the engine's Mandarin voice, whatever the locale the engine started with: the locales
// of the Chinese language first, then the C locale (where the speech service files languages
// without a locale), then every other. The plain voice is taken rather than one of its variants.
bool chooseMandarin(QTextToSpeech &engine)
{
    QList<QLocale> order;
    const QList<QLocale> locales = engine.availableLocales();
    for (const QLocale &locale : locales) {
        if (locale.language() == QLocale::Chinese)
            order << locale;
    }
    order << QLocale::c();
    for (const QLocale &locale : locales) {
        if (!order.contains(locale))
            order << locale;
    }
    for (const QLocale &locale : std::as_const(order)) {
        if (!locales.contains(locale))
            continue;
        engine.setLocale(locale);
        QList<QVoice> mandarin;
        for (const QVoice &voice : engine.availableVoices()) {
            if (isMandarin(voice))
                mandarin << voice;
        }
        if (mandarin.isEmpty())
            continue;
        QVoice chosen = mandarin.first();
        for (const QVoice &voice : std::as_const(mandarin)) {
            if (!voice.name().contains(QLatin1Char('+'))) {
                chosen = voice;
                break;
            }
        }
        engine.setVoice(chosen);
        return true;
    }
    return false;
}

} // namespace

// Lives on its own thread: starting the engine (which may have to start the speech service) and
// speaking never hold up the window. One prompt at a time.
class SpeechWorker : public QObject {
    Q_OBJECT
public:
    SpeechWorker()
    {
        // A child, so that it moves to the worker's thread with it.
        m_limit = new QTimer(this);
        m_limit->setSingleShot(true);
        connect(m_limit, &QTimer::timeout, this, &SpeechWorker::timedOut);
    }

public slots:
    void speak(quint64 job, const QString &engineName, const QString &text, int maxWaitMs)
    {
        if (!m_engine) {
            QString error;
            m_engine = start(engineName, &error);
            if (!m_engine) {
                emit finished(job, false, error);
                return;
            }
            connect(m_engine.get(), &QTextToSpeech::stateChanged, this, &SpeechWorker::stateChanged);
        }
        m_job = job;
        m_speaking = false;
        m_limit->start(maxWaitMs);
        m_engine->say(text);
    }

signals:
    void finished(quint64 job, bool ok, const QString &error);

private:
    void stateChanged(QTextToSpeech::State state)
    {
        if (!m_limit->isActive())
            return;
        if (state == QTextToSpeech::Speaking) {
            m_speaking = true;
        } else if (state == QTextToSpeech::Error) {
            end(false, m_engine->errorString());
        } else if (m_speaking && state == QTextToSpeech::Ready) {
            end(true, QString());
        }
    }

    void timedOut()
    {
        if (m_speaking) {
            // A prompt that takes longer than its time is cut short.
            m_engine->stop(QTextToSpeech::BoundaryHint::Immediate);
            end(true, QString());
        } else {
            end(false, QStringLiteral("语音引擎无响应。"));
        }
    }

    void end(bool ok, const QString &error)
    {
        m_limit->stop();
        // An engine that failed is started afresh for the next prompt.
        if (!ok)
            m_engine.reset();
        emit finished(m_job, ok, error);
    }

    // The named engine, or the platform's default and then any other installed one, with the
    // Mandarin voice. An engine that started in error because it has no voice for the locale is
    // usable once the Mandarin voice is chosen.
    static std::unique_ptr<QTextToSpeech> start(const QString &engineName, QString *error)
    {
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
            const bool mandarin = chooseMandarin(*engine);
            if (mandarin || engine->state() != QTextToSpeech::Error)
                return engine;
            if (firstError.isEmpty())
                firstError = engine->errorString();
        }
        *error = firstError.isEmpty() ? QStringLiteral("没有可用的语音引擎。") : firstError;
        return nullptr;
    }

    std::unique_ptr<QTextToSpeech> m_engine;
    QTimer *m_limit = nullptr;
    quint64 m_job = 0;
    bool m_speaking = false;
};

namespace {

class SystemSpeech final : public QObject, public Speech {
public:
    SystemSpeech(QString engineName, int maxWaitMs) : m_engineName(std::move(engineName)), m_maxWaitMs(maxWaitMs)
    {
        m_guard.setSingleShot(true);
        connect(&m_guard, &QTimer::timeout, this, [this] {
            // The engine does not answer at all: its thread is left to itself, the next prompt
            // gets a new one.
            abandonWorker();
            finish(m_current, false, QStringLiteral("语音引擎无响应。"));
        });
    }

    ~SystemSpeech() override { abandonWorker(); }

    void say(const QString &text, QObject *context, Done done) override
    {
        m_jobs.push_back({++m_lastJob, text, context, std::move(done)});
        startNext();
    }

private:
    struct Job {
        quint64 id = 0;
        QString text;
        QPointer<QObject> context;
        Done done;
    };

    void startNext()
    {
        if (m_current != 0 || m_jobs.empty())
            return;
        m_current = m_jobs.front().id;
        if (!m_thread) {
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("speech"));
            m_worker = new SpeechWorker;
            m_worker->moveToThread(m_thread);
            connect(m_worker, &SpeechWorker::finished, this,
                    [this](quint64 job, bool ok, const QString &error) { finish(job, ok, error); });
            m_thread->start();
        }
        // Starting the engine may take several seconds (the speech service starts on first use).
        m_guard.start(m_maxWaitMs + kStartMs);
        QMetaObject::invokeMethod(m_worker, "speak", Qt::QueuedConnection, Q_ARG(quint64, m_current),
                                  Q_ARG(QString, m_engineName), Q_ARG(QString, m_jobs.front().text),
                                  Q_ARG(int, m_maxWaitMs));
    }

    void finish(quint64 job, bool ok, const QString &error)
    {
        if (job == 0 || job != m_current || m_jobs.empty())
            return;
        m_guard.stop();
        Job done = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_current = 0;
        if (done.context && done.done)
            done.done(ok, error);
        startNext();
    }

    void abandonWorker()
    {
        if (!m_thread)
            return;
        disconnect(m_worker, nullptr, this, nullptr);
        m_thread->quit();
        // An engine that never answers keeps its thread; it ends with the process.
        if (m_thread->wait(2000)) {
            delete m_worker;
            delete m_thread;
        }
        m_worker = nullptr;
        m_thread = nullptr;
    }

    static constexpr int kStartMs = 15000;

    QString m_engineName;
    int m_maxWaitMs;
    QThread *m_thread = nullptr;
    SpeechWorker *m_worker = nullptr;
    QTimer m_guard;
    std::deque<Job> m_jobs;
    quint64 m_lastJob = 0;
    quint64 m_current = 0;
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

} // namespace media

#include "Speech.moc"
