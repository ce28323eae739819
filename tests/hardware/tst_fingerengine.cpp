/*
 * Checks the template functions, the software reader and the engine loaded from a library, using
 * generated finger pictures. A picture is flattened to bytes, turned into features, encoded into a
 * template of limited size and scored against another, where more than 80 means the same finger.
 * The software reader takes pictures from a pad it shares with the test, or from a window listing
 * a folder, and answers through a message queue and a separate run of results. It must be opened
 * before a capture or enrolment is asked for, and a press counts only while one of these waits.
 */
#include "hardware/FingerEngine.h"
#include "hardware/FingerTemplate.h"
#include "hardware/SoftFingerEngine.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

namespace fpm = hardware::fpm;

namespace {

// Generated presses, each made once per run.
const QImage &press(int finger, int number)
{
    static QHash<quint64, QImage> made;
    // The finger takes the high 32 bits and the press the low ones, so finger 2, press 1 has the
    // key 0x200000001 and no two pairs collide. The cast to quint32 keeps a negative number from
    // spreading its sign over the finger's half.
    const quint64 key = (quint64(finger) << 32) | quint32(number);
    if (!made.contains(key))
        made.insert(key, hardware::generatedFinger(quint32(finger), quint32(number)));
    // The reference points into the hash, and a later insert may move the entries, so callers use
    // it up at once instead of keeping it.
    return made[key];
}

std::vector<std::uint8_t> pixels(const QImage &image)
{
    std::vector<std::uint8_t> out;
    // Goes row by row because QImage may pad a scan line to a multiple of four bytes, and padding
    // must not enter the result. Taking width() bytes is right only for one byte per pixel: 256 by
    // 288 gives 73728 bytes.
    for (int y = 0; y < image.height(); ++y)
        out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    return out;
}

std::vector<std::uint8_t> templateOf(int finger, int number)
{
    // The vector from pixels() lives until the end of the whole expression, so the bare pointer
    // stays valid while extract() runs.
    return hardware::finger::encode(hardware::finger::extract(pixels(press(finger, number)).data()));
}

QImage blank()
{
    QImage image(256, 288, QImage::Format_Grayscale8);
    // A new QImage starts with undefined pixels, so the fill is needed to get a picture without
    // any ridge.
    image.fill(Qt::white);
    return image;
}

// Every message waiting, in order.
QList<int> drain(hardware::FingerEngine &engine)
{
    QList<int> messages;
    // Each call takes one code off the queue and None marks its end, so the next drain sees only
    // what came later.
    for (int code = engine.GetWorkMsg(); code != fpm::None; code = engine.GetWorkMsg())
        messages << code;
    return messages;
}

using Buffer = std::array<unsigned char, hardware::kRefTemplateSize>;

} // namespace

// There is no init(), so each slot builds the engine and pad it needs and no reader state passes
// on. A slot with a _data partner runs once per row.
class TestFingerEngine : public QObject {
    Q_OBJECT

private slots:
    void pressesOfOneFingerMatch_data()
    {
        QTest::addColumn<int>("fingerA");
        QTest::addColumn<int>("pressA");
        QTest::addColumn<int>("fingerB");
        QTest::addColumn<int>("pressB");
        QTest::addColumn<bool>("same");
        QTest::newRow("finger 1, presses 1 and 2") << 1 << 1 << 1 << 2 << true;
        QTest::newRow("finger 1, presses 3 and 1") << 1 << 3 << 1 << 1 << true;
        QTest::newRow("finger 2, presses 1 and 4") << 2 << 1 << 2 << 4 << true;
        QTest::newRow("finger 7, presses 2 and 3") << 7 << 2 << 7 << 3 << true;
        QTest::newRow("fingers 1 and 2") << 1 << 1 << 2 << 1 << false;
        QTest::newRow("fingers 1 and 7") << 1 << 2 << 7 << 2 << false;
        QTest::newRow("fingers 2 and 3") << 2 << 4 << 3 << 1 << false;
        QTest::newRow("fingers 3 and 7") << 3 << 1 << 7 << 3 << false;
    }
    void pressesOfOneFingerMatch()
    {
        QFETCH(int, fingerA);
        QFETCH(int, pressA);
        QFETCH(int, fingerB);
        QFETCH(int, pressB);
        QFETCH(bool, same);
        const std::vector<std::uint8_t> a = templateOf(fingerA, pressA);
        const std::vector<std::uint8_t> b = templateOf(fingerB, pressB);
        QVERIFY(a.size() <= 512 && b.size() <= 512);
        const int score = hardware::finger::similarity(a.data(), int(a.size()), b.data(), int(b.size()));
        QVERIFY(score >= 0 && score <= 100);
        // Both limits are strict, so a score of exactly 80 fails either kind of row.
        if (same)
            QVERIFY2(score > 80, qPrintable(QString::number(score)));
        else
            QVERIFY2(score < 80, qPrintable(QString::number(score)));
        // The order of the two does not decide the verdict.
        const int reverse = hardware::finger::similarity(b.data(), int(b.size()), a.data(), int(a.size()));
        // Compares only the side of 80, so the two orders may differ in the number itself, say 90
        // and 86.
        QCOMPARE(reverse > 80, same);
        // Read once for many comparisons, the templates score the same.
        hardware::finger::Prepared stored;
        hardware::finger::Prepared probe;
        QVERIFY(hardware::finger::prepare(a.data(), int(a.size()), &stored));
        QVERIFY(hardware::finger::prepare(b.data(), int(b.size()), &probe));
        QCOMPARE(hardware::finger::similarity(stored, hardware::finger::Probe(probe)), score);
    }

    void templatesFitTheirRoom()
    {
        // A press fits the 256 bytes of a match template and still matches.
        const hardware::finger::Features features = hardware::finger::extract(pixels(press(4, 1)).data());
        const std::vector<std::uint8_t> small = hardware::finger::encode(features, 256);
        QVERIFY(small.size() <= 256);
        const std::vector<std::uint8_t> other = templateOf(4, 2);
        QVERIFY(hardware::finger::similarity(small.data(), int(small.size()), other.data(), int(other.size())) > 80);

        // However many minutiae a picture shows, a template keeps to its room.
        hardware::finger::Features many;
        many.mask.fill(0xff);
        // Lays 300 minutiae on a grid of 20 columns and 15 rows. The last, i = 299, is at x = 8 +
        // 19 * 12 = 236 and y = 8 + 14 * 18 = 260, still inside a picture of 256 by 288.
        for (int i = 0; i < 300; ++i)
            many.minutiae.push_back({8 + (i % 20) * 12, 8 + (i / 20) * 18, 0.1 * i, i % 2 == 0});
        for (int room : {40, 256, 512}) {
            const std::vector<std::uint8_t> bytes = hardware::finger::encode(many, room);
            QVERIFY(int(bytes.size()) <= room);
            hardware::finger::Features back;
            QVERIFY(hardware::finger::decode(bytes.data(), int(bytes.size()), &back));
            // A template has 40 bytes ahead of its minutiae and 4 for each, with at most 110 of
            // them. Room 40 gives none, 256 gives 216 / 4 = 54, and 512 would give 118 but is cut
            // to 110.
            QCOMPARE(int(back.minutiae.size()), std::min(110, (room - 40) / 4));
        }
    }

    void damagedTemplatesScoreNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const std::vector<std::uint8_t> good = templateOf(1, 1);
        const QByteArray whole(reinterpret_cast<const char *>(good.data()), qsizetype(good.size()));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << whole.left(4);
        // Leaves the last 4-byte minutia with a single byte, while the count still promises all of
        // it.
        QTest::newRow("cut short") << whole.left(whole.size() - 3);
        QByteArray magic = whole;
        magic[0] = 'X';
        QTest::newRow("other kind") << magic;
        QByteArray count = whole;
        // Byte 3 holds the number of minutiae. With 200 the template would need 40 + 200 * 4 = 840
        // bytes, more than the 512 it may have.
        count[3] = char(200);
        QTest::newRow("count past the end") << count;
        QByteArray row = whole;
        row[40 + 2] = char(0xFD); // a minutia below the picture, with unknown flags
        QTest::newRow("minutia outside") << row;
        // The bytes start undefined and the loop sets all 512. They differ from run to run, so a
        // failure here may not repeat.
        QByteArray noise(512, Qt::Uninitialized);
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        QTest::newRow("noise") << noise;
    }
    void damagedTemplatesScoreNothing()
    {
        QFETCH(QByteArray, bytes);
        const std::vector<std::uint8_t> good = templateOf(1, 1);
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        // The damaged bytes go in as either argument, because each side has to be checked on its
        // own.
        QCOMPARE(hardware::finger::similarity(data, int(bytes.size()), good.data(), int(good.size())), 0);
        QCOMPARE(hardware::finger::similarity(good.data(), int(good.size()), data, int(bytes.size())), 0);
    }

    void blankAndNoiseArePoorPresses()
    {
        // White has no ridges at all, while noise has contrast but no ridge direction. The good
        // press at the end keeps a check that refuses everything from passing.
        QVERIFY(!hardware::finger::goodQuality(hardware::finger::extract(pixels(blank()).data())));
        QImage noise(256, 288, QImage::Format_Grayscale8);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.scanLine(y)[x] = uchar(QRandomGenerator::global()->bounded(256));
        QVERIFY(!hardware::finger::goodQuality(hardware::finger::extract(pixels(noise).data())));
        QVERIFY(hardware::finger::goodQuality(hardware::finger::extract(pixels(press(5, 2)).data())));
    }

    // The software reader, step by step: what each step leaves in the message queue, and the
    // result of the last step.
    void messageSequence_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("messages");
        QTest::addColumn<int>("ret");
        const int P = fpm::Place, L = fpm::Lift, C = fpm::Capture, G = fpm::GenChar, E = fpm::EnrFpt, N = fpm::NewImage,
                  V = fpm::ImgVal;
        QTest::newRow("capture") << QStringList{"open", "capture", "press 1 1"} << QList<int>{P, C, N, L, G} << 1;
        // The repeated calls add no further Place: a capture that already waits is not started
        // again.
        QTest::newRow("capture asked again while waiting")
            << QStringList{"open", "capture", "capture", "capture"} << QList<int>{P} << 0;
        // After the poor press Place comes without a new call, so the same capture goes on waiting
        // and the good press completes it.
        QTest::newRow("poor press, then a good one")
            << QStringList{"open", "capture", "blank", "press 2 1"} << QList<int>{P, N, V, P, C, N, L, G} << 1;
        // The last capture discards the result not yet read, which is why ret is 0 although the
        // first one succeeded.
        QTest::newRow("a new capture after one")
            << QStringList{"open", "capture", "press 1 1", "capture"} << QList<int>{P, C, N, L, G, P} << 0;
        QTest::newRow("finger while nothing waits") << QStringList{"open", "press 1 1"} << QList<int>{} << 0;
        QTest::newRow("not opened") << QStringList{"capture", "press 1 1"} << QList<int>{} << 0;
        // Three presses complete the enrolment, so the fourth leaves no message. EnrFpt comes
        // once, after the first press, and no Place follows the third.
        QTest::newRow("enrolment") << QStringList{"open", "enrol", "press 1 1", "press 1 2", "press 1 3", "press 1 4"}
                                   << QList<int>{P, N, L, E, P, N, L, P, N, L} << 1;
        // Here a poor press counts as one of the presses: EnrFpt and Place follow as after a good
        // first one, and 9 is its result.
        QTest::newRow("enrolment with a poor press")
            << QStringList{"open", "enrol", "blank"} << QList<int>{P, N, V, L, E, P} << 9;
        QTest::newRow("closed") << QStringList{"open", "capture", "close", "press 1 1"} << QList<int>{P} << 0;
    }
    void messageSequence()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, messages);
        QFETCH(int, ret);
        auto pad = std::make_shared<hardware::FingerPad>();
        hardware::SoftFingerEngine engine(pad);
        QList<int> seen;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (step == QStringLiteral("open")) {
                QCOMPARE(engine.OpenDevice(0, 0, 0), 1);
                QCOMPARE(engine.LinkDevice(0), 1);
            } else if (step == QStringLiteral("capture")) {
                engine.CaptureTemplate();
            } else if (step == QStringLiteral("enrol")) {
                engine.EnrollTemplate();
            } else if (step == QStringLiteral("close")) {
                engine.CloseDevice();
            } else if (step == QStringLiteral("blank")) {
                pad->press(blank());
            } else {
                // Takes the numbers from the step, so "press 1 3" is finger 1, press 3. A step not
                // handled above must therefore have three words.
                pad->press(press(words.at(1).toInt(), words.at(2).toInt()));
            }
            // No event loop runs between steps, so a step must have queued its codes by the time
            // it returns.
            seen << drain(engine);
        }
        QCOMPARE(seen, messages);
        QCOMPARE(engine.GetRetMsg(), ret);
    }

    void enrolmentGivesOneResultPerPress()
    {
        auto pad = std::make_shared<hardware::FingerPad>();
        hardware::SoftFingerEngine engine(pad);
        engine.OpenDevice(0, 0, 0);
        engine.LinkDevice(0);
        engine.EnrollTemplate();
        // Three presses are made before any result is read, so the engine has to keep the results
        // in order until GetRetMsg() takes them.
        pad->press(press(3, 1));
        pad->press(blank());
        pad->press(press(3, 2));
        Buffer first{}, second{};
        int size = 0;
        QCOMPARE(engine.GetRetMsg(), 1);
        QCOMPARE(engine.GetTemplateByEnl(first.data(), &size), 1);
        // More than the 40 leading bytes means that at least one minutia is in it.
        QVERIFY(size > 40 && size <= 512);
        // The poor press is reported once, with its error code.
        QCOMPARE(engine.GetRetMsg(), hardware::SoftFingerEngine::kPoorPress);
        QCOMPARE(engine.GetRetMsg(), 1);
        const int secondSize = [&] {
            int s = 0;
            engine.GetTemplateByEnl(second.data(), &s);
            return s;
        }();
        QVERIFY(secondSize > 40);
        QCOMPARE(engine.GetRetMsg(), 0);
        // With the results used up the call returns 0 and sets the size to 0. It must leave the
        // buffer alone, since the match below still needs the second template.
        QCOMPARE(engine.GetTemplateByEnl(second.data(), &size), 0);
        QCOMPARE(size, 0);
        QVERIFY(engine.MatchTemplateOne(first.data(), second.data(), 512) > 80);

        // A capture's template fits the 256 bytes the main window gives it and matches.
        engine.CaptureTemplate();
        pad->press(press(3, 3));
        Buffer probe{};
        // The filler shows how far the engine writes: bytes past the reported size must still be
        // 0xAA.
        probe.fill(0xAA);
        // On the way in this is the room in the buffer, on the way out the bytes used.
        size = hardware::kMatchTemplateSize;
        QCOMPARE(engine.GetTemplateByCap(probe.data(), &size), 1);
        QVERIFY(size <= hardware::kMatchTemplateSize);
        QVERIFY(std::all_of(probe.begin() + size, probe.end(), [](unsigned char c) { return c == 0xAA; }));
        // The match is given all 512 bytes, so the filler is cleared first to leave zeros after
        // the template, as in the enrolment buffers.
        std::fill(probe.begin() + size, probe.end(), 0);
        QVERIFY(engine.MatchTemplateOne(first.data(), probe.data(), 512) > 80);
        // The raw image is the press as the reader saw it.
        std::vector<unsigned char> raw(hardware::kFingerImageSize);
        size = int(raw.size());
        QCOMPARE(engine.GetRawImage(raw.data(), &size), 1);
        QCOMPARE(size, hardware::kFingerImageSize);
        QVERIFY(raw == pixels(press(3, 3)));
    }

    // With a folder, the open reader shows its pictures; a click presses that finger.
    void folderOfFingers()
    {
        QTemporaryDir dir;
        QVERIFY(hardware::writeGeneratedFingers(dir.path(), 2, 1));
        hardware::SoftFingerEngine engine(nullptr, dir.path());
        QCOMPARE(engine.OpenDevice(0, 0, 0), 1);
        QCOMPARE(engine.LinkDevice(0), 1);
        QWidget *window = engine.chooser();
        QVERIFY(window && window->isVisible());
        auto *list = window->findChild<QListWidget *>(QStringLiteral("listFingers"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("手指1-第1次"));
        engine.CaptureTemplate();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Item views get mouse events on their viewport, and visualItemRect() uses its
        // coordinates, so the click goes there and not to the list itself. Entry 1 is finger 2,
        // press 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(drain(engine), (QList<int>{fpm::Place, fpm::Capture, fpm::NewImage, fpm::Lift, fpm::GenChar}));
        std::vector<unsigned char> raw(hardware::kFingerImageSize);
        int size = int(raw.size());
        engine.GetRawImage(raw.data(), &size);
        QVERIFY(raw == pixels(press(2, 1)));
        // QPointer turns null when its widget is destroyed, so it is set while the window still
        // exists.
        QPointer<QWidget> guard = window;
        engine.CloseDevice();
        // Deletion may wait for the event loop, so this keeps running it until the window is gone.
        QTRY_VERIFY(!guard);

        QTemporaryDir empty;
        hardware::SoftFingerEngine none(nullptr, empty.path());
        none.OpenDevice(0, 0, 0);
        QVERIFY(none.chooser()
                    ->findChild<QLabel *>(QStringLiteral("lbSoftReaderHint"))
                    ->text()
                    .contains(QStringLiteral("没有手指图像")));
        none.CloseDevice();
    }

    void libraryBinding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such file") << QStringLiteral("lib/win_32/fpengine.dll")
                                      << QStringLiteral("未找到指纹引擎库");
        // The path is a marker. The test puts in a file it writes itself, because its folder does
        // not exist yet when the rows are made.
        QTest::newRow("not a library") << QStringLiteral("<text>") << QStringLiteral("无法加载指纹引擎库");
        QTest::newRow("a call missing") << QStringLiteral(TESSERA_FAKE_ENGINE_PARTIAL)
                                        << QStringLiteral("指纹引擎库缺少函数 GetRawImage");
        QTest::newRow("every call") << QStringLiteral(TESSERA_FAKE_ENGINE) << QString();
    }
    void libraryBinding()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QTemporaryDir dir;
        if (path == QStringLiteral("<text>")) {
            path = dir.filePath(QStringLiteral("fpengine.so"));
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            // The text reaches the disk when the QFile goes out of scope at the end of this block,
            // before the library is loaded.
            text.write("not a library\n");
        }
        // A value set beforehand shows that a failure replaces the reason instead of leaving or
        // extending it.
        QString reason = QStringLiteral("former text");
        std::unique_ptr<hardware::FingerEngine> engine = hardware::libraryFingerEngine(path, &reason);
        if (!error.isEmpty()) {
            QVERIFY(!engine);
            QVERIFY2(reason.startsWith(error), qPrintable(reason));
            return;
        }
        QVERIFY2(engine, qPrintable(reason));
        QCOMPARE(engine->OpenDevice(0, 0, 0), 1);
        QCOMPARE(engine->LinkDevice(0), 1);
        QCOMPARE(engine->CaptureTemplate(), 1);
        QCOMPARE(drain(*engine), (QList<int>{2, 4, 5}));
        QCOMPARE(engine->GetRetMsg(), 7);
        // Sizes pass by reference, buffers as given.
        Buffer buffer{};
        int size = hardware::kMatchTemplateSize;
        QCOMPARE(engine->GetTemplateByCap(buffer.data(), &size), 1);
        // The buffer starts zeroed, so the exact number of 'c' shows that the size arrived and
        // that the fill stopped there.
        QCOMPARE(int(std::count(buffer.begin(), buffer.end(), 'c')), hardware::kMatchTemplateSize);
        // Starts at 0, so the 8 below must have been written by the library.
        size = 0;
        QCOMPARE(engine->GetTemplateByEnl(buffer.data(), &size), 1);
        QCOMPARE(size, 8);
        Buffer other = buffer;
        QCOMPARE(engine->MatchTemplateOne(buffer.data(), other.data(), 512), 64);
        std::vector<unsigned char> raw(hardware::kFingerImageSize, 0);
        size = hardware::kFingerImageSize;
        QCOMPARE(engine->GetRawImage(raw.data(), &size), 1);
        QCOMPARE(raw.back(), 0x42);
        QVERIFY(engine->CloseDevice() >= 1);
    }
};

// Runs the slots under a QApplication, which the reader's window needs.
QTEST_MAIN(TestFingerEngine)
#include "tst_fingerengine.moc"
