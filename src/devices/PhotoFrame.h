#pragma once

#include <QImage>

namespace devices {

// One camera frame prepared for the photo panel: the picture shown (the side strips shaded, the
// crop frame drawn in blue) and the full-height strip from the middle that a photo keeps.
struct PhotoFrame {
    QImage shown;
    QImage cropped;
    int cropWidth = 0;
    int margin = 0;
};

// ratioTenths is the crop width in tenths of a percent of the frame width (564 = 56.4 %): the
// crop width is ⌊width × ratio⌋, the margin on each side (width − crop width) ÷ 2.
PhotoFrame photoFrame(const QImage &frame, int ratioTenths);

} // namespace devices
