/*
 * Drives the three-press enrolment step by step against a scripted reader and checks the lines it
 * reports, the template it picks as reference and its timing. A helper calls step() until it
 * returns false, collecting the lines after each call as a window's timer would. The scripted
 * results, templates and scores are used up in call order, so each row lists them in the order the
 * enrolment asks for them. The second constructor argument holds the wait limit and the pause
 * after a kept capture, both in milliseconds.
 */
#include "FingerDoubles.h"

#include "devices/Enrolment.h"

#include <QElapsedTimer>
#include <QtTest>

using testing::ScriptedEngine;

namespace {

// Runs an enrolment to its end as the window's timer would, and how long its longest step took.
QStringList runToEnd(devices::Enrolment &enrolment, qint64 *longestStep = nullptr)
{
    QStringList lines;
    QElapsedTimer overall;
    overall.start();
    qint64 longest = 0;
    for (;;) {
        QElapsedTimer step;
        step.start();
        // Lines are taken after the last step as well, because the closing verdict is written by
        // the step that ends the run. The 20 s limit turns an enrolment that never finishes into a
        // failed comparison instead of a hang.
        const bool running = enrolment.step();
        longest = std::max(longest, step.elapsed());
        lines << enrolment.takeLines();
        if (!running || overall.elapsed() > 20000)
            break;
        QTest::qWait(5);
    }
    if (longestStep)
        *longestStep = longest;
    return lines;
}

} // namespace

class TestEnrolment : public QObject {
    Q_OBJECT

private slots:
    void threeCaptures_data()
    {
        QTest::addColumn<QList<int>>("rets");
        QTest::addColumn<QStringList>("templates");
        QTest::addColumn<QList<int>>("scores");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reference");

        const QString second = QStringLiteral("开始第2次采集。");
        const QString third = QStringLiteral("开始第3次采集。");
        const auto similar = [](int score) { return QStringLiteral("与上次采集相似度: %1").arg(score); };
        const QString unstable = QStringLiteral("质量不稳定，请重新采集");
        const QString incomplete = QStringLiteral("未能完成三次采集");

        // (90 + 85 + 88) ÷ 3 = 87.67, which is at least 80. The highest score is the first one, so
        // the first template becomes the reference.
        QTest::newRow("stable, best first")
            << QList<int>{1, 1, 1} << QStringList{"A", "B", "C"} << QList<int>{90, 85, 88}
            << QStringList{second, similar(90), third, similar(85), QStringLiteral("3次质量平均分: 87.66666666666667")}
            << QStringLiteral("A");
        // Scores are second↔first, third↔second, first↔third: the best one picks its place.
        QTest::newRow("best between first and third")
            << QList<int>{1, 1, 1} << QStringList{"A", "B", "C"} << QList<int>{82, 84, 95}
            << QStringList{second, similar(82), third, similar(84), QStringLiteral("3次质量平均分: 87.0")}
            << QStringLiteral("C");
        // Both limits include 80 itself: neither a single score nor the average is refused at that
        // value.
        QTest::newRow("exactly 80 is stable, ties take the first")
            << QList<int>{1, 1, 1} << QStringList{"A", "B", "C"} << QList<int>{80, 80, 80}
            << QStringList{second, similar(80), third, similar(80), QStringLiteral("3次质量平均分: 80.0")}
            << QStringLiteral("A");
        // 75 is below 80, so the second press is not kept. The third scores 85 and counts as the
        // second kept one; the three attempts are then spent with only two kept, so there is no
        // reference and no average line.
        QTest::newRow("second press scores 75")
            << QList<int>{1, 1, 1} << QStringList{"A", "B", "C"} << QList<int>{75, 85}
            << QStringList{second, similar(75), unstable, similar(85), third, incomplete} << QString();
        // The last score, 70, is not judged by itself: it enters the average, (80 + 81 + 70) ÷ 3 =
        // 77, and that fails.
        QTest::newRow("average below 80")
            << QList<int>{1, 1, 1} << QStringList{"A", "B", "C"} << QList<int>{80, 81, 70}
            << QStringList{second, similar(80), third, similar(81), QStringLiteral("最终质量检测失败，平均分: 77.0")}
            << QString();
        // Only two templates are scripted because none is fetched after an error code. The failed
        // attempt is not repeated.
        QTest::newRow("an error code spends a capture")
            << QList<int>{1, 3, 1} << QStringList{"A", "C"} << QList<int>{90}
            << QStringList{second, QStringLiteral("采集错误，代码: 3"), similar(90), third, incomplete} << QString();
        // The reader reports 600 bytes for a 512-byte buffer. Such a template must be refused
        // before any comparison, hence the single score.
        QTest::newRow("a template too long for its buffer")
            << QList<int>{1, 1, 1} << QStringList{"A", QString(600, QLatin1Char('B')), "C"} << QList<int>{90}
            << QStringList{second, QStringLiteral("采集错误，模板长度: 600"), similar(90), third, incomplete}
            << QString();
    }
    void threeCaptures()
    {
        QFETCH(QList<int>, rets);
        QFETCH(QStringList, templates);
        QFETCH(QList<int>, scores);
        QFETCH(QStringList, lines);
        QFETCH(QString, reference);
        ScriptedEngine engine;
        engine.rets = rets;
        for (const QString &t : templates)
            engine.enrolled << t.toLatin1();
        engine.scores = scores;
        // With no pause, the rows finish as fast as the steps are made.
        devices::Enrolment enrolment(engine, {2000, 0});
        QCOMPARE(runToEnd(enrolment), lines);
        QVERIFY(enrolment.finished());
        QCOMPARE(QString::fromLatin1(enrolment.reference()), reference);
        // Consecutive presses are compared with the earlier one's length, the first and third
        // with the full 512 bytes.
        if (!reference.isEmpty())
            QCOMPARE(engine.matchLengths, (QList<int>{1, 1, 512}));
    }

    // A reader that never reports a result: each capture gives up after the wait limit, and no
    // step blocks the window meanwhile.
    void readerThatNeverAnswers()
    {
        // With nothing scripted, GetRetMsg returns 0 on each call, which means no result yet.
        ScriptedEngine engine;
        devices::Enrolment enrolment(engine, {300, 0});
        QElapsedTimer clock;
        clock.start();
        qint64 longest = 0;
        const QStringList lines = runToEnd(enrolment, &longest);
        QCOMPARE(lines, (QStringList{QStringLiteral("操作超时，请重试"), QStringLiteral("操作超时，请重试"),
                                     QStringLiteral("操作超时，请重试"), QStringLiteral("未能完成三次采集")}));
        // Three captures of 300 ms each make at least 900 ms.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        // A step that waited for the reader itself would take about 300 ms, so the limit of 100 ms
        // tells polling from blocking.
        QVERIFY2(longest < 100, qPrintable(QString::number(longest)));
        QVERIFY(enrolment.reference().isEmpty());
    }

    // After a kept capture the next one waits for the pause before it looks for its result.
    void pauseAfterAKeptCapture()
    {
        ScriptedEngine engine;
        engine.rets = {1, 1, 1};
        engine.enrolled = {"A", "B", "C"};
        engine.scores = {90, 90, 90};
        devices::Enrolment enrolment(engine, {2000, 200});
        QElapsedTimer clock;
        clock.start();
        runToEnd(enrolment);
        // The results are there at once, so the time comes from the pauses: three kept captures of
        // 200 ms each, the last one included.
        QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
        // All scores are equal, so the first template wins the tie.
        QCOMPARE(enrolment.reference(), QByteArray("A"));
    }
};

QTEST_MAIN(TestEnrolment)
#include "tst_enrolment.moc"
