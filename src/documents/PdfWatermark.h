#pragma once

#include "documents/PdfPageWork.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

namespace documents {

struct WatermarkSettings {
    QString text;                            // drawn as typed
    QString family = QStringLiteral("宋体"); // 宋体, 仿宋, 楷体 or 黑体
    QString configuredFont;                  // the configured font (file) name, used on systems other than Windows
    int fontSize = 40;                       // pixels of the canvas
    double opacity = 0.3;
    int angle = 45; // degrees, counter-clockwise
    int spacing = 200;
    bool over = true; // over the page content, else under it
};

// Canvas of the watermark page, in pixels; saved at 300 pixels per inch it covers 595 × 842 points.
inline constexpr int kWatermarkWidth = 595;
inline constexpr int kWatermarkHeight = 842;
inline constexpr double kWatermarkPpi = 300.0;

// Alpha of the text colour: 255 × opacity, truncated.
int watermarkAlpha(double opacity);
// Top-left corners of the tiles: x from -600 and y from -800, below 600 and 800, in steps of spacing.
QList<QPoint> watermarkTileOrigins(int spacing);
// The font of the watermark text at the given pixel size.
QFont watermarkFont(const QString &family, const QString &configuredFont, int pixelSize);
// The transparent canvas tiled with the rotated grey text. Needs a GUI application.
QImage watermarkCanvas(const WatermarkSettings &settings);
// The canvas as a one-page PDF at 300 pixels per inch; empty with *error on failure.
QByteArray watermarkPagePdf(const QImage &canvas, QString *error);
// Writes a copy of source with the watermark page laid into (0, 0, 595, 842) points of every page.
PdfOutcome addWatermark(const QString &source, const QByteArray &watermarkPdf, bool over, const QString &output);

} // namespace documents
