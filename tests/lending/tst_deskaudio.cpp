#include "DeskWindow.h"
#include "PulseServer.h"

#include "lending/LendingTab.h"
#include "lending/Prompts.h"

#include <QCheckBox>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using testing::child;

namespace {

// Well above the silence of an idle null sink (exactly 0).
constexpr double kAudible = 0.005;

} // namespace

// The lending desk with the system's speech engine and player, heard through a sound server of
// the test's own: the reader's name is spoken and the loan's sound is played.
class TestDeskAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The program sets the Chinese locale at start; the speech service has no voice filed
        // under it.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        m_pulse = std::make_unique<testing::PulseServer>();
        if (!m_pulse->ok())
            QSKIP(qPrintable(QStringLiteral("no sound server: ") + m_pulse->error()));
        QVERIFY(m_records.isValid());
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void readerIsSpokenAndLoanIsHeard()
    {
        testing::DeskWindow desk;
        QVERIFY(desk.ok);
        media::Speech::install(nullptr);
        media::Sound::install(nullptr);
        for (const char *name : {"kejie.mp3", "jiechu.mp3"})
            QVERIFY(QFile::copy(QStringLiteral(TESSERA_PROMPT_DIR "/") + QLatin1String(name),
                                QStringLiteral("lib/") + QLatin1String(name)));
        QVERIFY(testing::addReader(desk.db, QStringLiteral("R1"), QStringLiteral("u1"), QStringLiteral("王伟")));
        QVERIFY(testing::addItem(desk.db, QStringLiteral("978000000001"), QStringLiteral("BH-001"),
                                 QStringLiteral("会议纪要")));
        QVERIFY(desk.open(app::TabLending));
        auto *tab = desk.w().findChild<lending::LendingTab *>();
        QVERIFY(tab);
        auto *prompts = tab->findChild<lending::Prompts *>();
        QVERIFY(prompts);
        QVERIFY(child<QCheckBox>(desk.w(), "cbSoundR")->isChecked());
        // The reader's sound is off: the first recording holds the spoken name alone.
        child<QCheckBox>(desk.w(), "cbSounJCState")->setChecked(false);

        const QString spoken = m_records.filePath(QStringLiteral("reader.wav"));
        QVERIFY(m_pulse->startRecording(spoken));
        desk.enter("txtReaderCode", QStringLiteral("R1"));
        QCOMPARE(tab->readerState(), QStringLiteral("可借"));
        QVERIFY(prompts->busy());
        // The speech service may have to start first.
        QTRY_VERIFY_WITH_TIMEOUT(!prompts->busy(), 60000);
        m_pulse->stopRecording();

        const QString loan = m_records.filePath(QStringLiteral("loan.wav"));
        QVERIFY(m_pulse->startRecording(loan));
        desk.enter("txtSelItem", QStringLiteral("978000000001"));
        QCOMPARE(testing::loanColumn(desk.db, QStringLiteral("项目速查字段")), QStringList{"978000000001"});
        QTRY_VERIFY_WITH_TIMEOUT(!prompts->busy(), 20000);
        m_pulse->stopRecording();

        QVERIFY2(desk.dialogs->shown.isEmpty(), qPrintable(desk.dialogs->last().text));
        const double voice = testing::PulseServer::rms(spoken);
        QVERIFY2(voice > kAudible, qPrintable(QStringLiteral("spoken name: %1").arg(voice)));
        const double sound = testing::PulseServer::rms(loan);
        QVERIFY2(sound > kAudible, qPrintable(QStringLiteral("loan sound: %1").arg(sound)));
    }

private:
    std::unique_ptr<testing::PulseServer> m_pulse;
    QTemporaryDir m_records;
};

QTEST_MAIN(TestDeskAudio)
#include "tst_deskaudio.moc"
