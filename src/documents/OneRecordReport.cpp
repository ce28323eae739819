/*
 * Fills a .docx template from one database row and has the result converted to PDF.
 * exportOneRecord drives the work: it checks the selection and template, loads the row as a
 * Record, lets planOneRecord scan the template, asks for a destination, then runs fillOneRecord,
 * saves the .docx and converts it. The plan is the link between scanning and filling, and it must
 * be free of faulty labels before the document is changed. Each early exit in exportOneRecord
 * shows a message and returns an empty string.
 */
#include "documents/OneRecordReport.h"

#include "desktop/Dialogs.h"
#include "formats/docx/OfficeConverter.h"
#include "records/GlobalSetting.h"
#include "records/SettingsLoad.h"
#include "store/DBHelper.h"
#include "store/RuntimePaths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace documents {

namespace {

// Binary values have no readable text, so a non-empty byte array is shown only as a mark of
// presence, and an empty one as nothing.
QString recordText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty() ? QString() : QStringLiteral("有");
    return records::valueText(value);
}

// Zero is accepted because the plan gives it a meaning of its own. Negative numbers fail, and so
// does "nan", since its comparison with 0 is false.
bool readCm(const QString &text, double &cm)
{
    bool ok = false;
    cm = text.trimmed().toDouble(&ok);
    return ok && cm >= 0;
}

} // namespace

// Collects each distinct label once, however many paragraphs repeat it, because fillOneRecord
// applies every planned label to all paragraphs. Scanning does not stop at a bad label, so the
// user gets the full list of faults in one message.
OneRecordPlan planOneRecord(const formats::docx::Document &templ, const Record &record)
{
    OneRecordPlan plan;
    QSet<QString> seen;
    auto faulty = [&](const QString &label) {
        if (!plan.faulty.contains(label))
            plan.faulty << label;
    };
    for (int p = 0; p < templ.paragraphCount(); ++p) {
        const QString text = templ.paragraphText(p);
        for (const QString &label : findLabels(text, LabelKind::Text)) {
            // Cuts off the enclosing brackets: "[name]" has 6 characters, so mid(1, 4) leaves
            // "name". The label itself keeps its brackets, since that is the text to be replaced
            // later.
            const QString column = label.mid(1, label.size() - 2);
            if (!record.contains(column)) {
                faulty(label);
            } else if (!seen.contains(label)) {
                seen.insert(label);
                plan.texts.append({label, recordText(record.value(column))});
            }
        }
        for (const QString &label : findLabels(text, LabelKind::Picture)) {
            // "{photo,3,0}" splits into "photo", "3" and "0", giving a width of 3 cm and a height
            // of 0, which means in proportion.
            const QStringList parts = label.mid(1, label.size() - 2).split(QLatin1Char(','));
            OneRecordPlan::Picture picture;
            picture.label = label;
            // The part count has to be tested first, because the later conditions index into
            // parts. The two readCm calls also store the sizes in picture as they check them.
            if (parts.size() != 3 || !record.contains(parts.at(0).trimmed()) || !readCm(parts.at(1), picture.widthCm) ||
                !readCm(parts.at(2), picture.heightCm)) {
                faulty(label);
                continue;
            }
            if (seen.contains(label))
                continue;
            seen.insert(label);
            picture.value = recordText(record.value(parts.at(0).trimmed()));
            plan.pictures << picture;
        }
    }
    return plan;
}

QString faultyLabelsMessage(const QStringList &faulty)
{
    QStringList quoted;
    for (const QString &label : faulty)
        quoted << QLatin1Char('\'') + label + QLatin1Char('\'');
    return QStringLiteral("模板中有不符合规范的字段：[") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Expects a plan made from the same template with no faulty labels. Paragraph text is read again
// after each replacement, so that the next label is looked up in what the paragraph holds now.
void fillOneRecord(formats::docx::Document &document, const OneRecordPlan &plan, const QString &pictureFolder)
{
    for (int p = 0; p < document.paragraphCount(); ++p) {
        QString text = document.paragraphText(p);
        if (text.isEmpty())
            continue;
        for (const auto &[label, value] : plan.texts) {
            if (text.contains(label)) {
                document.replaceText(p, label, value);
                text = document.paragraphText(p);
            }
        }
        for (const OneRecordPlan::Picture &wanted : plan.pictures) {
            if (!text.contains(wanted.label))
                continue;
            formats::docx::Picture picture;
            QSize pixels;
            // The order matters: an empty value never reaches the file system, and pictureSize
            // needs the pixel dimensions that readPicture has just stored. When any step fails, a
            // null picture is passed on and the report continues without that picture.
            const bool placed = !wanted.value.isEmpty() &&
                                readPicture(pictureFolder + wanted.value, picture, &pixels, nullptr) &&
                                pictureSize(pixels, wanted.widthCm, wanted.heightCm, picture);
            document.replaceWithPicture(p, wanted.label, placed ? &picture : nullptr);
            text = document.paragraphText(p);
        }
    }
}

QString exportOneRecord(QWidget *parent, RecordKind kind, const QString &selectedId, const QString &templateName,
                        const store::DBHelper &db)
{
    auto &dialogs = desktop::Dialogs::instance();
    const bool user = kind == RecordKind::User;
    const QString errorTitle = QStringLiteral("错误");
    if (selectedId.trimmed().isEmpty()) {
        dialogs.critical(parent, errorTitle, user ? QStringLiteral("请选择用户。") : QStringLiteral("请选择项目。"));
        return {};
    }
    const QString templatePath = store::RuntimePaths::staticDir() + templateName;
    // isFile also turns down a directory, so a name that leads to a folder counts as a missing
    // template.
    if (templateName.isEmpty() || !QFileInfo(templatePath).isFile()) {
        dialogs.critical(parent, errorTitle,
                         user ? QStringLiteral("用户报表模板不存在！") : QStringLiteral("项目报表模板不存在！"));
        return {};
    }

    bool idOk = false;
    // A numeric id is bound as an integer. Other text is bound unchanged, so it simply goes
    // through the same query.
    const qint64 id = selectedId.trimmed().toLongLong(&idOk);
    const QString table = user ? QStringLiteral("users") : QStringLiteral("item");
    const store::Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select * from ") + store::quoteName(table) + QStringLiteral(" where id = ?"),
                         {idOk ? QVariant(id) : QVariant(selectedId)});
    if (!rows) {
        dialogs.critical(parent, errorTitle, store::failureMessage(rows.status));
        return {};
    }
    // The first row holds the column names, so a found record means at least two rows, and a size
    // of 1 means that the id no longer exists.
    if (rows.value.size() < 2) {
        dialogs.critical(parent, errorTitle,
                         user ? QStringLiteral("所选用户已不存在。") : QStringLiteral("所选项目已不存在。"));
        return {};
    }
    Record record;
    const QVariantList &names = rows.value.first();
    const QVariantList &values = rows.value.at(1);
    // Pairs names with values by position. value(c) yields an invalid QVariant instead of reading
    // out of bounds if the data row is shorter than the header.
    for (qsizetype c = 0; c < names.size(); ++c)
        record.insert(names.at(c).toString(), values.value(c));

    formats::docx::Document document;
    QString error;
    if (!document.open(templatePath, &error)) {
        dialogs.critical(parent, errorTitle, QStringLiteral("报表模板无法读取：") + error);
        return {};
    }
    // Planning comes before the save dialog, so a bad template is reported without first asking
    // the user for a file name.
    const OneRecordPlan plan = planOneRecord(document, record);
    if (!plan.faulty.isEmpty()) {
        dialogs.critical(parent, errorTitle, faultyLabelsMessage(plan.faulty));
        return {};
    }

    const QString nameColumn = user ? QStringLiteral("姓名") : records::GlobalSetting::instance().ITEMBIAOSHI;
    const QString suggested = recordText(record.value(nameColumn));
    QString pdf = dialogs.saveFileName(parent, user ? QStringLiteral("输出用户报表") : QStringLiteral("输出项目报表"),
                                       desktop::kDialogStartDir + suggested + QStringLiteral(".pdf"),
                                       QStringLiteral("pdf文件(*.pdf)"));
    if (pdf.isEmpty()) {
        dialogs.critical(parent, errorTitle,
                         user ? QStringLiteral("已取消输出用户报表。") : QStringLiteral("已取消输出项目报表。"));
        return {};
    }
    // "report" becomes "report.pdf", while "REPORT.PDF" is kept because the test ignores letter
    // case.
    if (!pdf.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        pdf += QStringLiteral(".pdf");

    fillOneRecord(document, plan, store::RuntimePaths::staticDir());
    const QFileInfo pdfInfo(pdf);
    // completeBaseName removes only the last suffix, so "a.b.pdf" is paired with "a.b.docx" in the
    // same folder.
    const QString docx = pdfInfo.dir().filePath(pdfInfo.completeBaseName() + QStringLiteral(".docx"));
    // The converter takes a file path, so the document has to be on disk first. This function does
    // not delete the .docx afterwards, even if the conversion fails.
    if (!document.save(docx, &error)) {
        dialogs.critical(parent, errorTitle, QStringLiteral("docx生成错误:") + error);
        return {};
    }
    // Override cursors form a stack, so the restore must run on both outcomes. It therefore stands
    // before the result is tested, and the message box appears with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool converted = formats::OfficeConverter::convert(docx, pdf, &error);
    QApplication::restoreOverrideCursor();
    if (!converted) {
        dialogs.critical(parent, errorTitle, QStringLiteral("docx转换pdf错误:") + error);
        return {};
    }
    dialogs.information(parent, QStringLiteral("成功"), QStringLiteral("已生成报表:") + pdf);
    return pdf;
}

} // namespace documents
