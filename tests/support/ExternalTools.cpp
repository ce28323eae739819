/*
 * Runs command line tools and turns their output into Qt values. Each function blocks until its
 * tool ends. A tool that is missing or fails raises no error here; it shows as an empty list, 0
 * pages, empty text or a null image.
 */
#include "ExternalTools.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace testing {

namespace {

QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not start; after two minutes a hanging one is killed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

} // namespace

QStringList zbarDecode(const QString &imagePath)
{
    QStringList values;
    for (const QByteArray &line :
         run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), imagePath}).split('\n'))
        if (!line.isEmpty())
            values << QString::fromUtf8(line);
    // Sorted so that comparisons do not depend on the order of detection; duplicates stay.
    values.sort();
    return values;
}

QStringList zbarDecode(const QImage &image)
{
    // The folder is deleted on return, after zbarimg has read the picture.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path, "PNG"))
        return {};
    return zbarDecode(path);
}

int pdfPageCount(const QString &pdf)
{
    for (const QByteArray &line : run(QStringLiteral("pdfinfo"), {pdf}).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

// The final "-" sends the text to standard output.
QString pdfText(const QString &pdf)
{
    return QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

QImage pdfPage(const QString &pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // With -singlefile the picture is named page.png, without a page number, so the path below is
    // known beforehand.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

} // namespace testing
