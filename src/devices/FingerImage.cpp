#include "devices/FingerImage.h"

#include "platform/FingerEngine.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace devices {

void showFingerImage(platform::FingerEngine &engine, std::array<unsigned char, 73728> &raw, QLabel *label)
{
    static_assert(sizeof(raw) == platform::kFingerImageSize);
    int size = platform::kFingerImageSize;
    if (engine.GetRawImage(raw.data(), &size) != 1 || size != platform::kFingerImageSize)
        return;
    const QImage image(raw.data(), platform::kFingerImageWidth, platform::kFingerImageHeight,
                       platform::kFingerImageWidth, QImage::Format_Grayscale8);
    const QSize room = label->size().isEmpty() ? QSize(128, 144) : label->size();
    label->setPixmap(QPixmap::fromImage(image.copy()).scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace devices
