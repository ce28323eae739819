#pragma once

#include <kainjow/mustache.hpp>

#include <QString>

#include <atomic>
#include <optional>
#include <string>

namespace web {

using Data = kainjow::mustache::data;

// Page templates from the template store: the SQLite file pyask.zip, table temp (name, content,
// last_updated). A template stays cached as long as a fresh read of its last_updated gives the
// same value; a changed or vanished row is read again on its next use. Templates are mustache:
// {{x}} escapes the value, so only values the program marks as built HTML ({{{x}}}) go in raw.
class DatabaseLoader {
public:
    explicit DatabaseLoader(QString storeFile);

    // The rendered page; nothing when the template is missing, unreadable or invalid.
    std::optional<std::string> render(const std::string &name, const Data &data) const;

    const QString &storeFile() const { return m_file; }

private:
    QString m_file;
    // Cache entries are per thread (a compiled template is not shared between threads), keyed by
    // this serial so that loaders of different stores never mix.
    std::uint64_t m_serial;
    static std::atomic<std::uint64_t> s_serial;
};

// HTML text with &, <, >, " and ' escaped.
std::string escapeHtml(const std::string &text);

} // namespace web
