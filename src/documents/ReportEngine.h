#pragma once

#include "documents/ReportLabels.h"
#include "formats/docx/Docx.h"
#include "formats/images/Codes.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace documents {

// The choices of the report window that shape the output.
struct ReportOptions {
    int perPage = 4;                                   // records per page (slots 1..perPage)
    QString pictureExtension = QStringLiteral(".jpg"); // added to a picture cell's text
    double pictureWidthCm = 2.3;                       // 0: in proportion to the height
    double pictureHeightCm = 0;                        // 0: in proportion to the width
    double barcodeWidthCm = 6.0;
    double barcodeHeightCm = 2.0;
    double qrSideCm = 4.0;
    formats::BarcodeStyle barcode;
    bool useReplacement = true; // a missing or unreadable picture is replaced
    QString replacementPicture;
    int pagesPerFile = 50;
    bool toPdf = true;
};

// Label keys and their values for one page, in filling order (slot by slot, field by field).
using KeyValues = QList<QPair<QString, QString>>;
struct PageValues {
    KeyValues text;
    KeyValues picture; // picture file paths
    KeyValues barcode;
    KeyValues qr;
};

// Result texts of one generated page.
inline const QString kPageMade = QStringLiteral("生成成功");
inline const QString kPageFailed = QStringLiteral("生成错误:");
inline const QString kPdfMade = QStringLiteral("DOC转换PDF成功");
inline const QString kPdfFailed = QStringLiteral("DOC转换PDF错误:");

// Fills a report template with the records of a data sheet, page by page, and writes the pages
// into result files. Log entries arrive as rich-text fragments (inserted values escaped); pump
// is called where a window should paint and take events during a long run.
class ReportEngine {
public:
    using Log = std::function<void(const QString &html, bool reset)>;
    using Pump = std::function<void()>;

    ReportEngine(const formats::docx::Document &templ, const ReportSheet &sheet, const FieldLists &fields,
                 ReportOptions options, QString pictureFolder, Log log, Pump pump = {});

    int pageCount() const;
    // Every key of every slot with an empty value; then the records of page (1-based) filled in.
    PageValues emptyValues() const;
    PageValues pageValues(int page) const;

    // Labels of the label list whose fields are not columns of the data sheet ("[性别]").
    QStringList unknownFields() const;

    // Fills one page from the template and writes it as workDir/NNNN.docx; with pdfPath the page
    // is then converted. Returns the page result ("生成成功", "生成错误:…", "DOC转换PDF成功",
    // "DOC转换PDF错误:…"); the filled page is left in *page when given.
    QString generatePage(int page, const PageValues &values, const QString &pdfPath,
                         formats::docx::Document *filled = nullptr);

    // The first page (up to perPage records) as a PDF; returns the page result.
    QString outputFirstPage(const QString &pdfPath);
    // Every page into result files of pagesPerFile pages: stem + NNNN + ".docx" (and ".pdf"),
    // NNNN the number of the file's last page. Returns the result files written.
    QStringList outputAllPages(const QString &stem);

    // The work folder of single pages (default "temp/" below the working directory).
    void setWorkDir(const QString &dir) { m_workDir = dir; }
    QString workDir() const { return m_workDir; }
    // Creates the work folder when missing and deletes the files in it; false when that fails.
    bool prepareWorkDir(QString *error = nullptr) const;

    static QString pageNumber(int page);

private:
    void log(const QString &html, bool reset = false) const;
    void fillParagraph(formats::docx::Document &doc, int paragraph, const PageValues &values);
    bool placePicture(formats::docx::Document &doc, int paragraph, const QString &key, const QString &path);
    void placeCode(formats::docx::Document &doc, int paragraph, const QString &key, const QString &value, bool barcode);
    void logUnknownFields() const;

    formats::docx::Document m_template;
    ReportSheet m_sheet;
    FieldLists m_fields;
    ReportOptions m_options;
    QString m_pictureFolder;
    Log m_log;
    Pump m_pump;
    QString m_workDir;
    // The replacement picture, read once per run.
    bool m_replacementRead = false;
    formats::docx::Picture m_replacement;
    QSize m_replacementPixels;
    QString m_replacementError;
    QStringList m_unknown;
};

// Reads a picture file for placing: its bytes, format and size in pixels. False with a reason
// when the file is missing or not a readable image.
bool readPicture(const QString &path, formats::docx::Picture &picture, QSize *pixels, QString *error);
// A picture's size on the page for the chosen width and height in cm (0: in proportion); false
// when both are 0 (no picture).
bool pictureSize(const QSize &pixels, double widthCm, double heightCm, formats::docx::Picture &picture);

} // namespace documents
