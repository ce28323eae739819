#pragma once

#include "documents/ReportEngine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace store {
class DBHelper;
}

namespace documents {

// One record as column → value.
using Record = QMap<QString, QVariant>;

// What a one-record template asks for. Its labels: "[" column "]" for the column's value as text,
// "{" column "," width "," height "}" for the picture the column names, width and height in cm
// (0 = in proportion, both 0 = no picture).
struct OneRecordPlan {
    KeyValues texts;
    struct Picture {
        QString label;
        QString value; // the column's value: a picture path below the picture folder
        double widthCm = 0;
        double heightCm = 0;
    };
    QList<Picture> pictures;
    // Labels that name no column or are not of either form, each once, in the order found.
    QStringList faulty;
};

OneRecordPlan planOneRecord(const formats::docx::Document &templ, const Record &record);
// "模板中有不符合规范的字段：['[x]', '{y}']"
QString faultyLabelsMessage(const QStringList &faulty);
// Fills the planned labels: texts as they stand, pictures read from pictureFolder + value. A
// picture that cannot be placed leaves its label removed.
void fillOneRecord(formats::docx::Document &document, const OneRecordPlan &plan, const QString &pictureFolder);

enum class RecordKind { User, Item };

// The report of the selected user or item (the main window's buttons "所选用户按报表导出" and
// "所选项目按报表导出"): selectedId is the users.id or item.id of the selection (empty when none),
// templateName the setting 用户报表 or 项目报表 (a file in the static folder). Asks where to save
// the PDF, writes the filled .docx beside it and converts it; every message goes through
// desktop::Dialogs. Returns the PDF written, or the empty text.
QString exportOneRecord(QWidget *parent, RecordKind kind, const QString &selectedId, const QString &templateName,
                        const store::DBHelper &db);

} // namespace documents
