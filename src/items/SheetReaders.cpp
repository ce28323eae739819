/*
 * Reads the first sheet of a workbook into rows of text and prepares headings. The workbook reader
 * pushes rows of cells into a sink, which passes them in batches to a builder thread; that thread
 * turns cells into texts, and the finish step waits for it and evens out the widths. On top of
 * this, one entry point cleans the first row as headings, and another searches the top rows for
 * the label row. The latter leaves its findings in the shared helper instance, where the next call
 * overwrites them.
 */
#include "items/SheetReaders.h"

#include "records/MyHelper.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace items {

namespace {

// The shortest text of a value written with few decimals (most values in a sheet: amounts, weights,
// date-times to the second), or an empty string. A decimal of at most 15 digits that gives the value
// back is the only one of its length that does, so the fewest decimals that do make the shortest
// text; whole-number arithmetic finds them.
QString fewDecimalsText(double value)
{
    const double magnitude = std::fabs(value);
    // Written as a negated range so that NaN fails it too. Zero also falls outside and is left to
    // the general path, which gives "0.0".
    if (!(magnitude >= 1e-4 && magnitude < 1e15))
        return {};
    double scale = 1;
    for (int decimals = 0; decimals <= 10; ++decimals, scale *= 10) {
        const double scaled = std::round(magnitude * scale);
        if (scaled >= 1e15)
            return {};
        // Both numbers are exact as doubles, so the quotient is the double nearest to the decimal
        // being tried, and equality proves that this decimal reads back as the value. For 12.5 the
        // first pass tries 13 and fails; the second has 125 / 10 and succeeds.
        if (scaled / scale != magnitude)
            continue;
        char digits[24];
        const int count = int(std::to_chars(digits, digits + sizeof digits, qint64(scaled)).ptr - digits);
        char out[48];
        int n = 0;
        if (value < 0)
            out[n++] = '-';
        if (decimals == 0) {
            std::memcpy(out + n, digits, size_t(count));
            n += count;
            out[n++] = '.';
            // Whole values keep a ".0" here: 3 becomes "3.0". Cells that want it without the
            // decimal take another path.
            out[n++] = '0';
        } else if (count > decimals) {
            // The point goes in front of the last digits: 125 with one decimal is "12" and "5",
            // giving "12.5".
            std::memcpy(out + n, digits, size_t(count - decimals));
            n += count - decimals;
            out[n++] = '.';
            std::memcpy(out + n, digits + count - decimals, size_t(decimals));
            n += decimals;
        } else {
            // Too few digits to reach the point, so zeros fill the gap: 0.05 is found as 5 with
            // two decimals and gets one zero, giving "0.05".
            out[n++] = '0';
            out[n++] = '.';
            for (int i = count; i < decimals; ++i)
                out[n++] = '0';
            std::memcpy(out + n, digits, size_t(count));
            n += count;
        }
        return QString::fromLatin1(out, n);
    }
    return {};
}

} // namespace

QString numberText(double value)
{
    if (!std::isfinite(value))
        return value != value ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // The null string means that no short form was found; every text that was found is non-null.
    if (QString text = fewDecimalsText(value); !text.isNull())
        return text;
    // Shortest digits that read back as the same value, then the usual notation: plain decimal
    // for exponents from -4 to 15, scientific otherwise.
    char scientific[40];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char *p = scientific;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.' && count < int(sizeof digits))
            digits[count++] = *p;
    }
    int exponent = 0;
    // The plus sign is stepped over because from_chars does not accept one; a minus sign it reads
    // itself.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);

    char out[64];
    int n = 0;
    const auto put = [&](char ch) {
        if (n < int(sizeof out))
            out[n++] = ch;
    };
    if (negative)
        put('-');
    // The exponent is the power of ten of the first digit. It picks between leading zeros,
    // trailing zeros with ".0", and a point inside the digits. 1e15 comes out as
    // "1000000000000000.0", while 1e16 is written "1e+16".
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            put('0');
            put('.');
            for (int i = 0; i < -exponent - 1; ++i)
                put('0');
            for (int i = 0; i < count; ++i)
                put(digits[i]);
        } else if (exponent + 1 >= count) {
            for (int i = 0; i < count; ++i)
                put(digits[i]);
            for (int i = count; i < exponent + 1; ++i)
                put('0');
            put('.');
            put('0');
        } else {
            for (int i = 0; i < count; ++i) {
                if (i == exponent + 1)
                    put('.');
                put(digits[i]);
            }
        }
    } else {
        put(digits[0]);
        if (count > 1) {
            put('.');
            for (int i = 1; i < count; ++i)
                put(digits[i]);
        }
        put('e');
        put(exponent < 0 ? '-' : '+');
        const int magnitude = std::abs(exponent);
        // Exponents have at least two digits, so 0.00001 becomes "1e-05".
        if (magnitude < 10)
            put('0');
        char exp[8];
        const auto written = std::to_chars(exp, exp + sizeof exp, magnitude);
        for (const char *e = exp; e < written.ptr; ++e)
            put(*e);
    }
    return QString::fromLatin1(out, n);
}

namespace {

QString wholeNumberText(double value)
{
    // The bound lies just under the largest 64-bit integer, beyond which the cast would be
    // undefined.
    if (std::fabs(value) < 9.2e18) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, qint64(value));
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    return QString::number(value, 'f', 0);
}

} // namespace

QString cellText(const formats::Cell &cell)
{
    switch (cell.type) {
    case formats::Cell::Empty:
        return {};
    case formats::Cell::Text:
        return cell.text;
    case formats::Cell::Number:
    case formats::Cell::Error:
        // A whole number loses its decimal: 12 gives "12", 12.5 gives "12.5". The finite test
        // sends infinities, which equal their own truncation, to the other branch.
        if (std::isfinite(cell.number) && cell.number == std::trunc(cell.number))
            return wholeNumberText(cell.number);
        return numberText(cell.number);
    case formats::Cell::Boolean:
        return cell.number != 0 ? QStringLiteral("1") : QStringLiteral("0");
    // Dates keep the decimal even when whole, so day 45000 reads "45000.0" where a plain number
    // would read "45000".
    case formats::Cell::Date:
        return numberText(cell.number);
    }
    return {};
}

// Drops these characters wherever they stand, not just at the ends, so "重量 (kg)" becomes "重量kg".
// Full-width parentheses stay.
QString cleanHeading(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u' ':
        case u'\u3000':
        case u'\t':
        case u'\r':
        case u'\n':
        case u',':
        case u'(':
        case u')':
        case u'*':
        case u'\'':
        case u'"':
        case u'\\':
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Keeps one heading per column, so positions still match the data cells. The texts "A", "" and "A"
// become "A", "Column2" and "A2": an empty heading is named by its position from 1, a repeated one
// gets a "2".
QStringList cleanHeadings(const QStringList &texts)
{
    QStringList headings;
    headings.reserve(texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QString heading = cleanHeading(texts.at(i));
        if (heading.isEmpty())
            heading = QStringLiteral("Column") + QString::number(i + 1);
        if (headings.contains(heading))
            heading += QLatin1Char('2');
        headings.append(heading);
    }
    return headings;
}

namespace {

bool readsAsWholeNumber(const QString &text)
{
    // ASCII digits with an optional sign: "12" and "-3" match, while "1.0" and an empty text do
    // not.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    return whole.match(text).hasMatch();
}

// Builds the rows of text as the reader hands them on. Each text is made once: a shared string
// stays one string however many cells name it, and so does the text of a small whole number or
// date (years, counts, codes, days repeat through a sheet). The texts are made on a thread of
// their own while the reader goes on scanning; rows travel between the two in batches whose
// cell vectors go back and forth, so neither side allocates them anew.
class TextRows : public formats::SheetSink {
public:
    TextRows() : m_builder([this] { build(); }) {}
    // The builder must also be joined when a read fails and the rows are never collected, because
    // destroying a running std::thread ends the program.
    ~TextRows() { stop(); }
    TextRows(const TextRows &) = delete;
    TextRows &operator=(const TextRows &) = delete;

    void row(int index, std::vector<formats::RowCell> &cells) override
    {
        if (!m_filling)
            m_filling = takeFree();
        Batch &batch = *m_filling;
        if (batch.rows.size() <= batch.count)
            batch.rows.emplace_back();
        batch.indexes.push_back(index);
        // The swap gives the batch the filled cells and the reader a cleared vector that may still
        // have its memory from an earlier round.
        batch.rows[batch.count++].swap(cells);
        if (batch.count == kBatchRows)
            hand(std::move(m_filling));
    }

    // Waits for the texts and returns every row as wide as the used range; rows without a value
    // share one row of empty texts.
    SheetRows finish(const formats::SheetSize &size)
    {
        // The last batch is usually not full and has to be handed over before the stop. After the
        // join the rows belong to this thread alone and need no lock.
        if (m_filling)
            hand(std::move(m_filling));
        stop();
        m_rows.resize(size.rows);
        const QStringList empty(size.columns);
        for (QStringList &row : m_rows) {
            if (row.isEmpty())
                row = empty;
            else if (row.size() < size.columns)
                row.resize(size.columns);
        }
        return std::move(m_rows);
    }

private:
    static constexpr size_t kBatchRows = 256;
    static constexpr size_t kBatchesInFlight = 4;
    static constexpr int kSmallWholes = 65536;

    struct Batch {
        std::vector<int> indexes;
        std::vector<std::vector<formats::RowCell>> rows; // the first count hold a row
        size_t count = 0;
    };

    std::unique_ptr<Batch> takeFree()
    {
        std::unique_lock lock(m_mutex);
        // Holds the reader back once four batches wait unbuilt and none is free, so a slow builder
        // cannot let memory grow with the sheet. The batch the builder is working on is in neither
        // count.
        m_changed.wait(lock, [this] { return !m_free.empty() || m_ready.size() + m_lent < kBatchesInFlight; });
        ++m_lent;
        if (m_free.empty())
            return std::make_unique<Batch>();
        std::unique_ptr<Batch> batch = std::move(m_free.back());
        m_free.pop_back();
        return batch;
    }

    void hand(std::unique_ptr<Batch> batch)
    {
        std::lock_guard lock(m_mutex);
        --m_lent;
        m_ready.push_back(std::move(batch));
        m_changed.notify_all();
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock so that the builder cannot check the flag, miss the change and
            // then sleep through the notification.
            m_done = true;
        }
        m_changed.notify_all();
        // Stopping happens twice in a normal read, on finishing and on destruction; the second
        // time there is nothing left to join.
        if (m_builder.joinable())
            m_builder.join();
    }

    void build()
    {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
                // The end flag alone does not stop the loop: batches still queued are built first.
                if (m_ready.empty())
                    return;
                batch = std::move(m_ready.front());
                m_ready.pop_front();
            }
            // Runs without the lock, so the reader can go on filling other batches. Clearing the
            // cells keeps the vectors' capacity for their next use.
            for (size_t i = 0; i < batch->count; ++i) {
                add(batch->indexes[i], batch->rows[i]);
                batch->rows[i].clear();
            }
            batch->indexes.clear();
            batch->count = 0;
            std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(batch));
            m_changed.notify_all();
        }
    }

    void add(int index, std::vector<formats::RowCell> &cells)
    {
        // Rows must arrive in rising order with at least one cell each. If three rows exist and
        // index 5 comes, the list grows to five and the new row lands at position 5.
        if (m_rows.size() < index)
            m_rows.resize(index); // rows without a value, filled in at the end
        QStringList texts;
        texts.reserve(qMax(m_width, qsizetype(cells.back().column) + 1));
        for (formats::RowCell &cell : cells) {
            // Columns without a cell get null texts, so cells in columns 0 and 3 have two of them
            // in between.
            while (texts.size() < cell.column)
                texts.append(QString());
            texts.append(text(cell.cell));
        }
        m_width = qMax(m_width, texts.size());
        m_rows.append(std::move(texts));
    }

    QString text(formats::Cell &cell)
    {
        if (cell.type == formats::Cell::Text)
            return std::move(cell.text);
        const bool small = (cell.type == formats::Cell::Number || cell.type == formats::Cell::Date) &&
                           cell.number >= 0 && cell.number < kSmallWholes && cell.number == std::trunc(cell.number);
        if (!small)
            return cellText(cell);
        // Dates and numbers need separate tables because the same value gives different texts.
        // Each table is allocated when its kind first occurs, and a null entry means the text is
        // not made yet.
        std::vector<QString> &made = cell.type == formats::Cell::Date ? m_dates : m_wholes;
        if (made.empty())
            made.resize(kSmallWholes);
        QString &text = made[size_t(cell.number)];
        if (text.isNull())
            text = cellText(cell);
        return text;
    }

    // The builder thread's.
    SheetRows m_rows;
    qsizetype m_width = 0;
    std::vector<QString> m_wholes;
    std::vector<QString> m_dates;

    // The reader's.
    std::unique_ptr<Batch> m_filling;

    // Guards the two queues, the lent count and the end flag. The rows and text tables are used by
    // the builder alone until it is joined.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_ready;
    std::vector<std::unique_ptr<Batch>> m_free;
    size_t m_lent = 0; // batches out of the free list and not yet handed on
    bool m_done = false;
    // Declared last so that everything the thread uses is constructed before it starts.
    std::thread m_builder;
};

} // namespace

SheetRows readSheetTexts(const QString &path, QString *error, const formats::WorkbookLimits &limits)
{
    TextRows rows;
    formats::SheetSize size;
    // On failure the result is empty and the texts built so far are discarded; the sink's
    // destructor ends its thread.
    if (!formats::readFirstSheet(path, rows, &size, error, limits))
        return {};
    return rows.finish(size);
}

SheetRows rowsWithHeadings(SheetRows rows)
{
    if (!rows.isEmpty())
        rows.first() = cleanHeadings(rows.first());
    return rows;
}

SheetRows Getexcel1Row2Data(const QString &path, QString *error)
{
    return rowsWithHeadings(readSheetTexts(path, error));
}

// Finds the label row by its "序号" cell and the first data row by a whole number below that cell.
// The positions go to the shared helper, and the rows come back with the label row's own texts
// uncleaned. If no label row is found, the helper keeps -1 for row and column and has no names.
SheetRows autoRows(SheetRows rows, bool dropCheckColumn)
{
    auto &helper = records::myHelper::instance();
    helper.labelRow = -1;
    helper.xuhaoCol = -1;
    helper.dataRow = 0;
    helper.dtColNames.clear();
    helper.dtColNames0.clear();

    bool dataRowFound = false;
    // Labels are sought in the first ten rows, and the eleventh is looked at only for data, so a
    // label in the tenth can still have its data row found. With labels in row 2, a line of units
    // in row 3 and "1" in row 4, the data row is 4.
    for (int r = 0; r < rows.size() && r < 11; ++r) {
        const QStringList &texts = rows.at(r);
        if (helper.labelRow < 0 && r < 10) {
            for (int c = 0; c < texts.size(); ++c) {
                if (cleanHeading(texts.at(c)) == QStringLiteral("序号")) {
                    helper.labelRow = r;
                    helper.xuhaoCol = c;
                    helper.dtColNames = cleanHeadings(texts);
                    helper.dtColNames0 = helper.dtColNames;
                    break;
                }
            }
        } else if (helper.labelRow >= 0 && !dataRowFound && r != helper.labelRow && helper.xuhaoCol < texts.size() &&
                   readsAsWholeNumber(cleanHeading(texts.at(helper.xuhaoCol)))) {
            helper.dataRow = r;
            dataRowFound = true;
        }
    }
    if (dropCheckColumn) {
        const int check = int(helper.dtColNames.indexOf(kCheckColumn));
        if (check >= 0) {
            helper.dtColNames.removeAt(check);
            helper.dtColNames0.removeAt(check);
            // Removing a column to the left moves "序号" one place: with the check column at 0 and
            // "序号" at 1, it ends at 0. Names and cells lose the same position, so they stay
            // aligned.
            if (check < helper.xuhaoCol)
                --helper.xuhaoCol;
            for (QStringList &row : rows) {
                if (check < row.size())
                    row.removeAt(check);
            }
        }
    }
    return rows;
}

SheetRows GetexcelDataAutoRow(const QString &path, bool dropCheckColumn, QString *error)
{
    // A failed read passes on no rows, which still resets the helper, so nothing from an earlier
    // workbook remains in these fields.
    return autoRows(readSheetTexts(path, error), dropCheckColumn);
}

} // namespace items
