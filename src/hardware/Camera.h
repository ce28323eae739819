#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace hardware {

// A camera that gives colour frames; the photo window drives it with a timer on the GUI thread.
class Camera {
public:
    virtual ~Camera() = default;

    // Opens camera number index (a replacement may ignore it). False, with the reason in *error,
    // when nothing opens.
    virtual bool open(int index, QString *error) = 0;
    virtual bool isOpened() const = 0;
    // The next frame as RGB; false when none could be read.
    virtual bool read(QImage *frame) = 0;
    virtual void release() = 0;

    // A new camera object: the machine's cameras unless a test installed another kind.
    static std::unique_ptr<Camera> create();
    using Factory = std::function<std::unique_ptr<Camera>()>;
    // Replaces what create() makes and returns the former factory (an empty one restores it).
    static Factory installFactory(Factory factory);
};

// The machine's cameras through OpenCV: camera index is tried through the capture back-ends
// DirectShow, Video4Linux2 and then any other, in this order; the first that opens is used.
std::unique_ptr<Camera> systemCamera();
// The frames of a video file, from its start again after its end (open() ignores the index).
std::unique_ptr<Camera> videoFileCamera(const QString &path);

} // namespace hardware
