#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace formats::docx {

class Appender;

// Limits that keep a hostile or broken file from exhausting memory.
struct Limits {
    qint64 maxPartBytes = 256ll * 1024 * 1024;   // uncompressed size of one part
    qint64 maxTotalBytes = 1024ll * 1024 * 1024; // uncompressed size of the whole package
    qint64 maxFileBytes = 1024ll * 1024 * 1024;  // size of the file itself
    int maxParts = 20000;
};

// English Metric Units per centimetre, the unit of picture sizes in a document.
constexpr qint64 kEmuPerCm = 360000;

// A picture to place inline: its file bytes, the format ("png", "jpeg", "gif" or "bmp") and the
// size on the page.
struct Picture {
    QByteArray bytes;
    QString format;
    qint64 widthEmu = 0;
    qint64 heightEmu = 0;
};

// A word-processing document (.docx) held in memory: every part of the package, with the main
// document, its relationships and content types parsed. Labels are found and filled in the
// paragraphs where forms are filled: the paragraphs of the body, then the paragraphs of every
// cell of every table of the body (nested tables, text boxes, headers and footers are left alone).
class Document {
public:
    Document();
    ~Document();
    Document(Document &&) noexcept;
    Document &operator=(Document &&) noexcept;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Opens a .docx file. False, with a Chinese reason in *error, when the file is not a readable
    // .docx (another format, encrypted, damaged, too large); never crashes on malformed input.
    bool open(const QString &path, QString *error = nullptr, const Limits &limits = {});
    bool openBytes(const QByteArray &data, QString *error = nullptr, const Limits &limits = {});
    bool isOpen() const;

    // An independent copy (a page starts from an unfilled template without reading it again).
    Document clone() const;

    // The paragraphs where labels are filled, in filling order: body paragraphs first, then the
    // paragraphs of the cells of the body's tables, table by table, row by row, cell by cell.
    int paragraphCount() const;
    QString paragraphText(int paragraph) const;
    bool paragraphInTable(int paragraph) const;
    // Text of every paragraph (body and table cells), for reading a document back.
    QStringList paragraphTexts() const;

    // Replaces every occurrence of label in the paragraph's text by value. A label may span
    // several runs; the value takes the formatting of the run that holds the label's first
    // character, runs in between lose their text, and the run holding the last character keeps
    // only its text after the label. Returns the number of occurrences replaced.
    int replaceText(int paragraph, const QString &label, const QString &value);
    // Replaces every occurrence of label by the picture, inline where the label stood, with the
    // formatting of the label's first run; the text around the label stays. With no picture the
    // label is only removed. Returns the number of occurrences replaced.
    int replaceWithPicture(int paragraph, const QString &label, const Picture *picture);

    // Removes the body's last paragraph when it holds neither text nor any drawing, object or
    // section break. True when one was removed.
    bool removeEmptyLastParagraph();

    // Appends the whole body of other after a page break that ends the last page of this one,
    // bringing along the styles, numbering, pictures and other parts that the appended content
    // uses (lists restart as in the appended document). Its final section settings are dropped.
    bool append(const Document &other, QString *error = nullptr);

    // Writes the package. The file appears only when it is complete (no half-written file).
    bool save(const QString &path, QString *error = nullptr) const;
    QByteArray toBytes(QString *error = nullptr) const;

    // Inspection: the main document XML, the names of the parts, one part's bytes.
    QByteArray documentXml() const;
    QStringList partNames() const;
    QByteArray part(const QString &name) const;
    // Number of inline or anchored drawings in the body.
    int drawingCount() const;

private:
    friend class Appender;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Picture format name for the document ("png", "jpeg", "gif", "bmp") of image file bytes, or the
// empty text when the bytes are none of these.
QString pictureFormat(const QByteArray &bytes);

} // namespace formats::docx
