#pragma once

#include <QTableView>

namespace search {

// The result grid that every tab shares.
class MyTableView : public QTableView {
    Q_OBJECT
public:
    explicit MyTableView(QWidget *parent = nullptr);

    // Text of the selected cells: cells of a row joined by tabs, rows by line breaks, in grid
    // order; the empty text when nothing is selected.
    QString selectedText() const;
};

} // namespace search
