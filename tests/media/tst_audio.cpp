#include "PulseServer.h"

#include "media/Sound.h"
#include "media/Speech.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Well above the silence of an idle null sink (exactly 0) and the noise of a player that plays
// nothing; a spoken word or a prompt file measures several hundredths of full scale.
constexpr double kAudible = 0.005;

} // namespace

// The system's player and speech engine, playing into a sound server of the test's own.
class TestAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The office's desktops run the program with the Chinese locale it sets at start, which
        // has no voice of its own in the speech service.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        m_pulse = std::make_unique<testing::PulseServer>();
        if (!m_pulse->ok())
            QSKIP(qPrintable(QStringLiteral("no sound server: ") + m_pulse->error()));
        QVERIFY(m_dir.isValid());
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void soundPlaysInTheBackground()
    {
        const QString prompt = QStringLiteral(TESSERA_PROMPT_DIR "/kejie.mp3");
        QVERIFY2(QFile::exists(prompt), qPrintable(prompt));
        const QString recording = m_dir.filePath(QStringLiteral("sound.wav"));
        QVERIFY(m_pulse->startRecording(recording));
        auto sound = media::systemSound(10000);
        QStringList ended;
        QObject context;
        sound->play(prompt, &context, [&](bool played) { ended << QStringLiteral("kejie%1").arg(played); });
        sound->play(QStringLiteral(TESSERA_PROMPT_DIR "/jiechu.mp3"), &context,
                    [&](bool played) { ended << QStringLiteral("jiechu%1").arg(played); });
        // Both are queued, none has played yet: the caller went on at once.
        QVERIFY(ended.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ended, (QStringList{QStringLiteral("kejie1"), QStringLiteral("jiechu1")}), 20000);
        m_pulse->stopRecording();
        const double level = testing::PulseServer::rms(recording);
        QVERIFY2(level > kAudible, qPrintable(QString::number(level)));
    }

    void unplayableFilesAreSkipped()
    {
        auto sound = media::systemSound(5000);
        QObject context;
        QList<bool> ended;
        sound->play(QStringLiteral("lib/missing.mp3"), &context, [&](bool played) { ended << played; });
        QCOMPARE(ended, QList<bool>{false});
        QFile text(m_dir.filePath(QStringLiteral("notes.mp3")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
        text.close();
        sound->play(text.fileName(), &context, [&](bool played) { ended << played; });
        QTRY_COMPARE_WITH_TIMEOUT(ended, (QList<bool>{false, false}), 6000);
    }

    void mandarinVoiceSpeaksWhateverTheLocale()
    {
        const QString recording = m_dir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(m_pulse->startRecording(recording));
        auto speech = media::systemSpeech(10000);
        QObject context;
        QList<bool> ended;
        QString error;
        speech->say(QStringLiteral("张三，可以借阅。"), &context, [&](bool spoken, const QString &why) {
            ended << spoken;
            error = why;
        });
        QVERIFY(ended.isEmpty());
        // The speech service may have to start first.
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 40000);
        m_pulse->stopRecording();
        QVERIFY2(ended.first(), qPrintable(error));
        const double level = testing::PulseServer::rms(recording);
        QVERIFY2(level > kAudible, qPrintable(QString::number(level)));
    }

    void speechEngineThatCannotStartSaysWhy()
    {
        auto speech = media::systemSpeech(QStringLiteral("no-such-engine"), 2000);
        QObject context;
        QList<bool> ended;
        QStringList errors;
        for (int attempt = 0; attempt < 2; ++attempt)
            speech->say(QStringLiteral("张三"), &context, [&](bool spoken, const QString &error) {
                ended << spoken;
                errors << error;
            });
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
        QCOMPARE(ended, (QList<bool>{false, false}));
        QVERIFY(!errors.first().isEmpty());
    }

    void promptOfAWindowThatIsGoneIsDropped()
    {
        auto speech = media::systemSpeech(QStringLiteral("no-such-engine"), 2000);
        bool called = false;
        {
            QObject context;
            speech->say(QStringLiteral("张三"), &context, [&](bool, const QString &) { called = true; });
        }
        QObject other;
        bool next = false;
        speech->say(QStringLiteral("李四"), &other, [&](bool, const QString &) { next = true; });
        QTRY_VERIFY_WITH_TIMEOUT(next, 10000);
        QVERIFY(!called);
    }

private:
    std::unique_ptr<testing::PulseServer> m_pulse;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestAudio)
#include "tst_audio.moc"
