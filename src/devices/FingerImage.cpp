/*
 * Fetches the engine's current raw picture into the caller's buffer and shows it on a label, which
 * keeps its former picture when the read fails or the size differs.
 */
#include "devices/FingerImage.h"

#include "hardware/FingerEngine.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace devices {

void showFingerImage(hardware::FingerEngine &engine, std::array<unsigned char, 73728> &raw, QLabel *label)
{
    static_assert(sizeof(raw) == hardware::kFingerImageSize);
    int size = hardware::kFingerImageSize;
    if (engine.GetRawImage(raw.data(), &size) != 1 || size != hardware::kFingerImageSize)
        return;
    // The line length is given because QImage otherwise expects lines padded to four bytes. The
    // image only refers to raw, without owning it.
    const QImage image(raw.data(), hardware::kFingerImageWidth, hardware::kFingerImageHeight,
                       hardware::kFingerImageWidth, QImage::Format_Grayscale8);
    // A label with no size yet gets a fixed room instead.
    const QSize room = label->size().isEmpty() ? QSize(128, 144) : label->size();
    label->setPixmap(QPixmap::fromImage(image.copy()).scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace devices
