/*
 * Draws tables of results as numbered PNG pages and decorates them. Saving measures the column
 * widths once over the whole table, then for each page renders a range of rows through an
 * off-screen table view, lays the watermark over it if asked, adds the seal and writes the file.
 * The seal itself is drawn by a separate function, and the pages receive it as a ready image. The
 * drawing steps hand back new images or the unchanged input, and a null page image signals that
 * rendering failed.
 */
#include "voting/ResultPictures.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableView>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace voting {

namespace {

const QColor kSealRed(255, 0, 0);

// The seal's fonts: the bold sans-serif of seals where the system has it, another sans-serif font
// otherwise (with the Chinese glyphs the font fallback finds).
QFont sealFont(int pixels)
{
    QFont font(QStringLiteral("SimHei"));
    font.setStyleHint(QFont::SansSerif);
    // In pixels, not points, so the lettering does not depend on the screen's resolution.
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QString positionCaption(SealPosition position)
{
    switch (position) {
    case SealPosition::TopLeft:
        return QStringLiteral("左上");
    case SealPosition::TopRight:
        return QStringLiteral("右上");
    case SealPosition::Centre:
        return QStringLiteral("居中");
    case SealPosition::BottomLeft:
        return QStringLiteral("左下");
    case SealPosition::BottomRight:
        return QStringLiteral("右下");
    }
    return {};
}

// The star and the arc grow with size, while the pen, the margins and the fonts are fixed in
// pixels, so a larger seal has relatively finer lettering.
QImage drawZoneSeal(int size, const QString &zone, const QString &text)
{
    QImage seal(size, size, QImage::Format_ARGB32_Premultiplied);
    seal.fill(Qt::transparent);
    QPainter painter(&seal);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double s = size;
    const QPointF centre(s / 2, s / 2);

    // The circle.
    painter.setPen(QPen(kSealRed, 3));
    painter.setBrush(Qt::NoBrush);
    // The margin of 5 leaves room for the outer half of the 3-pixel pen, which would otherwise be
    // cut at the image's edge.
    painter.drawEllipse(QRectF(5, 5, s - 10, s - 10));

    // The star: outer corners at 0.15·s, inner ones at 0.06·s, angles anticlockwise with y upwards.
    QPolygonF star;
    // Ten corners, outer and inner in turn, starting at the top. With size 200 the first tip is at
    // (100, 70), 30 above the centre, and the inner corners lie 12 from it.
    for (int i = 0; i < 5; ++i) {
        const double outer = qDegreesToRadians(90.0 + 72.0 * i);
        const double inner = outer + qDegreesToRadians(36.0);
        star << QPointF(centre.x() + 0.15 * s * std::cos(outer), centre.y() - 0.15 * s * std::sin(outer));
        star << QPointF(centre.x() + 0.06 * s * std::cos(inner), centre.y() - 0.06 * s * std::sin(inner));
    }
    // The star is filled without an outline, which would make it larger. The pen must be set again
    // afterwards, as text is drawn with the pen and not the brush.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSealRed);
    painter.drawPolygon(star);

    // The zone along the arc, from the lower left over the top to the lower right.
    painter.setPen(kSealRed);
    painter.setFont(sealFont(20));
    const QFontMetricsF arcMetrics(painter.font());
    const int n = int(zone.size());
    // Spreads the characters over 200 degrees: three stand at 190, 90 and -10. A single one stays
    // at 190, and the test keeps the division away from zero.
    const double step = n > 1 ? -200.0 / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        const double angle = 190.0 + i * step;
        const double radians = qDegreesToRadians(angle);
        const QPointF at(centre.x() + 0.35 * s * std::cos(radians), centre.y() - 0.35 * s * std::sin(radians));
        const QString character = zone.mid(i, 1);
        painter.save();
        // Moved first and turned second, so the character turns about its own point on the arc;
        // save and restore keep one character's turn from adding to the next.
        painter.translate(at);
        // The painter turns clockwise, so this grows as the angle on the arc falls, and each
        // character keeps the same tilt to its radius. Of three, the middle one gets 365 degrees,
        // that is 5 from upright.
        painter.rotate(265.0 - i * step);
        painter.drawText(QPointF(-arcMetrics.horizontalAdvance(character) / 2, 0), character);
        painter.restore();
    }

    // The text under the star.
    painter.setFont(sealFont(13));
    const QFontMetricsF textMetrics(painter.font());
    // Centred by its measured width; the baseline is 35 pixels above the lower edge whatever the
    // size.
    painter.drawText(QPointF((s - textMetrics.horizontalAdvance(text)) / 2, s - 35), text);
    return seal;
}

QImage addSeal(const QImage &picture, const QImage &seal, SealPosition position, int size, double opacity)
{
    if (seal.isNull() || picture.isNull() || size <= 0)
        return picture;
    // A seal that is not square keeps its shape and fills size in one direction only, so the
    // places below are worked out from the scaled width and height.
    const QImage scaled = seal.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int w = scaled.width();
    const int h = scaled.height();
    const bool vertical = position != SealPosition::Centre;   // at the top or the bottom
    const bool horizontal = position != SealPosition::Centre; // at the left or the right
    int W = picture.width();
    int H = picture.height();
    // A seal at an edge enlarges a picture too small for it: 100 high with a seal of 120 gives
    // 160. The added part is white and lies below or to the right, since the picture stays at 0,
    // 0. A centred seal enlarges nothing, and what reaches beyond the picture is cut off.
    if (vertical)
        H = std::max(H, h + 40);
    if (horizontal)
        W = std::max(W, w + 40);
    QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, picture);
    QPoint at;
    switch (position) {
    case SealPosition::TopLeft:
        at = QPoint(20, 10);
        break;
    case SealPosition::TopRight:
        at = QPoint(W - w - 20, 10);
        break;
    case SealPosition::BottomLeft:
        at = QPoint(20, H - h - 10);
        break;
    case SealPosition::BottomRight:
        at = QPoint(W - w - 20, H - h - 10);
        break;
    case SealPosition::Centre:
        at = QPoint((W - w) / 2, (H - h) / 2);
        break;
    }
    // Set only after the picture is drawn, so that the seal alone is translucent.
    painter.setOpacity(opacity);
    painter.drawImage(at, scaled);
    painter.end();
    return canvas;
}

QImage addWatermark(const QImage &picture, const QString &text, int angle, double opacity, int spacing,
                    const QFont &font)
{
    if (picture.isNull() || text.isEmpty())
        return picture;
    QImage marked = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFont bold = font;
    bold.setPixelSize(24);
    bold.setBold(true);
    const QFontMetricsF metrics(bold);
    const QRectF box(0, 0, metrics.horizontalAdvance(text), metrics.height());
    // Angles are counted anticlockwise, as on paper.
    QTransform turn;
    turn.rotate(-angle);
    // The upright rectangle around the turned text sets the grid, so neighbours keep their
    // distance at any angle: a text of 100 by 30 turned by 90 degrees takes 30 by 100, and with
    // spacing 50 the steps are 80 and 150. Both steps must stay above zero, as the counts below
    // divide by them.
    const QRectF turned = turn.mapRect(box);
    const double across = turned.width() + spacing;
    const double down = turned.height() + spacing;
    const int columns = int(std::floor(marked.width() / across)) + 2;
    const int rows = int(std::floor(marked.height() / down)) + 2;

    QPainter painter(&marked);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(bold);
    painter.setPen(QPen());
    painter.setOpacity(opacity);
    // Starts one step outside and ends beyond the far edge, because a turned text reaches away
    // from its starting point and would otherwise leave bare corners.
    for (int c = -1; c <= columns; ++c) {
        for (int r = -1; r <= rows; ++r) {
            painter.save();
            painter.translate(c * across, r * down);
            painter.rotate(-angle);
            painter.drawText(QPointF(0, 0), text);
            painter.restore();
        }
    }
    painter.end();
    return marked;
}

namespace {

// Rows of texts for a table view: the rows first … first + count − 1, numbered in the whole table.
class RowsModel : public QAbstractTableModel {
public:
    // Keeps references to the headers and rows, so both must outlive the model. The range from
    // first on, count rows long, must lie within rows, since data reads them without a check of
    // its own.
    RowsModel(const QStringList &headers, const QList<QStringList> &rows, int first, int count)
        : m_headers(headers), m_rows(rows), m_first(first), m_count(count)
    {
    }
    // A valid parent has no rows or columns beneath it: the model is a flat table.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // A row shorter than the headers shows empty cells at its end.
        return m_rows.at(m_first + index.row()).value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // A page whose first is 30 starts with number 31, so the numbering runs on across pages.
        return orientation == Qt::Horizontal ? QVariant(m_headers.value(section)) : QVariant(m_first + section + 1);
    }

private:
    const QStringList &m_headers;
    const QList<QStringList> &m_rows;
    int m_first;
    int m_count;
};

void setUp(QTableView &view, const QFont &font)
{
    // Lets the view be shown and laid out without a window appearing.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setFont(font);
    view.setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(220, 220, 220); }"));
    view.setAlternatingRowColors(true);
    // A scroll bar would cover part of the table in the picture.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.verticalHeader()->setMinimumSectionSize(20);
    view.verticalHeader()->setDefaultSectionSize(20);
    view.horizontalHeader()->setStretchLastSection(true);
}

} // namespace

PageColumns fittedColumns(const QStringList &headers, const QList<QStringList> &rows, const QFont &font)
{
    // Covers all rows, not one page. Declared before the view so that it is destroyed after it.
    RowsModel model(headers, rows, 0, int(rows.size()));
    QTableView view;
    setUp(view, font);
    // A stretched last column would report the width of the view instead of that of its texts.
    view.horizontalHeader()->setStretchLastSection(false);
    // -1 makes every row count in the measuring, not just those that would be visible.
    view.horizontalHeader()->setResizeContentsPrecision(-1);
    view.setModel(&model);
    view.resizeColumnsToContents();
    PageColumns columns;
    for (int c = 0; c < headers.size(); ++c)
        columns.widths << view.columnWidth(c);
    columns.rowHeader = view.verticalHeader()->sizeHint().width();
    return columns;
}

QImage tablePage(const QStringList &headers, const QList<QStringList> &rows, int first, int count, int sealSize,
                 const QFont &font, const PageColumns &columns)
{
    RowsModel model(headers, rows, first, count);
    QTableView view;
    setUp(view, font);
    view.setModel(&model);
    view.verticalHeader()->setFixedWidth(columns.rowHeader);
    for (int c = 0; c < headers.size(); ++c)
        view.setColumnWidth(c, columns.widths.value(c, 100));
    // After the widths are set, because the height of a wrapped text depends on its column's
    // width.
    view.resizeRowsToContents();

    // isHidden is true only for a header hidden on purpose; isVisible would be false for both, as
    // the view is not shown yet.
    int width = view.verticalHeader()->isHidden() ? 0 : columns.rowHeader;
    for (int c = 0; c < headers.size(); ++c)
        width += view.columnWidth(c);
    int height = view.horizontalHeader()->isHidden() ? 0 : view.horizontalHeader()->sizeHint().height();
    for (int r = 0; r < count; ++r)
        height += view.rowHeight(r);
    // Leaves room for the seal on a small table: a seal of 120 makes the page at least 210 wide
    // and high. addSeal asks for only 40 more than the seal, so it need not enlarge a page made
    // for the same seal size.
    width = std::max(width, sealSize + 60) + 30;
    height = std::max(height, sealSize + 60) + 30;
    view.resize(width, height);
    view.show();
    const QImage page = view.grab().toImage();
    view.hide();
    // A grab may have more pixels than asked for on a high-density screen, but fewer mean that
    // part of the table is missing.
    if (page.isNull() || page.width() < width || page.height() < height)
        return {};
    return page;
}

QString pageFile(const QString &base, int page)
{
    return base + QStringLiteral("(第%1页).png").arg(page);
}

PagesSaved saveTablePages(const QStringList &headers, const QList<QStringList> &rows, const PageOptions &options,
                          const QString &base, const std::function<bool(int, int)> &progress)
{
    PagesSaved saved;
    // At least one row a page, as the next line divides by it.
    const int perPage = std::max(1, options.rowsPerPage);
    // Rounded up: 45 rows at 20 a page give 3 pages, the last with 5 rows. An empty table gives no
    // pages and no failure.
    const int pages = int((rows.size() + perPage - 1) / perPage);
    // Measured once for the whole table, so the columns are equally wide on all its pages.
    const PageColumns columns = fittedColumns(headers, rows, options.font);
    for (int p = 0; p < pages; ++p) {
        // Asked before the page is drawn, with pages counted from 1. Stopping leaves the files
        // already written in place, and saved.pages tells how many there are.
        if (progress && !progress(p + 1, pages)) {
            saved.failure = PagesSaved::Stopped;
            return saved;
        }
        const int first = p * perPage;
        const int count = std::min<int>(perPage, int(rows.size()) - first);
        QImage page = tablePage(headers, rows, first, count, options.sealSize, options.font, columns);
        if (page.isNull()) {
            saved.failure = PagesSaved::Picture;
            return saved;
        }
        if (options.watermark)
            page = addWatermark(page, options.watermarkText, options.watermarkAngle, options.watermarkOpacity,
                                options.watermarkSpacing, options.font);
        // Added after the watermark, so the seal lies on top of it.
        page = addSeal(page, options.seal, options.sealPosition, options.sealSize, options.sealOpacity);
        const QString file = pageFile(base, p + 1);
        if (!page.save(file, "PNG")) {
            saved.failure = PagesSaved::File;
            saved.file = file;
            return saved;
        }
        // Counted once the file is written, so after a failure it gives the number of complete
        // pages.
        ++saved.pages;
    }
    return saved;
}

} // namespace voting
