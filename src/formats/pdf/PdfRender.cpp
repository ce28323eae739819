/*
 * Draws PDF pages into RGB buffers, extracts their text and pictures, and writes RGB rows to PNG
 * files, all through MuPDF. PdfDocument keeps one page loaded: open() comes first, pixelSize()
 * tells how large a buffer is needed, and renderRows() fills it in one piece or band by band.
 * PngRowWriter takes rows in the same packed layout through open(), writeRows() and commit(), so a
 * large page can go to disk without being held whole. Each object has its own MuPDF context and
 * frees what it made there before the context itself.
 */
#include "formats/pdf/PdfRender.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <mupdf/fitz.h>

#include <cmath>

// MuPDF reports errors with setjmp/longjmp: inside fz_try blocks only plain C values live, and
// every Qt object is built outside them.

namespace formats {

namespace {

// Cache of decoded fonts and pictures per document; bounds the memory of long runs.
constexpr size_t kStoreBytes = 64u << 20;

// MuPDF prints errors and warnings to the error stream by default. Here they are dropped, and
// failures are reported through caught() or the file's error text.
void silent(void *, const char *) {}

// Returns null when memory is short, which the users of the context check for. No lock functions
// are passed, so a context and everything made with it must not be used by two threads at once.
fz_context *newContext()
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, kStoreBytes);
    if (!ctx)
        return nullptr;
    fz_set_error_callback(ctx, silent, nullptr);
    fz_set_warning_callback(ctx, silent, nullptr);
    return ctx;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Copies the message of the last caught error. Call it after fz_catch and before further MuPDF
// work on this context, which may replace the message.
QString caught(fz_context *ctx)
{
    return QString::fromUtf8(fz_caught_message(ctx));
}

// Tested on both sides of a line break in pageContent to decide about a space: U+4E2D is wide, "a"
// is not.
bool isWide(char32_t c)
{
    // Scripts written without spaces between words.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Includes the ideographic space U+3000 and the no-break space U+00A0, so that joining lines does
// not add a second space beside them.
bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

// Characters that an XML document may hold.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isBold(fz_context *ctx, fz_font *font)
{
    if (!font)
        return false;
    // The font's own flag comes first. Some fonts carry their weight only in the name, such as
    // "Arial-BoldMT", hence the search in lower case below.
    if (fz_font_is_bold(ctx, font))
        return true;
    const QByteArray name = QByteArray(fz_font_name(ctx, font)).toLower();
    return name.contains("bold") || name.contains("heavy") || name.contains("black") || name.contains("semibold");
}

// The PNG of a picture; nullptr when it cannot be decoded.
fz_buffer *pictureAsPng(fz_context *ctx, fz_image *image)
{
    fz_buffer *png = nullptr;
    // fz_var keeps a local that is changed inside fz_try valid after the longjmp; without it the
    // value seen afterwards would be undefined. The same holds for the other fz_var calls.
    fz_var(png);
    fz_try(ctx) png = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
    // The error is swallowed, so that one bad picture costs only itself and not the page. The
    // caller owns the returned buffer.
    fz_catch(ctx) png = nullptr;
    return png;
}

} // namespace

// Owns the MuPDF objects of one open file. list and page belong to loadedIndex, and both are null
// when it is -1.
struct PdfDocument::Private {
    fz_context *ctx = newContext();
    fz_document *doc = nullptr;
    int pages = 0;
    // The page last rendered, kept for its further bands.
    int loadedIndex = -1;
    fz_page *page = nullptr;
    fz_display_list *list = nullptr;

    // Must run before the document is dropped or changed. It can be repeated, since MuPDF's drop
    // functions accept null and the pointers are cleared.
    void dropPage()
    {
        if (!ctx)
            return;
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, page);
        list = nullptr;
        page = nullptr;
        loadedIndex = -1;
    }

    // Loads page index (once); false with the message in error.
    bool load(int index, QString *error)
    {
        if (!doc) {
            setError(error, QStringLiteral("pdf文件未打开。"));
            return false;
        }
        if (index < 0 || index >= pages) {
            setError(error, QStringLiteral("页码%1超出范围。").arg(index + 1));
            return false;
        }
        if (index == loadedIndex)
            return true;
        // The old page goes before the new one is loaded. If loading fails, loadedIndex stays -1
        // and the next call tries again.
        dropPage();
        fz_page *loaded = nullptr;
        fz_var(loaded);
        bool ok = true;
        fz_try(ctx) loaded = fz_load_page(ctx, doc, index);
        fz_catch(ctx) ok = false;
        if (!ok) {
            setError(error, QStringLiteral("第%1页无法读取（%2）").arg(index + 1).arg(caught(ctx)));
            return false;
        }
        page = loaded;
        loadedIndex = index;
        return true;
    }

    // Device box of the loaded page at zoom.
    fz_irect box(double zoom, bool *ok)
    {
        fz_irect result = fz_empty_irect;
        fz_var(result);
        *ok = true;
        fz_try(ctx)
        {
            const fz_matrix ctm = fz_scale(float(zoom), float(zoom));
            result = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        }
        fz_catch(ctx) *ok = false;
        return result;
    }
};

PdfDocument::PdfDocument() : d(std::make_unique<Private>()) {}

PdfDocument::~PdfDocument()
{
    // Page, document and context are dropped in this order, because each drop needs the context.
    if (d->ctx) {
        d->dropPage();
        fz_drop_document(d->ctx, d->doc);
        fz_drop_context(d->ctx);
    }
}

bool PdfDocument::open(const QString &path, QString *error)
{
    fz_context *ctx = d->ctx;
    if (!ctx) {
        setError(error, QStringLiteral("内存不足，无法打开pdf文件。"));
        return false;
    }
    // A missing file is refused before the current document is closed, so that one stays usable.
    // Any later failure leaves no document open and a page count of 0.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("文件不存在：%1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    d->dropPage();
    fz_drop_document(ctx, d->doc);
    d->doc = nullptr;
    d->pages = 0;

    const QByteArray name = QFile::encodeName(path);
    fz_document *doc = nullptr;
    fz_stream *stream = nullptr;
    int pages = 0;
    bool locked = false;
    bool ok = true;
    fz_var(doc);
    fz_var(stream);
    fz_var(pages);
    fz_var(locked);
    fz_try(ctx)
    {
        // Handlers belong to a context, so each new context needs them before it can open a
        // document.
        fz_register_document_handlers(ctx);
        stream = fz_open_file(ctx, name.constData());
        // The type is stated outright, so the file extension does not matter.
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "")) {
            // A locked file is flagged rather than thrown, so that it gets its own message below.
            locked = true;
        } else {
            pages = fz_count_pages(ctx, doc);
        }
    }
    // Runs on success and on failure. The document holds its own reference to the stream, so only
    // the local one is given up.
    fz_always(ctx) fz_drop_stream(ctx, stream);
    fz_catch(ctx) ok = false;
    if (!ok || locked) {
        setError(error, locked ? QStringLiteral("pdf文件已加密，需要密码才能打开。")
                               : QStringLiteral("pdf文件已损坏或不是pdf文件（%1）").arg(caught(ctx)));
        // Comes after caught() has copied the message. doc is null when opening failed, and a real
        // document when it is locked or its pages could not be counted.
        fz_drop_document(ctx, doc);
        return false;
    }
    d->doc = doc;
    d->pages = pages;
    return true;
}

int PdfDocument::pageCount() const
{
    return d->pages;
}

// Loads the page as a side effect, so a following renderRows() for the same page does not load it
// again. Returns an invalid QSize on failure.
QSize PdfDocument::pixelSize(int page, double zoom, QString *error)
{
    if (!d->load(page, error))
        return {};
    bool ok = false;
    const fz_irect box = d->box(zoom, &ok);
    if (!ok) {
        setError(error, QStringLiteral("第%1页无法读取（%2）").arg(page + 1).arg(caught(d->ctx)));
        return {};
    }
    return {box.x1 - box.x0, box.y1 - box.y0};
}

// Draws rows top to top + rows of the page into rgb, which must hold rows * width * 3 bytes
// without padding. A band of 256 rows at width 1191 takes 914,688 bytes. Parts of the band outside
// the page come out white.
bool PdfDocument::renderRows(int page, double zoom, int top, int rows, unsigned char *rgb, int width, QString *error)
{
    if (!d->load(page, error))
        return false;
    fz_context *ctx = d->ctx;
    bool ok = false;
    const fz_irect box = d->box(zoom, &ok);
    const int height = box.y1 - box.y0;
    if (!ok || rows <= 0 || width <= 0 || top < 0) {
        setError(error, QStringLiteral("第%1页无法绘制。").arg(page + 1));
        return false;
    }
    // The band is placed in device coordinates, which need not begin at 0, hence the offset by the
    // page box. With 1684 rows in bands of 500, the tops are 0, 500, 1000 and 1500.
    const fz_irect band = {box.x0, box.y0 + top, box.x0 + width, box.y0 + top + rows};
    // The whole page in one band is drawn straight from the page; slices of a bigger page come
    // from a display list recorded once.
    const bool whole = top == 0 && rows >= height;
    const fz_matrix ctm = fz_scale(float(zoom), float(zoom));
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        // The pixmap draws straight into the caller's memory and does not own it, so dropping it
        // below leaves the rows in place.
        pixmap = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), band, nullptr, 0, rgb);
        // A page does not paint its own background; without this, earlier contents of the buffer
        // would show through.
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (whole) {
            fz_run_page(ctx, d->page, device, ctm, nullptr);
        } else {
            // The list is stored in Private rather than in a local, so later bands find it, and a
            // longjmp does not lose it. It is recorded unscaled and therefore serves any zoom.
            if (!d->list)
                d->list = fz_new_display_list_from_page(ctx, d->page);
            // The band is passed as the visible area, which lets MuPDF skip objects that lie
            // outside it.
            fz_run_display_list(ctx, d->list, device, ctm, fz_rect_from_irect(band), nullptr);
        }
        // Finishes pending drawing and can still raise an error, so it belongs inside fz_try,
        // before the drop.
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) ok = false;
    if (!ok) {
        setError(error, QStringLiteral("第%1页无法绘制（%2）").arg(page + 1).arg(caught(ctx)));
        return false;
    }
    return true;
}

// Collects pictures and paragraphs in the order MuPDF lists the blocks. content is emptied first,
// so a failed call leaves nothing of an earlier page in it.
bool PdfDocument::pageContent(int page, PageContent &content, QString *error)
{
    content = {};
    if (!d->load(page, error))
        return false;
    fz_context *ctx = d->ctx;
    fz_stext_page *text = nullptr;
    fz_rect bounds = fz_empty_rect;
    bool ok = true;
    fz_var(text);
    fz_try(ctx)
    {
        // Without this option the text page would hold no picture blocks.
        fz_stext_options options = {FZ_STEXT_PRESERVE_IMAGES, 0};
        bounds = fz_bound_page(ctx, d->page);
        text = fz_new_stext_page_from_page(ctx, d->page, &options);
    }
    fz_catch(ctx) ok = false;
    if (!ok) {
        setError(error, QStringLiteral("第%1页的内容无法读取（%2）").arg(page + 1).arg(caught(ctx)));
        return false;
    }

    content.size = QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
    for (fz_stext_block *block = text->first_block; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            const float w = block->bbox.x1 - block->bbox.x0;
            const float h = block->bbox.y1 - block->bbox.y0;
            // Pictures of half a point or less in width or height are left out. Written as a
            // negated comparison, the test also refuses NaN.
            if (!block->u.i.image || !(w > 0.5f) || !(h > 0.5f))
                continue;
            fz_buffer *png = pictureAsPng(ctx, block->u.i.image);
            if (!png)
                continue;
            unsigned char *data = nullptr;
            const size_t size = fz_buffer_storage(ctx, png, &data);
            Block picture;
            picture.picture = true;
            // A copy is taken here, because data points into the buffer dropped two lines below.
            picture.png = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
            picture.size = QSizeF(w, h);
            fz_drop_buffer(ctx, png);
            content.blocks.push_back(std::move(picture));
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        // Text drawn twice a fraction of a point apart (a bold face imitated by overprinting)
        // is kept once, and counts as bold.
        struct Glyph {
            char32_t c;
            float size;
            bool bold;
            bool lineStart;
            fz_point origin;
        };
        std::vector<Glyph> glyphs;
        // Positions in glyphs, grouped by character, so that a glyph is compared only with equal
        // ones. Indexes remain valid while the vector grows; pointers would not.
        QHash<char32_t, std::vector<std::size_t>> seen;
        for (fz_stext_line *line = block->u.t.first_line; line; line = line->next) {
            bool lineStart = true;
            for (fz_stext_char *ch = line->first_char; ch; ch = ch->next) {
                const char32_t c = char32_t(ch->c);
                // Skipped before lineStart is cleared, so the next character kept still counts as
                // the start of the line.
                if (!isXmlChar(c) || c == 0x9 || c == 0xA || c == 0xD)
                    continue;
                std::vector<std::size_t> &same = seen[c];
                // The tolerance grows with the type size but is at least 0.3 points: 1.2 for
                // 12-point text, 0.3 for 2-point text.
                const float near = std::max(0.3f, ch->size * 0.1f);
                bool duplicate = false;
                for (const std::size_t index : same) {
                    Glyph &earlier = glyphs[index];
                    if (std::fabs(earlier.origin.x - ch->origin.x) < near &&
                        std::fabs(earlier.origin.y - ch->origin.y) < near) {
                        earlier.bold = true;
                        duplicate = true;
                        break;
                    }
                }
                if (duplicate)
                    continue;
                same.push_back(glyphs.size());
                // Sizes are rounded to half points, 11.8 to 12 and 10.3 to 10.5, so that small
                // differences do not split a run. This also makes the exact comparison of sizes
                // below workable.
                glyphs.push_back({c, std::round(ch->size * 2.0f) / 2.0f, isBold(ctx, ch->font), lineStart, ch->origin});
                lineStart = false;
            }
        }
        Block paragraph;
        const Glyph *previous = nullptr;
        for (const Glyph &glyph : glyphs) {
            // A new run begins with the first glyph and wherever size or weight changes.
            if (paragraph.runs.empty() || paragraph.runs.back().size != glyph.size ||
                paragraph.runs.back().bold != glyph.bold)
                paragraph.runs.push_back(Run{QString(), glyph.size, glyph.bold});
            QString &out = paragraph.runs.back().text;
            // Lines of one block join into one paragraph. A line that goes on along the same
            // baseline after a gap (text set apart on one line) is one space further; a line
            // below (text broken over lines) gets a space between words of spaced scripts.
            const char32_t c = glyph.c;
            if (glyph.lineStart && previous && !isSpace(previous->c) && !isSpace(c)) {
                // Same baseline means less than half the type size apart: at 12 points, a
                // difference of 3 counts and 7 does not.
                const bool alongside = std::fabs(glyph.origin.y - previous->origin.y) < glyph.size * 0.5f &&
                                       glyph.origin.x > previous->origin.x;
                // "word" above "next" becomes "word next", while two wide characters, or a wide
                // one beside a Latin one, join directly unless they stand alongside. The space
                // goes into the run of the new line's first glyph.
                if (alongside || (!isWide(previous->c) && !isWide(c)))
                    out.append(QLatin1Char(' '));
            }
            // Characters above U+FFFF become two QChars here.
            out.append(QString::fromUcs4(&c, 1));
            previous = &glyph;
        }
        if (!paragraph.runs.empty())
            content.blocks.push_back(std::move(paragraph));
    }
    // Only now, because the blocks, lines and images walked above belong to the text page.
    fz_drop_stext_page(ctx, text);
    return true;
}

namespace {

// Called by MuPDF while open(), writeRows() or commit() is inside fz_try. fz_throw jumps back
// there and runs no destructors, so no object that needs one may live in this function.
void writeToSaveFile(fz_context *ctx, void *state, const void *data, size_t n)
{
    auto *file = static_cast<QSaveFile *>(state);
    if (file->write(static_cast<const char *>(data), qint64(n)) != qint64(n))
        fz_throw(ctx, FZ_ERROR_GENERIC, "write failed");
}

} // namespace

// A non-null writer means that a picture is being written; writeRows() and commit() refuse to work
// without one.
struct PngRowWriter::Private {
    fz_context *ctx = newContext();
    QSaveFile file;
    fz_output *output = nullptr;
    fz_band_writer *writer = nullptr;
    int width = 0;

    void drop()
    {
        if (!ctx)
            return;
        // The band writer refers to the output, so it is dropped first.
        fz_drop_band_writer(ctx, writer);
        fz_drop_output(ctx, output);
        writer = nullptr;
        output = nullptr;
    }

    QString writeError() const
    {
        return QStringLiteral("无法写入文件：%1（%2）")
            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    }
};

PngRowWriter::PngRowWriter() : d(std::make_unique<Private>()) {}

PngRowWriter::~PngRowWriter()
{
    d->drop();
    // A file still open was never committed, so it is given up and the target stays untouched.
    if (d->file.isOpen())
        d->file.cancelWriting();
    if (d->ctx)
        fz_drop_context(d->ctx);
}

bool PngRowWriter::open(const QString &path, int width, int height, int pixelsPerInch, QString *error)
{
    fz_context *ctx = d->ctx;
    if (!ctx || width <= 0 || height <= 0) {
        setError(error, QStringLiteral("图片大小无效。"));
        return false;
    }
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::WriteOnly)) {
        setError(error, d->writeError());
        return false;
    }
    d->width = width;
    fz_output *output = nullptr;
    fz_band_writer *writer = nullptr;
    bool ok = true;
    fz_var(output);
    fz_var(writer);
    fz_try(ctx)
    {
        // Data is gathered in a buffer of 65,536 bytes. A disk error may thus surface only in a
        // later writeRows() or in commit().
        output = fz_new_output(ctx, 1 << 16, &d->file, writeToSaveFile, nullptr, nullptr);
        writer = fz_new_png_band_writer(ctx, output);
        // Three colour components without alpha, with the same resolution in both directions. The
        // height is fixed in the header, so the bands must add up to it, from the top down.
        fz_write_header(ctx, writer, width, height, 3, 0, pixelsPerInch, pixelsPerInch, 0, fz_device_rgb(ctx), nullptr);
    }
    fz_catch(ctx) ok = false;
    // Stored even after a failure, so that drop() also frees an output whose band writer could not
    // be made.
    d->output = output;
    d->writer = writer;
    if (!ok) {
        // The error text is taken before cancelWriting() can change it.
        setError(error, d->writeError());
        d->drop();
        d->file.cancelWriting();
        return false;
    }
    return true;
}

bool PngRowWriter::writeRows(const unsigned char *rgb, int rows, QString *error)
{
    fz_context *ctx = d->ctx;
    if (!d->writer) {
        setError(error, QStringLiteral("图片文件未打开。"));
        return false;
    }
    bool ok = true;
    // The row length is width * 3 bytes, matching what renderRows() produces for the same width.
    fz_try(ctx) fz_write_band(ctx, d->writer, d->width * 3, rows, rgb);
    fz_catch(ctx) ok = false;
    if (!ok) {
        setError(error, d->writeError());
        // After a failure the writer is gone, so further rows and the commit are refused.
        d->drop();
        d->file.cancelWriting();
    }
    return ok;
}

bool PngRowWriter::commit(QString *error)
{
    fz_context *ctx = d->ctx;
    if (!d->writer) {
        setError(error, QStringLiteral("图片文件未打开。"));
        return false;
    }
    bool ok = true;
    fz_try(ctx)
    {
        // The order matters: closing the band writer sends the last PNG data to the output, and
        // closing the output then passes its buffer on to the file.
        fz_close_band_writer(ctx, d->writer);
        fz_close_output(ctx, d->output);
    }
    fz_catch(ctx) ok = false;
    d->drop();
    // A failed close skips commit(), so an incomplete picture never replaces the target.
    if (!ok || !d->file.commit()) {
        setError(error, d->writeError());
        // QSaveFile::commit() closes the file even when it fails, so it is still open only if
        // closing the PNG went wrong.
        if (d->file.isOpen())
            d->file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace formats
