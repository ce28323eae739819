#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>

namespace testing {

// A sound server of the test's own: PulseAudio with one null sink, in a private runtime folder
// that XDG_RUNTIME_DIR and PULSE_SERVER of this process point to, so that the media player and
// the speech service (started by the speech engine in that folder) play into it. The sink's
// monitor is recorded and measured. Create it before anything plays sound.
class PulseServer {
public:
    static constexpr const char *kSink = "tessera_test";

    PulseServer()
    {
        if (!m_runtime.isValid() || QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            m_error = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString socket = m_runtime.filePath(QStringLiteral("pulse/native"));
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        // The server keeps its cookie and state in the runtime folder, not in the home folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_runtime.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setChildProcessModifier(endWithParent);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-null-sink sink_name=") + QLatin1String(kSink),
                        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        if (!m_server.waitForStarted(5000)) {
            m_error = QStringLiteral("pulseaudio did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && m_server.state() == QProcess::Running) {
            QProcess info;
            info.start(QStringLiteral("pactl"),
                       {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
            if (info.waitForFinished(5000) && info.exitCode() == 0 && info.readAllStandardOutput().contains(kSink)) {
                m_ok = true;
                return;
            }
            QTest::qWait(200);
        }
        m_error = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(m_server.readAll());
    }

    ~PulseServer()
    {
        stopRecording();
        // The speech service that the speech engine started in this runtime folder.
        QFile pid(m_runtime.filePath(QStringLiteral("speech-dispatcher/pid/speech-dispatcher.pid")));
        if (pid.open(QIODevice::ReadOnly))
            endService(pid_t(pid.readAll().trimmed().toLongLong()));
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    // Records the sink's monitor into a WAV file until stopRecording(); true once sound data
    // (silence too) is arriving.
    bool startRecording(const QString &wavFile)
    {
        stopRecording();
        m_recording = wavFile;
        m_recorder.setChildProcessModifier(endWithParent);
        m_recorder.start(QStringLiteral("parec"),
                         {QStringLiteral("-d"), QLatin1String(kSink) + QStringLiteral(".monitor"),
                          QStringLiteral("--file-format=wav"), wavFile});
        if (!m_recorder.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && m_recorder.state() == QProcess::Running) {
            if (QFileInfo(wavFile).size() > 8192)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    void stopRecording()
    {
        if (m_recorder.state() == QProcess::NotRunning)
            return;
        // The recorder completes the file's header when it is asked to end.
        m_recorder.terminate();
        if (!m_recorder.waitForFinished(5000))
            m_recorder.kill();
        m_recorder.waitForFinished(2000);
    }

    // Root mean square of a recording's samples, full scale 1 (-1 when it cannot be read).
    static double rms(const QString &wavFile)
    {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {wavFile, QStringLiteral("-n"), QStringLiteral("stat")});
        if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
            return -1;
        const QString report = QString::fromLocal8Bit(sox.readAllStandardError());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.eE+-]+)")).match(report);
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }

private:
    // A test that crashes leaves no server or recorder behind.
    static void endWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

    // Ends the speech service of that process id (asked first, then forced), once the id is
    // known to be that service's.
    static void endService(pid_t service)
    {
        const auto running = [service] {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(service));
            return command.open(QIODevice::ReadOnly) && command.readAll().contains("speech-dispatcher");
        };
        if (service <= 1 || !running())
            return;
        ::kill(service, SIGTERM);
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < 3000)
            QTest::qWait(100);
        if (running())
            ::kill(service, SIGKILL);
    }

    QTemporaryDir m_runtime;
    QProcess m_server;
    QProcess m_recorder;
    QString m_recording;
    QString m_error;
    bool m_ok = false;
};

} // namespace testing
