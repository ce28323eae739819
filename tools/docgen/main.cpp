// Renders the tutorial pages (HTML) into the PDF files that the help menu opens.
// Usage: tessera-docgen OUTPUT_DIR INPUT.html...
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

// Loads each HTML file into a QTextDocument and prints it to an A4 PDF of the same base name in
// the output folder. It stops at the first unreadable input with status 1, leaving PDFs already
// written.
int main(int argc, char *argv[])
{
    // Must be set before QGuiApplication is built; it lets fonts and layout work without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tessera-docgen OUTPUT_DIR INPUT.html...\n");
        return 2;
    }
    for (const QString &input : args.mid(2)) {
        QFile source(input);
        if (!source.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
            return 1;
        }
        // Only the last suffix is dropped: a.b.html becomes a.b.pdf.
        const QString output =
            args.at(1) + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
        QPdfWriter writer(output);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(96);
        writer.setTitle(QFileInfo(input).completeBaseName());
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));
        document.setHtml(QString::fromUtf8(source.readAll()));
        document.print(&writer);
    }
    return 0;
}
