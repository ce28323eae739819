/*
 * Fetches template text from a SQLite file and renders it with mustache, through two caches.
 * render() asks current() for the text; current() compares the state of the file, then the row's
 * stamp, and reads the content only when neither matches what it holds. Text that is read gets a
 * new number from s_version, and a thread compiles its own copy again when that number differs
 * from the one it compiled. The texts are shared under m_mutex; the compiled templates are
 * thread_local and need no lock.
 */
#include "web/Templates.h"

#include "store/DBHelper.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

namespace web {

std::atomic<std::uint64_t> DatabaseLoader::s_serial{0};

namespace {

struct Compiled {
    std::uint64_t version = 0;
    std::unique_ptr<kainjow::mustache::mustache> tmpl;
};

std::unordered_map<std::string, Compiled> &threadCache()
{
    thread_local std::unordered_map<std::string, Compiled> cache;
    return cache;
}

std::atomic<std::uint64_t> s_version{0};

} // namespace

DatabaseLoader::DatabaseLoader(QString storeFile) : m_file(std::move(storeFile)), m_serial(++s_serial) {}

DatabaseLoader::FileState DatabaseLoader::fileState() const
{
    namespace fs = std::filesystem;
    FileState state;
    std::error_code error;
    const fs::path path(m_file.toStdString());
    const auto stamp = [&error](const fs::path &file, std::int64_t &size, std::int64_t &modified) {
        const std::uintmax_t bytes = fs::file_size(file, error);
        if (error)
            return;
        const fs::file_time_type time = fs::last_write_time(file, error);
        if (error)
            return;
        size = std::int64_t(bytes);
        modified = std::int64_t(time.time_since_epoch().count());
    };
    stamp(path, state.size, state.modified);
    // Having no write-ahead log is normal: its fields then keep -1 and 0, which still compare
    // equal next time.
    error.clear();
    stamp(fs::path(path.string() + "-wal"), state.logSize, state.logModified);
    return state;
}

std::optional<DatabaseLoader::Text> DatabaseLoader::current(const std::string &name) const
{
    // Taken before the database is read: if a write lands in between, checkedAt holds the older
    // state and the next call looks at the stamp again.
    const FileState file = fileState();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_texts.find(name);
        // A size of -1 means the file could not be examined, so two failures in a row must not
        // pass for an unchanged file.
        if (it != m_texts.end() && file.size >= 0 && it->second.checkedAt == file)
            return it->second;
    }
    const store::DBHelper db(m_file);
    const QString templateName = QString::fromStdString(name);
    const store::Checked<store::Rows> stamp =
        db.selectChecked(QStringLiteral("select last_updated from temp where name = ?"), {templateName});
    if (!stamp.ok() || stamp.value.size() < 2)
        return std::nullopt;
    const QVariant now = stamp.value.at(1).value(0);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_texts.find(name);
        // QVariant can find values of different numeric types equal, so the type has to match too.
        if (it != m_texts.end() && it->second.stamp == now && it->second.stamp.typeId() == now.typeId()) {
            it->second.checkedAt = file;
            return it->second;
        }
    }
    const store::Checked<store::Rows> row =
        db.selectChecked(QStringLiteral("select content, last_updated from temp where name = ?"), {templateName});
    if (!row.ok() || row.value.size() < 2)
        return std::nullopt;
    Text text{row.value.at(1).value(1), row.value.at(1).value(0).toString().toStdString(), ++s_version, file};
    std::lock_guard lock(m_mutex);
    m_texts[name] = text;
    return text;
}

std::optional<std::string> DatabaseLoader::render(const std::string &name, const Data &data) const
{
    const std::optional<Text> text = current(name);
    if (!text)
        return std::nullopt;
    // Serial 3 and forbidden.html give "3:forbidden.html".
    const std::string key = std::to_string(m_serial) + ":" + name;
    auto &cache = threadCache();
    auto it = cache.find(key);
    if (it == cache.end() || it->second.version != text->version) {
        Compiled compiled{text->version, std::make_unique<kainjow::mustache::mustache>(text->content)};
        if (!compiled.tmpl->is_valid())
            return std::nullopt;
        it = cache.insert_or_assign(key, std::move(compiled)).first;
    }
    kainjow::mustache::mustache &tmpl = *it->second.tmpl;
    std::string page = tmpl.render(data);
    // Rendering can itself put the template in error, so the entry is dropped and the next call
    // compiles it afresh.
    if (!tmpl.is_valid()) {
        cache.erase(it);
        return std::nullopt;
    }
    return page;
}

std::string escapeHtml(const std::string &text)
{
    return kainjow::mustache::html_escape(text);
}

} // namespace web
