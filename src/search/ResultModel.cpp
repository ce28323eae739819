/*
 * Serves query results to Qt views from packed byte buffers, decoding a cell only when it is read.
 * The append functions write a row cell by cell, and unpack and rowTexts walk the same layout
 * back, so the writers and both readers must change together. Edits never touch the packed rows:
 * they lie over them in a hash keyed by grid position, which value, text and rowTexts consult
 * before the stored data. Grid columns and stored columns differ by m_lead, the number of columns
 * put in front. Display text goes through cellText, except in password columns, which are masked
 * by caption.
 */
#include "search/ResultModel.h"

#include <QFileInfo>
#include <QLocale>
#include <QVarLengthArray>

#include <cmath>
#include <cstring>

namespace search {

QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    const double magnitude = std::fabs(value);
    // Zero is excluded because its magnitude lies below 1e-4 and would otherwise take the exponent
    // form. For example, 0.00005 becomes "5e-05", while 0.5 goes on to the fixed form.
    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        return text;
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // The shortest fixed form of a whole number has no point, so 3 would read like an integer; the
    // suffix makes it "3.0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString linkedFile(const QString &staticDir, const QString &relative)
{
    if (relative.isEmpty())
        return {};
    // The two parts are joined without a separator, so either staticDir ends with "/" or relative
    // begins with one.
    const QFileInfo file(staticDir + relative);
    if (!file.isFile())
        return {};
    const QString root = QFileInfo(staticDir).canonicalFilePath();
    const QString target = file.canonicalFilePath();
    // Both paths are canonical here, with ".." and symbolic links resolved, so the prefix test
    // compares real locations. The added "/" keeps a sibling out: with root "/a/static", the
    // target "/a/static2/x" does not match.
    if (root.isEmpty() || !target.startsWith(root + QLatin1Char('/')))
        return {};
    return file.filePath();
}

QString cellText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("有");
    case QMetaType::Double:
        return floatText(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    default: {
        const QString text = value.toString();
        // Only a text that is exactly one of these words is blanked; "None" inside a longer text
        // stays.
        if (text == QLatin1String("None") || text == QLatin1String("NaN"))
            return {};
        return text;
    }
    }
}

namespace {

// These values are the type bytes inside the packed rows, so renumbering them makes rows that are
// already packed unreadable.
enum PackedType : char { PackedNull = 0, PackedInteger = 1, PackedReal = 2, PackedText = 3, PackedBlob = 4 };

// Row in the high 32 bits, column in the low 32: row 2, column 3 gives 8589934595. The casts to
// quint32 keep a negative column from spilling its sign bits into the row half. insertFront relies
// on the column being the low part.
quint64 cellKey(int row, int column)
{
    return quint64(quint32(row)) << 32 | quint32(column);
}

// The value of one column of a packed row (null past its end).
QVariant unpack(const QByteArray &row, int column)
{
    // Cells have no index, so reaching a column means stepping over all cells before it, and the
    // cost grows with the column number. The walk checks the end only between cells and therefore
    // relies on whole cells as the append functions write them.
    const char *p = row.constData();
    const char *end = p + row.size();
    for (int c = 0; p < end; ++c) {
        const char type = *p++;
        qint32 size = 0;
        switch (type) {
        case PackedInteger:
        case PackedReal:
            if (c == column) {
                if (type == PackedInteger) {
                    qint64 v;
                    // Numbers follow a one-byte type or texts of any length and may be unaligned,
                    // hence memcpy rather than a pointer cast.
                    memcpy(&v, p, sizeof v);
                    return QVariant(v);
                }
                double d;
                memcpy(&d, p, sizeof d);
                return QVariant(d);
            }
            p += 8;
            break;
        case PackedText:
        case PackedBlob:
            memcpy(&size, p, sizeof size);
            p += sizeof size;
            if (c == column)
                return type == PackedText ? QVariant(QString::fromUtf8(p, size)) : QVariant(QByteArray(p, size));
            p += size;
            break;
        default:
            if (c == column)
                return {};
            break;
        }
    }
    return {};
}

} // namespace

void ResultModel::appendNull(QByteArray &row)
{
    row.append(char(PackedNull));
}

void ResultModel::appendInteger(QByteArray &row, qint64 value)
{
    row.append(char(PackedInteger));
    // The bytes are stored in the machine's own order, which suits a buffer that is read back by
    // the same program.
    row.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void ResultModel::appendReal(QByteArray &row, double value)
{
    row.append(char(PackedReal));
    row.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void ResultModel::appendText(QByteArray &row, const char *utf8, int size)
{
    // The length field is fixed at four bytes, the size unpack and rowTexts read. It counts UTF-8
    // bytes, not characters.
    const qint32 length = size;
    row.append(char(PackedText));
    row.append(reinterpret_cast<const char *>(&length), sizeof length);
    row.append(utf8, size);
}

void ResultModel::appendBlob(QByteArray &row, const char *data, int size)
{
    const qint32 length = size;
    row.append(char(PackedBlob));
    row.append(reinterpret_cast<const char *>(&length), sizeof length);
    row.append(data, size);
}

// Narrows a variant to the five packed types, so the original type is not kept: an int or a bool
// comes back from unpack as a 64-bit integer, and a type without a case of its own comes back as
// its toString text.
void ResultModel::appendValue(QByteArray &row, const QVariant &value)
{
    if (value.isNull()) {
        appendNull(row);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        appendInteger(row, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        appendReal(row, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        appendBlob(row, bytes.constData(), int(bytes.size()));
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        appendText(row, text.constData(), int(text.size()));
        break;
    }
    }
}

ResultModel::ResultModel(QStringList headers, const QList<QVariantList> &rows, QObject *parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers))
{
    m_rows.reserve(rows.size());
    for (const QVariantList &cells : rows) {
        QByteArray packed;
        for (const QVariant &cell : cells)
            appendValue(packed, cell);
        m_rows.append(std::move(packed));
    }
    init();
}

// Leaves the rows empty and the password columns unset; fromPacked fills in the rows and calls
// init.
ResultModel::ResultModel(QStringList headers) : m_headers(std::move(headers)) {}

// The model is created without a parent, so the caller has to take ownership.
ResultModel *ResultModel::fromPacked(QStringList headers, QList<QByteArray> packedRows)
{
    auto *model = new ResultModel(std::move(headers));
    model->m_rows = std::move(packedRows);
    model->init();
    return model;
}

void ResultModel::init()
{
    // Finds password columns by exact caption. The indexes are those of the grid at this moment;
    // insertFront shifts them when columns are put in front.
    for (int c = 0; c < m_headers.size(); ++c) {
        if (m_headers.at(c) == QStringLiteral("密码") || m_headers.at(c) == QStringLiteral("初始密码"))
            m_passwordColumns.insert(c);
    }
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant ResultModel::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    // An edit wins over the stored value and comes back as a string, whatever type the cell had.
    // It is looked up by grid column, before m_lead is taken off, so leading columns can hold
    // edits too.
    if (!m_edits.isEmpty()) {
        const auto edited = m_edits.constFind(cellKey(row, column));
        if (edited != m_edits.constEnd())
            return edited.value();
    }
    if (column < m_lead)
        return {};
    return unpack(m_rows.at(row), column - m_lead);
}

// Gives the same texts as calling text for each column, but walks the row once instead of once per
// column. The caller provides out with room for columns.size() strings.
void ResultModel::rowTexts(int row, const QList<int> &columns, QString *out) const
{
    // Stored values of the wanted columns in one walk over the packed row.
    QVarLengthArray<QVariant, 8> values(columns.size());
    if (row >= 0 && row < m_rows.size()) {
        const QByteArray &packed = m_rows.at(row);
        const char *p = packed.constData();
        const char *end = p + packed.size();
        for (int c = 0; p < end; ++c) {
            const char type = *p++;
            const char *start = p;
            qint32 size = 0;
            if (type == PackedInteger || type == PackedReal) {
                p += 8;
            } else if (type == PackedText || type == PackedBlob) {
                memcpy(&size, p, sizeof size);
                // The pointer moves past the cell before the columns are compared; start still
                // marks the payload. For a text or blob the payload begins with the length, which
                // is why the bytes are read from start + sizeof size.
                p += sizeof size + size;
            }
            // There is no break after a match, so a column listed twice is filled in both places.
            // A leading column gives a negative number after subtracting m_lead, never equals c,
            // and stays null.
            for (int i = 0; i < columns.size(); ++i) {
                if (columns.at(i) - m_lead != c)
                    continue;
                if (type == PackedInteger) {
                    qint64 v;
                    memcpy(&v, start, sizeof v);
                    values[i] = v;
                } else if (type == PackedReal) {
                    double d;
                    memcpy(&d, start, sizeof d);
                    values[i] = d;
                } else if (type == PackedText) {
                    values[i] = QString::fromUtf8(start + sizeof size, size);
                } else if (type == PackedBlob) {
                    values[i] = QByteArray(start + sizeof size, size);
                }
            }
        }
    }
    for (int i = 0; i < columns.size(); ++i) {
        const int column = columns.at(i);
        if (column < 0) {
            out[i].clear();
        } else if (!m_edits.isEmpty() && m_edits.contains(cellKey(row, column))) {
            // An edited cell takes the slower path through text, which applies the edit and the
            // password mask.
            out[i] = text(row, column);
        } else {
            out[i] =
                m_passwordColumns.contains(column) && !values[i].isNull() ? QStringLiteral("***") : cellText(values[i]);
        }
    }
}

QString ResultModel::text(int row, int column) const
{
    const QVariant v = value(row, column);
    if (m_passwordColumns.contains(column)) {
        // The column stays masked, also where a cell was typed over on screen (typed empty, it
        // shows empty).
        const auto edited = m_edits.constFind(cellKey(row, column));
        const bool empty = edited != m_edits.constEnd() ? edited.value().isEmpty() : v.isNull();
        return empty ? QString() : QStringLiteral("***");
    }
    return cellText(v);
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    // Both roles give the same text, so an editor opens with what the grid shows, including the
    // mask of a password column.
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row(), index.column());
    case ButtonTextRole:
        if (m_selectButtons && index.column() == 0)
            return QStringLiteral("选择");
        if (m_linkColumns.contains(index.column()) && isLinkButton(index.row(), index.column()))
            return linkPath(text(index.row(), index.column()));
        return {};
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_headers.size() ? QVariant(m_headers.at(section)) : QVariant();
    return section + 1;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell that shows a button caption is not editable. For a link column this question may lead
    // to a file check on first use.
    if (data(index, ButtonTextRole).toString().isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool ResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const quint64 key = cellKey(index.row(), index.column());
    m_edits.insert(key, value.toString());
    // The cached answer belongs to the old text and must go before dataChanged, because views ask
    // for the cell again on that signal.
    m_linkExists.remove(key);
    emit dataChanged(index, index);
    return true;
}

void ResultModel::insertLeadingColumns()
{
    QStringList front;
    if (!m_headers.contains(QStringLiteral("选择")))
        front << QStringLiteral("选择");
    if (!m_headers.contains(QStringLiteral("验证结果")))
        front << QStringLiteral("验证结果");
    insertFront(front);
}

void ResultModel::insertSelectColumn()
{
    if (!m_headers.contains(QStringLiteral("选择")))
        insertFront({QStringLiteral("选择")});
}

void ResultModel::insertFront(const QStringList &front)
{
    const int added = int(front.size());
    if (added == 0)
        return;
    beginResetModel();
    m_headers = front + m_headers;
    // The packed rows stay as they are; only the offset grows. With m_lead at 2, grid column 2
    // reads stored column 0.
    m_lead += added;
    QHash<quint64, QString> edits;
    // Adding to the key moves the column alone, since it sits in the low half: row 1, column 0
    // becomes row 1, column 2 when two are added. A new hash is built so that a shifted key cannot
    // overwrite one not yet moved.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        edits.insert(it.key() + quint64(added), it.value());
    m_edits = edits;
    QSet<int> shifted;
    for (int c : std::as_const(m_passwordColumns))
        shifted.insert(c + added);
    m_passwordColumns = shifted;
    m_selectButtons = m_headers.first() == QStringLiteral("选择");
    endResetModel();
}

void ResultModel::setLinkColumns(const QList<int> &columns, const QString &staticDir)
{
    beginResetModel();
    m_linkColumns = QSet<int>(columns.begin(), columns.end());
    m_staticDir = staticDir;
    // Cached answers depend on the folder, so none may survive a change of it.
    m_linkExists.clear();
    endResetModel();
}

void ResultModel::ensureSize(int rows, int columns)
{
    if (columns > m_headers.size()) {
        beginInsertColumns({}, int(m_headers.size()), columns - 1);
        // New captions are 1-based positions: growing from 3 to 5 columns adds "4" and "5".
        // Existing rows need no padding, because unpack gives null past a row's end.
        while (m_headers.size() < columns)
            m_headers << QString::number(m_headers.size() + 1);
        endInsertColumns();
    }
    if (rows > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), rows - 1);
        while (m_rows.size() < rows)
            m_rows.append(QByteArray());
        endInsertRows();
    }
}

QString ResultModel::linkPath(const QString &text)
{
    QString path = text;
    path.remove(QStringLiteral("None"));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool ResultModel::isLinkButton(int row, int column) const
{
    const quint64 key = cellKey(row, column);
    const auto cached = m_linkExists.constFind(key);
    if (cached != m_linkExists.constEnd())
        return cached.value();
    const bool exists = !linkedFile(m_staticDir, linkPath(text(row, column))).isEmpty();
    // Negative answers are cached too, so painting does not query the disk again. A file that
    // appears or vanishes later goes unnoticed until the cell is edited or setLinkColumns is
    // called.
    m_linkExists.insert(key, exists);
    return exists;
}

} // namespace search
