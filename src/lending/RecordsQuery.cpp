/*
 * Builds the SQL for searches and rankings of the loan table, and packs each result row into one
 * byte array in the result model's cell format. Values are bound as parameters, while column names
 * are joined into the text and so are checked against known names first. A failed query gives an
 * empty result with status Error, whatever rows had already arrived. The export goes the other
 * way: it reads cell texts back from a model and streams them to a workbook.
 */
#include "lending/RecordsQuery.h"

#include "formats/workbook/XlsxStream.h"
#include "lending/Loans.h"
#include "search/ResultModel.h"

#include <QDateTime>
#include <QRegularExpression>

#include <vector>

namespace lending {

namespace {

void appendRaw(QByteArray &packed, const store::DBHelper::RawValue &v)
{
    switch (v.type) {
    case store::DBHelper::RawValue::Null:
        search::ResultModel::appendNull(packed);
        break;
    case store::DBHelper::RawValue::Integer:
        search::ResultModel::appendInteger(packed, v.integer);
        break;
    case store::DBHelper::RawValue::Real:
        search::ResultModel::appendReal(packed, v.real);
        break;
    case store::DBHelper::RawValue::Text:
        search::ResultModel::appendText(packed, v.data, v.size);
        break;
    case store::DBHelper::RawValue::Blob:
        search::ResultModel::appendBlob(packed, v.data, v.size);
        break;
    }
}

} // namespace

RecordRows queryRecords(const store::DBHelper &db, const RecordQuery &query)
{
    // A condition with a placeholder adds its parameter in the same step, because placeholders and
    // parameters are matched by position.
    QStringList conditions;
    store::Params params;
    // A name that is not a loan column adds no condition, so the search then covers every row that
    // the state and the window admit.
    if (!query.field.isEmpty() && loanColumns().contains(query.field)) {
        if (query.contains) {
            conditions << query.field + QStringLiteral(" like ?") + likeEscape();
            params << containsPattern(query.value);
        } else {
            conditions << query.field + QStringLiteral(" = ?");
            params << query.value;
        }
    }
    if (query.state == RecordQuery::Open)
        conditions << QStringLiteral("状态 = '1'");
    else if (query.state == RecordQuery::Returned)
        conditions << QStringLiteral("状态 = '0'");
    if (query.window) {
        // The bounds are compared as text, which orders by time only because both sides are
        // zero-padded: unpadded, "9:00" would sort after "10:00".
        conditions << QStringLiteral("借出时间 > ?") << QStringLiteral("借出时间 < ?");
        params << query.start << query.end;
    }
    QString sql = QStringLiteral("select * from jieyue");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    sql += query.newestFirst ? QStringLiteral(" order by id desc") : QStringLiteral(" order by id");

    RecordRows result;
    const bool ok = db.selectEach(
        sql, params, [&result](const QStringList &names) { result.headers = names; },
        [&result](const store::DBHelper::RawValue *values, int count) {
            QByteArray packed;
            for (int i = 0; i < count; ++i)
                appendRaw(packed, values[i]);
            result.rows.append(std::move(packed));
        });
    if (!ok) {
        result = RecordRows{};
        result.status = store::Status::Error;
    }
    return result;
}

RecordRows ranking(const store::DBHelper &db, const QString &column, const QString &countName, int top)
{
    RecordRows result;
    if (column != QStringLiteral("项目速查字段") && column != QStringLiteral("姓名")) {
        result.status = store::Status::Error;
        return result;
    }
    // first is the smallest id of a group and settles ties: values counted 5, 5 and 3 with first
    // ids 9, 2 and 1 come out with ids 2, 9, 1.
    QString sql = QStringLiteral("select %1, count(*) as n, min(id) as first from jieyue group by %1 "
                                 "order by n desc, first")
                      .arg(column);
    store::Params params;
    if (top >= 0) {
        sql += QStringLiteral(" limit ?");
        params << qint64(top);
    }
    result.headers = {QStringLiteral("次序"), column, countName};
    qint64 rank = 0;
    const bool ok = db.selectEach(
        sql, params, [](const QStringList &) {},
        [&result, &rank](const store::DBHelper::RawValue *values, int) {
            QByteArray packed;
            // The rank is a running row number, so values with equal counts get successive numbers
            // and do not share one.
            search::ResultModel::appendInteger(packed, ++rank);
            appendRaw(packed, values[0]);
            search::ResultModel::appendInteger(packed, values[1].integer);
            result.rows.append(std::move(packed));
        });
    if (!ok) {
        result = RecordRows{};
        result.status = store::Status::Error;
    }
    return result;
}

QString storedTime(const QString &text)
{
    // The pattern checks only the shape, and QDate and QTime check the ranges: 8:5:9 becomes
    // 08:05:09, while hour 24 matches here but makes an invalid QTime.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool exportRows(const search::ResultModel &model, const QString &path, QString *error)
{
    formats::XlsxStreamWriter writer(path);
    const int columns = model.columnCount();
    writer.writeRow(model.headers().mid(0, columns));
    QList<int> all;
    for (int c = 0; c < columns; ++c)
        all << c;
    // One buffer serves all rows. Its size is at least 1, so data() points at a real element even
    // when the model has no columns.
    std::vector<QString> texts(size_t(std::max(columns, 1)));
    for (int r = 0; r < model.rowCount(); ++r) {
        model.rowTexts(r, all, texts.data());
        writer.writeRow(texts.data(), columns);
    }
    return writer.close(error);
}

} // namespace lending
