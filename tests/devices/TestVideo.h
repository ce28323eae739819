#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <QString>

namespace testing {

// Writes a short camera-like video (Motion JPEG in AVI) of width × height frames whose grey level
// rises from left to right (column x has the value 255·x ÷ (width − 1)), so that a crop can be
// told by the grey of its edges.
inline bool writeRampVideo(const QString &path, int width = 640, int height = 480, int frames = 6)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 15,
                           cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    cv::Mat frame(height, width, CV_8UC3);
    for (int x = 0; x < width; ++x)
        frame.col(x).setTo(cv::Scalar::all(255.0 * x / (width - 1)));
    for (int i = 0; i < frames; ++i)
        writer.write(frame);
    writer.release();
    return true;
}

} // namespace testing
