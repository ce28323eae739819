/*
 * Writes .xlsx files through libxlsxwriter, turning short numeric texts into number cells. An
 * XlsxWriter holds the open workbook, the current sheet and the next free row; addSheet resets the
 * row and writeRow advances it. A workbook that could not be created leaves a null pointer, which
 * makes the calls do nothing until close() reports the reason. The file is written when the
 * workbook is closed, so close() has to come last.
 */
#include "formats/workbook/Workbook.h"
#include "formats/workbook/WorkbookReading.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

namespace formats {

using detail::setError;

struct XlsxWriter::Impl {
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_row_t nextRow = 0;
    QString error;
};

XlsxWriter::XlsxWriter(const QString &path) : d(new Impl)
{
    d->workbook = workbook_new(QFile::encodeName(path).constData());
    if (!d->workbook)
        d->error = QStringLiteral("无法建立文件 ") + path;
}

XlsxWriter::~XlsxWriter()
{
    // Without an earlier close() the file is still written here, but a failure goes unreported.
    if (d->workbook)
        workbook_close(d->workbook);
    delete d;
}

bool XlsxWriter::addSheet(const QString &name)
{
    if (!d->workbook)
        return false;
    const QByteArray utf8 = name.toUtf8();
    d->sheet = workbook_add_worksheet(d->workbook, name.isEmpty() ? nullptr : utf8.constData());
    d->nextRow = 0;
    return d->sheet != nullptr;
}

bool XlsxWriter::writesAsNumber(const QString &text, double *value)
{
    static const QRegularExpression numeric(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // 1234567 becomes a number and 12345678 stays text. 007 passes too and is stored as 7.
    if (text.isEmpty() || text.size() >= 8 || !numeric.match(text).hasMatch())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && value)
        *value = number;
    return ok;
}

void XlsxWriter::writeRow(const QStringList &cells)
{
    if (!d->workbook)
        return;
    if (!d->sheet && !addSheet())
        return;
    for (int c = 0; c < cells.size(); ++c) {
        const QString &text = cells.at(c);
        // The cell is left out but its column still counts, so later cells keep their places.
        if (text.isEmpty())
            continue;
        double number = 0;
        if (writesAsNumber(text, &number)) {
            worksheet_write_number(d->sheet, d->nextRow, lxw_col_t(c), number, nullptr);
        } else {
            const QByteArray utf8 = text.toUtf8();
            worksheet_write_string(d->sheet, d->nextRow, lxw_col_t(c), utf8.constData(), nullptr);
        }
    }
    ++d->nextRow;
}

bool XlsxWriter::close(QString *error)
{
    if (!d->workbook) {
        setError(error, d->error);
        return false;
    }
    if (!d->sheet)
        addSheet();
    const lxw_error result = workbook_close(d->workbook);
    // workbook_close frees the workbook even when it fails, so the pointer is dropped to keep the
    // destructor from closing it again.
    d->workbook = nullptr;
    if (result != LXW_NO_ERROR) {
        setError(error, QStringLiteral("无法写入表格文件：") + QString::fromUtf8(lxw_strerror(result)));
        return false;
    }
    return true;
}

bool writeXlsx(const QString &path, const QList<QStringList> &rows, QString *error)
{
    XlsxWriter writer(path);
    writer.addSheet();
    for (const QStringList &row : rows)
        writer.writeRow(row);
    return writer.close(error);
}

} // namespace formats
