#include "platform/Sound.h"
#include "platform/Speech.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The system's player and speech engine on this machine (which has no sound card: the player
// still plays a file through to its end).
class TestAudio : public QObject {
    Q_OBJECT
private slots:
    void soundPlaysToItsEndWhileEventsRun()
    {
        const QString prompt = QStringLiteral(TESSERA_PROMPT_DIR "/kejie.mp3");
        QVERIFY2(QFile::exists(prompt), qPrintable(prompt));
        auto sound = platform::systemSound(10000);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(sound->play(prompt));
        const qint64 took = clock.elapsed();
        // The prompt lasts well over a quarter of a second; timers kept running meanwhile.
        QVERIFY2(took >= 250 && took < 10000, qPrintable(QString::number(took)));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // The player is used again for the next prompt.
        QVERIFY(sound->play(QStringLiteral(TESSERA_PROMPT_DIR "/jiechu.mp3")));
    }

    void unplayableFilesAreSkipped()
    {
        auto sound = platform::systemSound(5000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!sound->play(QStringLiteral("lib/missing.mp3")));
        QVERIFY(clock.elapsed() < 1000);
        QTemporaryDir dir;
        QFile text(dir.filePath(QStringLiteral("notes.mp3")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
        text.close();
        clock.restart();
        QVERIFY(!sound->play(text.fileName()));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void speechEngineThatCannotStartSaysWhy()
    {
        auto speech = platform::systemSpeech(QStringLiteral("no-such-engine"), 2000);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString error;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!speech->say(QStringLiteral("张三"), &error));
            QVERIFY(!error.isEmpty());
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        }
    }
};

QTEST_MAIN(TestAudio)
#include "tst_audio.moc"
