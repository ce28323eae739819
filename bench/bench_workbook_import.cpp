// Reading an office-shaped workbook of 100,000 rows × 20 columns (distinct titles, names and notes
// of 6 to 30 Chinese characters through a shared-string table, identifiers, numbers and dates
// between) to rows of text, beside the floor of merely inflating its sheet and shared-string
// parts; importing the rows into an empty item table and again as updates; the same kind of
// sheet of 65,000 rows in the older format; and the memory that small hostile workbooks can make
// the reader take. Ends with one "name: value unit" line per figure.

#include "Biff8Writer.h"

#include "items/Import.h"
#include "items/SheetReaders.h"
#include "items/TableDefinition.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include "BenchSupport.h"
#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

using bench::peakMemoryKb;

constexpr int kRows = 100'000;
// A sheet in the older format ends at 65,536 rows, so 65,000 rows and their heading row still fit.
constexpr int kXlsRows = 65'000;
// Must equal the number of names in headings(), which is read by index up to this bound, and the
// column numbers that OfficeRows::kind() and value() switch on.
constexpr int kColumns = 20;
constexpr int kRepeats = 5; // the best of five runs counts, for the floor and the reads alike

// State the benchmarks share: main sets both paths, BM_read_100k fills sheet, the import
// benchmarks read it and BM_import_update_100k empties it. The database path is relative, so the
// working directory must be dir before the database is created. db is declared after dir and so is
// destroyed first, before dir removes its folder.
struct Fixture {
    QTemporaryDir dir;
    QString workbook;
    QString xls;
    items::ImportSheet sheet;
    store::DBHelper db{QStringLiteral("lib/dagldb.db")};
};

// Built on the first call, which main makes before it forks, so that the parent and its children
// work in the same temporary directory.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Results by name; main prints them at the end in the map's alphabetical order, not in the order
// they were measured. A figure set inside a child process stays in that child's copy and does not
// reach this map.
std::map<std::string, std::pair<double, const char *>> &figures()
{
    static std::map<std::string, std::pair<double, const char *>> values;
    return values;
}

// A second value under the same name replaces the first. The unit is kept as a bare pointer, so it
// has to outlive the map, as a string literal does.
void figure(const std::string &name, double value, const char *unit)
{
    figures()[name] = {value, unit};
}

// The order is the column order of both workbooks and of the item table. The first name is the one
// options() gives as the identifier, and the other 19 are the fields an update covers.
const QStringList &headings()
{
    static const QStringList names = {
        QStringLiteral("编号"),     QStringLiteral("题名"),     QStringLiteral("责任者"),   QStringLiteral("备注"),
        QStringLiteral("年度"),     QStringLiteral("件号"),     QStringLiteral("页数"),     QStringLiteral("份数"),
        QStringLiteral("金额"),     QStringLiteral("重量"),     QStringLiteral("形成日期"), QStringLiteral("归档日期"),
        QStringLiteral("登记时间"), QStringLiteral("保管期限"), QStringLiteral("盒号"),     QStringLiteral("序号"),
        QStringLiteral("密级码"),   QStringLiteral("借阅次数"), QStringLiteral("价格"),     QStringLiteral("截止日期"),
    };
    return names;
}

// One row of an office's register. Kinds: text, whole number, decimal, date, date-time.
struct OfficeRows {
    enum Kind { Text, Whole, Decimal, Date, DateTime };
    // Must agree with value(): the writers take the text of a Text column and the number of every
    // other kind, so a column changed in one switch has to be changed in the other.
    static Kind kind(int column)
    {
        if (column < 4)
            return Text;
        switch (column) {
        case 8:
        case 9:
        case 18:
            return Decimal;
        case 10:
        case 11:
        case 19:
            return Date;
        case 12:
            return DateTime;
        default:
            return Whole;
        }
    }

    // The fixed seed gives the same data on each run. Each writer starts its own OfficeRows and
    // asks for cells in the same order, so the 65,000 rows of the older format equal the first
    // 65,000 of the large workbook.
    std::mt19937 random{20240115};

    // Both ends are included: between(1990, 2024) adds a remainder of 0 to 34 to 1990. high must
    // not be below low, since high = low - 1 would divide by zero.
    int between(int low, int high) { return low + int(random() % unsigned(high - low + 1)); }
    // Chinese characters from a pool of 3,500 (about as many as everyday writing uses): no two texts repeat.
    QString chinese(int shortest, int longest)
    {
        QString text;
        const int length = between(shortest, longest);
        // The characters run from U+4E00 to U+5BAB (0x4E00 + 3,499), so each takes one QChar and
        // three bytes in UTF-8: a title of 30 characters is 90 bytes in the workbook's XML.
        for (int i = 0; i < length; ++i)
            text += QChar(char16_t(0x4E00 + between(0, 3499)));
        return text;
    }

    struct Value {
        QString text;
        double number = 0;
    };
    // Each call moves the random sequence on, so the data depends on the order of calls as well as
    // on row and column. Only columns 0 and 15 use the row itself.
    Value value(int row, int column)
    {
        switch (column) {
        case 0:
            // The year may repeat, but the row number keeps each identifier distinct: row 0 ends
            // in 000001 and row 99,999 in 100000. The imports count on this when they expect as
            // many added or updated rows as the sheet has.
            return {QStringLiteral("DA-%1-%2").arg(between(1990, 2024)).arg(row + 1, 6, 10, QLatin1Char('0'))};
        case 1:
            return {chinese(6, 30)};
        case 2:
            return {chinese(6, 12)};
        case 3:
            return {chinese(6, 30)};
        case 4:
            return {{}, double(between(1990, 2024))};
        case 8:
        case 18:
            return {{}, between(100, 9'999'999) / 100.0};
        case 9:
            return {{}, between(1, 99'999) / 1000.0};
        case 10:
        case 11:
        case 19:
            // Spreadsheet day numbers: 32,874 is 1990-01-01 and 45,657 is 2024-12-31.
            return {{}, double(between(32'874, 45'657))};
        case 12:
            // The time of day is the fraction of the day number: second 43,200 adds 0.5, which is
            // noon. The largest, 86,399, stays below 1, so the date does not roll over.
            return {{}, between(32'874, 45'657) + between(0, 86'399) / 86'400.0};
        case 15:
            return {{}, double(row + 1)};
        default:
            return {{}, double(between(0, 500))};
        }
    }
};

void writeWorkbook(const QString &path)
{
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    // Dates are written as plain numbers; the cell format is all that marks them as dates for a
    // reader.
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), headings().at(c).toUtf8().constData(), nullptr);
    OfficeRows office;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const OfficeRows::Value value = office.value(r, c);
            const OfficeRows::Kind kind = OfficeRows::kind(c);
            const lxw_row_t row = lxw_row_t(r + 1);
            if (kind == OfficeRows::Text)
                worksheet_write_string(sheet, row, lxw_col_t(c), value.text.toUtf8().constData(), nullptr);
            else
                worksheet_write_number(sheet, row, lxw_col_t(c), value.number,
                                       kind == OfficeRows::Date       ? date
                                       : kind == OfficeRows::DateTime ? dateTime
                                                                      : nullptr);
        }
    }
    // The library assembles the file here and frees the book together with its sheet and formats,
    // so none of these pointers may be used afterwards.
    workbook_close(book);
}

void writeXls(const QString &path)
{
    biff8::Book book;
    const int date = book.builtinFormat(14);
    const int dateTime = book.dateFormat(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    for (int c = 0; c < kColumns; ++c)
        book.labelSst(0, c, headings().at(c));
    OfficeRows office;
    for (int r = 0; r < kXlsRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const OfficeRows::Value value = office.value(r, c);
            const OfficeRows::Kind kind = OfficeRows::kind(c);
            // Whole numbers and dates go into the compact RK form: the value shifted left by two
            // bits, with bit 1 set to mark an integer, so 2024 becomes 8096 | 2 = 8098. Decimals
            // and date-times have a fraction and are written as full doubles.
            const int xf = kind == OfficeRows::Date ? date : kind == OfficeRows::DateTime ? dateTime : 15;
            if (kind == OfficeRows::Text)
                book.labelSst(r + 1, c, value.text);
            else if (kind == OfficeRows::Whole || kind == OfficeRows::Date) // as whole numbers are stored
                book.rk(r + 1, c, (std::uint32_t(std::int32_t(value.number)) << 2) | 2, xf);
            else
                book.number(r + 1, c, value.number, xf);
        }
    }
    biff8::writeCompoundFile(path, book.stream());
}

// Builds the template as 19 rows of 22 cells: two blank cells, then one cell per column. Row 0
// holds the names, rows 1 and 2 the same value in every column, and row 3 marks the first column
// alone; the remaining rows stay blank. It serves the file database and the server database alike,
// so both imports meet the same table.
void createItemTable(const store::DBHelper &db)
{
    items::SheetRows templ;
    for (int p = 0; p < 19; ++p) {
        QStringList row{QString(), QString()};
        for (int c = 0; c < kColumns; ++c) {
            QString value;
            if (p == 0)
                value = headings().at(c);
            else if (p == 1)
                value = QStringLiteral("字符");
            else if (p == 2)
                value = QStringLiteral("100");
            else if (p == 3 && c == 0)
                value = QStringLiteral("标识");
            row << value;
        }
        templ << row;
    }
    items::createTable(db, items::TableKind::Item, templ, QStringLiteral("bench"));
}

// Without updateAll, coverFields stays empty, as for the import of new rows; with it, the 19
// headings after the identifier are covered. User and time are fixed, so that runs write the same
// values.
items::ImportOptions options(bool updateAll)
{
    items::ImportOptions o;
    o.table = QStringLiteral("item");
    o.identifier = QStringLiteral("编号");
    if (updateAll)
        o.coverFields = headings().mid(1);
    o.digestPasswords = true;
    o.userName = QStringLiteral("bench");
    o.time = QStringLiteral("2025-01-01 00:00:00");
    return o;
}

// Starts the peak of resident memory afresh from what the process holds now.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened, the peak simply keeps counting from where it was. The write is
    // flushed when refs closes at the end of the function, so the reset is done by the time the
    // caller goes on.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Runs work in a child process and returns the two numbers it reports (the fixtures are written
// there too, so that writing them leaves the measured process's memory untouched).
std::pair<double, double> inChild(const std::function<std::pair<double, double>()> &work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {-1, -1};
    std::fflush(stdout); // what is buffered is printed once, not once more by the child
    // The child sees the parent's data through copied memory, so work can use whatever it
    // captured, but nothing it changes comes back except the two numbers sent through the pipe.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::pair<double, double> result = work();
        const double values[2] = {result.first, result.second};
        (void)!write(channel[1], values, sizeof values);
        // Leaves without running static destructors: an ordinary exit would destroy the child's
        // copy of the fixture and delete the temporary directory the parent still uses. It does
        // not flush stdout either, so work must flush what it prints.
        _exit(0);
    }
    // The parent has to close its own write end before reading. Otherwise a child that died
    // without writing would leave the read waiting for an end of file that could not come.
    close(channel[1]);
    // These stay at -1 when the child ends without reporting, which gives the same result as a
    // pipe that could not be made.
    double values[2] = {-1, -1};
    (void)!read(channel[0], values, sizeof values);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {values[0], values[1]};
}

// ---------------------------------------------------------------- small hostile workbooks

bool writePackage(const QString &path, const std::string &sheetRows, const std::string &sharedStrings)
{
    const std::string workbook =
        R"(<workbook xmlns:r="r"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const std::string relations =
        R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="t/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    const std::string sheet = "<worksheet><sheetData>" + sheetRows + "</sheetData></worksheet>";
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    const std::pair<const char *, const std::string *> parts[] = {{"xl/workbook.xml", &workbook},
                                                                  {"xl/_rels/workbook.xml.rels", &relations},
                                                                  {"xl/worksheets/sheet1.xml", &sheet},
                                                                  {"xl/sharedStrings.xml", &sharedStrings}};
    for (const auto &[name, content] : parts) {
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close.
        // The strings must therefore live until the end of the function, as these locals and
        // parameters do.
        zip_source_t *source = zip_source_buffer(zip, content->data(), content->size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0)
            return false;
    }
    return zip_close(zip) == 0;
}

std::string repeated(const std::string &piece, size_t times)
{
    std::string out;
    // Reserving the full length avoids regrowth, which would copy the text several times: fifty
    // million pieces of five bytes already make 250 MB.
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Workbooks under 1 MB on disk built to expand: each read in a fresh process, whose peak memory
// and reading time count.
void smallHostileFiles(const QString &folder)
{
    struct Bomb {
        const char *name;
        std::function<bool(const QString &)> write;
    };
    const Bomb bombs[] = {
        {"first and last column",
         [](const QString &path) {
             // XFD is column 16,384, so each row has two cells at the far ends of the sheet. A
             // reader that filled the gap would make 20,000 × 16,384, about 328 million cells, out
             // of 40,000.
             std::string rows;
             for (int r = 1; r <= 20'000; ++r) {
                 const std::string n = std::to_string(r);
                 rows +=
                     "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"XFD" + n + "\"><v>2</v></c></row>";
             }
             return writePackage(path, rows, "<sst/>");
         }},
        {"a million rows of one cell",
         [](const QString &path) {
             // Just below the format's limit of 1,048,576 rows, so the row count itself is still
             // legal. Neither rows nor cells carry a reference, so their positions follow from
             // their order.
             return writePackage(path, repeated("<row><c><v>1</v></c></row>", 1'048'000), "<sst/>");
         }},
        {"twenty-five million cells",
         [](const QString &path) {
             return writePackage(path, repeated("<row>" + repeated("<c><v>1</v></c>", 250) + "</row>", 100'000),
                                 "<sst/>");
         }},
        {"one text of 300 million characters",
         [](const QString &path) {
             // Deflate shrinks a run of one character by about a thousand to one, so 300 MB of
             // text takes roughly 300 KB on disk. The single cell points at this string as number
             // 0.
             return writePackage(path, R"(<row><c t="s"><v>0</v></c></row>)",
                                 "<sst><si><t>" + std::string(300'000'000, 'x') + "</t></si></sst>");
         }},
        {"fifty million shared strings",
         [](const QString &path) {
             // The sheet uses only string 0, while the table lists fifty million empty ones: the
             // cost lies in the entries, not in their text.
             return writePackage(path, R"(<row><c t="s"><v>0</v></c></row>)",
                                 "<sst>" + repeated("<si/>", 50'000'000) + "</sst>");
         }},
    };
    double worstPeak = 0;
    double worstTime = 0;
    int n = 0;
    for (const Bomb &bomb : bombs) {
        const QString path = QDir(folder).filePath(QStringLiteral("bomb%1.xlsx").arg(n++));
        // Writing and reading get a child each, because building the parts takes hundreds of
        // megabytes that would otherwise count in the reader's peak.
        inChild([&] { return std::pair<double, double>(bomb.write(path) ? 1 : 0, 0); });
        const auto [peak, seconds] = inChild([&] {
            QElapsedTimer timer;
            timer.start();
            QString error;
            const items::SheetRows rows = items::Getexcel1Row2Data(path, &error);
            const double elapsed = timer.nsecsElapsed() / 1e9;
            std::printf("# %s (%.0f KB): %s\n", bomb.name, QFileInfo(path).size() / 1024.0,
                        error.isEmpty() ? qPrintable(QStringLiteral("%1 rows read").arg(rows.size()))
                                        : qPrintable(error));
            std::fflush(stdout);
            return std::pair<double, double>(peakMemoryKb() / 1024.0, elapsed);
        });
        if (QFileInfo(path).size() >= 1024 * 1024)
            std::printf("# %s is not under 1 MB\n", bomb.name);
        // The two maxima are kept apart, so the worst memory and the worst time may come from
        // different workbooks.
        worstPeak = std::max(worstPeak, peak);
        worstTime = std::max(worstTime, seconds);
        QFile::remove(path);
    }
    figure("peak_memory_small_files", worstPeak, "MB");
    figure("read_small_files_max", worstTime, "s");
}

// ---------------------------------------------------------------- measured

double inflateFloor(const QString &path)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return -1;
    QElapsedTimer timer;
    timer.start();
    std::string buffer(256 * 1024, '\0');
    for (const char *part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
        zip_file_t *file = zip_fopen(zip, part, 0);
        if (!file)
            return -1;
        while (zip_fread(file, buffer.data(), buffer.size()) > 0) {
        }
        zip_fclose(file);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    zip_discard(zip);
    return seconds;
}

// Seconds of the best read in BM_read_100k, kept for the per-cell comparison in BM_read_xls_65k; 0
// means that benchmark has not run, for instance because a filter left it out.
double s_read = 0;

// The floor and the read take turns, so that both meet the same load of this shared machine; the
// best of each counts. Before each run the memory freed by the run before goes back to the
// system, so that a run measures reading and not the clean-up of its predecessor.
void BM_read_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        double floor = 1e9;
        double best = 1e9;
        items::SheetRows rows;
        for (int i = 0; i < kRepeats; ++i) {
            rows = items::SheetRows();
            malloc_trim(0);
            floor = std::min(floor, inflateFloor(f.workbook));
            QElapsedTimer timer;
            timer.start();
            rows = items::Getexcel1Row2Data(f.workbook);
            best = std::min(best, timer.nsecsElapsed() / 1e9);
        }
        s_read = best;
        figure("inflate_floor_100k", floor, "s");
        figure("read_100k", best, "s");
        figure("read_vs_floor", best / floor, "x");
        // The peak memory counts from here: one read whose rows the imports then take.
        rows = items::SheetRows();
        malloc_trim(0);
        resetPeakMemory();
        rows = items::Getexcel1Row2Data(f.workbook);
        // One row more than the data for the headings; row 1 is the first data row. SkipWithError
        // only marks the run as failed and does not leave the function, so the sheet is still
        // handed on.
        if (rows.size() != kRows + 1 || rows.at(1).size() != kColumns)
            state.SkipWithError("wrong row count");
        f.sheet = items::importSheet(rows);
    }
}

// Needs the sheet from BM_read_100k and an item table without these identifiers, and leaves its
// rows behind for BM_import_update_100k to update.
void BM_import_new_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const items::ImportResult result = items::importRows(f.db, f.sheet, options(false));
        figure("import_new_100k", timer.nsecsElapsed() / 1e9, "s");
        if (result.added != kRows)
            state.SkipWithError("not every row added");
    }
}

// The same new rows into the same item table of a database on a PostgreSQL server (scripts/bench
// starts a throwaway one), against the file's figure of this run.
void BM_import_new_100k_server(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!testing::serverAtHand()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    static testing::ServerDatabase server;
    const store::DBHelper db(server.url());
    if (!server.ok() || !store::Schema::createDatabase(server.url())) {
        state.SkipWithError("no server database");
        return;
    }
    // The table is made before the loop, so its creation stays out of the measured time.
    createItemTable(db);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const items::ImportResult result = items::importRows(db, f.sheet, options(false));
        const double took = timer.nsecsElapsed() / 1e9;
        figure("import_new_100k_server", took, "s");
        // Reads the file database's figure by name, so BM_import_new_100k must have run earlier in
        // the same process. A ratio of 2 means the server took twice as long as the file.
        figure("import_new_100k_server_vs_file", took / figures()["import_new_100k"].first, "x");
        if (result.added != kRows)
            state.SkipWithError("not every row added");
    }
}

void BM_import_update_100k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // All rows already exist from BM_import_new_100k, so a correct run updates every one and
        // adds none.
        const items::ImportResult result = items::importRows(f.db, f.sheet, options(true));
        figure("import_update_100k", timer.nsecsElapsed() / 1e9, "s");
        if (result.updated != kRows || result.added != 0)
            state.SkipWithError("not every row updated");
    }
    // Reading and importing 100,000 rows went into this peak (counted from before the read).
    figure("peak_memory_workbook_import", peakMemoryKb() / 1024.0, "MB");
    // Lets go of the 100,000 rows once no benchmark needs them, before the older format is read.
    f.sheet = items::ImportSheet();
}

void BM_read_xls_65k(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        double best = 1e9;
        for (int i = 0; i < kRepeats; ++i) {
            // The rows of the round before were destroyed at the end of its scope, so their freed
            // memory can go back to the system here, outside the timer.
            malloc_trim(0);
            QElapsedTimer timer;
            timer.start();
            const items::SheetRows rows = items::Getexcel1Row2Data(f.xls);
            best = std::min(best, timer.nsecsElapsed() / 1e9);
            if (rows.size() != kXlsRows + 1 || rows.at(1).size() != kColumns)
                state.SkipWithError("wrong row count");
        }
        figure("read_xls_65k", best, "s");
        // Both sheets have 20 columns, so time per row compares the same as time per cell. With
        // 0.65 s for 65,000 rows and 2 s for 100,000, it is 10 µs against 20 µs, or 0.50 x.
        if (s_read > 0)
            figure("xls_vs_xlsx_per_cell", (best / kXlsRows) / (s_read / kRows), "x");
    }
}

// The order of registration is the order of running, and the benchmarks depend on it: read, import
// as new, then update. One iteration each is part of this, since a second pass of the new import
// would find its rows already in the table. The figures come from the timers inside, as the
// library's own time for a read also covers the repeats and the floor.
BENCHMARK(BM_read_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_import_new_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_import_new_100k_server)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_import_update_100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_xls_65k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    Fixture &f = fixture();
    // The paths are set before the fork, so the child that writes the files and the parent that
    // reads them agree on where they are.
    f.workbook = f.dir.filePath(QStringLiteral("items100k.xlsx"));
    f.xls = f.dir.filePath(QStringLiteral("items65k.xls"));
    // Before any thread starts: the children are forked from a single-threaded process.
    inChild([&] {
        writeWorkbook(f.workbook);
        writeXls(f.xls);
        return std::pair<double, double>(0, 0);
    });
    smallHostileFiles(f.dir.path());
    std::printf("# workbook: %.1f MB on disk; older format: %.1f MB\n", QFileInfo(f.workbook).size() / 1048576.0,
                QFileInfo(f.xls).size() / 1048576.0);

    QCoreApplication app(argc, argv);
    // Must come before the database is created, because its path, like the one the fixture's db
    // holds, is relative to the working directory.
    QDir::setCurrent(f.dir.path());
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    store::Schema::createDatabase(QStringLiteral("lib/dagldb.db"));
    createItemTable(f.db);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto &[name, value] : figures())
        std::printf("%s: %.2f %s\n", name.c_str(), value.first, value.second);
    return 0;
}
