#pragma once

// Report fixtures shaped like an office's: a card template with every label kind, records with
// distinct names and numbers, a photo per record. Shared by the report tests and the benchmark.

#include "DocxFixtures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

namespace reportfixtures {

// A card template: a heading, then a table of perPage cards, two to a row, each card with
// [姓名N] [性别N] {照片N} 〖编号N〗 【编号N】; an empty paragraph closes the body.
inline docxfixtures::Spec cardTemplate(int perPage)
{
    namespace db = docxfixtures;
    QList<QStringList> rows;
    for (int slot = 1; slot <= perPage; ++slot) {
        const QString n = QString::number(slot);
        const QString card =
            db::paragraph(
                db::run(QStringLiteral("姓名："), QStringLiteral("<w:b/>")) +
                db::run(QStringLiteral("[姓名") + n + QLatin1Char(']'), QStringLiteral("<w:sz w:val=\"28\"/>"))) +
            db::paragraph(db::run(QStringLiteral("性别：[性")) + db::run(QStringLiteral("别") + n + QLatin1Char(']'))) +
            db::textParagraph(QStringLiteral("{照片") + n + QLatin1Char('}')) +
            db::textParagraph(QStringLiteral("〖编号") + n + QStringLiteral("〗")) +
            db::textParagraph(QStringLiteral("【编号") + n + QStringLiteral("】"));
        if ((slot - 1) % 2 == 0)
            rows.append(QStringList{card});
        else
            rows.last().append(card);
    }
    if (!rows.isEmpty() && rows.last().size() == 1)
        rows.last().append(QString());
    db::Spec spec;
    spec.body = db::textParagraph(QStringLiteral("工作证"), QStringLiteral("<w:jc w:val=\"center\"/>")) +
                db::table(rows) + QStringLiteral("<w:p/>");
    return spec;
}

inline QString personName(int i)
{
    static const QStringList surnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"),
                                         QStringLiteral("刘"), QStringLiteral("陈"), QStringLiteral("杨"),
                                         QStringLiteral("赵"), QStringLiteral("黄"), QStringLiteral("周"),
                                         QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙")};
    static const QStringList given = {QStringLiteral("伟"),   QStringLiteral("芳"),  QStringLiteral("娜"),
                                      QStringLiteral("敏"),   QStringLiteral("静"),  QStringLiteral("磊"),
                                      QStringLiteral("洋"),   QStringLiteral("婷"),  QStringLiteral("强"),
                                      QStringLiteral("军"),   QStringLiteral("杰"),  QStringLiteral("涛"),
                                      QStringLiteral("明"),   QStringLiteral("超"),  QStringLiteral("秀英"),
                                      QStringLiteral("建华"), QStringLiteral("志刚")};
    return surnames.at(i % surnames.size()) + given.at((i / surnames.size()) % given.size()) +
           given.at((i * 7 + 3) % given.size());
}

inline QString personNumber(int i)
{
    return QStringLiteral("GH%1").arg(20240001 + i);
}

// Records 姓名, 性别, 照片, 编号 for count people (照片 names the photo file without extension).
inline QList<QStringList> people(int count)
{
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows << QStringList{personName(i), i % 3 == 0 ? QStringLiteral("女") : QStringLiteral("男"),
                            QStringLiteral("p%1").arg(i + 1, 4, 10, QLatin1Char('0')), personNumber(i)};
    return rows;
}

inline QStringList peopleColumns()
{
    return {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("照片"), QStringLiteral("编号")};
}

// A distinct 3:4 photo per person, as JPEG, in folder.
inline void writePhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage photo(150, 200, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
        QPainter painter(&photo);
        painter.setPen(Qt::black);
        painter.drawEllipse(45, 40, 60, 70);
        painter.drawText(10, 190, personNumber(i));
        painter.end();
        photo.save(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'))), "JPEG", 85);
    }
}

} // namespace reportfixtures
