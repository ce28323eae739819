/*
 * Delivers frames from a live camera or a video file as QImage, through OpenCV. Camera::create()
 * asks the installed factory, or falls back to systemCamera(). The object it returns there has to
 * be opened before read() gives frames. OpenCV exceptions are caught in open(), read() and
 * release() and become plain failures.
 */
#include "hardware/Camera.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <QFileInfo>

namespace hardware {

namespace {

QImage toImage(const cv::Mat &frame)
{
    if (frame.empty())
        return {};
    cv::Mat rgb;
    if (frame.channels() == 1)
        cv::cvtColor(frame, rgb, cv::COLOR_GRAY2RGB);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, rgb, cv::COLOR_BGRA2RGB);
    else
        cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    if (rgb.depth() != CV_8U)
        return {};
    // The QImage only borrows the pixels of rgb, which are freed on return, hence the deep copy.
    // Passing step accounts for padding at the row ends.
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

class OpenCvCamera final : public Camera {
public:
    // An empty path selects the live camera, opened by index; otherwise the index is ignored.
    explicit OpenCvCamera(QString file = QString()) : m_file(std::move(file)) {}
    ~OpenCvCamera() override { release(); }

    bool open(int index, QString *error) override
    {
        release();
        try {
            if (!m_file.isEmpty()) {
                if (QFileInfo(m_file).isFile())
                    m_capture.open(QFileInfo(m_file).absoluteFilePath().toStdString(), cv::CAP_ANY);
            } else {
                // Back ends are tried in this order until one opens.
                for (const int backEnd : {int(cv::CAP_DSHOW), int(cv::CAP_V4L2), int(cv::CAP_ANY)}) {
                    if (m_capture.open(index, backEnd) && m_capture.isOpened())
                        break;
                    m_capture.release();
                }
            }
        } catch (const cv::Exception &failure) {
            m_capture.release();
            if (error)
                *error = QString::fromStdString(failure.what());
            return false;
        }
        // An empty error text marks a failure without an exception, such as a path that is no
        // file.
        if (!m_capture.isOpened()) {
            if (error)
                error->clear();
            return false;
        }
        return true;
    }

    bool isOpened() const override { return m_capture.isOpened(); }

    bool read(QImage *frame) override
    {
        if (!m_capture.isOpened())
            return false;
        try {
            cv::Mat mat;
            if (!m_capture.read(mat) || mat.empty()) {
                // A video file starts again after its last frame.
                if (m_file.isEmpty() || !m_capture.set(cv::CAP_PROP_POS_FRAMES, 0) || !m_capture.read(mat) ||
                    mat.empty())
                    return false;
            }
            const QImage image = toImage(mat);
            if (image.isNull())
                return false;
            *frame = image;
            return true;
        } catch (const cv::Exception &) {
            return false;
        }
    }

    void release() override
    {
        // The destructor comes through here, and an exception leaving it would end the program.
        try {
            m_capture.release();
        } catch (const cv::Exception &) {
        }
    }

private:
    QString m_file;
    cv::VideoCapture m_capture;
};

Camera::Factory &installedFactory()
{
    // Built on first use, so it exists however early a caller asks.
    static Camera::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<Camera> Camera::create()
{
    return installedFactory() ? installedFactory()() : systemCamera();
}

Camera::Factory Camera::installFactory(Factory factory)
{
    // The former factory is handed back so that the caller can restore it.
    Factory former = std::move(installedFactory());
    installedFactory() = std::move(factory);
    return former;
}

std::unique_ptr<Camera> systemCamera()
{
    return std::make_unique<OpenCvCamera>();
}

std::unique_ptr<Camera> videoFileCamera(const QString &path)
{
    return std::make_unique<OpenCvCamera>(path);
}

} // namespace hardware
