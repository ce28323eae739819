#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace voting {

enum class SealPosition { TopLeft, TopRight, Centre, BottomLeft, BottomRight };

// Captions of the positions, as the window and the event rows name them.
QString positionCaption(SealPosition position);

// Side of the drawn zone seal before it is scaled to the chosen size.
constexpr int kZoneSealSide = 200;

// The round zone seal on a transparent square of side size, all in red: the circle, a five-pointed
// star in the middle, the zone's name along the upper arc and the text under the star.
QImage drawZoneSeal(int size, const QString &zone, const QString &text);

// The picture with the seal scaled into size × size (keeping its proportions) at the position, 20
// pixels from the side and 10 from the top or bottom, drawn at that opacity. A picture too small
// for the seal grows on a white canvas first. A null seal leaves the picture as it is.
QImage addSeal(const QImage &picture, const QImage &seal, SealPosition position, int size, double opacity);

// The picture with the text drawn over it in a rotated grid, at that opacity: the font at 24
// pixels, bold; the grid steps by the rotated text's box plus spacing, one step beyond every edge.
QImage addWatermark(const QImage &picture, const QString &text, int angle, double opacity, int spacing,
                    const QFont &font);

// How the pages of a table are pictured.
struct PageOptions {
    int rowsPerPage = 50;
    QImage seal; // null: no seal
    SealPosition sealPosition = SealPosition::TopLeft;
    int sealSize = 150;
    double sealOpacity = 0.7;
    bool watermark = true;
    QString watermarkText;
    int watermarkAngle = 30;
    double watermarkOpacity = 0.15;
    int watermarkSpacing = 100;
    QFont font;
};

// Column widths fitted to the contents of the whole table, and the width of its row numbers, so
// that every page of a series has the same columns.
struct PageColumns {
    QList<int> widths;
    int rowHeader = 0;
};
PageColumns fittedColumns(const QStringList &headers, const QList<QStringList> &rows, const QFont &font);

// One page of a table drawn off-screen: the rows first … first + count − 1 under the headers, with
// a light-grey grid, rows of at least 20 pixels (taller for several lines) in alternating
// colours, the columns given, the row numbers of the whole table beside them. At least seal size
// + 60 pixels each way, and 30 more. Null when the table could not be drawn.
QImage tablePage(const QStringList &headers, const QList<QStringList> &rows, int first, int count, int sealSize,
                 const QFont &font, const PageColumns &columns);

// Pictures a table page by page and saves each as "{base}(第{p}页).png". progress is told each page
// before it is drawn and may stop the series by returning false. Pages saved before a failure
// stay.
struct PagesSaved {
    int pages = 0;
    enum Failure { None, Picture, File, Stopped } failure = None;
    QString file; // the file that could not be written
};
PagesSaved saveTablePages(const QStringList &headers, const QList<QStringList> &rows, const PageOptions &options,
                          const QString &base, const std::function<bool(int page, int pages)> &progress = {});

// The name of page p of a series.
QString pageFile(const QString &base, int page);

} // namespace voting
