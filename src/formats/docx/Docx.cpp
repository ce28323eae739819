// The public Document: its lifetime and the calls that forward to Document::Impl.

#include "formats/docx/DocxImpl.h"

#include <QStringList>

namespace formats::docx {

using namespace detail;

// The special members are defined here because destroying or moving the unique_ptr needs the
// complete Impl, which the header only declares. A Document starts with a null d, which means
// closed.
Document::Document() = default;
Document::~Document() = default;
// Moving hands over the Impl and leaves the source with a null d, so a moved-from Document reads
// as closed.
Document::Document(Document &&) noexcept = default;
Document &Document::operator=(Document &&) noexcept = default;

bool Document::isOpen() const
{
    return bool(d);
}

Document Document::clone() const
{
    // Cloning a closed document gives another closed one, not an error.
    Document copy;
    if (d) {
        copy.d = std::make_unique<Impl>();
        copy.d->copyFrom(*d);
    }
    return copy;
}

int Document::paragraphCount() const
{
    return d ? int(d->fillParagraphs().size()) : 0;
}

QString Document::paragraphText(int paragraph) const
{
    // An index outside 0 to paragraphCount() - 1 gives an empty text, so callers can't tell it
    // from an empty paragraph.
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return QString();
    return d->paragraphText(d->fillParagraphs()[size_t(paragraph)].node);
}

bool Document::paragraphInTable(int paragraph) const
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return false;
    return d->fillParagraphs()[size_t(paragraph)].inTable;
}

QStringList Document::paragraphTexts() const
{
    QStringList texts;
    for (int i = 0; i < paragraphCount(); ++i)
        texts << paragraphText(i);
    return texts;
}

int Document::replaceText(int paragraph, const QString &label, const QString &value)
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return 0;
    return d->replace(d->fillParagraphs()[size_t(paragraph)].node, label, value, false, nullptr);
}

int Document::replaceWithPicture(int paragraph, const QString &label, const Picture *picture)
{
    if (!d || paragraph < 0 || paragraph >= paragraphCount())
        return 0;
    // The true flag selects picture mode, where the replacement text is unused and a null picture
    // only removes the label.
    return d->replace(d->fillParagraphs()[size_t(paragraph)].node, label, QString(), true, picture);
}

QByteArray Document::documentXml() const
{
    return d ? serialise(d->doc) : QByteArray();
}

QStringList Document::partNames() const
{
    if (!d)
        return {};
    // The main relationships part may be absent from order, so it is added here, but never listed
    // twice.
    QStringList names = d->order;
    if (!names.contains(d->mainRelsName))
        names << d->mainRelsName;
    return names;
}

QByteArray Document::part(const QString &name) const
{
    if (!d)
        return {};
    const QString found = name == d->mainRelsName ? name : d->findPart(name);
    return found.isEmpty() ? QByteArray() : d->partBytes(found);
}

} // namespace formats::docx
