#pragma once

#include <kainjow/mustache.hpp>

#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace web {

using Data = kainjow::mustache::data;

// Page templates from the template store: the SQLite file pyask.zip, table temp (name, content,
// last_updated). A template stays cached as long as a fresh read of its last_updated gives the
// same value; a changed or vanished row is read again on its next use. The stamp is read again
// only when the store file has changed since it was last read. Templates are mustache:
// {{x}} escapes the value, so only values the program marks as built HTML ({{{x}}}) go in raw.
class DatabaseLoader {
public:
    explicit DatabaseLoader(QString storeFile);

    // The rendered page; nothing when the template is missing, unreadable or invalid.
    std::optional<std::string> render(const std::string &name, const Data &data) const;

    const QString &storeFile() const { return m_file; }

private:
    // Size and modification time of the store file and its write-ahead log: while they stay the
    // same, no row of the store has changed, and the stamps need not be read again.
    struct FileState {
        std::int64_t size = -1, modified = 0, logSize = -1, logModified = 0;
        bool operator==(const FileState &) const = default;
    };
    struct Text {
        QVariant stamp;
        std::string content;
        std::uint64_t version = 0;
        FileState checkedAt;
    };
    FileState fileState() const;
    // The current text of a template, read again when its stamp changed.
    std::optional<Text> current(const std::string &name) const;

    QString m_file;
    // Texts are shared; compiled templates are kept per thread (rendering one is not thread-safe),
    // keyed by this serial so that loaders of different stores never mix.
    std::uint64_t m_serial;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::string, Text> m_texts;
    static std::atomic<std::uint64_t> s_serial;
};

// HTML text with &, <, >, " and ' escaped.
std::string escapeHtml(const std::string &text);

} // namespace web
