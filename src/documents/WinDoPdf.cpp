/*
 * Runs the PDF tool dialog: merging, recomposing, splitting, converting to pictures or .docx, and
 * watermarking. The widgets hold the state between clicks: loading a file stores its path and page
 * count in them, and a start button reads them back, checks them and asks for confirmation or a
 * save path. The PDF work then goes through desktop::runCountedWithProgress in lambdas that hold
 * copied values and touch no widget. Each job yields a PdfOutcome, which ends as a message box, a
 * hint or log lines. Load must come before start, because an empty source box stops the job.
 */
#include "documents/WinDoPdf.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "documents/PdfPageWork.h"
#include "documents/PdfPictures.h"
#include "documents/PdfRanges.h"
#include "documents/PdfToDocx.h"
#include "documents/PdfWatermark.h"
#include "formats/pdf/PdfPages.h"
#include "records/SharedState.h"
#include "store/Clock.h"

#include "ui_WinDoPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>
#include <QTableWidgetItem>
#include <QTextCursor>

#include <utility>

namespace documents {

namespace {

const QString kError = QStringLiteral("错误");
const QString kPdfFilter = QStringLiteral("pdf文件(*.pdf)");
const QColor kEvenRow(240, 240, 240);

// Shown as plain text on the help tab. It describes behaviour set up elsewhere in the dialog, such
// as the double click that edits a page range, so a change there needs a matching change here.
const QString kHelp = QStringLiteral(
    "PDF文件拆分、合并及转换工具V2.0\n"
    "\n"
    "使用说明：\n"
    "1. 合并：添加文件或目录（含子目录中的pdf），可上下移动改变顺序，双击页码范围修改每个文件的输出范围，"
    "填写输出文件名后开始合并。\n"
    "2. 重组：按范围列表（如1-3,7-10,5,2-8）把各段页面依次组成一个新文件，页面可重复、可倒序（如6-2）。\n"
    "3. 拆分：按范围列表每段输出一个文件，或拆分成各页，每页一个文件。\n"
    "4. 转图片：按放大倍数输出一张长图（各页自上而下拼接），或每页一张图片。\n"
    "5. 转DOCX：每个文字块成为一个段落，保留字号与粗细，图片按原大小插入，每页另起一页。\n"
    "6. 水印：文字水印平铺并旋转，可放在内容上层或下层，源文件不变。\n"
    "\n"
    "版本记录：\n"
    "V2.0：增加PDF转DOCX和添加水印；合并时可添加整个目录；转图片可选放大倍数并输出长图；"
    "输出文件完整写出后才出现，出错时不留下残缺文件。\n"
    "V1.0：PDF文件合并、重组、拆分与拆分成各页；PDF转图片。");

// Clears only the editable flag, so the cell can still be selected and made current while the
// table's double-click editing skips it. The item has no owner until setItem hands it to the
// table.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Gives the folder with forward slashes and without the file name: D:/a/b.pdf gives D:/a. A
// relative path is resolved against the current directory first.
QString folderOf(const QString &path)
{
    return QDir::fromNativeSeparators(QFileInfo(path).absolutePath());
}

// PDF files of a folder and its subfolders, the folder's own files first, each level by name.
void collectPdfs(const QString &folder, QStringList &found)
{
    // Appends to the caller's list and never clears it, which lets the recursive calls below build
    // one list in visiting order.
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        // The suffix is the part after the last dot, compared without case: a.PDF and a.b.pdf are
        // taken, a.pdf.bak is not. The content is not looked at here; addMergeFiles drops what
        // cannot be read.
        if (file.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
            found.append(QDir::fromNativeSeparators(file.absoluteFilePath()));
    }
    // NoDotAndDotDot is essential: with "." in the list the function would call itself on the same
    // folder without end.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &sub : folders) {
        // A linked folder may point back to one of its parents, which would make the recursion
        // endless, so links are not followed.
        if (!sub.isSymLink())
            collectPdfs(sub.absoluteFilePath(), found);
    }
}

// Result of counting one file. Pages of 1 or more mean usable, 0 means the file opened but is
// empty, and a negative number means it could not be read, with the reason in error.
struct Counted {
    QString path;
    int pages = -1;
    QString error;
};

} // namespace

// The order matters: setupUi creates the widgets that everything after it uses, and clearAll comes
// last to put them in their empty starting state.
WinDoPdf::WinDoPdf(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinDoPdf>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // This replaces the whole set of window flags. The list has a minimize and a close button but
    // no maximize button, in keeping with the size limit set next.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMaximumSize(1230, 663);

    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("总页数"), QStringLiteral("页码范围")});
    table->verticalHeader()->setDefaultSectionSize(70);
    table->setWordWrap(true);
    // A double click is the one way to start editing a cell. File and page count cells are made by
    // fixedItem and refuse it, which leaves the range column as the editable one.
    table->setEditTriggers(QAbstractItemView::DoubleClicked);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setStyleSheet(
        QStringLiteral("QTableWidget::item:selected { background: rgb(0, 120, 215); color: rgb(255, 255, 255); }"));
    // The file column takes whatever width the other two leave, so long paths get the most room
    // and wrap within the tall rows.
    table->horizontalHeader()->setSectionResizeMode(ColumnFile, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(ColumnPages, QHeaderView::ResizeToContents);
    table->setColumnWidth(ColumnRange, 90);

    ui->txtHelp->setPlainText(kHelp);
    // Both labels show a shortened text that depends on their width. The filter lets eventFilter
    // see their resize events and shorten the text again.
    for (QLabel *label : {ui->lbHBOutDir, ui->tbPdfImgTishi})
        label->installEventFilter(this);

    connect(ui->btLoadHBpdf, &QPushButton::clicked, this, &WinDoPdf::btLoadHBpdf_Click);
    connect(ui->btAddDirHBpdf, &QPushButton::clicked, this, &WinDoPdf::btAddDirHBpdf_Click);
    connect(ui->btDelRow, &QPushButton::clicked, this, &WinDoPdf::btDelRow_Click);
    connect(ui->btMoveUp, &QPushButton::clicked, this, &WinDoPdf::btMoveUp_Click);
    connect(ui->btMoveDown, &QPushButton::clicked, this, &WinDoPdf::btMoveDown_Click);
    connect(ui->btClearHBfiles, &QPushButton::clicked, this, &WinDoPdf::btClearHBfiles_Click);
    connect(ui->btBrowserHBOutDir, &QPushButton::clicked, this, &WinDoPdf::btBrowserHBOutDir_Click);
    connect(ui->btStartHeBing, &QPushButton::clicked, this, &WinDoPdf::btStartHeBing_Click);
    connect(ui->btLoadCFpdf, &QPushButton::clicked, this, &WinDoPdf::btLoadCFpdf_Click);
    connect(ui->btClearCFpdf, &QPushButton::clicked, this, &WinDoPdf::btClearCFpdf_Click);
    connect(ui->btYuanDir, &QPushButton::clicked, this, &WinDoPdf::btYuanDir_Click);
    connect(ui->btCFOutDir, &QPushButton::clicked, this, &WinDoPdf::btCFOutDir_Click);
    connect(ui->btStartgChongzu, &QPushButton::clicked, this, &WinDoPdf::btStartgChongzu_Click);
    connect(ui->btStartChaifen, &QPushButton::clicked, this, &WinDoPdf::btStartChaifen_Click);
    connect(ui->btStartChaifen2, &QPushButton::clicked, this, &WinDoPdf::btStartChaifen2_Click);
    connect(ui->btLoadImgPdf, &QPushButton::clicked, this, &WinDoPdf::btLoadImgPdf_Click);
    connect(ui->btTo1Page, &QPushButton::clicked, this, &WinDoPdf::btTo1Page_Click);
    connect(ui->btToAllPage, &QPushButton::clicked, this, &WinDoPdf::btToAllPage_Click);
    connect(ui->btLoadPdfdoc, &QPushButton::clicked, this, &WinDoPdf::btLoadPdfdoc_Click);
    connect(ui->btPdf2doc, &QPushButton::clicked, this, &WinDoPdf::btPdf2doc_Click);
    connect(ui->btLoadPdfdoc_2, &QPushButton::clicked, this, &WinDoPdf::btLoadPdfdoc_2_Click);
    connect(ui->btAddWatermark, &QPushButton::clicked, this, &WinDoPdf::btAddWatermark_Click);

    clearAll();
}

// Defined here because ui_WinDoPdf.h is included in this file: the unique_ptr needs the complete
// Ui type to delete it.
WinDoPdf::~WinDoPdf() = default;

// Resets all groups of the dialog at once. The two eliding labels go through setElided and setHint
// so that their stored full text and tooltip are emptied too, not just the visible text.
void WinDoPdf::clearAll()
{
    ui->tableWidget->setRowCount(0);
    ui->tbHBPdfNum->setText(QStringLiteral("0"));
    ui->txtHBOutName->clear();
    setElided(ui->lbHBOutDir, QString());
    ui->tbCFname->clear();
    ui->tbCFPdfNum->setText(QStringLiteral("0"));
    ui->txtCFRange->clear();
    ui->tbCFDir->clear();
    ui->tbPdfImgname->clear();
    ui->tbPdfImgnum->setText(QStringLiteral("0"));
    setHint(QString());
    ui->tbPdfdocName->clear();
    ui->tbPdfdocnum->setText(QStringLiteral("0"));
    ui->txtJsJilu->clear();
    ui->tbPdfdocName_2->clear();
    ui->tbPdfdocnum_2->setText(QStringLiteral("0"));
    ui->txtWaterTxt->clear();
    ui->txtJsJilu_2->clear();
}

// Shortens a watched label again from its stored full text, not from the visible one, which may
// already have lost its middle. The event is still passed on, so the label handles its own resize
// as usual.
bool WinDoPdf::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *label = qobject_cast<QLabel *>(watched))
            setElided(label, label->property("fullText").toString());
    }
    return QDialog::eventFilter(watched, event);
}

// Keeps the whole text in the "fullText" property and the tooltip, and shows a version with the
// middle cut out to fit. Code that needs the real value, such as the merge folder, must read the
// property, since text() may contain an ellipsis.
void WinDoPdf::setElided(QLabel *label, const QString &text)
{
    label->setProperty("fullText", text);
    label->setToolTip(text);
    // The width is taken as at least 40 pixels, so a label that has not been laid out yet or is
    // squeezed still gets some text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(label->width(), 40)));
}

void WinDoPdf::setHint(const QString &text)
{
    setElided(ui->tbPdfImgTishi, text);
}

// The cursor goes to the end first because insertPlainText writes at the cursor, which the user
// may have moved by clicking in the log. No line break is added, so callers supply their own.
void WinDoPdf::appendLog(QTextEdit *log, const QString &text)
{
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(text);
    log->moveCursor(QTextCursor::End);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

// ---- Merge ----------------------------------------------------------------------------------

// How one output of the merge, recompose and split groups ended: where it went, or why not.
void WinDoPdf::announce(const PdfOutcome &outcome, const QString &title, const QString &done)
{
    // Success and failure both use an information box; the title tells them apart. With the title
    // 合并输出 a failure is headed 合并输出错误： and shows the outcome's error in place of the done text.
    if (outcome.ok)
        desktop::Dialogs::instance().information(this, title, done);
    else
        desktop::Dialogs::instance().information(this, title + QStringLiteral("错误："), outcome.error);
}

// The journal lines of one output of the .docx and watermark groups: the time it took and the
// file written, or why it failed. True when the output was written.
bool WinDoPdf::logOutcome(QTextEdit *log, const PdfOutcome &outcome, const QElapsedTimer &timer, const LogTexts &texts)
{
    // The timer counts nanoseconds and elapsedText is given microseconds, hence the division: 2.5
    // seconds is 2,500,000,000 ns and is passed as 2,500,000.
    if (outcome.ok)
        appendLog(log, texts.done + QStringLiteral("\n共用时：") + elapsedText(timer.nsecsElapsed() / 1000) +
                           QLatin1Char('\n') + texts.outputHead + texts.output + QLatin1Char('\n'));
    else
        appendLog(log, texts.failed + outcome.error + QLatin1Char('\n'));
    return outcome.ok;
}

// Counts the pages of all paths first and touches the table afterwards, so the widgets are left
// alone while the files are read. Returns the number of rows added, and 0 for an empty list
// without opening a progress window. A path already in the table gets another row, as duplicates
// are not filtered.
int WinDoPdf::addMergeFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return 0;
    const QList<Counted> counted =
        desktop::runCountedWithProgress(this, QStringLiteral("正在读取pdf文件……"), [paths](const Progress &progress) {
            QList<Counted> result;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                // Starts at -1, the unread state; pdfPageCount then gives the count and fills
                // error when reading fails.
                Counted c{paths.at(i), -1, {}};
                c.pages = formats::pdfPageCount(c.path, &c.error);
                // An empty file is not a read failure, so it gets its own reason here for the list
                // of skipped files.
                if (c.pages == 0)
                    c.error = QStringLiteral("pdf文件没有页面。");
                result.append(c);
                // Reports files finished, not files started: with three paths the calls are 1 of
                // 3, 2 of 3 and 3 of 3. Unreadable files count as well, so the total is always
                // reached.
                progress(int(i + 1), int(paths.size()));
            }
            return result;
        });

    QTableWidget *table = ui->tableWidget;
    QStringList skipped;
    int added = 0;
    for (const Counted &c : counted) {
        if (c.pages < 1) {
            skipped.append(QDir::toNativeSeparators(c.path) + QStringLiteral("：") + c.error);
            continue;
        }
        const QString path = QDir::fromNativeSeparators(QFileInfo(c.path).absoluteFilePath());
        // Every accepted file overwrites the suggested name and folder, so the last one added
        // decides them: after a.pdf and b.pdf the suggestion is based on b. This also replaces a
        // name or folder the user entered earlier.
        ui->txtHBOutName->setText(pdfBaseName(path) + QStringLiteral("(合并)"));
        setElided(ui->lbHBOutDir, folderOf(path));
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, ColumnFile, fixedItem(path));
        table->setItem(row, ColumnPages, fixedItem(QString::number(c.pages)));
        // A plain, editable item that starts with the whole file: a 12-page PDF gets 1-12.
        table->setItem(row, ColumnRange, new QTableWidgetItem(QStringLiteral("1-") + QString::number(c.pages)));
        ++added;
    }
    recolourRows();
    updateMergeCount();
    // Shown once for all skipped files and after the table is complete, so a folder with several
    // bad files causes one message and its good files are already listed.
    if (!skipped.isEmpty())
        desktop::Dialogs::instance().warning(this, kError,
                                             QStringLiteral("以下文件无法作为pdf读取或没有页面，未添加：\n") +
                                                 skipped.join(QLatin1Char('\n')));
    return added;
}

// Stripes follow the row position: rows 0, 2, 4 are grey and the others white. The colour belongs
// to the item and travels with it, so this must run again after rows are added, removed or moved.
void WinDoPdf::recolourRows()
{
    QTableWidget *table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (QTableWidgetItem *item = table->item(row, ColumnFile))
            item->setBackground(row % 2 == 0 ? QBrush(kEvenRow) : QBrush(Qt::white));
    }
}

void WinDoPdf::updateMergeCount()
{
    ui->tbHBPdfNum->setText(QString::number(ui->tableWidget->rowCount()));
}

void WinDoPdf::btLoadHBpdf_Click()
{
    const QString path = desktop::Dialogs::instance().openFileName(this, QStringLiteral("添加合并pdf文件"),
                                                                   desktop::kDialogStartDir, kPdfFilter);
    if (!path.isEmpty())
        addMergeFiles({path});
}

// The files are added in the order collectPdfs finds them, and that is the merge order until the
// user moves rows. A folder without PDFs gives an empty list, which addMergeFiles ignores.
void WinDoPdf::btAddDirHBpdf_Click()
{
    const QString folder = desktop::Dialogs::instance().existingDirectory(
        this, QStringLiteral("选取添加所有pdf的文件夹"), desktop::kDialogStartDir);
    if (folder.isEmpty())
        return;
    QStringList found;
    collectPdfs(folder, found);
    addMergeFiles(found);
}

void WinDoPdf::btDelRow_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // currentRow is -1 when no cell is current, which covers the empty table as well.
    const int row = ui->tableWidget->currentRow();
    if (row < 0) {
        dialogs.critical(this, kError, QStringLiteral("没有选择文件，无法删除！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("确认删除"), QStringLiteral("确定删除选定的文件吗？")))
        return;
    ui->tableWidget->removeRow(row);
    recolourRows();
    updateMergeCount();
}

// Swaps the current row with its neighbour, with step -1 for up and 1 for down. From row 2, step
// -1 swaps rows 2 and 1; from row 0 the target is -1 and nothing happens, and the last row
// likewise stays put when moved down.
void WinDoPdf::moveRow(int step)
{
    QTableWidget *table = ui->tableWidget;
    const int row = table->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= table->rowCount())
        return;
    for (int column = 0; column < table->columnCount(); ++column) {
        // takeItem detaches an item without deleting it. Both cells must be emptied before either
        // is filled, because setItem deletes an item it finds in the cell.
        QTableWidgetItem *moving = table->takeItem(row, column);
        QTableWidgetItem *other = table->takeItem(target, column);
        table->setItem(target, column, moving);
        table->setItem(row, column, other);
    }
    // The selection follows the moved file, so repeated clicks on the same button carry it
    // further.
    table->setCurrentCell(target, ColumnRange);
    recolourRows();
}

void WinDoPdf::btMoveUp_Click()
{
    moveRow(-1);
}

void WinDoPdf::btMoveDown_Click()
{
    moveRow(1);
}

void WinDoPdf::btClearHBfiles_Click()
{
    if (!desktop::Dialogs::instance().question(this, QStringLiteral("确认清空"),
                                               QStringLiteral("确定清空所有文件吗？")))
        return;
    // Name and folder are cleared along with the rows because they were derived from the files;
    // keeping them would aim the next merge at the old place.
    ui->tableWidget->setRowCount(0);
    ui->txtHBOutName->clear();
    setElided(ui->lbHBOutDir, QString());
    updateMergeCount();
}

void WinDoPdf::btBrowserHBOutDir_Click()
{
    const QString folder =
        desktop::Dialogs::instance().existingDirectory(this, QStringLiteral("选择目录"), desktop::kDialogStartDir);
    // The choice holds until another file is added, since addMergeFiles sets the folder again.
    if (!folder.isEmpty())
        setElided(ui->lbHBOutDir, QDir::fromNativeSeparators(folder));
}

QString WinDoPdf::mergeOutputPath() const
{
    // Takes the folder from the full text property because the label may show it shortened. The
    // name is trimmed and the extension always appended: folder D:/a and name " x " give
    // D:/a/x.pdf.
    return ui->lbHBOutDir->property("fullText").toString() + QLatin1Char('/') + ui->txtHBOutName->text().trimmed() +
           QStringLiteral(".pdf");
}

void WinDoPdf::btStartHeBing_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    QTableWidget *table = ui->tableWidget;
    // These three checks protect mergeOutputPath, which joins its parts blindly: an empty name
    // would give a file called just .pdf, and an empty folder a path at the root.
    if (ui->txtHBOutName->text().trimmed().isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请填写输出文件名称！"));
        return;
    }
    if (table->rowCount() == 0) {
        dialogs.critical(this, kError, QStringLiteral("请添加合并文件！"));
        return;
    }
    if (ui->lbHBOutDir->property("fullText").toString().isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择输出目录！"));
        return;
    }
    const QString output = mergeOutputPath();
    if (!dialogs.question(this, QStringLiteral("确认合并"),
                          QStringLiteral("确定合并输出到文件:") + output + QStringLiteral("吗？")))
        return;
    // The table is copied into plain values before the work starts, in row order, which is the
    // order of the merged output. A range cell without an item counts as an empty range.
    QList<MergeSource> sources;
    for (int row = 0; row < table->rowCount(); ++row)
        sources.append({table->item(row, ColumnFile)->text(), table->item(row, ColumnPages)->text().toInt(),
                        table->item(row, ColumnRange) ? table->item(row, ColumnRange)->text() : QString()});
    const PdfOutcome outcome = desktop::runCountedWithProgress(
        this, QStringLiteral("正在合并pdf文件……"),
        [sources, output](const Progress &progress) { return mergePdfs(sources, output, progress); });
    announce(outcome, QStringLiteral("合并输出"), QStringLiteral("已输出为：") + output);
}

// ---- Recompose and split ----------------------------------------------------------------------

void WinDoPdf::btLoadCFpdf_Click()
{
    // Reads the new file before touching the boxes, so a cancelled dialog or an unreadable file
    // leaves the previously loaded source, folder and range in place. loadPdfInto behaves
    // differently and clears first.
    const QString path = desktop::Dialogs::instance().openFileName(this, QStringLiteral("选择拆分pdf文件"),
                                                                   desktop::kDialogStartDir, kPdfFilter);
    if (path.isEmpty())
        return;
    QString error;
    const int pages = formats::pdfPageCount(path, &error);
    if (pages < 1) {
        desktop::Dialogs::instance().critical(this, kError,
                                              QStringLiteral("无法读取pdf文件：") + QDir::toNativeSeparators(path) +
                                                  QLatin1Char('\n') +
                                                  (pages == 0 ? QStringLiteral("pdf文件没有页面。") : error));
        return;
    }
    const QString source = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    // The four boxes belong together: the start buttons take the path, the folder and, for range
    // jobs, the count and range from here, so they must be set as a group.
    ui->tbCFname->setText(source);
    ui->tbCFDir->setText(folderOf(source));
    ui->tbCFPdfNum->setText(QString::number(pages));
    ui->txtCFRange->setText(QStringLiteral("1-") + QString::number(pages));
}

void WinDoPdf::btClearCFpdf_Click()
{
    ui->tbCFname->clear();
    ui->tbCFDir->clear();
    ui->tbCFPdfNum->setText(QStringLiteral("0"));
    ui->txtCFRange->clear();
}

// Undoes a folder chosen with btCFOutDir_Click by deriving it again from the source path.
void WinDoPdf::btYuanDir_Click()
{
    if (ui->tbCFname->text().isEmpty()) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("请选择重组或拆分的pdf文件！"));
        return;
    }
    ui->tbCFDir->setText(folderOf(ui->tbCFname->text()));
}

void WinDoPdf::btCFOutDir_Click()
{
    const QString folder =
        desktop::Dialogs::instance().existingDirectory(this, QStringLiteral("选择目录"), desktop::kDialogStartDir);
    if (!folder.isEmpty())
        ui->tbCFDir->setText(QDir::fromNativeSeparators(folder));
}

void WinDoPdf::btStartgChongzu_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString source = ui->tbCFname->text();
    const QString ranges = ui->txtCFRange->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择重组文件！"));
        return;
    }
    // This only makes sure there is at least one piece in the range text. The text itself goes on
    // to recomposePdf together with the page count, and whatever that rejects comes back as the
    // outcome's error.
    if (rangePieces(ranges).isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请填写重组范围。"));
        return;
    }
    // The output name is fixed by the source: x.pdf becomes x(重组).pdf in the chosen folder. There
    // is no save dialog, so the question below is where the user sees the target.
    const QString output = ui->tbCFDir->text() + QLatin1Char('/') + pdfBaseName(source) + QStringLiteral("(重组).pdf");
    if (!dialogs.question(this, QStringLiteral("确认重组"),
                          QStringLiteral("确定重组pdf文件为:") + output + QStringLiteral("吗？")))
        return;
    // Turns back into a number the count that btLoadCFpdf_Click wrote into the label; clearing the
    // group sets it to 0 but also empties the source, which is caught above.
    const int pages = ui->tbCFPdfNum->text().toInt();
    const PdfOutcome outcome =
        desktop::runCountedWithProgress(this, QStringLiteral("正在重组pdf文件……"), [=](const Progress &progress) {
            return recomposePdf(source, pages, ranges, output, progress);
        });
    announce(outcome, QStringLiteral("重组输出"), QStringLiteral("已重组pdf文件为:") + output);
}

void WinDoPdf::btStartChaifen_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString source = ui->tbCFname->text();
    const QString ranges = ui->txtCFRange->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择重组或拆分文件！"));
        return;
    }
    if (rangePieces(ranges).isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请填写重组或拆分范围。"));
        return;
    }
    // Several files may come out of this, so the user confirms a folder, and splitPdfByRanges gets
    // the source's base name to build file names from.
    const QString folder = ui->tbCFDir->text();
    if (!dialogs.question(this, QStringLiteral("确认拆分"),
                          QStringLiteral("确定拆分pdf文件输出到:") + folder + QStringLiteral("/") +
                              QStringLiteral(" 目录下吗？")))
        return;
    const int pages = ui->tbCFPdfNum->text().toInt();
    const QString base = pdfBaseName(source);
    const PdfOutcome outcome =
        desktop::runCountedWithProgress(this, QStringLiteral("正在拆分pdf文件……"), [=](const Progress &progress) {
            return splitPdfByRanges(source, pages, ranges, folder, base, progress);
        });
    announce(outcome, QStringLiteral("拆分输出"), QStringLiteral("已拆分输出到目录下：") + folder + "/");
}

// Splits page by page, so neither the range box nor the page count is read; whatever stands in the
// range box has no effect here.
void WinDoPdf::btStartChaifen2_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString source = ui->tbCFname->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择拆分文件！"));
        return;
    }
    const QString folder = ui->tbCFDir->text();
    if (!dialogs.question(this, QStringLiteral("确认拆分"),
                          QStringLiteral("确定按各页拆分pdf文件输出到:") + folder + QStringLiteral("/") +
                              QStringLiteral(" 目录下吗？")))
        return;
    const QString base = pdfBaseName(source);
    const PdfOutcome outcome =
        desktop::runCountedWithProgress(this, QStringLiteral("正在拆分pdf文件……"), [=](const Progress &progress) {
            return splitPdfIntoPages(source, folder, base, progress);
        });
    announce(outcome, QStringLiteral("按各页拆分输出"), QStringLiteral("已按各页拆分输出到目录下：") + folder + "/");
}

// ---- Pictures, .docx, watermark -----------------------------------------------------------------

QString WinDoPdf::choosePdf(const QString &caption, int &pageCount)
{
    // Returns a path only for a PDF with at least one page. Cancelling gives an empty path
    // silently, while an unreadable or empty file shows an error first. The count is zeroed at the
    // start, so path and count are either both set or both empty.
    auto &dialogs = desktop::Dialogs::instance();
    pageCount = 0;
    const QString path = dialogs.openFileName(this, caption, desktop::kDialogStartDir, kPdfFilter);
    if (path.isEmpty())
        return {};
    QString error;
    const int pages = formats::pdfPageCount(path, &error);
    if (pages < 1) {
        dialogs.critical(this, kError,
                         QStringLiteral("无法读取pdf文件：") + QDir::toNativeSeparators(path) + QLatin1Char('\n') +
                             (pages == 0 ? QStringLiteral("pdf文件没有页面。") : error));
        return {};
    }
    pageCount = pages;
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Clears the boxes before asking, so cancelling or failing leaves no source behind and the start
// button then refuses to run. Old path and new count can therefore never stand side by side.
void WinDoPdf::loadPdfInto(const QString &caption, QLineEdit *nameBox, QLabel *pageCount)
{
    pageCount->setText(QStringLiteral("0"));
    nameBox->clear();
    int pages = 0;
    const QString path = choosePdf(caption, pages);
    if (path.isEmpty())
        return;
    nameBox->setText(path);
    pageCount->setText(QString::number(pages));
}

void WinDoPdf::btLoadImgPdf_Click()
{
    // The hint may still report the result of the previous file, so it is wiped before a new one
    // is chosen.
    setHint(QString());
    loadPdfInto(QStringLiteral("选择pdf文件"), ui->tbPdfImgname, ui->tbPdfImgnum);
}

// Every way out leaves a hint behind, so the label tells how the last attempt ended even after the
// message boxes are closed.
void WinDoPdf::btTo1Page_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    setHint(QString());
    const QString source = ui->tbPdfImgname->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择pdf文件！"));
        setHint(QStringLiteral("请选择pdf文件！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("确认PDF输出长图"), QStringLiteral("确定要将PDF输出为长图吗？"))) {
        setHint(QStringLiteral("已取消转长图。"));
        return;
    }
    setHint(QStringLiteral("pdf正在转长图，请等待……"));
    const QDateTime now = store::Clock::now();
    // Date and time to the second, then the milliseconds written as six digits: 7 ms becomes 7 *
    // 1000 = 7000 and is padded to 007000. This keeps suggested names apart when the same PDF is
    // exported repeatedly.
    const QString stamp = now.toString(QStringLiteral("yyyyMMddhhmmss")) +
                          QStringLiteral("%1").arg(now.time().msec() * 1000, 6, 10, QLatin1Char('0'));
    const QString output =
        dialogs.saveFileName(this, QStringLiteral("输出长图"),
                             desktop::kDialogStartDir + pdfBaseName(source) + stamp + QStringLiteral("长图.png"),
                             QStringLiteral("图片文件(*.png)"));
    if (output.isEmpty()) {
        setHint(QStringLiteral("已取消输出长图。"));
        return;
    }
    // The zoom is read after the dialogs, just before the work, and is copied into the lambda.
    const double zoom = ui->SpinBoxScare->value();
    const PdfOutcome outcome =
        desktop::runCountedWithProgress(this, QStringLiteral("pdf正在转长图，请等待……"), [=](const Progress &progress) {
            return pdfToLongPicture(source, zoom, output, progress);
        });
    if (outcome.ok) {
        setHint(QStringLiteral("已输出长图：") + output);
        dialogs.information(this, QStringLiteral("输出"), QStringLiteral("PDF已输出长图：") + output);
    } else {
        setHint(QStringLiteral("输出长图错误:") + outcome.error);
        dialogs.critical(this, kError, QStringLiteral("PDF输出长图错误:") + outcome.error);
    }
}

void WinDoPdf::btToAllPage_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    setHint(QString());
    const QString source = ui->tbPdfImgname->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择pdf文件！"));
        setHint(QStringLiteral("请选择pdf文件！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("确认PDF转所有图片"), QStringLiteral("确定要将PDF转为图片吗？"))) {
        setHint(QStringLiteral("已取消转图片。"));
        return;
    }
    const QString chosen = dialogs.existingDirectory(this, QStringLiteral("选择保存文件夹"), desktop::kDialogStartDir);
    if (chosen.isEmpty()) {
        setHint(QStringLiteral("已取消选择文件夹。"));
        return;
    }
    const QString folder = QDir::fromNativeSeparators(chosen);
    const double zoom = ui->SpinBoxScare->value();
    const QString base = pdfBaseName(source);
    // Captured by reference, unlike the rest, because the number of pictures comes back through
    // it. It must outlive the work, which it does: the call below returns with the outcome before
    // it is read.
    int written = 0;
    const PdfOutcome outcome = desktop::runCountedWithProgress(
        this, QStringLiteral("pdf正在转图片，请等待……"), [=, &written](const Progress &progress) {
            return pdfToPagePictures(source, zoom, folder, base, &written, progress);
        });
    if (outcome.ok) {
        setHint(QStringLiteral("已输出") + QString::number(written) + QStringLiteral("张图片至文件夹：") + folder);
    } else {
        setHint(QStringLiteral("未转化成功。"));
        // setHint has just put its short text into the tooltip, so the longer one with the reason
        // must be set after it. This is the only place the reason appears, as no message box is
        // shown here.
        ui->tbPdfImgTishi->setToolTip(QStringLiteral("未转化成功。") + outcome.error);
    }
}

void WinDoPdf::btLoadPdfdoc_Click()
{
    loadPdfInto(QStringLiteral("选择pdf文件"), ui->tbPdfdocName, ui->tbPdfdocnum);
}

void WinDoPdf::btPdf2doc_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString source = ui->tbPdfdocName->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择pdf文件！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("确认PDF转DOCX"), QStringLiteral("确定要将PDF转DOCX吗？")))
        return;
    const QString output = dialogs.saveFileName(
        this, QStringLiteral("PDF转DOCX"),
        desktop::kDialogStartDir + pdfBaseName(source) + QStringLiteral("转DOCX.docx"), QStringLiteral("docx(*.docx)"));
    if (output.isEmpty())
        return;
    // setPlainText replaces the log of the previous run; logOutcome appends to this first line
    // later.
    ui->txtJsJilu->setPlainText(QStringLiteral("PDF转DOCX……\n"));
    QElapsedTimer timer;
    // Started after the question and the save dialog, so the time the user spends there is not
    // counted.
    timer.start();
    const PdfOutcome outcome =
        desktop::runCountedWithProgress(this, QStringLiteral("正在将PDF转为DOCX……"),
                                        [=](const Progress &progress) { return pdfToDocx(source, output, progress); });
    // The log is written before the message box opens, and the same result chooses the box. The
    // four texts go in the order of LogTexts: done, output heading, output, failure.
    if (logOutcome(ui->txtJsJilu, outcome, timer,
                   {QStringLiteral("PDF转DOCX已完成"), QStringLiteral("PDF转DOCX："), output,
                    QStringLiteral("PDF转DOCX错误:")}))
        dialogs.information(this, QStringLiteral("输出"), QStringLiteral("PDF转DOCX：") + output);
    else
        dialogs.critical(this, kError, QStringLiteral("PDF转DOCX错误:") + outcome.error);
}

void WinDoPdf::btLoadPdfdoc_2_Click()
{
    loadPdfInto(QStringLiteral("选择要添加水印的PDF文件"), ui->tbPdfdocName_2, ui->tbPdfdocnum_2);
}

void WinDoPdf::btAddWatermark_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString source = ui->tbPdfdocName_2->text();
    if (source.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要添加水印的PDF文件！"));
        return;
    }
    // Trimming serves only this check, which stops text made of nothing but spaces. The settings
    // below take the text as typed, with any outer spaces.
    if (ui->txtWaterTxt->text().trimmed().isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("水印内容不能为空。"));
        return;
    }
    const QString output =
        dialogs.saveFileName(this, QStringLiteral("选择保存位置"),
                             desktop::kDialogStartDir + pdfBaseName(source) + QStringLiteral("_水印.pdf"),
                             QStringLiteral("PDF文件 (*.pdf)"));
    if (output.isEmpty())
        return;
    ui->txtJsJilu_2->setPlainText(QStringLiteral("PDF添加水印……\n"));
    QElapsedTimer timer;
    timer.start();

    // All settings are gathered from the widgets before the image is drawn, and the lambda later
    // copies the whole struct.
    WatermarkSettings settings;
    settings.text = ui->txtWaterTxt->text();
    settings.family = ui->cbListFont->currentText();
    settings.configuredFont = records::SharedState::xinxi()->字体名称;
    settings.fontSize = ui->spinBoxFontSize->value();
    settings.opacity = ui->dblSpinBoxWtmkOpacity->value();
    settings.angle = ui->spinBoxWtmkAngle->value();
    settings.spacing = ui->spinBoxSpace->value();
    settings.over = ui->rbWaterTop->isChecked();

    PdfOutcome outcome;
    QString error;
    const QImage canvas = watermarkCanvas(settings);
    // The watermark is first drawn as an image and then made into a one-off PDF that addWatermark
    // receives as bytes. A null image skips the second step, so an empty page stands for failure
    // of either one.
    const QByteArray page = canvas.isNull() ? QByteArray() : watermarkPagePdf(canvas, &error);
    if (page.isEmpty()) {
        // With a null image watermarkPagePdf was never called and error is still empty, so the
        // reason is supplied here. Otherwise error holds what that function reported.
        if (canvas.isNull())
            error = QStringLiteral("内存不足，无法绘制水印图像。");
        dialogs.critical(this, kError, QStringLiteral("图像水印创建失败:\n") + error);
        // The failure is wrapped as an outcome so that it reaches the log and the closing message
        // in the same way as an error from addWatermark.
        outcome = PdfOutcome::failure(QStringLiteral("图像水印创建失败:") + error);
    } else {
        // The progress argument is left unnamed because addWatermark takes none; the window shows
        // its caption without any count being reported from here.
        outcome = desktop::runCountedWithProgress(this, QStringLiteral("正在添加水印……"), [=](const Progress &) {
            return addWatermark(source, page, settings.over, output);
        });
    }
    if (logOutcome(
            ui->txtJsJilu_2, outcome, timer,
            {QStringLiteral("添加水印已完成"), QStringLiteral("水印PDF："), output, QStringLiteral("添加水印错误:")}))
        dialogs.information(this, QStringLiteral("完成"), QStringLiteral("水印添加成功!"));
    else
        dialogs.critical(this, kError, QStringLiteral("添加水印时出错:\n") + outcome.error);
}

} // namespace documents
