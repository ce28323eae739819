/*
 * Writes small PDF files with Qt and inspects PDF files with the command line tools of qpdf and
 * Poppler. The inspecting functions start their tool through run(), so those programs must be on
 * the search path. A tool that fails shows up as false, −1, an empty list or a null image.
 */
#include "PdfFixtures.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

namespace testing {

bool writePdf(const QString &path, const QList<PdfPage> &pages)
{
    if (pages.isEmpty())
        return false;
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so page sizes and drawing positions use
    // the same numbers.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pages.first().size, QPageSize::Point));
    QPainter painter;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const PdfPage &page = pages.at(i);
        if (i > 0) {
            // The size applies to the page begun next, so it is set before newPage(), and for the
            // first page before begin().
            writer.setPageSize(QPageSize(page.size, QPageSize::Point));
            writer.newPage();
        } else if (!painter.begin(&writer)) {
            return false;
        }
        const QRectF whole(QPointF(0, 0), page.size);
        if (page.black)
            painter.fillRect(whole, Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(page.black ? Qt::white : Qt::black);
        painter.drawText(QPointF(40, 80), page.text);
        if (!page.link.isEmpty()) {
            QTextDocument document;
            // Drawing rich text makes the PDF writer add a real link annotation, which drawText
            // would not.
            document.setHtml(QStringLiteral("<a href=\"%1\">%1</a>").arg(page.link.toHtmlEscaped()));
            painter.save();
            painter.translate(40, 120);
            document.drawContents(&painter);
            painter.restore();
        }
    }
    return painter.end();
}

// Numbers pages from 1: tag A with count 3 gives A1, A2, A3. A count of 0 makes writePdf return
// false.
bool writeTaggedPdf(const QString &path, const QString &tag, int count)
{
    QList<PdfPage> pages;
    for (int i = 1; i <= count; ++i)
        pages.append({QSizeF(595, 842), tag + QString::number(i), false, {}});
    return writePdf(path, pages);
}

// Sets ok only for a normal exit with code 0 within two minutes; a program that cannot start
// counts as failed. Error output is not returned.
QByteArray run(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

bool qpdfChecks(const QString &pdf)
{
    bool ok = false;
    const QByteArray out = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &ok);
    return ok && out.contains("No syntax or stream encoding errors found");
}

int popplerPageCount(const QString &pdf)
{
    bool ok = false;
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}, &ok));
    // MultilineOption lets ^ match at the start of any line, as Pages: is not the first one.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(info);
    return ok && match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList popplerPageTexts(const QString &pdf)
{
    bool ok = false;
    const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &ok));
    if (!ok)
        return {};
    // Each page ends with a form feed, so three pages split into four parts and the empty last one
    // is dropped. Only one is removed, so a blank final page still counts.
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

QImage popplerRender(const QString &pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    bool ok = false;
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
         QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, base},
        &ok);
    // The image is loaded before the temporary folder is deleted on return.
    return ok ? QImage(base + QStringLiteral(".png")) : QImage();
}

int linkAnnotationCount(const QString &pdf)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    bool ok = false;
    // Rewrites the file uncompressed and without object streams, so that annotations can be
    // counted as plain text.
    run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, plain}, &ok);
    QFile file(plain);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.readAll().count("/Subtype /Link"));
}

} // namespace testing
