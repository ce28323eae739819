/*
 * Reads a zip package into memory, parses the parts that are edited, and writes everything back to
 * a file or a byte array. Opening goes from load() through readEntries(), which collects the bytes
 * within the limits, to parsePackage(), which finds the main document and indexes its
 * relationships. Edits change the parsed trees and set dirty flags, and partBytes() uses the flags
 * to choose between a tree and the bytes as read. Parts nobody changed thus keep their content.
 * Names are looked up without regard to case but written as first stored.
 */
#include "formats/docx/DocxImpl.h"

#include <QFile>

#include <vector>

namespace formats::docx {

using namespace detail;

namespace {

// Deflate level of the XML parts written: quick, and documents stay small.
constexpr zip_uint32_t kDeflateLevel = 1;

QString writeFailure(const QString &path)
{
    return QStringLiteral("无法写入文件%1(文件夹不存在、没有写入权限或文件正被其他程序打开)。").arg(path);
}

} // namespace

// ---------------------------------------------------------------- package access

QString Document::Impl::findPart(const QString &name) const
{
    // Returns the name as the package spells it, or an empty string if there is no such part. Use
    // the result, not the argument, as the key into parts.
    return byLowerName.value(name.toLower());
}

void Document::Impl::putPart(const QString &name, const QByteArray &bytes)
{
    // Replacing a part keeps its place in the order. This test is case-sensitive, so ask
    // findPart() first where a name may differ only in case, as readEntries() does.
    if (!parts.contains(name)) {
        order << name;
        byLowerName.insert(name.toLower(), name);
    }
    parts.insert(name, bytes);
}

// Picks a free name but does not reserve it; it is taken only once putPart() is called. If
// "word/media/a.png" exists, the first try is "word/media/a_1.png" on a fresh counter. The counter
// is shared by all names, so numbers may skip.
QString Document::Impl::uniquePartName(const QString &wanted)
{
    if (findPart(wanted).isEmpty())
        return wanted;
    const qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
    // Only a dot after the last slash starts an extension; a dot in a folder name does not count.
    const QString stem = dot > slash ? wanted.left(dot) : wanted;
    const QString ext = dot > slash ? wanted.mid(dot) : QString();
    QString name;
    do
        name = stem + QStringLiteral("_%1").arg(++partCounter) + ext;
    while (!findPart(name).isEmpty());
    return name;
}

// ---------------------------------------------------------------- content types

pugi::xml_node Document::Impl::typesRoot() const
{
    return types.document_element();
}

QString Document::Impl::contentTypeOf(const QString &partName) const
{
    const QString slashed = QLatin1Char('/') + partName;
    const QString ext = extensionOf(partName);
    QString byDefault;
    for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling()) {
        // An Override for the part wins wherever it stands, so it returns at once, while a
        // matching Default is only remembered until the loop ends. With neither, the result is
        // empty.
        if (hasLocalName(n, "Override") &&
            text(n.attribute("PartName").value()).compare(slashed, Qt::CaseInsensitive) == 0)
            return text(n.attribute("ContentType").value());
        if (hasLocalName(n, "Default") && text(n.attribute("Extension").value()).toLower() == ext)
            byDefault = text(n.attribute("ContentType").value());
    }
    return byDefault;
}

bool Document::Impl::hasOverride(const QString &partName) const
{
    const QString slashed = QLatin1Char('/') + partName;
    for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling())
        if (hasLocalName(n, "Override") &&
            text(n.attribute("PartName").value()).compare(slashed, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// New entries take the root's namespace prefix: under "ct:Types" an Override is named
// "ct:Override". Without it the entry would fall outside the namespace.
std::string Document::Impl::typesChildName(const char *local) const
{
    const std::string_view prefix = prefixOf(typesRoot().name());
    return prefix.empty() ? std::string(local) : std::string(prefix) + ':' + local;
}

// Appends without looking for an entry that is already there; hasOverride() can tell. Part names
// in this list start with a slash, unlike the keys of parts.
void Document::Impl::addOverride(const QString &partName, const QString &contentType)
{
    pugi::xml_node n = typesRoot().append_child(typesChildName("Override").c_str());
    n.append_attribute("PartName").set_value(utf8(QLatin1Char('/') + partName).constData());
    n.append_attribute("ContentType").set_value(utf8(contentType).constData());
    typesDirty = true;
}

void Document::Impl::declareType(const QString &partName, const QString &contentType)
{
    const QString ext = extensionOf(partName);
    for (pugi::xml_node n = typesRoot().first_child(); n; n = n.next_sibling()) {
        if (hasLocalName(n, "Default") && text(n.attribute("Extension").value()).toLower() == ext) {
            if (text(n.attribute("ContentType").value()) != contentType)
                addOverride(partName, contentType);
            // The first Default for the extension settles the matter. If it already names this
            // type nothing changes, and the part list is not marked dirty.
            return;
        }
    }
    // A Default is tied to an extension, so a part without one can only have an Override.
    if (ext.isEmpty()) {
        addOverride(partName, contentType);
        return;
    }
    // This entry also serves later parts with the same extension: a second png of the same type
    // finds it above and adds nothing.
    pugi::xml_node n = typesRoot().prepend_child(typesChildName("Default").c_str());
    n.append_attribute("Extension").set_value(utf8(ext).constData());
    n.append_attribute("ContentType").set_value(utf8(contentType).constData());
    typesDirty = true;
}

// ---------------------------------------------------------------- relationships

pugi::xml_node Document::Impl::relsRoot() const
{
    return rels.document_element();
}

// Rebuilds both lookups from the tree and has to run after rels is loaded. If two relationships
// agree in type, target and mode, the later id is the one reused.
void Document::Impl::indexRelationships()
{
    relIds.clear();
    relByKey.clear();
    for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling()) {
        if (!hasLocalName(n, "Relationship"))
            continue;
        const QString id = text(n.attribute("Id").value());
        relIds.insert(id);
        relByKey.insert(relKey(text(n.attribute("Type").value()), text(n.attribute("Target").value()),
                               text(n.attribute("TargetMode").value())),
                        id);
    }
}

// A missing TargetMode reads as an empty string, which equals the default mode of
// addRelationship(), so internal relationships from the file are found again.
QString Document::Impl::relKey(const QString &type, const QString &target, const QString &mode)
{
    return type + QLatin1Char('|') + target + QLatin1Char('|') + mode;
}

QString Document::Impl::addRelationship(const QString &type, const QString &target, const QString &mode)
{
    const QString key = relKey(type, target, mode);
    // The same type, target and mode lead to the existing id, so repeated calls do not grow the
    // part.
    if (const auto found = relByKey.constFind(key); found != relByKey.constEnd())
        return *found;
    QString id;
    // Counts on until the id is unused, as the file may already contain ids of this form, for
    // instance from an earlier save.
    do
        id = QStringLiteral("rIdTs%1").arg(++relCounter);
    while (relIds.contains(id));
    const std::string_view prefix = prefixOf(relsRoot().name());
    const std::string name = prefix.empty() ? std::string("Relationship") : std::string(prefix) + ":Relationship";
    pugi::xml_node n = relsRoot().append_child(name.c_str());
    n.append_attribute("Id").set_value(utf8(id).constData());
    n.append_attribute("Type").set_value(utf8(type).constData());
    n.append_attribute("Target").set_value(utf8(target).constData());
    if (!mode.isEmpty())
        n.append_attribute("TargetMode").set_value(utf8(mode).constData());
    // Tree and lookups must change together. Otherwise the next call could add the same
    // relationship twice or hand out this id again.
    relIds.insert(id);
    relByKey.insert(key, id);
    relsDirty = true;
    return id;
}

// Ids are compared exactly, case included. A null node means there is no such relationship.
pugi::xml_node Document::Impl::relationship(const QString &id) const
{
    const QByteArray wanted = utf8(id);
    for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling())
        if (hasLocalName(n, "Relationship") && wanted == n.attribute("Id").value())
            return n;
    return {};
}

QString Document::Impl::partOfType(const char *typeEnding) const
{
    for (pugi::xml_node n = relsRoot().first_child(); n; n = n.next_sibling()) {
        // An external target is an address outside the package, so it cannot name a part.
        if (!hasLocalName(n, "Relationship") || text(n.attribute("TargetMode").value()) == QLatin1String("External"))
            continue;
        // The first relationship of the type decides. If its target is not in the package the
        // result is empty, even if another one follows.
        if (text(n.attribute("Type").value()).endsWith(QLatin1String(typeEnding)))
            return findPart(resolveTarget(mainDir, text(n.attribute("Target").value())));
    }
    return QString();
}

// ---------------------------------------------------------------- opening

bool Document::Impl::load(const QByteArray &data, QString *error)
{
    // Old .doc files and encrypted documents start with these bytes and are no zip archives.
    // Testing for them first gives the user a more useful message than the check for "PK".
    if (data.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) {
        setError(error, QStringLiteral("文件是旧格式(.doc)或已加密的文档，请另存为未加密的docx文件。"));
        return false;
    }
    if (!data.startsWith("PK")) {
        setError(error, QStringLiteral("文件不是docx文档。"));
        return false;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The source only points to the data and does not copy it, so data has to stay alive until
    // zip_discard().
    zip_source_t *source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        setError(error, QStringLiteral("内存不足，无法读取文档。"));
        return false;
    }
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &zerr);
    zip_error_fini(&zerr);
    if (!zip) {
        // When opening fails the source still belongs to the caller. When it succeeds the archive
        // owns it and zip_discard() frees it.
        zip_source_free(source);
        setError(error, QStringLiteral("文件不是docx文档或已损坏。"));
        return false;
    }
    const bool ok = readEntries(zip, error);
    // The archive can go before parsing, because readEntries() has unpacked everything into parts.
    // Nothing was changed, so it is discarded rather than closed.
    zip_discard(zip);
    return ok && parsePackage(error);
}

bool Document::Impl::readEntries(zip_t *zip, QString *error)
{
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || count > limits.maxParts) {
        setError(error, QStringLiteral("文档中的部件过多，无法读取。"));
        return false;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        const QString name = QString::fromUtf8(stat.name);
        // Folder entries carry no data. If a name occurs twice, ignoring case, the first entry is
        // kept and the later ones are passed over.
        if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || !findPart(name).isEmpty())
            continue;
        // Tested before the reserve() below, so a huge stated size is refused before memory is set
        // aside for it.
        if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) > limits.maxPartBytes) {
            setError(error, QStringLiteral("文档中的部件过大(%1)，无法读取。").arg(name));
            return false;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            setError(error, QStringLiteral("文档已加密，无法读取。"));
            return false;
        }
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file) {
            setError(error, QStringLiteral("文档已损坏或已加密，无法读取。"));
            return false;
        }
        QByteArray bytes;
        if ((stat.valid & ZIP_STAT_SIZE))
            bytes.reserve(qsizetype(stat.size));
        char chunk[1 << 16];
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
            if (n < 0) {
                setError(error, QStringLiteral("文档已损坏(数据校验失败)，无法读取。"));
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // The limits are checked again on the bytes really unpacked, since the stated size can
            // be missing or wrong. The total runs over all entries, so many medium parts are
            // stopped as well. The check comes before the append, so the buffer does not pass the
            // limit.
            total += n;
            if (bytes.size() + n > limits.maxPartBytes || total > limits.maxTotalBytes) {
                setError(error, QStringLiteral("文档中的数据过大(%1)，无法读取。").arg(name));
                ok = false;
                break;
            }
            bytes.append(chunk, qsizetype(n));
        }
        // The loop leaves by break and not by return, so the entry is closed on failure too.
        zip_fclose(file);
        if (!ok)
            return false;
        putPart(name, bytes);
    }
    return true;
}

// The order matters: the main document's name gives the folder and the name of its relationships
// part, and its root gives the element names that the body check needs.
bool Document::Impl::parsePackage(QString *error)
{
    const QString typesName = findPart(QStringLiteral("[Content_Types].xml"));
    if (typesName.isEmpty() || !parseXml(types, parts.value(typesName)) || !typesRoot()) {
        setError(error, QStringLiteral("文件不是有效的docx文档(缺少内容类型)。"));
        return false;
    }
    // The main document: the package's officeDocument relationship, else the usual place.
    mainName = findPart(QStringLiteral("word/document.xml"));
    const QString packageRels = findPart(QStringLiteral("_rels/.rels"));
    if (!packageRels.isEmpty()) {
        pugi::xml_document pr;
        if (parseXml(pr, parts.value(packageRels))) {
            for (pugi::xml_node n = pr.document_element().first_child(); n; n = n.next_sibling()) {
                // Only the end of the type is compared, which accepts both the transitional and
                // the strict namespace.
                if (hasLocalName(n, "Relationship") &&
                    text(n.attribute("Type").value()).endsWith(QLatin1String("/officeDocument"))) {
                    const QString found = findPart(resolveTarget(QString(), text(n.attribute("Target").value())));
                    // A relationship whose target is not in the package is passed over, so the
                    // usual place set above stays in force.
                    if (!found.isEmpty()) {
                        mainName = found;
                        break;
                    }
                }
            }
        }
    }
    if (mainName.isEmpty()) {
        setError(error, QStringLiteral("文件不是有效的docx文档(缺少正文)。"));
        return false;
    }
    mainDir = directoryOf(mainName);
    if (!parseXml(doc, parts.value(mainName)) || !hasLocalName(doc.document_element(), "document")) {
        setError(error, QStringLiteral("docx文档的正文已损坏，无法读取。"));
        return false;
    }
    // The element names depend on the root of this document, so they must be set before anything
    // is looked up with w.
    w = WNames::of(doc.document_element());
    if (!named(doc.document_element().child(w.body.c_str()), w.body)) {
        setError(error, QStringLiteral("docx文档的正文已损坏，无法读取。"));
        return false;
    }
    mainRelsName = findPart(relsNameFor(mainName));
    // A document without relationships gets an empty tree to add to. There are no stored bytes
    // under this name, so the dirty flag makes partBytes() use the tree.
    if (mainRelsName.isEmpty()) {
        mainRelsName = relsNameFor(mainName);
        rels.load_string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
        relsDirty = true;
    } else if (!parseXml(rels, parts.value(mainRelsName)) || !relsRoot()) {
        setError(error, QStringLiteral("docx文档的关系部件已损坏，无法读取。"));
        return false;
    }
    indexRelationships();
    return true;
}

// The trees are copied node by node, so the two documents can then be edited apart. The paragraph
// cache is left out because its handles point into the other tree. The target must therefore have
// no valid cache of its own, as is the case for a new Impl.
void Document::Impl::copyFrom(const Impl &other)
{
    limits = other.limits;
    order = other.order;
    parts = other.parts;
    byLowerName = other.byLowerName;
    mainName = other.mainName;
    mainDir = other.mainDir;
    mainRelsName = other.mainRelsName;
    doc.reset(other.doc);
    rels.reset(other.rels);
    types.reset(other.types);
    relsDirty = other.relsDirty;
    typesDirty = other.typesDirty;
    w = other.w;
    stylesName = other.stylesName;
    numberingName = other.numberingName;
    stylesLoaded = other.stylesLoaded;
    numberingLoaded = other.numberingLoaded;
    stylesDirty = other.stylesDirty;
    numberingDirty = other.numberingDirty;
    // These trees are filled on demand, so they are copied only if the other document has loaded
    // them.
    if (stylesLoaded)
        styles.reset(other.styles);
    if (numberingLoaded)
        numbering.reset(other.numbering);
    relIds = other.relIds;
    relByKey = other.relByKey;
    relCounter = other.relCounter;
    nextDrawingId = other.nextDrawingId;
    nextBookmarkId = other.nextBookmarkId;
    imageRelByBytes = other.imageRelByBytes;
    mediaByBytes = other.mediaByBytes;
    mediaIndexed = other.mediaIndexed;
    partCounter = other.partCounter;
}

// ---------------------------------------------------------------- writing

QByteArray Document::Impl::partBytes(const QString &name) const
{
    // The main document has no dirty flag and is written from its tree each time. The other parsed
    // parts come from theirs only after a change.
    if (name == mainName)
        return serialise(doc);
    if (name == mainRelsName && relsDirty)
        return serialise(rels);
    if (name == findPart(QStringLiteral("[Content_Types].xml")) && typesDirty)
        return serialise(types);
    if (stylesLoaded && stylesDirty && name == stylesName)
        return serialise(styles);
    if (numberingLoaded && numberingDirty && name == numberingName)
        return serialise(numbering);
    // An unknown name gives an empty array.
    return parts.value(name);
}

// ---------------------------------------------------------------- public: opening and writing

bool Document::open(const QString &path, QString *error, const Limits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.exists() ? QStringLiteral("无法读取文件(没有读取权限或文件正被其他程序使用)。")
                                      : QStringLiteral("文件不存在。"));
        // A failed open also closes the document that was open before, here as in openBytes().
        d.reset();
        return false;
    }
    // Checked before readAll(), so a file that is too large is not loaded at all.
    if (file.size() > limits.maxFileBytes) {
        setError(error, QStringLiteral("文件过大，无法读取。"));
        d.reset();
        return false;
    }
    return openBytes(file.readAll(), error, limits);
}

bool Document::openBytes(const QByteArray &data, QString *error, const Limits &limits)
{
    // The new document is built aside and moved in only when it is complete, so d is either null
    // or fully parsed.
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    if (!impl->load(data, error)) {
        d.reset();
        return false;
    }
    d = std::move(impl);
    return true;
}

bool Document::save(const QString &path, QString *error) const
{
    if (!d) {
        setError(error, QStringLiteral("文档未打开。"));
        return false;
    }
    const QStringList names = partNames();
    // libzip keeps pointers into these arrays and reads them in zip_close(), so they must outlive
    // it. They are all made before the target is opened.
    std::vector<QByteArray> buffers;
    buffers.reserve(size_t(names.size()));
    // The main relationships are written from the tree even if they are not marked dirty, where
    // partBytes() would return the stored bytes.
    for (const QString &name : names)
        buffers.push_back(name == d->mainRelsName ? serialise(d->rels) : d->partBytes(name));
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        setError(error, writeFailure(path));
        return false;
    }
    size_t index = 0;
    for (const QString &name : names) {
        // buffers was filled in the order of names, so one running index pairs them.
        const QByteArray &bytes = buffers[index++];
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t at =
            source ? zip_file_add(zip, utf8(name).constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // A value of -1 stands for a missing source as well as a failed add. Only in the second
        // case is there a source to free, as the archive did not take it over.
        if (at < 0) {
            if (source)
                zip_source_free(source);
            setError(error, writeFailure(path));
            zip_discard(zip);
            return false;
        }
        const QString ext = extensionOf(name);
        // These image formats are compressed already; deflating them again would cost time and
        // save next to nothing.
        const bool stored = ext == QLatin1String("png") || ext == QLatin1String("jpeg") ||
                            ext == QLatin1String("jpg") || ext == QLatin1String("gif");
        zip_set_file_compression(zip, zip_uint64_t(at), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : kDeflateLevel);
    }
    // The data is compressed and written here. A failed close leaves the archive open, so it is
    // discarded to free it.
    if (zip_close(zip) != 0) {
        setError(error, writeFailure(path));
        zip_discard(zip);
        return false;
    }
    return true;
}

QByteArray Document::toBytes(QString *error) const
{
    if (!d) {
        setError(error, QStringLiteral("文档未打开。"));
        return {};
    }
    const QStringList names = partNames();
    std::vector<QByteArray> buffers;
    for (const QString &name : names)
        buffers.push_back(name == d->mainRelsName ? serialise(d->rels) : d->partBytes(name));
    zip_error_t zerr;
    zip_error_init(&zerr);
    // An empty buffer that libzip can write to; it takes the place of a file and receives the
    // finished archive.
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_TRUNCATE, &zerr) : nullptr;
    zip_error_fini(&zerr);
    if (!zip) {
        if (source)
            zip_source_free(source);
        setError(error, QStringLiteral("内存不足，无法生成文档。"));
        return {};
    }
    // A second reference for this function. The archive releases its own when it is closed or
    // discarded, and without this one the result would be gone before it is read.
    zip_source_keep(source);
    size_t index = 0;
    bool ok = true;
    for (const QString &name : names) {
        const QByteArray &bytes = buffers[index++];
        zip_source_t *part = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!part || zip_file_add(zip, utf8(name).constData(), part, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (part)
                zip_source_free(part);
            ok = false;
            break;
        }
    }
    QByteArray out;
    // If adding failed, the close is not tried. Discarding releases the archive's reference to the
    // source, and the call after it releases ours.
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(source);
        setError(error, QStringLiteral("无法生成文档。"));
        return {};
    }
    zip_stat_t stat;
    // After the close the source holds the whole archive, and its size is asked for first so that
    // out can be filled in one read.
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        out.resize(qsizetype(stat.size));
        const zip_int64_t n = zip_source_read(source, out.data(), stat.size);
        zip_source_close(source);
        // A short read gives an empty array rather than a cut-off document.
        if (n != zip_int64_t(stat.size))
            out.clear();
    }
    zip_source_free(source);
    return out;
}

} // namespace formats::docx
