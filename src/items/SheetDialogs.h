#pragma once

#include "items/SheetReaders.h"

#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QWidget;

namespace items {

// A workbook as an import or template window read it: its rows, or why it could not be read.
struct SheetRead {
    SheetRows rows;
    QString error;
};

// How the rows come: with the headings of row 1 cleaned (Getexcel1Row2Data), or every row as plain
// cell texts (readSheetTexts).
enum class SheetForm { Headed, Texts };

// Reads the first sheet of a workbook on a worker thread while "正在读取表格文件…" shows and the
// window keeps painting.
SheetRead readSheetWithProgress(QWidget *parent, const QString &path, SheetForm form = SheetForm::Headed);

// The check boxes of the fields an import may overwrite, on a panel with a grid layout: one per
// field, checked, fifteen to a row, named cbCover0, cbCover1, …
class CoverFieldBoxes {
public:
    void build(QWidget *panel, const QStringList &fields);
    void setAllChecked(bool checked);
    QStringList checkedFields() const;

private:
    QList<QCheckBox *> m_boxes;
};

} // namespace items
