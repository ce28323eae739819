#pragma once

// The in-memory document behind Document. Not for use outside this folder. Its members, and the
// public calls that do more than forward, are defined by job: DocxPackage.cpp (parts, content
// types, relationships, opening and writing the package), DocxLabels.cpp (paragraphs, runs,
// labels), DocxPictures.cpp (pictures and media) and DocxAppend.cpp (appending a document).

#include "formats/docx/Docx.h"
#include "formats/docx/DocxXml.h"

#include <QHash>
#include <QSet>

#include <pugixml.hpp>
#include <zip.h>

#include <string>
#include <vector>

namespace formats::docx {

namespace detail {

// Nesting depth beyond which run containers are not searched (hostile files).
constexpr int kMaxContainerDepth = 32;

inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace detail

struct Document::Impl {
    Limits limits;
    QStringList order;                // part names in package order
    QHash<QString, QByteArray> parts; // bytes of every part (parsed parts are written from their trees)
    QHash<QString, QString> byLowerName;

    QString mainName;
    QString mainDir;
    QString mainRelsName;
    pugi::xml_document doc;
    pugi::xml_document rels;
    pugi::xml_document types;
    bool relsDirty = false;
    bool typesDirty = false;
    detail::WNames w;

    // Parts parsed on demand when documents are appended.
    mutable pugi::xml_document styles;
    mutable pugi::xml_document numbering;
    mutable QString stylesName;
    mutable QString numberingName;
    mutable bool stylesLoaded = false;
    mutable bool numberingLoaded = false;
    bool stylesDirty = false;
    bool numberingDirty = false;

    // Caches.
    struct Para {
        pugi::xml_node node;
        bool inTable = false;
    };
    mutable std::vector<Para> paragraphs;
    mutable bool paragraphsValid = false;
    QSet<QString> relIds;
    QHash<QString, QString> relByKey; // type|target|mode → id
    int relCounter = 0;
    qint64 nextDrawingId = 0; // 0: not yet computed
    qint64 nextBookmarkId = -1;
    QHash<QByteArray, QString> imageRelByBytes;
    QHash<QByteArray, QString> mediaByBytes;
    bool mediaIndexed = false;
    int partCounter = 0;

    // ---------------------------------------------------------------- package access

    QString findPart(const QString &name) const;
    void putPart(const QString &name, const QByteArray &bytes);
    QString uniquePartName(const QString &wanted);

    // ---------------------------------------------------------------- content types

    pugi::xml_node typesRoot() const;
    QString contentTypeOf(const QString &partName) const;
    bool hasOverride(const QString &partName) const;
    std::string typesChildName(const char *local) const;
    void addOverride(const QString &partName, const QString &contentType);
    // Makes parts with this extension have the content type: a Default when the extension has
    // none yet, else an Override for the one part when the Default says otherwise.
    void declareType(const QString &partName, const QString &contentType);

    // ---------------------------------------------------------------- relationships

    pugi::xml_node relsRoot() const;
    void indexRelationships();
    static QString relKey(const QString &type, const QString &target, const QString &mode);
    QString addRelationship(const QString &type, const QString &target, const QString &mode = QString());
    pugi::xml_node relationship(const QString &id) const;
    // The part a relationship of the given type (ending, to accept the strict namespace) points to.
    QString partOfType(const char *typeEnding) const;

    // ---------------------------------------------------------------- opening and writing

    bool load(const QByteArray &data, QString *error);
    bool readEntries(zip_t *zip, QString *error);
    bool parsePackage(QString *error);
    void copyFrom(const Impl &other);
    QByteArray partBytes(const QString &name) const;

    // ---------------------------------------------------------------- paragraphs and runs

    pugi::xml_node body() const;
    const std::vector<Para> &fillParagraphs() const;
    bool isRunContainer(const char *name) const;
    void collectRuns(const pugi::xml_node &node, int depth, std::vector<pugi::xml_node> &out) const;
    bool isTextBreak(const pugi::xml_node &n) const;
    bool isTextNode(const pugi::xml_node &n) const;
    QString runText(const pugi::xml_node &run) const;
    QString paragraphText(const pugi::xml_node &p) const;
    // Writes text into a run: its text nodes are replaced, everything else (properties,
    // drawings, fields) stays.
    void setRunText(pugi::xml_node run, const QString &value) const;
    pugi::xml_node newRunAfter(pugi::xml_node after, const pugi::xml_node &formatFrom) const;
    int replace(const pugi::xml_node &p, const QString &label, const QString &value, bool pictureMode,
                const Picture *picture);

    // ---------------------------------------------------------------- pictures

    qint64 takeDrawingId();
    // The next free drawing identifier, counted once over the whole document.
    void countDrawings();
    QString imageRelationship(const Picture &picture);
    pugi::xml_node addPictureRun(const pugi::xml_node &after, const Picture &picture);
    void indexMedia();
    bool isMedia(const QString &name) const;

    // ---------------------------------------------------------------- appending documents

    bool loadStyles() const;
    bool loadNumbering() const;
};

} // namespace formats::docx
