/*
 * Helpers for windows that work with workbooks: one reads a sheet behind a progress message, the
 * other keeps a row of field check boxes. The texts of the checked boxes are the field names
 * handed back.
 */
#include "items/SheetDialogs.h"

#include "desktop/LongWork.h"

#include <QCheckBox>
#include <QGridLayout>

namespace items {

SheetRead readSheetWithProgress(QWidget *parent, const QString &path, SheetForm form)
{
    // Path and form are captured by value, so the worker has its own copies; the error travels
    // back inside the returned result.
    return desktop::runWithProgress(parent, QStringLiteral("正在读取表格文件…"), [path, form] {
        SheetRead read;
        read.rows =
            form == SheetForm::Headed ? Getexcel1Row2Data(path, &read.error) : readSheetTexts(path, &read.error);
        return read;
    });
}

void CoverFieldBoxes::build(QWidget *panel, const QStringList &fields)
{
    constexpr int kPerRow = 15;
    // The panel must already have a grid layout, and it owns the boxes; the list merely points to
    // them.
    auto *grid = qobject_cast<QGridLayout *>(panel->layout());
    for (int i = 0; i < fields.size(); ++i) {
        auto *box = new QCheckBox(fields.at(i), panel);
        box->setObjectName(QStringLiteral("cbCover%1").arg(i));
        box->setChecked(true);
        // Fields 0 to 14 fill the first row; field 15 starts the second, which takes all the rest.
        grid->addWidget(box, i < kPerRow ? 0 : 1, i < kPerRow ? i : i - kPerRow);
        m_boxes.append(box);
    }
}

void CoverFieldBoxes::setAllChecked(bool checked)
{
    for (QCheckBox *box : std::as_const(m_boxes))
        box->setChecked(checked);
}

QStringList CoverFieldBoxes::checkedFields() const
{
    QStringList checked;
    for (QCheckBox *box : m_boxes) {
        if (box->isChecked())
            checked << box->text();
    }
    return checked;
}

} // namespace items
