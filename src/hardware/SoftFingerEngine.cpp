/*
 * Plays a fingerprint reader in software: a picture handed to the pad counts as one press of a
 * finger. OpenDevice connects the pad to pressed(), LinkDevice then lets CaptureTemplate or
 * EnrollTemplate start waiting, and each press they accept becomes a grey picture, features and a
 * template. Outcomes are not returned from the press but queued, and the caller polls GetWorkMsg
 * for progress, GetRetMsg for the result and a GetTemplateBy… call for the bytes. Mode, message
 * queue and results are shared by all these calls and cleared together by reset().
 */
#include "hardware/SoftFingerEngine.h"

#include "formats/images/Pictures.h"
#include "hardware/FingerSynth.h"
#include "hardware/FingerTemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace hardware {

namespace {

// Pictures and templates pass between the engine and the finger code as plain bytes without
// conversion, so differing sizes must stop the build.
static_assert(kFingerImageWidth == finger::kImageWidth && kFingerImageHeight == finger::kImageHeight);
static_assert(kRefTemplateSize == finger::kTemplateMax);

// The smallest template: header and block mask.
constexpr int kSmallestTemplate = 40;

// Any picture as the reader's picture: grey, scaled into 256 × 288 on white, centred.
QImage readerPicture(const QImage &picture)
{
    // White stands for bare ground, so the margins around a narrower or shorter picture add no
    // dark ridges. A null picture comes back as an all-white page.
    QImage grey(kFingerImageWidth, kFingerImageHeight, QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    if (picture.isNull())
        return grey;
    QImage source = picture.convertToFormat(QImage::Format_Grayscale8);
    // The proportions are kept, as stretching would bend the ridge angles. A 512 × 512 picture
    // becomes 256 × 256 and is drawn at x 0, y (288 − 256) / 2 = 16.
    if (source.size() != grey.size())
        source = source.scaled(grey.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&grey);
    painter.drawImage((grey.width() - source.width()) / 2, (grey.height() - source.height()) / 2, source);
    painter.end();
    return grey;
}

// The window of the software reader: the finger pictures of a folder, one click per press.
QWidget *chooserWindow(const QString &folder, const std::shared_ptr<FingerPad> &pad)
{
    // The window never takes the focus: the program's window keeps it, as its fingerprint work
    // depends on which input field has it.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    // Closing deletes the window, and with it the list and the click connection below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QStringLiteral("Tessera_软件指纹仪"));
    window->setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    window->resize(620, 460);
    auto *layout = new QVBoxLayout(window);
    auto *hint = new QLabel(window);
    hint->setObjectName(QStringLiteral("lbSoftReaderHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    auto *list = new QListWidget(window);
    list->setObjectName(QStringLiteral("listFingers"));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(96, 108));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(hint);
    layout->addWidget(list);

    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.png"), QStringLiteral("*.bmp"), QStringLiteral("*.jpg"),
                                             QStringLiteral("*.jpeg"), QStringLiteral("*.pgm")},
                                            QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // Files that cannot be read are left out, so the hint further down goes by usable pictures
        // rather than by file names.
        const formats::Picture picture = formats::readPicture(dir.filePath(file));
        if (!picture.ok())
            continue;
        auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(readerPicture(picture.image))),
                                         QFileInfo(file).completeBaseName(), list);
        // The item keeps the path, not the picture: a click reads the file again and passes on its
        // full size instead of the thumbnail.
        item->setData(Qt::UserRole, dir.filePath(file));
        item->setToolTip(QDir::toNativeSeparators(dir.absoluteFilePath(file)));
    }
    hint->setText(list->count() > 0 ? QStringLiteral("软件指纹仪：单击一幅手指图像，即在指纹仪上按一次这个手指。")
                                    : QStringLiteral("软件指纹仪：文件夹 %1 中没有手指图像。")
                                          .arg(QDir::toNativeSeparators(dir.absolutePath())));
    // The window must not keep the pad alive. Once the pad's last owner is gone, a click does
    // nothing.
    std::weak_ptr<FingerPad> weakPad = pad;
    QObject::connect(list, &QListWidget::itemClicked, window, [weakPad](QListWidgetItem *item) {
        const std::shared_ptr<FingerPad> held = weakPad.lock();
        if (!held)
            return;
        const formats::Picture picture = formats::readPicture(item->data(Qt::UserRole).toString());
        if (picture.ok())
            held->press(picture.image);
    });
    return window;
}

} // namespace

// Without a sink, as before OpenDevice or after CloseDevice, the press is dropped rather than kept
// for later.
void FingerPad::press(const QImage &picture)
{
    if (m_sink)
        m_sink(picture);
}

// A null pad is replaced by one of the engine's own, so later code can use m_pad directly. The
// picture starts all white, which is what GetRawImage gives before the first press.
SoftFingerEngine::SoftFingerEngine(std::shared_ptr<FingerPad> pad, QString folder)
    : m_pad(pad ? std::move(pad) : std::make_shared<FingerPad>()), m_folder(std::move(folder)),
      m_image(std::size_t(kFingerImageSize), 0xff)
{
}

// The sink holds a bare pointer to this engine while the pad is shared and may live longer, so the
// sink has to be removed here.
SoftFingerEngine::~SoftFingerEngine()
{
    CloseDevice();
}

int SoftFingerEngine::OpenDevice(int, int, int)
{
    // A second call while open changes nothing and still reports success, so it neither opens
    // another chooser nor disturbs a running capture.
    if (!m_opened) {
        m_opened = true;
        m_pad->m_sink = [this](const QImage &picture) { pressed(picture); };
        if (!m_folder.isEmpty()) {
            m_chooser = chooserWindow(m_folder, m_pad);
            m_chooser->show();
        }
    }
    return 1;
}

int SoftFingerEngine::LinkDevice(int)
{
    // Linking succeeds only on an opened device, and both CaptureTemplate and EnrollTemplate
    // refuse to start until it has.
    m_linked = m_opened;
    return m_linked ? 1 : 0;
}

// Unread messages and templates are lost here. The last picture stays, so GetRawImage can still
// return it.
void SoftFingerEngine::reset()
{
    m_mode = Mode::Idle;
    m_messages.clear();
    m_ret = 0;
    m_captured.clear();
    m_presses = 0;
    m_results.clear();
}

int SoftFingerEngine::CaptureTemplate()
{
    if (!m_linked)
        return 0;
    // A capture that still waits for its finger goes on waiting.
    if (m_mode == Mode::Capture)
        return 1;
    reset();
    m_mode = Mode::Capture;
    m_messages.push_back(fpm::Place);
    return 1;
}

int SoftFingerEngine::EnrollTemplate()
{
    if (!m_linked)
        return 0;
    // Unlike a capture, an enrolment called again starts over and drops the presses already made.
    reset();
    m_mode = Mode::Enrol;
    m_messages.push_back(fpm::Place);
    return 1;
}

void SoftFingerEngine::pressed(const QImage &picture)
{
    // After the last enrolment press the mode stays Enrol so that the results can still be
    // fetched; the count is what turns further presses away.
    if (m_mode == Mode::Idle || (m_mode == Mode::Enrol && m_presses >= kEnrolPresses))
        return;
    const QImage grey = readerPicture(picture);
    // Copied row by row, since QImage decides itself how far apart its rows lie, while m_image has
    // them packed.
    for (int y = 0; y < kFingerImageHeight; ++y)
        std::memcpy(m_image.data() + std::size_t(y) * kFingerImageWidth, grey.constScanLine(y), kFingerImageWidth);
    const finger::Features features = finger::extract(m_image.data());
    const bool good = finger::goodQuality(features);

    if (m_mode == Mode::Capture) {
        if (!good) {
            // The mode stays Capture, so the next press is another try without a new
            // CaptureTemplate call.
            m_messages.insert(m_messages.end(), {fpm::NewImage, fpm::ImgVal, fpm::Place});
            return;
        }
        m_captured = finger::encode(features);
        m_ret = 1;
        // One good press ends the capture. Later presses are ignored, and the template stays until
        // the next reset().
        m_mode = Mode::Idle;
        m_messages.insert(m_messages.end(), {fpm::Capture, fpm::NewImage, fpm::Lift, fpm::GenChar});
        return;
    }

    // Poor presses count too: each uses up one of the kEnrolPresses and leaves an error result in
    // its place in the queue.
    ++m_presses;
    Press press;
    if (good) {
        press.features = finger::encode(features);
        // Zeros fill the template up to the full kRefTemplateSize, the length GetTemplateByEnl
        // hands over.
        press.features.resize(std::size_t(kRefTemplateSize), 0);
    } else
        press.code = kPoorPress;
    m_results.push_back(std::move(press));
    m_messages.push_back(fpm::NewImage);
    if (!good)
        m_messages.push_back(fpm::ImgVal);
    m_messages.push_back(fpm::Lift);
    if (m_presses == 1)
        m_messages.push_back(fpm::EnrFpt);
    // After the last press no further finger is asked for. A good first press of several gives
    // NewImage, Lift, EnrFpt, Place.
    if (m_presses < kEnrolPresses)
        m_messages.push_back(fpm::Place);
}

int SoftFingerEngine::GetWorkMsg()
{
    if (m_messages.empty())
        return fpm::None;
    const int code = m_messages.front();
    m_messages.pop_front();
    return code;
}

// For a capture this is 0 until a good press and 1 from then on. During enrolment it speaks for
// the oldest unread press, so repeated calls return 1 until GetTemplateByEnl takes that template.
int SoftFingerEngine::GetRetMsg()
{
    if (m_mode != Mode::Enrol)
        return m_ret;
    if (m_results.empty())
        return 0;
    const int code = m_results.front().code;
    // An error is reported once; a template waits until it is read.
    if (code != 1)
        m_results.pop_front();
    return code;
}

int SoftFingerEngine::GetTemplateByCap(unsigned char *buffer, int *size)
{
    // On entry *size is the room in the buffer, on return the bytes written. Less than 40 cannot
    // hold even the 4 header bytes and the 36 bytes of block mask.
    if (!buffer || !size || m_ret != 1 || m_captured.empty() || *size < kSmallestTemplate)
        return 0;
    // The template is decoded and encoded anew because cutting off its end would not leave a valid
    // one. With room for 256 bytes, the minutiae nearest the middle are kept and zeros fill the
    // rest; with room for 2000, 512 bytes are written. The captured template itself remains and
    // can be read again.
    finger::Features features;
    if (!finger::decode(m_captured.data(), int(m_captured.size()), &features))
        return 0;
    // Templates fill their room, so that any two compare at any length the caller names.
    std::vector<std::uint8_t> fitted = finger::encode(features, std::min(*size, kRefTemplateSize));
    fitted.resize(std::size_t(std::min(*size, kRefTemplateSize)), 0);
    std::memcpy(buffer, fitted.data(), fitted.size());
    *size = int(fitted.size());
    return 1;
}

int SoftFingerEngine::GetTemplateByEnl(unsigned char *buffer, int *size)
{
    if (!buffer || !size || m_mode != Mode::Enrol || m_results.empty() || m_results.front().code != 1) {
        if (size)
            *size = 0;
        return 0;
    }
    // The bytes are moved out before pop_front destroys their entry. Each template can thus be
    // read once, and the next press comes to the front.
    const std::vector<unsigned char> features = std::move(m_results.front().features);
    m_results.pop_front();
    std::memcpy(buffer, features.data(), features.size());
    *size = int(features.size());
    return 1;
}

int SoftFingerEngine::MatchTemplateOne(unsigned char *first, unsigned char *second, int length)
{
    if (!first || !second || length <= 0)
        return 0;
    // One length serves both buffers, so each must be readable that far. A score of 0 can also
    // mean that one of them is no template.
    return finger::similarity(first, length, second, length);
}

int SoftFingerEngine::GetRawImage(unsigned char *image, int *size)
{
    if (!image || !size || *size <= 0)
        return 0;
    // A smaller buffer gets the top of the picture: 2560 bytes are its first ten rows.
    const int count = std::min(*size, kFingerImageSize);
    std::memcpy(image, m_image.data(), std::size_t(count));
    *size = count;
    return 1;
}

int SoftFingerEngine::CloseDevice()
{
    // Closing also works on a device never opened, as the destructor may do, and clearing m_opened
    // lets OpenDevice connect the pad again.
    reset();
    m_opened = false;
    m_linked = false;
    if (m_pad)
        m_pad->m_sink = nullptr;
    if (m_chooser)
        m_chooser->close();
    return 1;
}

QImage generatedFinger(quint32 finger, quint32 press)
{
    const std::vector<std::uint8_t> pixels = finger::fingerPress(finger, press);
    QImage image(kFingerImageWidth, kFingerImageHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kFingerImageHeight; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * kFingerImageWidth, kFingerImageWidth);
    return image;
}

bool writeGeneratedFingers(const QString &folder, int fingers, int presses)
{
    if (!QDir().mkpath(folder))
        return false;
    const QDir dir(folder);
    for (int f = 1; f <= fingers; ++f) {
        for (int p = 1; p <= presses; ++p) {
            // QSaveFile puts the file in place only at commit(), so a failed write leaves no half
            // picture under the final name. Pictures finished before a failure remain.
            QSaveFile file(dir.filePath(QStringLiteral("手指%1-第%2次.png").arg(f).arg(p)));
            if (!file.open(QIODevice::WriteOnly) || !generatedFinger(quint32(f), quint32(p)).save(&file, "PNG") ||
                !file.commit())
                return false;
        }
    }
    return true;
}

} // namespace hardware
