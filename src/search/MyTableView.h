#pragma once

#include <QTableView>

namespace search {

class ButtonDelegate;
class ResultModel;

// The result grid that every tab shares: painted row and link buttons, clipboard copy, cut and
// paste, a cell context menu and Ctrl+C. Whatever is edited here stays in the grid.
class MyTableView : public QTableView {
    Q_OBJECT
public:
    explicit MyTableView(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {1266, 230}; }

    // Shows a result model (the grid takes it over; the former one is deleted). nullptr empties the grid.
    void setResultModel(ResultModel *model);
    ResultModel *resultModel() const;

    // Text of the selected cells: rows in the order they first appear in the selection, cells of a
    // row in selection order, tabs and line feeds removed from each cell; cells joined by a tab,
    // rows by a line feed.
    QString selectedText() const;
    QString selected_tb_text() const { return selectedText(); }

    void copy();
    void cut();
    // Writes the clipboard's tab/line block from the first selected cell, growing the grid.
    void paste();
    void pasteText(const QString &text);

    // The last command chosen in a header context menu (recorded only).
    QString lastHeaderCommand() const { return m_headerCommand; }

signals:
    void selectClicked(int row);
    void linkClicked(int row, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cellMenu(const QPoint &pos);
    void columnHeaderMenu(const QPoint &pos);
    void rowHeaderMenu(const QPoint &pos);
    void recordHeaderCommand(const QString &command, int row, int column);

    ButtonDelegate *m_delegate = nullptr;
    QString m_headerCommand;
};

// Sets up any grid by the display rule (20-pixel rows, alternating colours, last column
// stretched, painted buttons) and shows the model in it. Returns the delegate that reports clicks.
ButtonDelegate *setupResultGrid(QTableView *view);

} // namespace search
