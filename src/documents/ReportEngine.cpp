/*
 * Turns records into filled pages by cloning a docx template for each page and putting record
 * values, pictures and generated codes where the bracketed labels stand. The path runs from
 * pageValues, which pairs label keys with cell texts, through generatePage and fillParagraph to a
 * numbered docx in the work folder; outputAllPages then merges the filled pages into result files
 * and may convert those to PDF. The constructor settles the field lists and limits that later
 * methods index and divide by, and the replacement picture is cached across pages. No output
 * method calls prepareWorkDir, so making or emptying the folder is left to the caller.
 */
#include "documents/ReportEngine.h"

#include "documents/Elapsed.h"

#include "formats/docx/OfficeConverter.h"
#include "store/RuntimePaths.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <optional>

namespace documents {

namespace {

// Log entries are rich text: line breaks go in as this tag, while inserted values pass through
// escaped() so that a path or cell text cannot be read as markup.
const QString kBr = QStringLiteral("<br/>");

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString brs(int count)
{
    return kBr.repeated(count);
}

} // namespace

// Writes picture and *pixels only after all checks pass, so a failed call leaves the caller's
// values as they were. The size on the page is not set here; pictureSize does that.
bool readPicture(const QString &path, formats::docx::Picture &picture, QSize *pixels, QString *error)
{
    QFile file(path);
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("文件不存在");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取文件(没有读取权限或文件正被其他程序使用)");
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QString format = formats::docx::pictureFormat(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader works on the bytes already in memory, so the checks apply to exactly the data
    // that is later embedded.
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Both tests must agree: pictureFormat names the type stored with the picture, and the image
    // reader must recognise the data and report a size. That size is needed for the ratio in
    // pictureSize.
    if (format.isEmpty() || !reader.canRead() || !size.isValid() || size.isEmpty()) {
        if (error)
            *error = QStringLiteral("不是可读取的图片(支持jpg、png、gif、bmp)");
        return false;
    }
    picture.bytes = bytes;
    picture.format = format;
    if (pixels)
        *pixels = size;
    return true;
}

bool pictureSize(const QSize &pixels, double widthCm, double heightCm, formats::docx::Picture &picture)
{
    if (widthCm <= 0 && heightCm <= 0)
        return false;
    const double ratio = pixels.width() > 0 ? double(pixels.height()) / pixels.width() : 1.0;
    if (widthCm > 0 && heightCm > 0) {
        picture.widthEmu = std::llround(widthCm * formats::docx::kEmuPerCm);
        picture.heightEmu = std::llround(heightCm * formats::docx::kEmuPerCm);
    } else if (widthCm > 0) {
        picture.widthEmu = std::llround(widthCm * formats::docx::kEmuPerCm);
        picture.heightEmu = std::llround(widthCm * ratio * formats::docx::kEmuPerCm);
    } else {
        picture.heightEmu = std::llround(heightCm * formats::docx::kEmuPerCm);
        picture.widthEmu = std::llround(heightCm / ratio * formats::docx::kEmuPerCm);
    }
    return true;
}

// The template is cloned, and sheet and fields are copied into members. Both callbacks may be
// empty, since each use tests them first.
ReportEngine::ReportEngine(const formats::docx::Document &templ, const ReportSheet &sheet, const FieldLists &fields,
                           ReportOptions options, QString pictureFolder, Log log, Pump pump)
    : m_template(templ.clone()), m_sheet(sheet), m_fields(fields), m_options(std::move(options)),
      m_pictureFolder(std::move(pictureFolder)), m_log(std::move(log)), m_pump(std::move(pump)),
      m_workDir(store::RuntimePaths::tempDir())
{
    // pageCount divides by perPage and pageValues takes a remainder by it, so zero must not get
    // through. With pagesPerFile at 1 or more, a result file holds at least one page before it is
    // written.
    m_options.perPage = std::max(1, m_options.perPage);
    m_options.pagesPerFile = std::max(1, m_options.pagesPerFile);
    // Fields that are not columns cannot be filled: their labels are left as they stand, and
    // every run says so.
    for (LabelKind kind : kLabelKinds) {
        QStringList kept;
        for (const QString &field : m_fields.of(kind)) {
            if (m_sheet.columnAt.contains(field))
                kept << field;
            else
                m_unknown << openingBracket(kind) + field + closingBracket(kind);
        }
        // Dropping unknown fields also protects pageValues: its lookup in columnAt falls back to 0
        // for a missing name, which would fill the label from the first column.
        m_fields.of(kind) = kept;
    }
}

// Pads to at least four digits: 7 gives "0007", while 12345 keeps all five. Padded names sort in
// page order up to page 9999.
QString ReportEngine::pageNumber(int page)
{
    return QStringLiteral("%1").arg(page, 4, 10, QLatin1Char('0'));
}

// Rounds up, so a partly filled last page counts: 9 records at 4 per page give (9 + 3) / 4 = 3.
// Without records the result is 0 and outputAllPages writes no file.
int ReportEngine::pageCount() const
{
    const int records = int(m_sheet.records.size());
    return (records + m_options.perPage - 1) / m_options.perPage;
}

QStringList ReportEngine::unknownFields() const
{
    return m_unknown;
}

void ReportEngine::log(const QString &html, bool reset) const
{
    if (m_log)
        m_log(html, reset);
}

// The order matters, because pageValues finds its entries by position and not by key. With two
// text fields, entries 0 and 1 belong to slot 1, entries 2 and 3 to slot 2.
PageValues ReportEngine::emptyValues() const
{
    PageValues values;
    for (int slot = 1; slot <= m_options.perPage; ++slot) {
        for (const QString &field : m_fields.text)
            values.text.append({labelKey(LabelKind::Text, field, slot), QString()});
        for (const QString &field : m_fields.picture)
            values.picture.append({labelKey(LabelKind::Picture, field, slot), QString()});
        for (const QString &field : m_fields.barcode)
            values.barcode.append({labelKey(LabelKind::Barcode, field, slot), QString()});
        for (const QString &field : m_fields.qr)
            values.qr.append({labelKey(LabelKind::Qr, field, slot), QString()});
    }
    return values;
}

// Starts from the full set of empty values and overwrites the slots that have a record, so unused
// slots on the last page still carry keys and their labels get cleared. For page 2 at 4 per page
// the records are 4 to 7. The page number must be 1 or higher.
PageValues ReportEngine::pageValues(int page) const
{
    PageValues values = emptyValues();
    const int per = m_options.perPage;
    const qsizetype first = qsizetype(page - 1) * per;
    for (qsizetype r = first; r < first + per && r < m_sheet.records.size(); ++r) {
        const QStringList &record = m_sheet.records.at(r);
        // Counts from 0 here, while the number inside the label key counts from 1.
        const qsizetype slot = r % per;
        auto cell = [&](const QString &field) { return record.value(m_sheet.columnAt.value(field)); };
        auto fill = [&](KeyValues &list, const QStringList &fields, auto value) {
            for (qsizetype f = 0; f < fields.size(); ++f)
                list[slot * fields.size() + f].second = value(cell(fields.at(f)));
        };
        auto same = [](const QString &text) { return text; };
        fill(values.text, m_fields.text, same);
        fill(values.picture, m_fields.picture, [&](const QString &text) {
            // An empty cell stays empty, so fillParagraph treats it as "no picture" and not as a
            // missing file. Folder and name are joined without a separator, so m_pictureFolder has
            // to end with one.
            return text.isEmpty() ? QString() : m_pictureFolder + text + m_options.pictureExtension;
        });
        fill(values.barcode, m_fields.barcode, same);
        fill(values.qr, m_fields.qr, same);
    }
    return values;
}

// Deletes every file directly in the folder, hidden ones too, whatever its name or origin;
// subfolders stay. Only a folder that cannot be created gives false.
bool ReportEngine::prepareWorkDir(QString *error) const
{
    QDir dir(m_workDir);
    if (!dir.exists() && !QDir().mkpath(m_workDir)) {
        if (error)
            *error = QStringLiteral("无法创建工作文件夹：") +
                     QDir::toNativeSeparators(QFileInfo(m_workDir).absoluteFilePath());
        return false;
    }
    // A file that cannot be removed now is overwritten by its page, or that page reports why not.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
    return true;
}

void ReportEngine::logUnknownFields() const
{
    if (m_unknown.isEmpty())
        return;
    log(escaped(QStringLiteral("数据表中没有这些标签的列，标签未填写：") + m_unknown.join(QLatin1Char(','))) + brs(1));
    if (m_pump)
        m_pump();
}

// Tries the picture itself, then the replacement if that is switched on. The result tells whether
// a usable picture was found, so it is also true when both configured sizes are 0 and nothing is
// placed.
bool ReportEngine::placePicture(formats::docx::Document &doc, int paragraph, const QString &key, const QString &path)
{
    formats::docx::Picture picture;
    QSize pixels;
    QString error;
    bool ok = readPicture(path, picture, &pixels, &error);
    if (!ok && m_options.useReplacement) {
        if (!m_replacementRead) {
            // Set before the attempt, so a replacement that cannot be read is tried once and not
            // again for every missing picture. The flag is never reset, so later runs of the same
            // engine use the first outcome.
            m_replacementRead = true;
            if (!readPicture(m_options.replacementPicture, m_replacement, &m_replacementPixels, &m_replacementError))
                m_replacement = {};
        }
        // Empty bytes mark a replacement that failed to load; its reason was kept in
        // m_replacementError for each later report.
        if (!m_replacement.bytes.isEmpty()) {
            picture = m_replacement;
            pixels = m_replacementPixels;
            ok = true;
        } else {
            // The replacement's reason takes the place of the first one, but the log entry below
            // still names the picture that was asked for.
            error = QStringLiteral("替换图片%1：%2").arg(m_options.replacementPicture, m_replacementError);
        }
    }
    if (!ok) {
        log(escaped(QLatin1Char('{') + path + QStringLiteral("}图片错误:") + error) + brs(1));
        if (m_pump)
            m_pump();
        doc.replaceWithPicture(paragraph, key, nullptr);
        return false;
    }
    // The ratio comes from the picture really used, so a replacement keeps its own proportions
    // when only one side is configured.
    if (!pictureSize(pixels, m_options.pictureWidthCm, m_options.pictureHeightCm, picture)) {
        doc.replaceWithPicture(paragraph, key, nullptr);
        return true;
    }
    doc.replaceWithPicture(paragraph, key, &picture);
    return true;
}

// Unlike a failed picture, whose label is replaced without one, a failed code leaves the paragraph
// untouched.
void ReportEngine::placeCode(formats::docx::Document &doc, int paragraph, const QString &key, const QString &value,
                             bool barcode)
{
    QString error;
    const QImage image =
        barcode ? formats::code128Image(value, m_options.barcode, &error) : formats::qrImage(value, 10, 4, &error);
    if (image.isNull()) {
        // The label stays as it stands, so the page shows where the code is missing.
        log(escaped(QLatin1Char('[') + value +
                    (barcode ? QStringLiteral("]条形码生成错误: ") : QStringLiteral("]二维码生成错误: ")) + error) +
            brs(1));
        if (m_pump)
            m_pump();
        return;
    }
    formats::docx::Picture picture;
    picture.bytes = formats::pngBytes(image);
    picture.format = QStringLiteral("png");
    // Codes get a fixed size in cm whatever the pixel size of the image; a QR code uses one side
    // length for both directions and so stays square.
    const double width = barcode ? m_options.barcodeWidthCm : m_options.qrSideCm;
    const double height = barcode ? m_options.barcodeHeightCm : m_options.qrSideCm;
    picture.widthEmu = std::llround(width * formats::docx::kEmuPerCm);
    picture.heightEmu = std::llround(height * formats::docx::kEmuPerCm);
    doc.replaceWithPicture(paragraph, key, &picture);
}

// Works on a cached copy of the paragraph text, which must be read again after each replacement
// because the next contains() tests depend on it. Text goes first, so a cell value that itself
// holds a picture or code key is seen by the later loops and filled too.
void ReportEngine::fillParagraph(formats::docx::Document &doc, int paragraph, const PageValues &values)
{
    QString text = doc.paragraphText(paragraph);
    if (text.isEmpty())
        return;
    for (const auto &[key, value] : values.text) {
        if (text.contains(key)) {
            doc.replaceText(paragraph, key, value);
            text = doc.paragraphText(paragraph);
        }
    }
    for (const auto &[key, value] : values.picture) {
        if (!text.contains(key))
            continue;
        if (value.isEmpty())
            doc.replaceWithPicture(paragraph, key, nullptr);
        else
            placePicture(doc, paragraph, key, value);
        text = doc.paragraphText(paragraph);
    }
    for (const KeyValues *codes : {&values.barcode, &values.qr}) {
        // Comparing addresses tells which of the two lists is being handled, so one loop serves
        // both kinds.
        const bool barcode = codes == &values.barcode;
        for (const auto &[key, value] : *codes) {
            if (!text.contains(key))
                continue;
            if (value.isEmpty())
                doc.replaceWithPicture(paragraph, key, nullptr);
            else
                placeCode(doc, paragraph, key, value, barcode);
            text = doc.paragraphText(paragraph);
        }
    }
}

// Works on a clone, so the template keeps its labels for the next page. If the template is not
// open or saving fails, it returns early and *filled is not touched.
QString ReportEngine::generatePage(int page, const PageValues &values, const QString &pdfPath,
                                   formats::docx::Document *filled)
{
    formats::docx::Document doc = m_template.clone();
    if (!doc.isOpen())
        return kPageFailed + QStringLiteral("模板未打开");
    doc.removeEmptyLastParagraph();
    for (int p = 0; p < doc.paragraphCount(); ++p)
        fillParagraph(doc, p, values);
    const QString path = QDir(m_workDir).filePath(pageNumber(page) + QStringLiteral(".docx"));
    QString error;
    if (!doc.save(path, &error))
        return kPageFailed + error;
    QString result = kPageMade;
    // The conversion reads the docx just saved, so saving must come first. A failed conversion
    // changes only the result text: the docx stays and the page is still handed over.
    if (!pdfPath.isEmpty())
        result = formats::OfficeConverter::convert(path, pdfPath, &error) ? kPdfMade : kPdfFailed + error;
    // Moved out last, since doc is of no use here afterwards.
    if (filled)
        *filled = std::move(doc);
    return result;
}

// Writes the PDF whatever toPdf says, as that option is read only in outputAllPages. Without
// records the page is still made, with its labels cleared.
QString ReportEngine::outputFirstPage(const QString &pdfPath)
{
    QElapsedTimer timer;
    timer.start();
    logUnknownFields();
    const QString result = generatePage(1, pageValues(1), pdfPath);
    log(QStringLiteral("第1页已输出为：") + brs(1) + escaped(result) + brs(1));
    log(QStringLiteral("用时：") + elapsedText(timer.nsecsElapsed() / 1000) + brs(2));
    return result;
}

// Failures are logged and the run goes on with the next page. The returned list holds only docx
// paths; PDFs appear in the log alone.
QStringList ReportEngine::outputAllPages(const QString &stem)
{
    QElapsedTimer total;
    total.start();
    QStringList written;
    log(brs(1) + QStringLiteral("生成输出文件……") + brs(1));
    logUnknownFields();
    if (m_pump)
        m_pump();
    const int pages = pageCount();
    const QString shownWorkDir =
        QDir::isRelativePath(m_workDir) ? QStringLiteral("./") + QDir::fromNativeSeparators(m_workDir) : m_workDir;
    std::optional<formats::docx::Document> current;
    int inFile = 0;
    for (int page = 1; page <= pages; ++page) {
        QElapsedTimer timer;
        timer.start();
        const QString number = pageNumber(page);
        log(QStringLiteral("正在生成第") + number + QStringLiteral("页……") + brs(1));
        formats::docx::Document filled;
        const QString result = generatePage(page, pageValues(page), QString(), &filled);
        // An exact comparison is enough because no PDF path is passed: generatePage then returns
        // either this text or one starting with kPageFailed, which the other branch cuts off.
        if (result == kPageMade) {
            log(escaped(shownWorkDir + (shownWorkDir.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                        number + QStringLiteral(".docx生成成功。")) +
                brs(1));
            QString error;
            // The first good page becomes the base document and later ones are appended to it.
            // inFile counts only pages that got in, so a failed page delays the cut: with 2 pages
            // per file and page 2 of 3 failing, pages 1 and 3 share file 0003.
            if (!current) {
                current = std::move(filled);
                ++inFile;
            } else if (current->append(filled, &error)) {
                ++inFile;
            } else {
                log(escaped(QStringLiteral("生成第") + number + QStringLiteral("页错误：") + error) + brs(2));
                if (m_pump)
                    m_pump();
            }
        } else {
            log(escaped(result) + brs(1));
            log(escaped(QStringLiteral("生成第") + number + QStringLiteral("页错误：") +
                        result.mid(kPageFailed.size())) +
                brs(2));
            if (m_pump)
                m_pump();
        }
        // Stands outside the success branch so that pages already collected are still written when
        // the last page fails. 120 good pages at 50 per file give files 0050, 0100 and 0120.
        if (current && (inFile >= m_options.pagesPerFile || page == pages)) {
            const QString docxPath = stem + number + QStringLiteral(".docx");
            QString error;
            if (current->save(docxPath, &error)) {
                written << docxPath;
                log(brs(1) + escaped(QStringLiteral("已输出：") + docxPath) + brs(1));
                if (m_options.toPdf) {
                    const QString pdfPath = stem + number + QStringLiteral(".pdf");
                    // Runs only after the docx was saved; if it fails, the docx stays in the
                    // returned list.
                    if (formats::OfficeConverter::convert(docxPath, pdfPath, &error))
                        log(brs(1) + escaped(QStringLiteral("已转换为pdf输出：") + pdfPath) + brs(1));
                    else
                        log(brs(1) + escaped(QStringLiteral("转换pdf错误：") + pdfPath + QStringLiteral("：") + error) +
                            brs(1));
                }
            } else {
                log(brs(1) + escaped(QStringLiteral("输出文件保存错误：") + docxPath + QStringLiteral("：") + error) +
                    brs(1));
            }
            // Also done after a failed save, so those pages are not carried into the next file and
            // the count starts afresh.
            current.reset();
            inFile = 0;
        }
        log(QStringLiteral("用时：") + elapsedText(timer.nsecsElapsed() / 1000) + brs(2));
        if (m_pump)
            m_pump();
    }
    log(brs(1) + QStringLiteral("共用时：") + elapsedText(total.nsecsElapsed() / 1000) + brs(3));
    return written;
}

} // namespace documents
