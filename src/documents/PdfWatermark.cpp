/*
 * Draws a repeated, rotated text watermark and stamps it on the pages of a PDF. The data passes
 * through three public steps: watermarkCanvas paints a transparent picture, watermarkPagePdf wraps
 * it as a one-page PDF, and addWatermark applies that PDF to a source file. The canvas is built
 * from one tile, drawn and turned once and then copied to each origin from watermarkTileOrigins.
 * The font comes from a font file if one can be loaded, otherwise from a family name.
 */
#include "documents/PdfWatermark.h"

#include "formats/pdf/PdfPages.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStandardPaths>
#include <QTransform>

namespace documents {

namespace {

// Families as the font matching of the system knows them; it substitutes an installed font of
// the same kind (or any font holding the characters) when one is missing.
QString systemFamily(const QString &family)
{
    static const QHash<QString, QString> families = {
        {QStringLiteral("宋体"), QStringLiteral("SimSun")},
        {QStringLiteral("仿宋"), QStringLiteral("FangSong")},
        {QStringLiteral("楷体"), QStringLiteral("KaiTi")},
        {QStringLiteral("黑体"), QStringLiteral("SimHei")},
    };
    // A family outside the table is passed through under its own name.
    return families.value(family, family);
}

// The family of a font file (loaded once); empty when the file is missing or not a font.
QString familyOfFile(const QString &file)
{
    // Failures are cached as well, as an empty family. A file that could not be loaded is thus not
    // tried again while the program runs, even if it appears later.
    static QHash<QString, QString> loaded;
    const auto found = loaded.constFind(file);
    if (found != loaded.constEnd())
        return found.value();
    QString family;
    if (QFileInfo(file).isFile()) {
        // A failed load gives the id -1, for which Qt returns no families, so the result stays
        // empty.
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
        if (!families.isEmpty())
            family = families.first();
    }
    loaded.insert(file, family);
    return family;
}

// A font file given by path or by file name inside the system's font folders.
QString findFontFile(const QString &name)
{
    if (name.isEmpty())
        return {};
    // An absolute path is taken literally, and the font folders are not searched when it does not
    // exist.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? name : QString();
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    folders << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
    for (const QString &folder : std::as_const(folders)) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // The first match in folder order wins, and letter case is ignored, so the configured
            // name need not match the file's spelling.
            if (it.fileName().compare(name, Qt::CaseInsensitive) == 0)
                return it.filePath();
        }
    }
    return {};
}

} // namespace

int watermarkAlpha(double opacity)
{
    // The fraction is cut off, not rounded: an opacity of 0.5 gives 127, and 1.0 gives 255.
    return int(255.0 * opacity);
}

QList<QPoint> watermarkTileOrigins(int spacing)
{
    QList<QPoint> origins;
    // A step of zero or less would never bring the loops to their end.
    if (spacing <= 0)
        return origins;
    // The grid starts at negative coordinates so that tiles cut by the left and top edges are
    // drawn too. A spacing of 200 gives 6 columns and 8 rows, 48 origins.
    for (int x = -600; x < 600; x += spacing) {
        for (int y = -800; y < 800; y += spacing)
            origins.append(QPoint(x, y));
    }
    return origins;
}

QFont watermarkFont(const QString &family, const QString &configuredFont, int pixelSize)
{
    QString loaded;
#ifdef Q_OS_WIN
    Q_UNUSED(configuredFont)
    static const QHash<QString, QString> files = {
        {QStringLiteral("宋体"), QStringLiteral("C:/Windows/Fonts/simsun.ttc")},
        {QStringLiteral("黑体"), QStringLiteral("C:/Windows/Fonts/simhei.ttf")},
        {QStringLiteral("楷体"), QStringLiteral("C:/Windows/Fonts/simkai.ttf")},
        {QStringLiteral("仿宋"), QStringLiteral("C:/Windows/Fonts/simfang.ttf")},
    };
    // A family missing from the table yields an empty path, hence an empty result and the fallback
    // by name below.
    loaded = familyOfFile(files.value(family));
#else
    loaded = familyOfFile(findFontFile(configuredFont));
#endif
    // A loaded file takes precedence over the requested family, so the text may appear in a
    // different typeface than the one named.
    QFont font(loaded.isEmpty() ? systemFamily(family) : loaded);
    font.setPixelSize(pixelSize);
    return font;
}

QImage watermarkCanvas(const WatermarkSettings &settings)
{
    QImage canvas(kWatermarkWidth, kWatermarkHeight, QImage::Format_ARGB32_Premultiplied);
    // A QImage that cannot be allocated is null. The caller gets a null image in return and has to
    // test for it.
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::transparent);
    const QFont font = watermarkFont(settings.family, settings.configuredFont, settings.fontSize);
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(settings.text);
    // Without a usable advance the width is estimated as one square per character: 4 characters at
    // 40 pixels give 160.
    if (width <= 0)
        width = int(settings.text.size()) * settings.fontSize;
    const QColor colour(128, 128, 128, watermarkAlpha(settings.opacity));

    // The extra space leaves 10 pixels before the text and 190 after it, which also keeps
    // neighbouring marks apart.
    QImage tile(width + 200, settings.fontSize + 20, QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return {};
    tile.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the tile is read for the rotation.
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(colour);
        // The text's top edge at (10, 10).
        painter.drawText(QPointF(10, 10 + metrics.ascent()), settings.text);
    }
    // Counter-clockwise on the screen; the tile grows to hold the turned text, new corners transparent.
    const QImage turned = tile.transformed(QTransform().rotate(-settings.angle), Qt::SmoothTransformation);

    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Tiles may overlap when the spacing is small. Source-over blending lets the transparent parts
    // of a later tile leave earlier text intact.
    for (const QPoint &origin : watermarkTileOrigins(settings.spacing))
        painter.drawImage(origin, turned);
    // Painting has to be finished before the canvas is returned.
    painter.end();
    return canvas;
}

QByteArray watermarkPagePdf(const QImage &canvas, QString *error)
{
    // Pixels divided by the resolution are inches, and a PDF inch has 72 points, so the page gets
    // the physical size of the canvas.
    const double pointsPerPixel = 72.0 / kWatermarkPpi;
    return formats::imagePagePdf(canvas, canvas.width() * pointsPerPixel, canvas.height() * pointsPerPixel, error);
}

PdfOutcome addWatermark(const QString &source, const QByteArray &watermarkPdf, bool over, const QString &output)
{
    QString error;
    if (!formats::stampEveryPage(source, watermarkPdf, QRectF(0, 0, kWatermarkWidth, kWatermarkHeight), over, output,
                                 &error))
        return PdfOutcome::failure(error);
    return PdfOutcome::success();
}

} // namespace documents
