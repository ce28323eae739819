/*
 * Cuts the middle strip out of a camera frame and marks the same strip on an RGB copy for display;
 * a null frame gives an empty result.
 */
#include "devices/PhotoFrame.h"

#include <QPainter>

#include <algorithm>

namespace devices {

PhotoFrame photoFrame(const QImage &frame, int ratioTenths)
{
    PhotoFrame out;
    if (frame.isNull())
        return out;
    const int width = frame.width();
    const int height = frame.height();
    // Rounded down: a frame 640 wide at 564 gives a crop of 360 and a margin of 140. The clamp
    // keeps at least one pixel.
    out.cropWidth = std::clamp(int(qint64(width) * ratioTenths / 1000), 1, width);
    out.margin = (width - out.cropWidth) / 2;
    out.cropped = frame.copy(out.margin, 0, out.cropWidth, height);

    out.shown = frame.convertToFormat(QImage::Format_RGB888);
    QPainter painter(&out.shown);
    painter.setPen(QPen(QColor(0, 0, 255), 3));
    painter.setBrush(QColor(0, 0, 0, 150));
    if (out.margin > 0) {
        painter.drawRect(0, 0, out.margin, height);
        painter.drawRect(out.margin + out.cropWidth, 0, width - out.margin - out.cropWidth, height);
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(out.margin, 0, out.cropWidth, height);
    painter.end();
    return out;
}

} // namespace devices
