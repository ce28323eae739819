/*
 * Chooses a font family and draws short texts as noisy PNG pictures. captchaFontFamily() does the
 * slow part, walking the font folders and registering a file, and its result is passed to each
 * drawCaptcha() call. Drawing keeps its image and painter local and shares nothing but the global
 * random generator.
 */
#include "formats/images/CaptchaImage.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace formats {

namespace {

QStringList fontFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
#ifdef Q_OS_WIN
    folders << QStringLiteral("C:/Windows/Fonts");
#else
    folders << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts")
            << QStringLiteral("/usr/X11R6/lib/X11/fonts");
#endif
    folders.removeDuplicates();
    return folders;
}

// The first file of that name (any case) below the system font folders.
QString findFontFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    for (const QString &folder : fontFolders()) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            it.next();
            if (it.fileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return it.filePath();
        }
    }
    return {};
}

int between(QRandomGenerator &random, int low, int high)
{
    // bounded() excludes its upper end, so one is added to make high reachable: -3 to 3 gives
    // seven values. high must not be below low.
    return int(random.bounded(low, high + 1));
}

QColor randomColour(QRandomGenerator &random, int high)
{
    // high caps each channel: 150 keeps the characters dark against the white ground, 255 allows
    // any colour.
    return QColor(between(random, 0, high), between(random, 0, high), between(random, 0, high));
}

} // namespace

QString captchaFontFamily(const QString &fontFileName)
{
    // Only a file name is looked for; a path in the setting does not lead elsewhere.
    const QString file = findFontFile(QFileInfo(fontFileName.trimmed()).fileName());
    if (!file.isEmpty()) {
        // The id is negative when the file cannot be loaded; that case, like a file without
        // families, falls through to the fonts already installed.
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty())
            return families.first();
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty())
        return chinese.first();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QByteArray drawCaptcha(const QString &text, const QString &fontFamily)
{
    QRandomGenerator &random = *QRandomGenerator::global();
    QImage image(150, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before single
        // pixels are set below.
        QPainter painter(&image);
        QFont font(fontFamily);
        font.setPixelSize(24);
        painter.setFont(font);
        const int ascent = QFontMetrics(font).ascent();
        for (int i = 0; i < text.size(); ++i) {
            // Each character has a cell of 20 pixels and shifts by at most 3. The seventh starts
            // at 127 to 133; the eighth would start at 147 or later and run off the 150-pixel
            // picture.
            const int x = 10 + 20 * i + between(random, -3, 3);
            const int y = between(random, 0, 10);
            painter.setPen(randomColour(random, 150));
            // Text is placed by its baseline, so adding the ascent makes y the top of the
            // character.
            painter.drawText(QPoint(x, y + ascent), text.at(i));
        }
        for (int i = 0; i < 5; ++i) {
            painter.setPen(QPen(randomColour(random, 200), 1));
            painter.drawLine(between(random, 0, 150), between(random, 0, 40), between(random, 0, 150),
                             between(random, 0, 40));
        }
    }
    for (int i = 0; i < 100; ++i) {
        // Both ranges include the picture's width and height, one past the last pixel; the test
        // below drops those points, so slightly fewer than 100 dots may appear.
        const int x = between(random, 0, 150);
        const int y = between(random, 0, 40);
        if (x < image.width() && y < image.height())
            image.setPixelColor(x, y, randomColour(random, 255));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace formats
