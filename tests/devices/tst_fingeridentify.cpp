/*
 * Checks finger identification on two levels. The first tests search the global template cache
 * with the software matcher and compare the fast search with a plain walk over the same cache. The
 * others run the fingerprint panel on a reader whose comparisons block on a semaphore, so that the
 * window can be examined while a worker is comparing. Loading the panel creates that reader
 * through the installed loader and fills the cache from the database. The identification tests
 * share one cache filled at the start, so their order matters.
 */
#include "FingerDoubles.h"
#include "TestWorkDir.h"

#include "devices/FingerCache.h"
#include "devices/FingerPanel.h"
#include "devices/LRUFinger.h"
#include "hardware/SoftFingerEngine.h"
#include "records/GlobalSetting.h"

#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using testing::SoftReader;

namespace {

namespace fpm = hardware::fpm;

// Bytes come from a formula, not from chance, so each run sees the same ones: 7, 138, 18 and so
// on.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) % 251);
    return bytes;
}

// The match template the main window captures of a press (256 bytes, in its 512-byte buffer).
devices::TemplateBuffer captured(int finger, int press)
{
    const QImage &image = SoftReader::picture(finger, press);
    std::vector<std::uint8_t> pixels;
    // Rows are copied one at a time because QImage may pad each scan line; the extractor gets
    // width × height pixels without gaps.
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    const std::vector<std::uint8_t> bytes =
        hardware::finger::encode(hardware::finger::extract(pixels.data()), hardware::kMatchTemplateSize);
    return devices::templateBuffer(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

// The list holds the order of the cache and the hash holds the bytes, so both must name the same
// uids. A uid already present keeps its place and gets new bytes; a new one goes to the end.
void cache(const QString &uid, const QByteArray &bytes)
{
    auto &setting = records::GlobalSetting::instance();
    if (!setting.zhiwens.contains(uid))
        setting.lstzwids.append(uid);
    setting.zhiwens.insert(uid, bytes);
}

// Both containers must drop the uid. Caching it again afterwards puts it at the end, not at its
// old place.
void uncache(const QString &uid)
{
    auto &setting = records::GlobalSetting::instance();
    setting.zhiwens.remove(uid);
    setting.lstzwids.removeAll(uid);
}

// The calls of a GatedEngine that outlive it: comparisons (on whichever thread) and the close.
struct Journal {
    // Comparisons are noted on the worker and the close on whichever thread closes the engine, so
    // each access takes the lock; taken() returns a copy made under it.
    QMutex lock;
    QStringList calls;

    void note(const QString &call)
    {
        QMutexLocker locked(&lock);
        calls << call;
    }
    QStringList taken()
    {
        QMutexLocker locked(&lock);
        return calls;
    }
};

// A reader whose comparisons wait at a gate the test opens: the main window's panel is watched
// while a comparison runs. The first byte of a stored template is its score.
class GatedEngine final : public hardware::FingerEngine {
public:
    explicit GatedEngine(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}

    QList<int> messages;
    // These counters are atomic because the worker and the test's thread may touch them at the
    // same time.
    std::atomic_int captures{0};
    std::atomic_int polls{0};
    std::atomic_int compared{0};
    std::atomic<Qt::HANDLE> comparingThread{nullptr};
    // A comparison raises entered when it has begun and then waits for one permit of gate, which
    // starts at zero. The test can thus tell that a comparison is under way and decides how many
    // may finish.
    QSemaphore entered;
    QSemaphore gate;

    int OpenDevice(int, int, int) override { return 1; }
    int LinkDevice(int) override { return 1; }
    int CaptureTemplate() override
    {
        ++captures;
        return 1;
    }
    int EnrollTemplate() override { return 1; }
    int GetWorkMsg() override
    {
        ++polls;
        return messages.isEmpty() ? fpm::None : messages.takeFirst();
    }
    int GetRetMsg() override { return 1; }
    int GetTemplateByCap(unsigned char *buffer, int *size) override
    {
        // On entry *size must hold the room in the buffer; it is left as it is, so the whole
        // buffer counts as the template.
        std::memset(buffer, 'p', std::size_t(*size));
        return 1;
    }
    int GetTemplateByEnl(unsigned char *, int *size) override
    {
        *size = 0;
        return 0;
    }
    int MatchTemplateOne(unsigned char *stored, unsigned char *, int) override
    {
        // The thread is stored before entered is raised, so a test that has seen entered reads the
        // right one. The journal entry comes after the gate, so it marks a finished comparison.
        comparingThread = QThread::currentThreadId();
        entered.release();
        gate.acquire();
        ++compared;
        m_journal->note(QStringLiteral("compare"));
        // The stored template's first byte is the score, so a row in the database decides the
        // outcome: 0x5a gives 90.
        return stored[0];
    }
    int GetRawImage(unsigned char *, int *) override { return 0; }
    int CloseDevice() override
    {
        m_journal->note(QStringLiteral("close"));
        return 1;
    }

private:
    std::shared_ptr<Journal> m_journal;
};

} // namespace

class TestFingerIdentify : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // The cache of the identification tests: uids by position.
    QStringList m_uids;

private slots:
    void initTestCase()
    {
        devices::LRUFinger::setSettleTime(0);
        // Fingers 1 to 5 fill the cache over several hundred places (the walk is spread over the
        // cores in runs of templates); finger 6 first comes at place 200 and again at 260; the
        // first place holds bytes that are no template.
        devices::clearTemplateCache();
        // Each of the six templates is made once and then shared among the 300 places.
        QHash<int, QByteArray> templates;
        for (int finger = 1; finger <= 6; ++finger)
            templates.insert(finger, SoftReader::templateOf(finger, 1));
        for (int place = 0; place < 300; ++place) {
            const QString uid = QString::number(5000 + place);
            m_uids << uid;
            if (place == 0)
                cache(uid, noise(512));
            else if (place == 200 || place == 260)
                cache(uid, templates.value(6));
            else
                cache(uid, templates.value(1 + (place - 1) % 5));
        }
    }
    void cleanupTestCase() { devices::clearTemplateCache(); }
    // Runs after a failed test too, so no loader with references to that test's locals stays
    // installed.
    void cleanup() { devices::installEngineLoader({}); }

    void identificationFindsWhatTheFullWalkFinds_data()
    {
        QTest::addColumn<int>("finger");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("place");
        // The cache holds press 1 and the probe is press 2, so a match has to recognise the finger
        // and not equal bytes. The last column is the first place of finger n, which is n.
        for (int finger = 1; finger <= 5; ++finger)
            QTest::addRow("finger %d", finger) << finger << 2 << finger;
        QTest::newRow("finger first cached at place 200") << 6 << 2 << 200;
        QTest::newRow("another press of it") << 6 << 3 << 200;
        // A place of -1 means that no match is expected.
        QTest::newRow("finger nobody enrolled") << 7 << 1 << -1;
    }
    void identificationFindsWhatTheFullWalkFinds()
    {
        QFETCH(int, finger);
        QFETCH(int, press);
        QFETCH(int, place);
        // Only comparisons are made here, so the engine needs no pad to read presses from.
        hardware::SoftFingerEngine engine(nullptr);
        const devices::TemplateBuffer probe = captured(finger, press);
        // The plain walk is the yardstick: the fast search must give the same uid and the same
        // score, even where several places hold the same finger and the first one has to win.
        const devices::CacheMatch walked = devices::identifyByWalk(engine, probe, devices::CacheSnapshot::current());
        const devices::CacheMatch found = devices::identify(engine, probe);
        QCOMPARE(found.uid, place < 0 ? QString() : m_uids.at(place));
        QCOMPARE(found.uid, walked.uid);
        QCOMPARE(found.score, walked.score);
        QCOMPARE(found.found(), place >= 0);
        if (found.found())
            QVERIFY(devices::sameFinger(found.score));
    }

    // The cache changes as the photo and fingerprint window changes it; identification follows.
    void identificationFollowsTheCache()
    {
        // Runs after the rows above, as Qt Test calls the slots in the order they are declared. It
        // moves the uid of place 200 to the end of the cache, which would break their expected
        // places.
        hardware::SoftFingerEngine engine(nullptr);
        QVERIFY(!devices::identify(engine, captured(7, 1)).found());
        cache(QStringLiteral("7007"), SoftReader::templateOf(7, 2));
        QCOMPARE(devices::identify(engine, captured(7, 1)).uid, QStringLiteral("7007"));
        // With the first copy of finger 6 gone, the one at place 260 must be found; a search index
        // kept from before the change would still name place 200.
        uncache(m_uids.at(200));
        QCOMPARE(devices::identify(engine, captured(6, 2)).uid, m_uids.at(260));
        uncache(QStringLiteral("7007"));
        QVERIFY(!devices::identify(engine, captured(7, 1)).found());
        cache(m_uids.at(200), SoftReader::templateOf(6, 1));
        // Back at the end of the cache now.
        QCOMPARE(devices::identify(engine, captured(6, 2)).uid, m_uids.at(260));
    }

    // The main window's panel compares on a worker while the window goes on, and applies the
    // result when it arrives.
    void panelIdentifiesOnAWorker_data()
    {
        // One byte per stored template, used as its score: 0x0a is 10, 0x5a is 90 and 0x50 is 80.
        // The last row shows that 80 is not yet a match.
        QTest::addColumn<QByteArray>("scores");
        QTest::addColumn<QString>("number");
        QTest::newRow("the second template matches") << QByteArray("\x0a\x5a", 2) << QStringLiteral("B001");
        QTest::newRow("no template matches") << QByteArray("\x0a\x50", 2) << QString();
    }
    void panelIdentifiesOnAWorker()
    {
        QFETCH(QByteArray, scores);
        QFETCH(QString, number);
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        GatedEngine *engine = nullptr;
        auto journal = std::make_shared<Journal>();
        devices::installEngineLoader([&engine, journal](QString *) -> std::unique_ptr<hardware::FingerEngine> {
            auto made = std::make_unique<GatedEngine>(journal);
            // The panel's side owns the engine; the raw pointer lets the test script it. It stays
            // null until the load button's handler calls the loader.
            engine = made.get();
            return made;
        });
        const store::DBHelper db;
        QStringList ids;
        for (int i = 0; i < scores.size(); ++i) {
            const QString code = QString(QChar(u'A' + i)) + QStringLiteral("001");
            db.insert(QStringLiteral("insert into users (用户名,姓名,权限,编号,有效) values (?,?,4,?,'1')"),
                      {code.toLower(), code, code});
            // The database assigns the id, so it is read back for the template row and for the
            // expected status line.
            ids << db.selecttop2(QStringLiteral("select id from users where 编号 = ?"), {code}).toString();
            // The score byte followed by 20 filler bytes, 21 in all.
            db.insert(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                      {ids.last().toLongLong(), scores.mid(i, 1) + QByteArray(20, 'x')});
        }
        QWidget window;
        devices::FingerPanel::Controls controls;
        controls.load = new QPushButton(&window);
        controls.close = new QPushButton(&window);
        controls.state = new QLabel(&window);
        controls.count = new QLabel(&window);
        controls.image = new QLabel(&window);
        controls.status = new QTextEdit(&window);
        auto *panel = new devices::FingerPanel(controls, &window);
        // A failing check leaves no comparison waiting at the gate.
        const auto opened = qScopeGuard([&engine] {
            if (engine)
                engine->gate.release(1000);
        });
        QSignalSpy identified(panel, &devices::FingerPanel::identified);
        panel->btLoadZWYi_Click();
        QVERIFY(engine);
        QCOMPARE(controls.count->text(), QString::number(scores.size()));
        QVERIFY(panel->polling());

        // The next poll on this thread takes the message as a finished capture and starts the
        // comparison.
        engine->messages << fpm::GenChar;
        // Looks at the semaphore without taking from it, while the event loop keeps running so the
        // poll can happen.
        QTRY_VERIFY(engine->entered.available() > 0);
        QVERIFY(engine->comparingThread != QThread::currentThreadId());
        QVERIFY(panel->identifying());
        // Polling rests during a comparison, so the engine is not used from two threads at once.
        QVERIFY(!panel->polling());
        // The window goes on meanwhile; nothing else calls the engine, and a watched field getting
        // the focus starts no capture.
        const int captures = engine->captures;
        const int polls = engine->polls;
        bool handled = false;
        // The callback can run only if the event loop is free, which shows that the window is not
        // blocked by the worker.
        QTimer::singleShot(60, &window, [&handled] { handled = true; });
        QTRY_VERIFY(handled);
        panel->watchedFieldFocused();
        QTest::qWait(120);
        QCOMPARE(engine->captures.load(), captures);
        QCOMPARE(engine->polls.load(), polls);
        QCOMPARE(identified.count(), 0);

        // One permit per template, enough for the search to go through the whole cache.
        engine->gate.release(int(scores.size()));
        QTRY_VERIFY(!panel->identifying());
        if (number.isEmpty()) {
            // Without a match the panel starts over: it polls again and asks for a new capture, so
            // the count rises above the one noted earlier.
            QTRY_VERIFY(controls.status->toPlainText().contains(QStringLiteral("未找到匹配的指纹")));
            QVERIFY(panel->polling());
            QVERIFY(engine->captures.load() > captures);
            QCOMPARE(identified.count(), 0);
        } else {
            // The result reaches the window's thread through its event loop, so the signal may
            // come a little after the comparison ends.
            QTRY_COMPARE(identified.count(), 1);
            QCOMPARE(identified.at(0).at(0).value<devices::MatchedUser>().编号, number);
            QVERIFY(controls.status->toPlainText().contains(
                QStringLiteral("识别成功，用户id: %1 (分数: 90)").arg(ids.at(1))));
            // After a match the panel stays idle instead of capturing the next press at once.
            QVERIFY(!panel->polling());
        }
        delete panel;
        devices::installEngineLoader({});
    }

    // Disconnecting while a comparison runs waits for it, drops its result and only then closes
    // the engine.
    void disconnectingStopsTheComparison()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        GatedEngine *engine = nullptr;
        auto journal = std::make_shared<Journal>();
        devices::installEngineLoader([&engine, journal](QString *) -> std::unique_ptr<hardware::FingerEngine> {
            auto made = std::make_unique<GatedEngine>(journal);
            engine = made.get();
            return made;
        });
        const store::DBHelper db;
        // Each template scores 95 and would match, so a missing signal later on shows that the
        // result was dropped, not that nothing was found.
        for (qint64 uid : {11, 12, 13})
            db.insert(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                      {uid, QByteArray(1, char(95)) + QByteArray(20, 'x')});
        QWidget window;
        devices::FingerPanel::Controls controls;
        controls.load = new QPushButton(&window);
        controls.close = new QPushButton(&window);
        controls.state = new QLabel(&window);
        controls.count = new QLabel(&window);
        controls.image = new QLabel(&window);
        controls.status = new QTextEdit(&window);
        auto *panel = new devices::FingerPanel(controls, &window);
        QSignalSpy identified(panel, &devices::FingerPanel::identified);
        panel->btLoadZWYi_Click();
        QVERIFY(engine);
        engine->messages << fpm::GenChar;
        QTRY_VERIFY(engine->entered.available() > 0);
        GatedEngine *held = engine;
        // The click below blocks this thread until the running comparison ends, so another thread
        // must open the gate. The 100 ms delay lets the click come first, and three permits would
        // be enough for all three templates.
        std::thread opener([held] {
            QThread::msleep(100);
            held->gate.release(3);
        });
        controls.close->click();
        opener.join();
        // The comparison under way ends, no further one starts, and the engine closes after it.
        QCOMPARE(journal->taken(), (QStringList{QStringLiteral("compare"), QStringLiteral("close")}));
        // The whole text is compared, so an identification line beside the disconnect message
        // would fail the test.
        QCOMPARE(controls.status->toPlainText(), QStringLiteral("已断开指纹仪连接"));
        QVERIFY(!panel->identifying());
        // Gives a result still queued for this thread the time to arrive before the signal is
        // counted.
        QTest::qWait(100);
        QCOMPARE(identified.count(), 0);
        delete panel;
        devices::installEngineLoader({});
    }
};

QTEST_MAIN(TestFingerIdentify)
#include "tst_fingeridentify.moc"
