/*
 * Makes a table view into a result grid with painted buttons, block copy and paste, and context
 * menus. Button clicks come in from the delegate and leave as selectClicked() or linkClicked(),
 * depending on the column. Cut and paste write through the model's setData(), and a paste can
 * enlarge the model. The header menus carry out nothing themselves: they keep the command in the
 * grid and put the position into the shared myHelper.
 */
#include "search/MyTableView.h"

#include "records/MyHelper.h"
#include "search/ButtonDelegate.h"
#include "search/ResultModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

namespace search {

// Works on a plain QTableView too. The view becomes the delegate's parent and so frees it;
// connecting buttonClicked is left to the caller.
ButtonDelegate *setupResultGrid(QTableView *view)
{
    auto *delegate = new ButtonDelegate(view);
    view->setItemDelegate(delegate);
    view->setMouseTracking(true);
    view->setAlternatingRowColors(true);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setMinimumSectionSize(20);
    view->horizontalHeader()->setStretchLastSection(true);
    // Columns are fitted to the rows in view and a sample of the rest, whatever the size of the result.
    view->horizontalHeader()->setResizeContentsPrecision(100);
    return delegate;
}

MyTableView::MyTableView(QWidget *parent) : QTableView(parent)
{
    setMinimumSize(500, 100);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("QTableView { selection-background-color: #0078d7; }"));
    m_delegate = setupResultGrid(this);
    connect(m_delegate, &ButtonDelegate::buttonClicked, this, [this](const QModelIndex &index) {
        // Made current first, so that slots of either signal find the clicked cell as the current
        // one.
        setCurrentIndex(index);
        // A row button is recognised by column 0 together with the header 选择; a button in column 0
        // under another header counts as a link.
        if (index.column() == 0 && model()->headerData(0, Qt::Horizontal).toString() == QStringLiteral("选择"))
            emit selectClicked(index.row());
        else
            emit linkClicked(index.row(), index.column());
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &MyTableView::cellMenu);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, &MyTableView::columnHeaderMenu);
    verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(verticalHeader(), &QWidget::customContextMenuRequested, this, &MyTableView::rowHeaderMenu);
}

void MyTableView::setResultModel(ResultModel *model)
{
    // Both are fetched before setModel(), which installs a new selection model and does not delete
    // the old one.
    QAbstractItemModel *former = QTableView::model();
    QItemSelectionModel *formerSelection = selectionModel();
    setModel(model);
    delete formerSelection;
    // Deleted after the switch, when the view no longer shows it; a model with another parent
    // belongs to someone else and stays.
    if (former && former->parent() == this)
        delete former;
    if (model) {
        model->setParent(this);
        // Measures through ButtonDelegate::sizeHint(), so the delegate has to be installed by
        // then.
        resizeColumnsToContents();
    }
}

ResultModel *MyTableView::resultModel() const
{
    return qobject_cast<ResultModel *>(model());
}

QString MyTableView::selectedText() const
{
    if (!selectionModel() || !model())
        return {};
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    // The hash has no order of its own, so this list keeps the rows as they first turn up: cells
    // (2,1), (0,0), (2,2) give row 2 with two cells, then row 0.
    QList<int> order;
    QHash<int, QStringList> cells;
    for (const QModelIndex &index : indexes) {
        if (!cells.contains(index.row()))
            order << index.row();
        // Tabs and line feeds separate cells and rows in the result, so one left inside a cell
        // would shift the block when it is pasted back.
        QString text = index.data(Qt::DisplayRole).toString();
        text.remove(QLatin1Char('\t'));
        text.remove(QLatin1Char('\n'));
        cells[index.row()] << text;
    }
    QStringList lines;
    for (int row : std::as_const(order))
        lines << cells.value(row).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

void MyTableView::copy()
{
    const QString text = selectedText();
    // With no selection or a single blank cell the text is empty, and the clipboard keeps its
    // content.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void MyTableView::cut()
{
    copy();
    if (!selectionModel() || !model())
        return;
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes)
        model()->setData(index, QString(), Qt::EditRole);
}

void MyTableView::paste()
{
    pasteText(QApplication::clipboard()->text());
}

void MyTableView::pasteText(const QString &text)
{
    ResultModel *grid = resultModel();
    if (!grid || !selectionModel() || text.isEmpty())
        return;
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    // The corner is that of the box around the selection and need not be a selected cell: (2,5)
    // and (4,1) give row 2, column 1.
    int top = indexes.first().row();
    int left = indexes.first().column();
    for (const QModelIndex &index : indexes) {
        top = qMin(top, index.row());
        left = qMin(left, index.column());
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // A block copied from a grid or a spreadsheet ends in a line feed, which starts no further row.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    // Set by the first line. With lines of 2, 3 and 1 fields, the first two write two cells
    // apiece, the third field of the second line is dropped, and the last line ends the paste.
    int width = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Text with CR LF line ends keeps the CR after the split; it would otherwise land in the
        // last cell.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (width < 0)
            width = int(fields.size());
        else if (fields.size() < width)
            break; // a shorter line ends the paste; what was written stays
        // The grid grows line by line, before index() is asked for the new cells. The arguments
        // are counts, so with top 4 the second line asks for 6 rows.
        grid->ensureSize(top + i + 1, left + width);
        for (int j = 0; j < width; ++j)
            grid->setData(grid->index(top + i, left + j), fields.at(j), Qt::EditRole);
    }
}

void MyTableView::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class, whose own handling would copy the current cell and not the
    // selected block.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MyTableView::cellMenu(const QPoint &pos)
{
    // pos is in viewport coordinates, as indexAt() and the mapToGlobal() below expect. Beside the
    // cells the index is invalid, and -1 is recorded for both row and column.
    const QModelIndex index = indexAt(pos);
    auto &helper = records::myHelper::instance();
    helper.menuRow = index.row();
    helper.menuCel = index.column();
    QMenu menu(this);
    // The three actions work on the selection, not on the cell recorded above.
    menu.addAction(QStringLiteral("复制"), this, &MyTableView::copy);
    menu.addAction(QStringLiteral("剪切"), this, &MyTableView::cut);
    menu.addAction(QStringLiteral("粘贴"), this, &MyTableView::paste);
    menu.exec(viewport()->mapToGlobal(pos));
}

void MyTableView::columnHeaderMenu(const QPoint &pos)
{
    const int column = horizontalHeader()->logicalIndexAt(pos);
    QMenu menu(this);
    menu.addAction(QStringLiteral("查看原列序"), this,
                   [this, column] { recordHeaderCommand(QStringLiteral("查看原列序"), -1, column); });
    menu.exec(horizontalHeader()->mapToGlobal(pos));
}

void MyTableView::rowHeaderMenu(const QPoint &pos)
{
    const int row = verticalHeader()->logicalIndexAt(pos);
    QMenu menu(this);
    // command refers into this list, so the lambda takes a copy: it runs from menu.exec(), after
    // the loop has ended.
    for (const QString &command :
         {QStringLiteral("删除(当前)行:"), QStringLiteral("删除选中行"), QStringLiteral("行前插入行数:"),
          QStringLiteral("行后插入行数:"), QStringLiteral("最后行后添加行数:"), QStringLiteral("移到行前"),
          QStringLiteral("移到行后")})
        menu.addAction(command, this, [this, command, row] { recordHeaderCommand(command, row, -1); });
    // Has no handler, so choosing it records nothing.
    menu.addAction(QStringLiteral("取消"));
    menu.exec(verticalHeader()->mapToGlobal(pos));
}

void MyTableView::recordHeaderCommand(const QString &command, int row, int column)
{
    // The commands are recorded for the windows that act on them; the grid itself keeps its rows.
    m_headerCommand = command;
    auto &helper = records::myHelper::instance();
    // A column command passes row -1 and a row command passes column -1. cellMenu() writes the
    // same two values, but as soon as its menu opens and not when a command is chosen.
    helper.menuRow = row;
    helper.menuCel = column;
    helper.isUpdateMain = true;
}

} // namespace search
