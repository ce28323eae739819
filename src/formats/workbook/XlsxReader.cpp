// The .xlsx reader: parts come out of the zip package in chunks (large parts inflate on a worker
// thread while this thread scans what came before), and a hand-written scanner picks out the few
// elements that matter. Texts are made once: a shared string becomes one QString that every cell
// naming it shares.
// It stays one file: the chunk pipeline, the shared-string table and the sheet scanner share one
// reader state and one set of limits, and a change to the package's layout touches all three.

#include "formats/workbook/WorkbookReading.h"
#include "formats/workbook/XmlScanner.h"

#include <QFile>
#include <QHash>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace formats::detail {

namespace {

using xml::Scanner;

// ---------------------------------------------------------------- zip parts

constexpr size_t kChunkBytes = 1024 * 1024;
// Bounds the memory used when scanning is slower than inflating: the worker waits while 16 chunks
// stand ready, so however long the part is, about 17 MiB of buffers exist at a time, the queue
// plus the chunk being scanned.
constexpr size_t kChunksInFlight = 16;
// Parts claiming more than this inflate on a worker thread.
constexpr zip_uint64_t kThreadedPartBytes = 1024 * 1024;

// Inflates one part on a worker thread, handing chunks to the thread that scans them.
class InflatePipe {
public:
    // Running is the one state in which more chunks may still come. The worker sets one of the
    // others as its last act. A final state says nothing about chunks still queued, which next()
    // hands out first.
    enum Status { Running, Done, ReadFailed, TooLarge };

    // The file stays the caller's and must outlive the pipe. Until the destructor has returned,
    // the worker reads from it, and a libzip archive may not be used by two threads at once, so
    // the scanning thread must leave the whole archive alone meanwhile.
    InflatePipe(zip_file_t *file, qint64 limit) : m_file(file), m_limit(limit)
    {
        // Started in the body, once the other members are initialised, because produce() uses the
        // mutex, the queue and the flags straight away.
        m_thread = std::thread([this] { produce(); });
    }
    // Ends the worker even when the scan stopped early. A worker waiting for room wakes and
    // leaves; one inside zip_fread finishes that read first, so this can block for about one
    // chunk. Without the join, destroying a running std::thread would terminate the program.
    ~InflatePipe()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    InflatePipe(const InflatePipe &) = delete;
    InflatePipe &operator=(const InflatePipe &) = delete;

    // The next chunk (the previous one is given back for reuse); false when none is left.
    bool next(std::string &chunk)
    {
        std::unique_lock lock(m_mutex);
        // Used buffers return to the free list so that the worker can fill them again without
        // allocating. A string of any size will do, since produce() resizes whatever it takes to
        // kChunkBytes.
        if (chunk.capacity() > 0)
            m_free.push_back(std::move(chunk));
        m_changed.notify_all();
        // Waits for a chunk or for the end. The queue is looked at before the status: if the
        // worker is done while three chunks are left, three more calls succeed and the fourth
        // returns false.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_status != Running; });
        if (m_ready.empty())
            return false;
        chunk = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes a worker that was waiting because 16 chunks stood ready.
        m_changed.notify_all();
        return true;
    }
    // Final once next() has returned false; before that it may still change from Running.
    Status status()
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

private:
    // The worker's loop: wait for room, take a used buffer if there is one, inflate into it, then
    // publish either the chunk or the final status. Queue, free list and status change under the
    // mutex; total belongs to the worker alone.
    void produce()
    {
        qint64 total = 0;
        for (;;) {
            std::string buffer;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kChunksInFlight; });
                if (m_stop)
                    return;
                if (!m_free.empty()) {
                    buffer = std::move(m_free.back());
                    m_free.pop_back();
                }
            }
            buffer.resize(kChunkBytes);
            // Read without holding the lock, which is what lets the other thread scan earlier
            // chunks in the meantime.
            const zip_int64_t n = zip_fread(m_file, buffer.data(), buffer.size());
            std::lock_guard lock(m_mutex);
            // zip_fread returns 0 at the end and a negative number on an error. A checksum
            // mismatch shows only when the data has run out, by which time the earlier chunks may
            // have been scanned already.
            if (n <= 0) {
                m_status = n == 0 ? Done : ReadFailed;
            } else if ((total += n) > m_limit) {
                // The chunk that crosses the limit is dropped, not queued. The bytes are counted
                // here because the size stated in the zip directory need not match what comes out
                // of the inflater.
                m_status = TooLarge;
            } else {
                // A read may fill less than the buffer; the unused tail must not reach the
                // scanner.
                buffer.resize(size_t(n));
                m_ready.push_back(std::move(buffer));
            }
            m_changed.notify_all();
            if (m_status != Running)
                return;
        }
    }

    zip_file_t *m_file;
    qint64 m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_ready;
    std::vector<std::string> m_free;
    Status m_status = Running;
    // Set by the destructor and looked at by the worker before it starts on another chunk.
    bool m_stop = false;
    std::thread m_thread;
};

// zip_discard closes the archive without trying to write anything back and cannot fail, which
// suits a deleter.
struct ZipDiscard {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
struct ZipFileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// Owns the archive and reads one part at a time. A read that fails midway has already handed on
// the chunks before the failure, so what the consumer built from them is incomplete.
class ZipPackage : public Package {
public:
    ZipPackage(zip_t *zip, qint64 limit) : m_zip(zip), m_limit(limit) {}

    // Found means the part exists and was read to its end or until consume returned false; a
    // consumer that stops early also forgoes the checksum test at the end. Missing leaves error
    // untouched, so that the caller can decide whether the part was needed.
    Result read(const std::string &name, const std::function<bool(std::string_view)> &consume, QString *error) override
    {
        // resolveTarget() gives an empty name for a target it refuses, and such a part counts as
        // missing.
        if (name.empty())
            return Missing;
        // Part names in a package match without regard to case. MemoryPackage, in contrast,
        // compares them exactly.
        const zip_int64_t index = zip_name_locate(m_zip.get(), name.c_str(), ZIP_FL_NOCASE);
        if (index < 0)
            return Missing;
        const QString partName = QString::fromUtf8(name.data(), qsizetype(name.size()));
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool sized =
            zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
        // Turns an oversized part away before anything is inflated. The stated size is only a
        // claim, so both ways of reading below count the real bytes as well.
        if (sized && stat.size > zip_uint64_t(m_limit)) {
            setError(error, partTooLargeMessage(partName));
            return Failed;
        }
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0));
        if (!file) {
            setError(error, QStringLiteral("表格文件已损坏或受密码保护，无法读取。"));
            return Failed;
        }
        const auto readFailed = [&] {
            setError(error, QStringLiteral("表格文件已损坏(数据校验失败)，无法读取。"));
            return Failed;
        };
        // The pipe is created after file and so destroyed before it: the worker has been joined by
        // the time zip_fclose runs, also on the early return. Small parts, and parts whose size is
        // not stated, are read on this thread and spare the cost of a worker.
        if (sized && stat.size > kThreadedPartBytes) {
            InflatePipe pipe(file.get(), m_limit);
            std::string chunk;
            while (pipe.next(chunk)) {
                if (!consume(chunk))
                    return Found;
            }
            // No chunk is left, so the worker has set its final status. A failure comes to light
            // here, after the chunks before it have been consumed.
            switch (pipe.status()) {
            case InflatePipe::ReadFailed:
                return readFailed();
            case InflatePipe::TooLarge:
                setError(error, partTooLargeMessage(partName));
                return Failed;
            default:
                return Found;
            }
        }
        std::string chunk(64 * 1024, '\0');
        qint64 total = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
            if (n < 0)
                return readFailed();
            if (n == 0)
                return Found;
            // Counted before the bytes are handed on, so consume gets m_limit bytes at most, as it
            // does through the pipe.
            if ((total += n) > m_limit) {
                setError(error, partTooLargeMessage(partName));
                return Failed;
            }
            if (!consume(std::string_view(chunk.data(), size_t(n))))
                return Found;
        }
    }

private:
    std::unique_ptr<zip_t, ZipDiscard> m_zip;
    qint64 m_limit;
};

// Serves parts held in memory through the same interface. A part arrives as one piece, so the
// answer of consume has nothing left to stop and is ignored, and no size limit applies here.
class MemoryPackage : public Package {
public:
    explicit MemoryPackage(std::map<std::string, std::string> parts) : m_parts(std::move(parts)) {}
    Result read(const std::string &name, const std::function<bool(std::string_view)> &consume, QString *) override
    {
        const auto it = m_parts.find(name);
        if (it == m_parts.end())
            return Missing;
        consume(it->second);
        return Found;
    }

private:
    std::map<std::string, std::string> m_parts;
};

// ---------------------------------------------------------------- scanning parts

// Takes the tokens of one part.
class PartScan {
public:
    virtual ~PartScan() = default;
    // false stops the part: on an error (failed set, the reason given) or when enough was seen.
    virtual bool token(Scanner::Kind kind, Scanner &scanner) = 0;
    bool failed = false;
};

// Connects a package to a scan: the package pushes chunks in, the scanner cuts them into tokens,
// and the scan takes tokens until it has seen enough, the part ends or something fails. Missing is
// passed on without a message.
Package::Result scanPart(Package &package, const std::string &name, PartScan &scan, QString *error)
{
    Scanner scanner;
    enum { Going, Stopped, Ended, Malformed } state = Going;
    // Runs until the bytes at hand are used up, which leaves state at Going, or until the part is
    // over. The scanner lives across chunks, so a token cut by a chunk border is completed after
    // the next append.
    const auto pump = [&] {
        while (state == Going) {
            const Scanner::Kind kind = scanner.next();
            if (kind == Scanner::NeedMore)
                return;
            if (kind == Scanner::Malformed)
                state = Malformed;
            else if (kind == Scanner::End)
                state = Ended;
            else if (!scan.token(kind, scanner))
                state = Stopped;
        }
    };
    const Package::Result result = package.read(
        name,
        [&](std::string_view chunk) {
            scanner.append(chunk);
            pump();
            return state == Going;
        },
        error);
    // The package has already set the reason if it failed, and for a missing part the caller
    // chooses the message.
    if (result != Package::Found)
        return result;
    if (state == Going) {
        // Lets the scanner settle what it was still waiting on, now that no more bytes will come.
        // This is skipped if the scan stopped itself, as the rest of the part was not read then.
        scanner.finish();
        pump();
    }
    // read() also returns Found when consume asked it to stop over malformed XML, so the state has
    // to be checked separately.
    if (state == Malformed) {
        setError(error, malformedMessage());
        return Package::Failed;
    }
    return scan.failed ? Package::Failed : Package::Found;
}

// An absent attribute and an empty one look alike in the result. Where the difference matters, as
// for the row number in startRow(), xml::attribute is called directly and its return value used.
std::string attributeValue(const Scanner &scanner, std::string_view name)
{
    std::string value;
    xml::attribute(scanner.attributes(), name, value);
    return value;
}

// Exact match: "TRUE", " 1" and an empty value all count as false.
bool isTrue(std::string_view value)
{
    return value == "1" || value == "true";
}

// Accepts a number that fills the whole text apart from blanks around it: " 12 " gives 12, while
// "", "+5" and "12a" are refused. With an unsigned Number a minus sign is refused too. After a
// false result value may still have changed, since "12a" stores 12 first, so callers must not
// assume it kept its old content.
template <typename Number> bool parseWhole(std::string_view text, Number &value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseNumber(std::string_view text, double &value)
{
    // Whole numbers of up to 15 digits, as most cells hold, convert exactly without the general parser.
    if (!text.empty() && text.size() <= 15) {
        // 15 digits stay below 10^15 and so below 2^53, up to which a double holds every whole
        // number. Anything but a digit, such as the point in "1.5", ends the loop early and leaves
        // the text to the general parser.
        std::int64_t whole = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            whole = whole * 10 + (text[i] - '0');
        if (i == text.size()) {
            value = double(whole);
            return true;
        }
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // A number too large for a double, such as 1e999, reports an error here; the cell then keeps
    // its characters as text.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

int hexValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// Text as the package stores it, with the _xHHHH_ escapes of the format decoded.
QString packageText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Quick way out: without "_x" there can be no escape, and the text needs no second pass.
    if (utf8.find("_x") == std::string_view::npos)
        return text;
    QString decoded;
    decoded.reserve(text.size());
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // An escape takes seven characters, from s[i] to s[i + 6], so i + 6 < n keeps the
        // look-ahead inside the text. "_x0041_" gives "A"; "_x41_" or "_xZZZZ_" is copied as it
        // stands.
        if (s[i] == u'_' && i + 6 < n && s[i + 1] == u'x' && s[i + 6] == u'_') {
            int code = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int digit = hexValue(s[i + k]);
                hex = digit >= 0;
                code = code * 16 + digit;
            }
            if (hex) {
                // One escape makes one UTF-16 unit; a character beyond the basic plane needs two
                // escapes in a row, whose units then form a pair.
                decoded += QChar(char16_t(code));
                // Six here and one from the loop step past the whole escape, so its result is not
                // looked at again. That is how "_x005F_x0041_" becomes the literal text "_x0041_":
                // the first seven characters give "_", and the remaining "x0041_" no longer starts
                // with an underscore.
                i += 6;
                continue;
            }
        }
        decoded += QChar(s[i]);
    }
    return decoded;
}

// Appends a piece of character data of the part to out.
void appendText(Scanner::Kind kind, const Scanner &scanner, std::string &out)
{
    // CDATA is literal, so an "&amp;" inside it stays five characters; ordinary text has its
    // references replaced.
    if (kind == Scanner::CData)
        out.append(scanner.text());
    else
        xml::appendDecoded(scanner.text(), out);
}

// Raw character data as text: as it stands when it holds no reference, else decoded into store.
std::string_view decoded(std::string_view raw, std::string &store)
{
    // The result points into raw or into store, so it lasts only as long as the one it came from.
    // Callers turn it into a QString or a number at once, before the scanner moves on or store is
    // used again.
    if (raw.find('&') == std::string_view::npos)
        return raw;
    store.clear();
    xml::appendDecoded(raw, store);
    return store;
}

// xl/workbook.xml: the first sheet and the date system.
class WorkbookScan : public PartScan {
public:
    bool token(Scanner::Kind kind, Scanner &scanner) override
    {
        if (kind != Scanner::StartTag)
            return true;
        if (scanner.name() == "workbookPr") {
            date1904 = isTrue(attributeValue(scanner, "date1904"));
        } else if (scanner.name() == "sheet") {
            // Ends the part at the first sheet, so date1904 counts only if workbookPr came before
            // it, which is the order the format prescribes. An empty id is no error: RelationsScan
            // then falls back on its default sheet name.
            hasSheet = true;
            firstSheetId = attributeValue(scanner, "id");
            return false;
        }
        return true;
    }
    bool hasSheet = false;
    bool date1904 = false;
    std::string firstSheetId;
};

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// xl/_rels/workbook.xml.rels: where the first sheet, the shared strings and the styles lie.
class RelationsScan : public PartScan {
public:
    explicit RelationsScan(std::string sheetId) : m_sheetId(std::move(sheetId)) {}
    bool token(Scanner::Kind kind, Scanner &scanner) override
    {
        if (kind != Scanner::StartTag || scanner.name() != "Relationship")
            return true;
        std::string id;
        std::string type;
        std::string target;
        std::string mode;
        // One walk gathers the four attributes, whatever their order. The values are decoded
        // because a target may contain references such as "&amp;".
        xml::Attributes walk(scanner.attributes());
        std::string_view name;
        std::string_view raw;
        while (walk.next(name, raw)) {
            std::string *value = name == "Id"           ? &id
                                 : name == "Type"       ? &type
                                 : name == "Target"     ? &target
                                 : name == "TargetMode" ? &mode
                                                        : nullptr;
            if (value) {
                value->clear();
                xml::appendDecoded(raw, *value);
            }
        }
        // A part outside the package, or above its root, counts as missing.
        const std::string resolved = mode == "External" ? std::string() : resolveTarget("xl", target);
        // The sheet is matched by id, the other two parts by type. An empty id is excluded, as it
        // would otherwise match a relationship that has no Id. When several entries fit, the last
        // one wins.
        if (!m_sheetId.empty() && id == m_sheetId) {
            sheetPart = resolved;
            sheetFound = true;
        } else if (endsWith(type, "/sharedStrings")) {
            // The type is a URI whose beginning differs between the transitional and the strict
            // form of the format, so only its ending is compared.
            stringsPart = resolved;
        } else if (endsWith(type, "/styles")) {
            stylesPart = resolved;
        }
        return true;
    }
    bool sheetFound = false;
    // These names apply when the relationships part is missing or lacks an entry. A refused or
    // external target replaces them with an empty name instead, and the part then counts as
    // missing.
    std::string sheetPart = "xl/worksheets/sheet1.xml";
    std::string stringsPart = "xl/sharedStrings.xml";
    std::string stylesPart = "xl/styles.xml";

private:
    std::string m_sheetId;
};

// xl/styles.xml: which cell formats show dates.
class StylesScan : public PartScan {
public:
    bool token(Scanner::Kind kind, Scanner &scanner) override
    {
        // Cells name their style by its position in cellXfs, so entries of other lists, such as
        // cellStyleXfs, must not be counted.
        if (kind == Scanner::EndTag && scanner.name() == "cellXfs") {
            m_inCellXfs = false;
        } else if (kind == Scanner::StartTag) {
            if (scanner.name() == "numFmt" && size_t(m_codes.size()) < kMaxFormats) {
                int id = 0;
                if (parseWhole(attributeValue(scanner, "numFmtId"), id))
                    m_codes.insert(id, QString::fromStdString(attributeValue(scanner, "formatCode")));
            } else if (scanner.name() == "cellXfs" && !scanner.selfClosing()) {
                // scanner.depth() counts an open element itself but not a self-closing one. With
                // cellXfs at depth 2, its direct child is seen at depth 3 as <xf ...> and at depth
                // 2 as <xf .../>, which is why the test below subtracts 1 from the open form
                // alone.
                m_inCellXfs = true;
                m_cellXfsDepth = scanner.depth();
            } else if (m_inCellXfs && scanner.name() == "xf" &&
                       scanner.depth() - (scanner.selfClosing() ? 0 : 1) == m_cellXfsDepth &&
                       m_formats.size() < kMaxFormats) {
                // An entry without a usable id is still pushed, as format 0 if nothing could be
                // read. Leaving it out would shift the later entries and give cells the wrong
                // format.
                int id = 0;
                parseWhole(attributeValue(scanner, "numFmtId"), id);
                m_formats.push_back(id);
            }
        }
        return true;
    }
    // Call this after the scan: ids are matched to codes only now, so it makes no difference
    // whether numFmt or xf elements came first. An id without a code of its own is passed with an
    // empty QString, leaving dateFormat() to judge by the id.
    std::vector<DateFormat> dateStyles() const
    {
        std::vector<DateFormat> dates;
        dates.reserve(m_formats.size());
        for (const int id : m_formats)
            dates.push_back(dateFormat(id, m_codes.value(id)));
        return dates;
    }

private:
    static constexpr size_t kMaxFormats = 200'000; // far more than the format allows
    // Format codes by numFmtId; m_formats holds the numFmtId of each cell format in the order of
    // the list.
    QHash<int, QString> m_codes;
    std::vector<int> m_formats;
    bool m_inCellXfs = false;
    size_t m_cellXfsDepth = 0;
};

// The text of a string item (<si> or <is>): its own <t>, or the <t> of every run joined; phonetic
// runs are left out.
class StringItem {
public:
    // Returns true when the token belonged to the item's text.
    bool token(Scanner::Kind kind, const Scanner &scanner)
    {
        switch (kind) {
        case Scanner::StartTag:
            // Self-closing tags are passed over because they hold no text and would set a state
            // that waits for an end tag. Phonetic runs are counted rather than flagged, so a
            // nested one does not end the outer one too early.
            if (scanner.name() == "rPh" && !scanner.selfClosing())
                ++m_phonetic;
            else if (scanner.name() == "t" && !scanner.selfClosing() && m_phonetic == 0)
                m_inText = true;
            return false;
        case Scanner::EndTag:
            if (scanner.name() == "rPh" && m_phonetic > 0)
                --m_phonetic;
            else if (scanner.name() == "t")
                m_inText = false;
            return false;
        case Scanner::Text:
        case Scanner::CData:
            if (!m_inText)
                return false;
            // Appended rather than assigned, since one text can arrive as several tokens and a
            // rich string has several runs: "<r><t>ab</t></r><r><t>cd</t></r>" gives "abcd".
            appendText(kind, scanner, text);
            return true;
        default:
            return false;
        }
    }
    // Needed before a new item, as text would otherwise keep gathering onto the last one.
    void reset()
    {
        text.clear();
        m_inText = false;
        m_phonetic = 0;
    }
    std::string text;

private:
    bool m_inText = false;
    int m_phonetic = 0;
};

// Gathered text may not grow past what the limits allow; checked every 64 KB.
bool textMayGrow(SheetBuilder &builder, const std::string &text, size_t &checkedAt)
{
    // With checkedAt at 0 the builder is first asked at 65536 bytes. If the text has reached 70000
    // by then, the next question comes at 135536. This stops a huge unfinished item early; the
    // text is charged only once it is complete, through chargeText().
    if (text.size() < checkedAt + 65536)
        return true;
    checkedAt = text.size();
    return builder.textMayGrow(qint64(text.size()));
}

// xl/sharedStrings.xml: the table of shared strings.
class SharedStringsScan : public PartScan {
public:
    SharedStringsScan(SheetBuilder &builder, std::vector<QString> &strings) : m_builder(builder), m_strings(strings) {}
    bool token(Scanner::Kind kind, Scanner &scanner) override
    {
        // An item takes one of three ways: empty, a lone <t> taken at once, or token by token
        // through m_item until its end tag. Each way adds exactly one string, an empty one
        // included, because cells refer to strings by position.
        bool ok = true;
        if (!m_inItem) {
            if (kind == Scanner::StartTag && scanner.name() == "si") {
                if (scanner.selfClosing()) {
                    ok = add(QString());
                } else if (scanner.takeOnlyChild("t")) {
                    ok = add(packageText(decoded(scanner.text(), m_item.text)));
                } else {
                    m_inItem = true;
                    m_itemDepth = scanner.depth();
                    m_item.reset();
                    m_checkedAt = 0;
                }
            }
        } else if (kind == Scanner::EndTag && scanner.depth() + 1 == m_itemDepth) {
            // After an end tag depth() no longer counts the closed element, so adding 1 gives the
            // depth it had when it was opened. This finds the end of the item itself and not of
            // something inside it.
            m_inItem = false;
            ok = add(packageText(m_item.text));
        } else if (m_item.token(kind, scanner) && !textMayGrow(m_builder, m_item.text, m_checkedAt)) {
            failed = true;
            return false;
        }
        return ok && (m_inItem || plainItems(scanner));
    }

private:
    // Takes the items ahead written in the plainest form (<si><t>…</t></si>, the text perhaps
    // marked to keep its blanks) straight from the bytes at hand; stops before anything else.
    bool plainItems(Scanner &scanner)
    {
        static constexpr std::string_view kPreserving = R"(<t xml:space="preserve">)";
        // A view of bytes the scanner holds. The pointers below depend on it, so the scanner is
        // not touched again until skip().
        const std::string_view rest = scanner.ahead();
        const char *const begin = rest.data();
        const char *const end = begin + rest.size();
        const char *p = begin;
        bool ok = true;
        // Seven bytes cover "<si>" and the "<t>" compared right after it, so neither memcmp reads
        // past the end.
        while (ok && end - p >= 7 && std::memcmp(p, "<si>", 4) == 0) {
            const char *q = p + 4;
            if (std::memcmp(q, "<t>", 3) == 0)
                q += 3;
            else if (size_t(end - q) >= kPreserving.size() &&
                     std::memcmp(q, kPreserving.data(), kPreserving.size()) == 0)
                q += kPreserving.size();
            else
                break;
            // Literal "<" cannot occur in XML text, so the next one must start "</t></si>"; 9 is
            // its length. If the bytes at hand end before that, the item is left untouched for the
            // token path, which can wait for the next chunk.
            const char *lt = static_cast<const char *>(std::memchr(q, '<', size_t(end - q)));
            if (!lt || end - lt < 9 || std::memcmp(lt, "</t></si>", 9) != 0)
                break;
            // Moves on only when a whole item has matched. For "<si><t>Hi</t></si>" that is 4 + 3
            // + 2 + 9 = 18 bytes.
            p = lt + 9;
            ok = add(packageText(decoded(std::string_view(q, size_t(lt - q)), m_item.text)));
        }
        // Whole, balanced items are skipped, so the scanner's depth remains right. With p still at
        // begin this skips nothing.
        scanner.skip(size_t(p - begin));
        return ok;
    }

    // Charges the text before storing it. This is the one charge for a shared string; cells that
    // use it later are not charged again.
    bool add(QString text)
    {
        if (!m_builder.chargeText(text.size())) {
            failed = true;
            return false;
        }
        m_strings.push_back(std::move(text));
        return true;
    }

    SheetBuilder &m_builder;
    std::vector<QString> &m_strings;
    StringItem m_item;
    bool m_inItem = false;
    size_t m_itemDepth = 0;
    size_t m_checkedAt = 0;
};

// "AB12" → column 27 and row 12 (1-based row); false when malformed or out of range.
bool parseReference(std::string_view ref, int &row, int &column)
{
    // The limits are checked inside the loops, not after them, so that a very long run of letters
    // or digits is refused before the int can overflow.
    size_t i = 0;
    int col = 0;
    for (; i < ref.size(); ++i) {
        const char ch = ref[i];
        int letter;
        if (ch >= 'A' && ch <= 'Z')
            letter = ch - 'A' + 1;
        else if (ch >= 'a' && ch <= 'z')
            letter = ch - 'a' + 1;
        else
            break;
        col = col * 26 + letter;
        if (col > kMaxColumns)
            return false;
    }
    // Both halves are required: "12" has no letters and "AB" no digits. "A0" is refused further
    // down, as rows count from 1.
    if (i == 0 || i == ref.size())
        return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        const char ch = ref[i];
        if (ch < '0' || ch > '9')
            return false;
        r = r * 10 + (ch - '0');
        if (r > kMaxRows)
            return false;
    }
    if (r == 0)
        return false;
    // Written only on success, with the row counting from 1 and the column from 0.
    row = r;
    column = col - 1;
    return true;
}

// The worksheet: rows of cells inside <sheetData>.
class SheetScan : public PartScan {
public:
    SheetScan(SheetBuilder &builder, const std::vector<QString> &strings, const std::vector<DateFormat> &dateStyles,
              bool date1904, QString *error)
        : m_builder(builder), m_strings(strings), m_dateStyles(dateStyles), m_date1904(date1904), m_error(error)
    {
    }

    bool token(Scanner::Kind kind, Scanner &scanner) override
    {
        // The innermost open element decides who gets the token: the cell, then the row, then
        // <sheetData>. Tokens that fit nowhere are ignored. After </sheetData> the rest of the
        // part is still scanned, so malformed XML there fails the sheet as well.
        bool ok = true;
        if (m_inCell) {
            ok = cellToken(kind, scanner);
        } else if (kind == Scanner::StartTag) {
            const std::string_view name = scanner.name();
            if (m_inRow) {
                if (name == "c")
                    ok = startCell(scanner);
            } else if (m_inSheetData) {
                if (name == "row")
                    ok = startRow(scanner);
            } else if (name == "sheetData" && !scanner.selfClosing()) {
                m_inSheetData = true;
                m_sheetDataDepth = scanner.depth();
            }
        } else if (kind == Scanner::EndTag) {
            if (m_inRow && scanner.depth() + 1 == m_rowDepth)
                ok = endRow();
            else if (m_inSheetData && scanner.depth() + 1 == m_sheetDataDepth)
                m_inSheetData = false;
        }
        // Between the cells of an open row, the quick path takes as many as it can before the
        // scanner goes on with the next token.
        if (ok && m_inRow && !m_inCell)
            ok = plainCells(scanner);
        return ok;
    }

private:
    bool fail(const QString &message)
    {
        setError(m_error, message);
        failed = true;
        return false;
    }

    bool startRow(const Scanner &scanner)
    {
        // A row without a number follows the one before it; m_lastRow starts at -1, so the first
        // row gets index 0.
        int index = m_lastRow + 1;
        std::string r;
        if (xml::attribute(scanner.attributes(), "r", r)) {
            int number = 0;
            // Row numbers must rise, though gaps are fine. With m_lastRow at 3, the fourth row,
            // r="5" is accepted and r="4" refused, so the builder gets its rows in ascending order
            // and none of them twice.
            if (!parseWhole(r, number) || number < 1 || number > kMaxRows || number - 1 <= m_lastRow)
                return fail(QStringLiteral("表格文件中的行号无效，无法读取。"));
            index = number - 1;
        }
        // Reached only by a row without a number that follows the last permitted one; a written
        // number has been checked above.
        if (index >= kMaxRows)
            return fail(QStringLiteral("表格的行数超出范围，无法读取。"));
        m_lastRow = index;
        m_nextColumn = 0;
        m_cells.clear();
        // An empty row moves m_lastRow on but is not passed to the builder, and m_inRow stays
        // false because no end tag will come.
        if (scanner.selfClosing())
            return true;
        m_inRow = true;
        m_rowDepth = scanner.depth();
        return true;
    }

    bool endRow()
    {
        m_inRow = false;
        if (!m_builder.row(m_lastRow, m_cells)) {
            failed = true;
            return false;
        }
        m_cells.clear();
        return true;
    }

    // Takes a cell's attributes (reference, type, style); false (failed, the reason given) when
    // its place is invalid.
    bool cellAttributes(std::string_view attributes)
    {
        std::string_view reference;
        std::string_view type;
        std::string_view style;
        // One buffer for each attribute, so that decoding one does not overwrite another. The
        // views may point into these locals, which is why applyCellAttributes() has to be called
        // before returning.
        std::string decoded[3];
        xml::Attributes walk(attributes);
        std::string_view name;
        std::string_view raw;
        while (walk.next(name, raw)) {
            const int which = name == "r" ? 0 : name == "t" ? 1 : name == "s" ? 2 : -1;
            if (which < 0)
                continue;
            std::string_view value = raw;
            if (raw.find('&') != std::string_view::npos) {
                decoded[which].clear();
                xml::appendDecoded(raw, decoded[which]);
                value = decoded[which];
            }
            (which == 0 ? reference : which == 1 ? type : style) = value;
        }
        return applyCellAttributes(reference, type, style);
    }

    // Shared by the token path and the quick path, so both place and classify cells alike. It sets
    // up the state that endCell() reads and must therefore run first.
    bool applyCellAttributes(std::string_view reference, std::string_view type, std::string_view style)
    {
        // A cell without a reference goes right after the one before it.
        int column = m_nextColumn;
        // A view that was never assigned has a null data(). An attribute written as r="" is
        // present but empty, and parseReference() refuses it.
        if (reference.data()) { // present, even when empty
            int row = 0;
            if (!parseReference(reference, row, column) || row != m_lastRow + 1)
                return fail(QStringLiteral("表格文件中的单元格位置无效，无法读取。"));
        }
        // Unknown types are read as numbers, and endCell() keeps as text whatever does not parse
        // as one.
        m_type = type.empty() || type == "n" ? Type::Number
                 : type == "s"               ? Type::Shared
                 : type == "str"             ? Type::Formula
                 : type == "inlineStr"       ? Type::Inline
                 : type == "b"               ? Type::Boolean
                 : type == "e"               ? Type::Error
                 : type == "d"               ? Type::IsoDate
                                             : Type::Number;
        m_style = 0;
        // parseWhole() may have stored part of a bad value, so the style is set back to 0. A
        // negative style does pass here; endCell() checks the range.
        if (!style.empty() && !parseWhole(style, m_style))
            m_style = 0;
        // Only a cell without a reference can get this far out of range, since parseReference()
        // has its own limit.
        if (column >= kMaxColumns)
            return fail(QStringLiteral("表格的列数超出范围，无法读取。"));
        m_column = column;
        m_nextColumn = column + 1;
        m_hasValue = false;
        m_hasInline = false;
        return true;
    }

    bool startCell(Scanner &scanner)
    {
        if (!cellAttributes(scanner.attributes()))
            return false;
        if (scanner.selfClosing())
            return true; // no value: a styled empty cell
        // The common case, where a value is the only child: the cell is finished here without
        // m_inCell being set. m_value serves merely as the store for decoding.
        if (scanner.takeOnlyChild("v")) {
            m_hasValue = true;
            return endCell(decoded(scanner.text(), m_value));
        }
        m_inCell = true;
        m_cellDepth = scanner.depth();
        m_inValue = false;
        m_inInline = false;
        m_value.clear();
        m_checkedAt = 0;
        return true;
    }

    // Takes the cells ahead written in the plainest form (<c …/>, <c …></c> or <c …><v>…</v></c>,
    // attributes in double quotes without references or prefixes) straight from the bytes at hand,
    // with a loop that looks at each byte once; stops before anything else, which then goes token
    // by token.
    bool plainCells(Scanner &scanner)
    {
        const std::string_view rest = scanner.ahead();
        const char *const begin = rest.data();
        const char *const end = begin + rest.size();
        const char *p = begin;
        const auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
        bool ok = true;
        // The character after "<c" must end the name, so an element such as <col> is not taken for
        // a cell. Four bytes are the shortest cell, "<c/>".
        while (ok && end - p >= 4 && p[0] == '<' && p[1] == 'c' && (space(p[2]) || p[2] == '>' || p[2] == '/')) {
            std::string_view reference;
            std::string_view type;
            std::string_view style;
            const char *q = p + 2;
            bool plain = true;
            for (;;) {
                while (q < end && space(*q))
                    ++q;
                if (q >= end || *q == '>' || *q == '/')
                    break;
                const char *name = q;
                while (q < end && *q != '=' && *q != ':' && *q != '>' && !space(*q))
                    ++q;
                // Anything but a double quote right after "=" ends the quick path. So does a
                // prefixed name, as the loop above stops at its ":".
                if (end - q < 2 || q[0] != '=' || q[1] != '"') {
                    plain = false;
                    break;
                }
                const std::string_view attribute(name, size_t(q - name));
                q += 2;
                const char *value = q;
                while (q < end && *q != '"' && *q != '&' && *q != '<')
                    ++q;
                if (q >= end || *q != '"') {
                    plain = false;
                    break;
                }
                const std::string_view text(value, size_t(q - value));
                ++q;
                if (attribute == "r")
                    reference = text;
                else if (attribute == "t")
                    type = text;
                else if (attribute == "s")
                    style = text;
            }
            // Reaching end means that the tag goes on in the next chunk. The cell is given up here
            // and scanned again by tokens.
            if (!plain || q >= end)
                break;
            std::string_view content;
            bool hasValue = false;
            if (*q == '/') {
                if (end - q < 2 || q[1] != '>')
                    break;
                q += 2;
            } else {
                ++q; // past '>'
                // After the start tag either the cell closes at once or a plain <v> follows. A
                // formula or an inline string goes token by token.
                if (end - q >= 4 && std::memcmp(q, "</c>", 4) == 0) {
                    q += 4;
                } else if (end - q >= 3 && std::memcmp(q, "<v>", 3) == 0) {
                    const char *lt = static_cast<const char *>(std::memchr(q + 3, '<', size_t(end - q - 3)));
                    if (!lt || end - lt < 8 || std::memcmp(lt, "</v></c>", 8) != 0)
                        break;
                    content = std::string_view(q + 3, size_t(lt - q - 3));
                    hasValue = true;
                    q = lt + 8;
                } else {
                    break;
                }
            }
            // Nothing has been applied to the reader's state up to here, so a cell given up above
            // can be read again from its start. For <c r="B2" s="3"><v>42</v></c> the reference
            // sets column 1, the style is 3, and endCell() gets "42".
            p = q;
            ok = applyCellAttributes(reference, type, style);
            if (ok && hasValue) {
                m_hasValue = true;
                ok = endCell(decoded(content, m_value));
            }
        }
        scanner.skip(size_t(p - begin));
        return ok;
    }

    bool cellToken(Scanner::Kind kind, const Scanner &scanner)
    {
        // Tested first, since the end of the cell closes it whatever was going on inside.
        if (kind == Scanner::EndTag && scanner.depth() + 1 == m_cellDepth) {
            m_inCell = false;
            return endCell(m_value);
        }
        // While an inline string is open its tokens go to m_inline, except the end tag of <is>
        // itself, which is recognised by its depth.
        if (m_inInline) {
            if (kind == Scanner::EndTag && scanner.depth() + 1 == m_inlineDepth) {
                m_inInline = false;
            } else if (m_inline.token(kind, scanner) && !textMayGrow(m_builder, m_inline.text, m_checkedAt)) {
                failed = true;
                return false;
            }
            return true;
        }
        switch (kind) {
        case Scanner::StartTag:
            // Same depth rule as in StylesScan: a direct child is one level below the cell when
            // open and level with it when self-closing.
            if (scanner.depth() - (scanner.selfClosing() ? 0 : 1) != m_cellDepth)
                break; // deeper than the cell's own children
            if (scanner.name() == "v") {
                // An empty <v/> still counts as a value. What that means depends on the type:
                // false for a boolean, no cell for a number, an error for a shared string.
                m_hasValue = true;
                m_value.clear();
                m_inValue = !scanner.selfClosing();
            } else if (scanner.name() == "is") {
                m_hasInline = true;
                m_inline.reset();
                m_inInline = !scanner.selfClosing();
                m_inlineDepth = scanner.depth();
            }
            break;
        case Scanner::EndTag:
            if (scanner.name() == "v")
                m_inValue = false;
            break;
        case Scanner::Text:
        case Scanner::CData:
            // Text outside <v>, such as that of a formula, is dropped here.
            if (m_inValue) {
                appendText(kind, scanner, m_value);
                if (!textMayGrow(m_builder, m_value, m_checkedAt)) {
                    failed = true;
                    return false;
                }
            }
            break;
        default:
            break;
        }
        return true;
    }

    bool addText(QString text)
    {
        if (!m_builder.chargeText(text.size())) {
            failed = true;
            return false;
        }
        // Charged before it is kept, as the limits cover text written in cells as well as the
        // shared strings.
        m_cells.push_back({m_column, {Cell::Text, std::move(text), 0}});
        return true;
    }

    // Turns the finished cell into an entry of m_cells at m_column, by the type taken from its
    // attributes. Returning true without adding anything leaves the place empty. value may point
    // into m_value or the scanner's bytes, so nothing here may keep the view.
    bool endCell(std::string_view value)
    {
        if (m_type == Type::Inline) {
            if (!m_hasInline)
                return true;
            return addText(packageText(m_inline.text));
        }
        if (!m_hasValue)
            return true; // no value: a styled empty cell
        switch (m_type) {
        case Type::Shared: {
            size_t index = 0;
            // Also refuses an empty value, and any index at all if the workbook has no shared
            // strings part.
            if (!parseWhole(value, index) || index >= m_strings.size())
                return fail(QStringLiteral("表格文件已损坏(共享文本缺失或编号无效)，无法读取。"));
            m_cells.push_back({m_column, {Cell::Text, m_strings[index], 0}});
            return true;
        }
        case Type::Formula:
            return addText(packageText(value));
        case Type::Boolean: {
            // Anything other than these three counts as true.
            const bool isFalse = value == "0" || value == "false" || value.empty();
            m_cells.push_back({m_column, {Cell::Boolean, QString(), isFalse ? 0.0 : 1.0}});
            return true;
        }
        case Type::Error:
            m_cells.push_back({m_column,
                               {Cell::Error, QString(),
                                double(errorCode(QString::fromUtf8(value.data(), qsizetype(value.size()))))}});
            return true;
        case Type::IsoDate: {
            double serial = 0;
            // A date that cannot be read is kept as text, so its content is not lost.
            if (isoDateSerial(value, serial)) {
                m_cells.push_back({m_column, {Cell::Date, QString(), serial}});
                return true;
            }
            return addText(packageText(value));
        }
        default: {
            if (value.empty())
                return true;
            double number = 0;
            if (!parseNumber(value, number))
                return addText(QString::fromUtf8(value.data(), qsizetype(value.size())));
            // A style beyond the list, or a workbook without styles, makes a plain number of the
            // cell.
            const DateFormat format = m_style >= 0 && size_t(m_style) < m_dateStyles.size()
                                          ? m_dateStyles[size_t(m_style)]
                                          : DateFormat::None;
            if (format == DateFormat::None)
                m_cells.push_back({m_column, {Cell::Number, QString(), number}});
            else
                m_cells.push_back({m_column, {Cell::Date, QString(), serialOf1900(number, format, m_date1904)}});
            return true;
        }
        }
    }

    enum class Type { Number, Shared, Formula, Inline, Boolean, Error, IsoDate };

    SheetBuilder &m_builder;
    const std::vector<QString> &m_strings;
    const std::vector<DateFormat> &m_dateStyles;
    bool m_date1904;
    QString *m_error;

    bool m_inSheetData = false;
    size_t m_sheetDataDepth = 0;
    bool m_inRow = false;
    size_t m_rowDepth = 0;
    // Index of the current or last row, counting from 0; -1 before the first.
    int m_lastRow = -1;
    int m_nextColumn = 0;
    std::vector<RowCell> m_cells;

    bool m_inCell = false;
    size_t m_cellDepth = 0;
    int m_column = 0;
    Type m_type = Type::Number;
    int m_style = 0;
    bool m_hasValue = false;
    bool m_inValue = false;
    // Gathers the value on the token path; on the quick paths it is the store for decoded
    // references.
    std::string m_value;
    bool m_hasInline = false;
    bool m_inInline = false;
    size_t m_inlineDepth = 0;
    StringItem m_inline;
    size_t m_checkedAt = 0;
};

bool readZip(zip_t *zip, SheetBuilder &builder, const WorkbookLimits &limits, QString *error)
{
    if (!zip) {
        setError(error, QStringLiteral("表格文件已损坏或不完整，无法读取。"));
        return false;
    }
    // The package takes over the archive and discards it on return, so callers must not close it
    // themselves.
    ZipPackage package(zip, limits.maxPartBytes);
    return readXlsxPackage(package, builder, limits, error);
}

} // namespace

std::string resolveTarget(std::string_view baseFolder, std::string_view target)
{
    // The pieces are views into the two arguments, which live until the result is put together
    // below.
    std::vector<std::string_view> parts;
    const auto split = [&](std::string_view path) {
        while (!path.empty()) {
            const size_t slash = path.find('/');
            const std::string_view piece = path.substr(0, slash);
            // Steps back one folder. With base "xl", the target "../docs/a.xml" gives
            // "docs/a.xml", while "../../a.xml" finds nothing left to remove and is refused.
            if (piece == "..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.push_back(piece);
            }
            if (slash == std::string_view::npos)
                break;
            path.remove_prefix(slash + 1);
        }
        return true;
    };
    if (target.empty() || target.find("://") != std::string_view::npos || target.find('\\') != std::string_view::npos)
        return {};
    // A target starting with "/" counts from the root of the package and ignores baseFolder:
    // "/xl/styles.xml" stays "xl/styles.xml", and "styles.xml" with base "xl" gives the same.
    if (target.front() != '/' && !split(baseFolder))
        return {};
    if (!split(target) || parts.empty())
        return {};
    std::string resolved;
    for (const std::string_view piece : parts) {
        if (!resolved.empty())
            resolved += '/';
        resolved += piece;
    }
    return resolved;
}

std::unique_ptr<Package> memoryPackage(std::map<std::string, std::string> parts)
{
    return std::make_unique<MemoryPackage>(std::move(parts));
}

bool readXlsxPackage(Package &package, SheetBuilder &builder, const WorkbookLimits &, QString *error)
{
    // The order matters: the workbook gives the sheet's id, the relationships turn it into part
    // names, and styles and strings must be complete before the sheet, whose cells point into
    // both. If a later step fails, the builder has already taken in text or rows.
    WorkbookScan workbook;
    Package::Result result = scanPart(package, "xl/workbook.xml", workbook, error);
    if (result == Package::Failed)
        return false;
    if (result == Package::Missing) {
        setError(error, QStringLiteral("文件不是有效的xlsx表格文件，无法读取。"));
        return false;
    }
    if (!workbook.hasSheet) {
        setError(error, QStringLiteral("表格文件中没有工作表。"));
        return false;
    }
    RelationsScan relations(workbook.firstSheetId);
    // Only a failure ends the reading here and for the next two parts. If one of them is missing,
    // the default part names, no date formats or an empty string table are used.
    if (scanPart(package, "xl/_rels/workbook.xml.rels", relations, error) == Package::Failed)
        return false;

    StylesScan styles;
    if (scanPart(package, relations.stylesPart, styles, error) == Package::Failed)
        return false;
    const std::vector<DateFormat> dateStyles = styles.dateStyles();

    std::vector<QString> strings;
    SharedStringsScan sharedStrings(builder, strings);
    if (scanPart(package, relations.stringsPart, sharedStrings, error) == Package::Failed)
        return false;

    // The scan keeps references to strings and dateStyles, so both have to outlive it and stay
    // unchanged.
    SheetScan sheet(builder, strings, dateStyles, workbook.date1904, error);
    result = scanPart(package, relations.sheetPart, sheet, error);
    if (result == Package::Missing) {
        setError(error, QStringLiteral("表格文件中没有工作表。"));
        return false;
    }
    return result == Package::Found;
}

bool readXlsxBytes(const QByteArray &bytes, SheetBuilder &builder, const WorkbookLimits &limits, QString *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // With 0 as the third argument libzip neither copies nor frees the data, so bytes must stay
    // alive and unchanged until the archive is closed. That happens inside readZip(), before this
    // function returns.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError) : nullptr;
    // An opened archive owns its source; if opening fails, the source is still ours to free.
    if (source && !zip)
        zip_source_free(source);
    zip_error_fini(&zipError);
    return readZip(zip, builder, limits, error);
}

bool readXlsxFile(const QString &path, SheetBuilder &builder, const WorkbookLimits &limits, QString *error)
{
    int zipError = 0;
    // The encoded name is a temporary that lives until the end of the whole statement, so its
    // pointer holds during the call. The error code is not used: a null archive makes readZip()
    // report the failure.
    return readZip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError), builder,
                   limits, error);
}

} // namespace formats::detail
