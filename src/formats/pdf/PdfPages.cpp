/*
 * Reads PDF files with qpdf, copies pages or a stamp between documents in memory, and writes the
 * result as a new file. PdfAssembler works in steps: sources are added, pages are appended to one
 * output document, and write() saves that document and starts the next, while the sources stay
 * open for reuse. imagePagePdf makes a one-page PDF in memory, a form that stampEveryPage accepts
 * as its stamp. The helpers report failure by throwing, and the public functions catch this and
 * return a failure value with a text. Everything saved to disk passes through writePdf.
 */
#include "formats/pdf/PdfPages.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <qpdf/Buffer.hh>
#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <set>

namespace formats {

namespace {

// Sources kept open at once; further sources reopen their file for every read, so that merging
// thousands of files does not run out of file handles.
constexpr std::size_t kOpenSourceLimit = 200;

// Turns whatever a catch block received into text for the user. The handlers catch std::exception,
// so the cast is what tells qpdf's own errors from the runtime_errors thrown here.
QString describe(const std::exception &e)
{
    if (const auto *pdfError = dynamic_cast<const QPDFExc *>(&e)) {
        // A missing password is told apart from damage, because the user can do something about
        // it.
        if (pdfError->getErrorCode() == qpdf_e_password)
            return QStringLiteral("pdf文件已加密，需要密码才能打开。");
        // getMessageDetail() gives the bare reason, while what() would also carry the file name
        // and position.
        return QStringLiteral("pdf文件已损坏或不是pdf文件（%1）")
            .arg(QString::fromStdString(pdfError->getMessageDetail()));
    }
    return QString::fromLocal8Bit(e.what());
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Opens and parses a source; throws when the path is not a regular file or qpdf cannot read it, so
// it must be called inside a try. With keepOpen the file handle lasts as long as the QPDF object.
// Without it the file must remain readable at the same path, because stream data is fetched later
// by opening it again.
std::unique_ptr<QPDF> openPdf(const QString &path, bool keepOpen)
{
    if (!QFileInfo(path).isFile())
        throw std::runtime_error(QStringLiteral("文件不存在：%1").arg(QDir::toNativeSeparators(path)).toStdString());
    auto pdf = std::make_unique<QPDF>();
    // qpdf would otherwise print its warnings about files it managed to repair to the error
    // stream.
    pdf->setSuppressWarnings(true);
    const QByteArray name = QFile::encodeName(path);
    if (keepOpen) {
        pdf->processFile(name.constData());
    } else {
        auto input = std::make_shared<ClosedFileInputSource>(name.constData());
        // Parsing makes many small reads. The file is held open for their duration and let go
        // straight afterwards, which avoids reopening it for each read.
        input->stayOpen(true);
        pdf->processInputSource(input);
        input->stayOpen(false);
    }
    return pdf;
}

// Hands what the writer produces to a QSaveFile, which replaces the target only on commit.
class SaveFilePipeline final : public Pipeline {
public:
    // There is no next pipeline: this is the end of the chain. The QSaveFile is only referenced
    // and must outlive this object.
    explicit SaveFilePipeline(QSaveFile &file) : Pipeline("save file", nullptr), m_file(file) {}
    void write(unsigned char const *data, size_t len) override
    {
        // A short write, such as on a full disk, becomes an exception that leaves
        // QPDFWriter::write() and so skips the commit in writePdf.
        if (m_file.write(reinterpret_cast<const char *>(data), qint64(len)) != qint64(len))
            throw std::runtime_error(m_file.errorString().toStdString());
    }
    // The end of the data does not commit the file; writePdf does that once the writer has
    // returned without an error.
    void finish() override {}

private:
    QSaveFile &m_file;
};

// Throws on failure. Any exception before commit() destroys the QSaveFile uncommitted, which
// discards its temporary file and leaves an existing target as it was.
void writePdf(QPDF &pdf, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("无法写入文件：%1（%2）")
                                     .arg(QDir::toNativeSeparators(path), file.errorString())
                                     .toStdString());
    SaveFilePipeline pipeline(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    // Stream data copied from other documents is read from them only now, so those documents must
    // still be alive here.
    writer.write();
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("无法写入文件：%1（%2）")
                                     .arg(QDir::toNativeSeparators(path), file.errorString())
                                     .toStdString());
}

// emptyPDF() gives a valid document with no pages; a bare QPDF object could not take any.
std::unique_ptr<QPDF> newEmptyPdf()
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->emptyPDF();
    return pdf;
}

} // namespace

int pdfPageCount(const QString &path, QString *error)
{
    try {
        const std::unique_ptr<QPDF> pdf = openPdf(path, true);
        // The pages are counted by walking the page tree, so damage found there also ends in the
        // catch block and gives -1.
        return int(QPDFPageDocumentHelper(*pdf).getAllPages().size());
    } catch (const std::exception &e) {
        setError(error, describe(e));
        return -1;
    }
}

// State behind PdfAssembler. sources and pages run in parallel: the index returned by addSource
// selects the document in one and its page list in the other. The page handles point into their
// QPDF object, so a source must stay as long as its pages are used.
struct PdfAssembler::Private {
    std::vector<std::unique_ptr<QPDF>> sources;
    std::vector<std::vector<QPDFPageObjectHelper>> pages;
    std::unique_ptr<QPDF> output = newEmptyPdf();
    // Counted here on each successful append and set back together with output.
    int outputPages = 0;
};

PdfAssembler::PdfAssembler() : d(std::make_unique<Private>()) {}

PdfAssembler::~PdfAssembler()
{
    // The output refers to stream data of the sources: drop it first.
    d->output.reset();
}

int PdfAssembler::addSource(const QString &path, QString *error)
{
    try {
        // With the limit of 200, the sources with index 0 to 199 keep their files open, and from
        // index 200 on they are reopened for reading.
        std::unique_ptr<QPDF> pdf = openPdf(path, d->sources.size() < kOpenSourceLimit);
        // The page list is fetched before anything is stored, so a source that fails here leaves
        // both lists unchanged. Moving the unique_ptr afterwards does not move the QPDF object the
        // handles refer to.
        d->pages.push_back(QPDFPageDocumentHelper(*pdf).getAllPages());
        d->sources.push_back(std::move(pdf));
        return int(d->sources.size()) - 1;
    } catch (const std::exception &e) {
        setError(error, describe(e));
        return -1;
    }
}

int PdfAssembler::pageCount(int source) const
{
    // An unknown source counts as having 0 pages. appendPage relies on this to refuse a bad source
    // index through its page range check.
    if (source < 0 || std::size_t(source) >= d->pages.size())
        return 0;
    return int(d->pages[std::size_t(source)].size());
}

bool PdfAssembler::appendPage(int source, int page, QString *error)
{
    if (page < 1 || page > pageCount(source)) {
        setError(error, QStringLiteral("页码%1超出范围。").arg(page));
        return false;
    }
    try {
        // Page numbers start at 1 and the list at 0, so page 3 is element 2. The false argument
        // adds the page at the end. The page is copied into the output, but its stream data stays
        // with the source until write().
        QPDFPageDocumentHelper(*d->output).addPage(d->pages[std::size_t(source)][std::size_t(page - 1)], false);
        ++d->outputPages;
        return true;
    } catch (const std::exception &e) {
        setError(error, describe(e));
        return false;
    }
}

int PdfAssembler::outputPageCount() const
{
    return d->outputPages;
}

// Works only on pages already in the output, so it has to be called after the last appendPage and
// before write(). The sources keep their links, since the output holds its own copies of the page
// dictionaries.
void PdfAssembler::dropLinks()
{
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*d->output).getAllPages()) {
        QPDFObjectHandle dict = page.getObjectHandle();
        QPDFObjectHandle annots = dict.getKey("/Annots");
        if (!annots.isArray())
            continue;
        // A fresh array: pages appended twice share the source's annotation list.
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle annot : annots.aitems()) {
            const bool link = annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Link");
            if (!link)
                kept.appendItem(annot);
        }
        // For example, [link, highlight, link] becomes [highlight], while a list of links alone is
        // removed entirely rather than left empty.
        if (kept.getArrayNItems() == 0)
            dict.removeKey("/Annots");
        else
            dict.replaceKey("/Annots", kept);
    }
}

// The output is replaced by an empty one whether or not saving worked. After a failure the pages
// must therefore be appended again before another attempt; source indexes remain valid.
bool PdfAssembler::write(const QString &path, QString *error)
{
    bool ok = true;
    try {
        writePdf(*d->output, path);
    } catch (const std::exception &e) {
        setError(error, describe(e));
        ok = false;
    }
    d->output = newEmptyPdf();
    d->outputPages = 0;
    return ok;
}

QByteArray imagePagePdf(const QImage &picture, double widthPoints, double heightPoints, QString *error)
{
    try {
        if (picture.isNull())
            throw std::runtime_error("图片为空。");
        // RGBA8888 fixes the byte order as red, green, blue, alpha on any machine and is not
        // premultiplied, so the colours can be copied as they are.
        const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
        const int w = image.width();
        const int h = image.height();
        std::string rgb;
        std::string alpha;
        rgb.reserve(std::size_t(w) * std::size_t(h) * 3);
        alpha.reserve(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y) {
            const uchar *line = image.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                // A PDF image holds no alpha among its colours, so each 4-byte pixel is split in
                // two. A picture of 2 by 1 pixels gives 6 bytes in rgb and 2 in alpha.
                rgb.append(reinterpret_cast<const char *>(line + 4 * x), 3);
                alpha.push_back(char(line[4 * x + 3]));
            }
        }

        QPDF pdf;
        pdf.emptyPDF();
        // Builds the dictionary shared by the colour image and its mask, which have equal size and
        // 8 bits per component and differ only in colour space.
        auto imageDict = [&](const char *colorSpace) {
            QPDFObjectHandle stream = pdf.newStream();
            QPDFObjectHandle dict = stream.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            return stream;
        };
        QPDFObjectHandle mask = imageDict("/DeviceGray");
        // The null filter and parameters declare the bytes to be raw, unencoded samples.
        mask.replaceStreamData(alpha, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        QPDFObjectHandle colour = imageDict("/DeviceRGB");
        colour.replaceStreamData(rgb, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        // The soft mask carries the transparency: 0 hides a pixel and 255 shows it fully.
        colour.getDict().replaceKey("/SMask", mask);

        // Fixed notation with a decimal point, whatever the locale; PDF numbers do not allow an
        // exponent.
        const std::string width = QByteArray::number(widthPoints, 'f', 4).toStdString();
        const std::string height = QByteArray::number(heightPoints, 'f', 4).toStdString();
        // An image is drawn into a unit square, and the matrix stretches that to the page: 200 by
        // 100 points gives "200.0000 0 0 100.0000 0 0 cm". The picture fills the page even when
        // its proportions differ.
        QPDFObjectHandle contents = pdf.newStream("q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", colour);
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox",
                        QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, widthPoints, heightPoints)));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        // Copies the bytes, because the buffer is released on return.
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception &e) {
        setError(error, describe(e));
        return {};
    }
}

bool stampEveryPage(const QString &source, const QByteArray &stampPdf, const QRectF &rect, bool over,
                    const QString &output, QString *error)
{
    try {
        const std::unique_ptr<QPDF> pdf = openPdf(source, true);
        QPDF stamp;
        stamp.setSuppressWarnings(true);
        // qpdf reads from the caller's bytes without copying them, so stampPdf must not change
        // until writePdf is done; the stamp document lives that long too.
        stamp.processMemoryFile("stamp", stampPdf.constData(), std::size_t(stampPdf.size()));
        std::vector<QPDFPageObjectHelper> stampPages = QPDFPageDocumentHelper(stamp).getAllPages();
        if (stampPages.empty())
            throw std::runtime_error("水印页为空。");
        // The stamp page is copied into the document once as a form, and all pages refer to that
        // one object, so its content is not repeated per page.
        QPDFObjectHandle form = pdf->copyForeignObject(stampPages.front().getFormXObjectForPage());

        QPDFPageDocumentHelper pages(*pdf);
        // Resources may be inherited from the page tree. They are moved onto the pages first, so
        // that later changes concern single pages.
        pages.pushInheritedAttributesToPage();
        // The rectangle is read with y pointing up, so top() is the lower edge: QRectF(10, 20,
        // 100, 50) gives corners (10, 20) and (110, 70).
        const QPDFObjectHandle::Rectangle target(rect.left(), rect.top(), rect.right(), rect.bottom());
        for (QPDFPageObjectHelper &page : pages.getAllPages()) {
            // Resources are often shared between pages: give each page its own copy before adding to it.
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            // Copying the resources does not copy the dictionaries inside them, so this one is
            // copied as well before the form is entered.
            xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            int suffix = 0;
            // Takes the first free name, "/Fx0" or else "/Fx1" and so on, so that no resource of
            // the page is replaced.
            const std::string name = resources.getUniqueResourceName("/Fx", suffix);
            xobjects.replaceKey(name, form);
            // The flags make up for the page's own rotation and allow the form both to shrink and
            // to grow to fit the rectangle.
            const std::string place = page.placeFormXObject(form, name, target, true, true, true);
            if (over) {
                // The page's content is enclosed in q and Q, so that a matrix or clip it leaves
                // behind does not shift or cut the stamp that follows.
                page.addPageContents(pdf->newStream("q\n"), true);
                page.addPageContents(pdf->newStream("\nQ\n" + place), false);
            } else {
                // Drawn first, the stamp lies beneath, and opaque page content covers it. Its own
                // q and Q keep it from affecting that content.
                page.addPageContents(pdf->newStream("q\n" + place + "\nQ\n"), true);
            }
        }
        writePdf(*pdf, output);
        return true;
    } catch (const std::exception &e) {
        setError(error, describe(e));
        return false;
    }
}

} // namespace formats
