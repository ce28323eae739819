#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace formats {

// Writes a new word-processing document (.docx) from paragraphs, inline pictures and page
// breaks, in the order they are added. Pictures wait in a temporary folder until save(), so a
// long document does not hold them all in memory.
class DocxBuilder {
public:
    struct Run {
        QString text;
        double points = 0; // font size; 0 keeps the default
        bool bold = false;
    };

    DocxBuilder();
    ~DocxBuilder();
    DocxBuilder(const DocxBuilder &) = delete;
    DocxBuilder &operator=(const DocxBuilder &) = delete;

    // Page size and the margin on all four sides, in points; A4 with 36-point margins by default.
    void setPage(double widthPoints, double heightPoints, double marginPoints);
    void addParagraph(const std::vector<Run> &runs);
    // A PNG picture in a paragraph of its own, shown at the given size in points.
    bool addPicture(const QByteArray &png, double widthPoints, double heightPoints, QString *error);
    void addPageBreak();
    int pictureCount() const;

    // Writes the document; an existing file of that name is replaced only when writing succeeded.
    bool save(const QString &path, QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace formats
