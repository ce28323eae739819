/*
 * Small videos recorded with OpenCV are played back through the hardware::Camera interface, and
 * the frames are checked as QImages for size, format, colour and order. The last test swaps the
 * factory behind Camera::create, which is shared state and has to be put back afterwards.
 */
#include "hardware/Camera.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A short video whose frames are told apart by their colour: frame i is filled with blue 20 × i
// (OpenCV writes BGR) and carries a white bar at its left edge.
bool writeVideo(const QString &path, int frames, int width, int height)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                           cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i) {
        // Blue reaches 240 at frame 12 and would pass 255 at frame 13, so longer videos need a
        // smaller step.
        cv::Mat frame(height, width, CV_8UC3, cv::Scalar(20 * i, 0, 0));
        frame(cv::Rect(0, 0, 16, height)).setTo(cv::Scalar(255, 255, 255));
        writer.write(frame);
    }
    // Releasing the writer completes the file, which must happen before a camera opens it.
    writer.release();
    return true;
}

} // namespace

class TestCamera : public QObject {
    Q_OBJECT

private slots:
    void videoFileGivesItsFramesAndStartsAgain()
    {
        QTemporaryDir dir;
        const QString video = dir.filePath(QStringLiteral("frames.avi"));
        QVERIFY(writeVideo(video, 4, 320, 240));
        std::unique_ptr<hardware::Camera> camera = hardware::videoFileCamera(video);
        QString error;
        QVERIFY(camera->open(0, &error));
        QVERIFY(camera->isOpened());
        QList<int> blues;
        for (int i = 0; i < 6; ++i) {
            QImage frame;
            QVERIFY(camera->read(&frame));
            QCOMPARE(frame.size(), QSize(320, 240));
            QCOMPARE(frame.format(), QImage::Format_RGB888);
            // Colours arrive as RGB: the bar is white, the rest blue.
            QVERIFY(qRed(frame.pixel(4, 100)) > 230);
            const QRgb inside = frame.pixel(200, 120);
            // With red and blue swapped, frame 3 would show red near 60 here and fail.
            QVERIFY(qRed(inside) < 20);
            // JPEG compression shifts colours slightly, so the blue is rounded to the nearest
            // step: 30 to 49 all give 2.
            blues << (qBlue(inside) + 10) / 20;
        }
        // After the last frame the video starts again.
        QCOMPARE(blues, (QList<int>{0, 1, 2, 3, 0, 1}));
        camera->release();
        QVERIFY(!camera->isOpened());
        QImage none;
        // A released camera must refuse to read instead of handing out another frame.
        QVERIFY(!camera->read(&none));
    }

    void missingVideoOpensNothing()
    {
        std::unique_ptr<hardware::Camera> camera = hardware::videoFileCamera(QStringLiteral("no/such/video.avi"));
        QString error = QStringLiteral("former");
        QVERIFY(!camera->open(0, &error));
        QVERIFY(!camera->isOpened());
    }

    void factoryIsReplaceable()
    {
        int made = 0;
        const hardware::Camera::Factory former = hardware::Camera::installFactory([&made] {
            ++made;
            return hardware::videoFileCamera(QStringLiteral("none.avi"));
        });
        // installFactory returns the factory it replaces, which is empty as none was installed
        // before.
        QVERIFY(!former);
        std::unique_ptr<hardware::Camera> camera = hardware::Camera::create();
        QCOMPARE(made, 1);
        QString error;
        QVERIFY(!camera->open(0, &error));
        // The installed lambda refers to the local variable made, so it must be removed before
        // this function returns; a later create would otherwise write to a dead variable.
        hardware::Camera::installFactory({});
    }
};

QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
