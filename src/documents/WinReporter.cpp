/*
 * Drives the window that fills a .docx template from a data sheet: one button reads the sheet,
 * another the template, and the two output buttons turn both into files through a ReportEngine.
 * The sheet, the paths and the template's labels stay in members; prepare() checks them and
 * gathers the form's choices, then openEngine() builds the engine, whose callbacks write to the
 * journal and let waiting events run. Because events are handled during a run, m_running blocks
 * closing and the load and output buttons are disabled until it ends. A separate test panel draws
 * a single barcode or QR code from the same size fields.
 */
#include "documents/WinReporter.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "formats/images/Codes.h"
#include "items/RowsGrid.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"

#include "ui_WinReporter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>

namespace documents {

namespace {

const QString kErrorTitle = QStringLiteral("错误");
const QString kNoData = QStringLiteral("没有导入数据表或表中无数据！");
const QString kNoTemplate = QStringLiteral("没有加载docx模板。");
const QString kBr = QStringLiteral("<br/>");
// Pixels, independent of the label's present width, so the path can already be shortened in the
// constructor, before the layout has sized the label.
constexpr int kElideWidth = 260;

// Centimetres to whole dots, with 2.54 cm to the inch; the fraction is cut off, not rounded. At
// 300 dpi, for instance, 5 cm would come to 590.55 and give 590. A size of 0 gives 0, which
// showTestPicture() treats as nothing to show.
int dotsFor(double cm)
{
    return int(cm * formats::kCodeDpi / 2.54);
}

} // namespace

WinReporter::WinReporter(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::WinReporter>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // Ignoring the width hint keeps a long path from widening the window.
    ui->lbTihuanImg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // These labels show paths, values and numbers; plain text keeps a "<" in them from being taken
    // as rich text.
    ui->lbTihuanImg->setTextFormat(Qt::PlainText);
    ui->tbXlsNum->setTextFormat(Qt::PlainText);
    ui->outpagenum->setTextFormat(Qt::PlainText);
    ui->lbTxmEwmTest->setTextFormat(Qt::PlainText);
    // Otherwise a click on a link in the journal would make the text browser load its target in
    // place of the journal text.
    ui->txtJsJilu->setOpenLinks(false);

    connect(ui->btxlsx, &QPushButton::clicked, this, &WinReporter::btxlsx_Click);
    connect(ui->btLoadDocx, &QPushButton::clicked, this, &WinReporter::btLoadDocx_Click);
    connect(ui->btJiexiJBlb, &QPushButton::clicked, this, &WinReporter::btJiexiJBlb_Click);
    connect(ui->btOutPageNum, &QPushButton::clicked, this, &WinReporter::btOutPageNum_Click);
    connect(ui->btBrowserTihuanImg, &QPushButton::clicked, this, &WinReporter::btBrowserTihuanImg_Click);
    connect(ui->btTo1Page, &QPushButton::clicked, this, &WinReporter::btTo1Page_Click);
    connect(ui->btToAllPage, &QPushButton::clicked, this, &WinReporter::btToAllPage_Click);
    connect(ui->btTestTxm, &QPushButton::clicked, this, &WinReporter::btTestTxm_Click);
    connect(ui->btTestEwm, &QPushButton::clicked, this, &WinReporter::btTestEwm_Click);
    connect(ui->btTestClear, &QPushButton::clicked, this, &WinReporter::btTestClear_Click);
    connect(ui->btSaveImg, &QPushButton::clicked, this, &WinReporter::btSaveImg_Click);

    // The replacement picture is a setting of the office; the rest starts empty.
    showReplacementPath(records::valueText(m_db.selecttop(QStringLiteral("select 替换图片 from xinxi"))).trimmed());
    ui->tbxlsname->clear();
    ui->tbdocxname->clear();
    ui->tbXlsNum->setText(QStringLiteral("0"));
    clearTestPicture();
    // Must follow clearTestPicture(), which empties the label and shrinks it to 10 by 10. The
    // caption is text and not a pixmap, so btSaveImg_Click() still finds no picture to save.
    ui->lbTxmEwmTest->setText(QStringLiteral("条形码二维码测试"));
    ui->lbTxmEwmTest->adjustSize();
    ui->scrollAreaTestContents->resize(ui->lbTxmEwmTest->size());
}

// Defined here, where ui_WinReporter.h is included: the header only forward-declares
// Ui::WinReporter, and unique_ptr needs the complete type to delete it.
WinReporter::~WinReporter() = default;

// Close requests can arrive in the middle of a run because pump() handles events. They are
// dropped, not postponed, so the user has to close the window again afterwards.
void WinReporter::closeEvent(QCloseEvent *event)
{
    // An output run holds this window's state until its last page.
    if (m_running) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Keeps the full path for the output and shows a copy shortened in the middle, which leaves the
// start of the path and the file name readable. It does not store the setting;
// btBrowserTihuanImg_Click() does that.
void WinReporter::showReplacementPath(const QString &path)
{
    m_replacementPath = path;
    ui->lbTihuanImg->setText(ui->lbTihuanImg->fontMetrics().elidedText(path, Qt::ElideMiddle, kElideWidth));
    ui->lbTihuanImg->setToolTip(path);
}

// ------------------------------------------------------------------------------------ data sheet

void WinReporter::btxlsx_Click()
{
    // The previous sheet is dropped before the dialog opens, so cancelling or a failed read leaves
    // no data and the output buttons refuse to start.
    m_sheet = ReportSheet();
    m_xlsPath.clear();
    items::clearGrid(ui->tableViewXlsx);
    ui->tbXlsNum->setText(QStringLiteral("0"));
    ui->tbxlsname->clear();
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs.openFileName(this, QStringLiteral("打开表格文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return;
    // Both row numbers are read from the form before the work starts and captured by copy, so the
    // lambda touches no widget. Only error is shared by reference; it outlives the call and is
    // read after runWithProgress() has returned.
    const int labelRow = ui->spinBoxLsN1->value();
    const int firstDataRow = ui->spinBoxLsN2->value();
    QString error;
    ReportSheet sheet = desktop::runWithProgress(this, QStringLiteral("正在读取数据表……"), [=, &error] {
        return readReportSheet(path, labelRow, firstDataRow, &error);
    });
    // The error text decides, not the content: a sheet that was read without an error but is empty
    // is still taken over, and computePageCount() below reports it.
    if (!error.isEmpty()) {
        dialogs.critical(this, kErrorTitle, QStringLiteral("数据表无法读取：") + error);
        return;
    }
    m_sheet = std::move(sheet);
    // prepare() cuts the folder off at the last "/", so a path with backslashes has to be
    // converted first.
    m_xlsPath = QDir::fromNativeSeparators(path);
    ui->tbXlsNum->setText(QString::number(m_sheet.records.size()));
    ui->tbxlsname->setText(path);
    ui->tbxlsname->setToolTip(path);
    items::showTextRows(ui->tableViewXlsx, m_sheet.columns, m_sheet.records, false);
    // With no template chosen yet this ends in the message that none is loaded; the sheet stays
    // loaded all the same.
    computePageCount();
}

// ------------------------------------------------------------------------------------ template

void WinReporter::btLoadDocx_Click()
{
    // Cancelling here keeps the template loaded before, unlike btxlsx_Click(), which drops its
    // data first.
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs.openFileName(this, QStringLiteral("加载docx模板"), desktop::kDialogStartDir,
                                              QStringLiteral("docx模板文件(*.docx)"));
    if (path.isEmpty())
        return;
    ui->tbdocxname->setText(path);
    ui->tbdocxname->setToolTip(path);
    // Set again only once the file has opened. A template that cannot be read therefore leaves the
    // path empty, and both computePageCount() and prepare() refuse to go on.
    m_templatePath.clear();
    m_templateFields = FieldLists();
    ui->txtMbJBLB->clear();
    formats::docx::Document document;
    QString error;
    if (!document.open(path, &error)) {
        dialogs.critical(this, kErrorTitle, QStringLiteral("docx模板无法读取：") + error);
        return;
    }
    m_templatePath = path;
    // The namespace is needed: inside the class the plain name finds the member function
    // templateFields(), which takes no argument.
    m_templateFields = documents::templateFields(document);
    ui->txtMbJBLB->setText(labelListLine(m_templateFields));
    // setText() leaves the cursor at the end, which would scroll a long list to its last labels.
    ui->txtMbJBLB->setCursorPosition(0);
}

// Puts back the labels found when the template was loaded, without reading the file again. The box
// is what openEngine() parses, so this also discards the user's changes to the labels that will be
// used.
void WinReporter::btJiexiJBlb_Click()
{
    ui->txtMbJBLB->setText(labelListLine(m_templateFields));
    ui->txtMbJBLB->setCursorPosition(0);
}

bool WinReporter::computePageCount()
{
    ui->outpagenum->setText(QStringLiteral("0"));
    auto &dialogs = desktop::Dialogs::instance();
    if (m_sheet.isEmpty()) {
        dialogs.critical(this, kErrorTitle, kNoData);
        return false;
    }
    if (m_templatePath.isEmpty()) {
        dialogs.critical(this, kErrorTitle, kNoTemplate);
        return false;
    }
    const int per = ui->spinBoxLoops->value();
    // Rounds up so that a part-filled last page counts: 10 records at 4 per page give (10 + 3) / 4
    // = 3. The division needs a spin box value of at least 1.
    ui->outpagenum->setText(QString::number((m_sheet.records.size() + per - 1) / per));
    return true;
}

void WinReporter::btOutPageNum_Click()
{
    computePageCount();
}

void WinReporter::btBrowserTihuanImg_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs
                             .openFileName(this, QStringLiteral("浏览盖章图片"), desktop::kDialogStartDir,
                                           QStringLiteral("图片(*.png;*.gif;*.jpg)"))
                             .trimmed();
    if (path.isEmpty())
        return;
    // Takes effect before it is stored, so when the update fails the message appears but this
    // window goes on using the new picture.
    showReplacementPath(path);
    qint64 changed = 0;
    // The number of changed rows is carried out of the lambda because the lambda returns true even
    // when the update matched no row.
    store::Status status = m_db.unit([&](store::Unit &unit) {
        changed = unit.exec(QStringLiteral("update xinxi set 替换图片 = ?"), {path}).value;
        return true;
    });
    if (status == store::Status::Ok && changed < 1)
        status = store::Status::Error; // no settings row to hold it
    if (status != store::Status::Ok)
        dialogs.critical(this, kErrorTitle, QStringLiteral("替换图片未能保存。") + store::failureMessage(status));
}

// ------------------------------------------------------------------------------------ output

formats::BarcodeStyle WinReporter::barcodeStyle() const
{
    // Read from the form at each call, by prepare() for an output and by testCode() for the test
    // panel, so a test barcode has the style an output would get.
    formats::BarcodeStyle style;
    style.moduleWidthMm = ui->doubleSpin1TMw->value();
    style.barHeightMm = ui->doubleSpinTMh->value();
    style.showText = ui->cbShowWz->isChecked();
    style.fontPoints = ui->doubleSpinFont->value();
#ifdef Q_OS_WIN
    style.fontName = QStringLiteral("arial.ttf");
#else
    style.fontName = records::SharedState::xinxi()->字体名称;
#endif
    return style;
}

// The three out parameters are written only after every check has passed; on false they still hold
// what the caller put in.
bool WinReporter::prepare(ReportOptions &options, QString &pictureFolder, QString &baseName)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (m_sheet.isEmpty()) {
        dialogs.critical(this, kErrorTitle, kNoData);
        return false;
    }
    if (m_templatePath.isEmpty()) {
        dialogs.critical(this, kErrorTitle, kNoTemplate);
        return false;
    }
    // The picture matters only when replacement is switched on. QImageReader::size() asks for the
    // dimensions without decoding the whole picture; a missing or unreadable file gives an invalid
    // size, which counts as empty.
    if (ui->cbTihuanImg->isChecked() &&
        (m_replacementPath.isEmpty() || QImageReader(m_replacementPath).size().isEmpty())) {
        dialogs.critical(this, kErrorTitle, QStringLiteral("无图替换的图片路径无效。"));
        return false;
    }
    options.perPage = ui->spinBoxLoops->value();
    options.pictureExtension = ui->rbpng->isChecked()   ? QStringLiteral(".png")
                               : ui->rbgif->isChecked() ? QStringLiteral(".gif")
                               : ui->rbbmp->isChecked() ? QStringLiteral(".bmp")
                                                        : QStringLiteral(".jpg");
    // The side that was not chosen goes out as 0. With 3 and 4 typed in, rbheight gives 0 and 4,
    // rbwidth gives 3 and 0, and with neither checked both values are kept.
    options.pictureWidthCm = ui->rbheight->isChecked() ? 0 : ui->doubleSpinWidth->value();
    options.pictureHeightCm = ui->rbwidth->isChecked() ? 0 : ui->doubleSpinBoxHeigth->value();
    options.barcodeWidthCm = ui->doubleSpinTXMWidth->value();
    options.barcodeHeightCm = ui->doubleSpinTXMHeight->value();
    options.qrSideCm = ui->doubleSpinEWMwh->value();
    options.barcode = barcodeStyle();
    options.useReplacement = ui->cbTihuanImg->isChecked();
    options.replacementPicture = m_replacementPath;
    options.pagesPerFile = ui->spinBoxPageNum->value();
    options.toPdf = ui->cbToPdf->isChecked();
    // The folder keeps its trailing slash and the base name loses only the last suffix:
    // "C:/data/list.v2.xlsx" gives "C:/data/" and "list.v2".
    pictureFolder = m_xlsPath.left(m_xlsPath.lastIndexOf(QLatin1Char('/')) + 1);
    baseName = QFileInfo(m_xlsPath).completeBaseName();
    return true;
}

// The text is inserted as HTML, so a caller with plain text must escape it first, as testCode()
// does. With reset the journal is emptied before the text is added.
void WinReporter::appendLog(const QString &html, bool reset)
{
    if (reset)
        ui->txtJsJilu->clear();
    // A click in the journal can leave its cursor in the middle of the text, so the insertion
    // point is moved to the end each time.
    QTextCursor cursor = ui->txtJsJilu->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(html);
    ui->txtJsJilu->setTextCursor(cursor);
    ui->txtJsJilu->verticalScrollBar()->setValue(ui->txtJsJilu->verticalScrollBar()->maximum());
}

// Handed to the engine as a callback so that the window repaints and reacts during a long output.
// Any slot whose button is still enabled can therefore run in the middle of that output.
void WinReporter::pump()
{
    QCoreApplication::processEvents();
}

// Disables the buttons that would start a second run or exchange the sheet or template during the
// current one. Each call with true needs a later call with false, or closeEvent() would refuse to
// close the window for good.
void WinReporter::setRunning(bool running)
{
    m_running = running;
    for (QWidget *control : {static_cast<QWidget *>(ui->btTo1Page), static_cast<QWidget *>(ui->btToAllPage),
                             static_cast<QWidget *>(ui->btxlsx), static_cast<QWidget *>(ui->btLoadDocx)})
        control->setEnabled(!running);
}

// Opens the template file again for each output, so changes saved to it since loading are used,
// while the labels come from the text box as the user left it.
std::unique_ptr<ReportEngine> WinReporter::openEngine(const ReportOptions &options, const QString &pictureFolder)
{
    formats::docx::Document templ;
    QString error;
    if (!templ.open(m_templatePath, &error)) {
        desktop::Dialogs::instance().critical(this, kErrorTitle, QStringLiteral("docx模板无法读取：") + error);
        return nullptr;
    }
    // The callbacks hold this window's pointer, so the engine must not outlive the window. Both
    // callers keep it in a local variable that ends with the click.
    return std::make_unique<ReportEngine>(
        templ, m_sheet, parseLabelList(ui->txtMbJBLB->text()), options, pictureFolder,
        [this](const QString &html, bool reset) { appendLog(html, reset); }, [this] { pump(); });
}

void WinReporter::btTo1Page_Click()
{
    ReportOptions options;
    QString folder;
    QString base;
    if (!prepare(options, folder, base))
        return;
    auto &dialogs = desktop::Dialogs::instance();
    // The target is asked for before the engine exists, so cancelling reads no template and
    // prepares no work folder. btToAllPage_Click() builds its engine first and shows the page
    // count before it asks.
    const QString pdf = dialogs.saveFileName(this, QStringLiteral("输出第1页"),
                                             desktop::kDialogStartDir + base + QStringLiteral(".pdf"),
                                             QStringLiteral("pdf文件(*.pdf)"));
    if (pdf.isEmpty()) {
        appendLog(QStringLiteral("已取消输出第1页。") + kBr + kBr, true);
        dialogs.critical(this, kErrorTitle, QStringLiteral("已取消输出第1页。"));
        return;
    }
    const std::unique_ptr<ReportEngine> engine = openEngine(options, folder);
    if (!engine)
        return;
    QString error;
    if (!engine->prepareWorkDir(&error)) {
        dialogs.critical(this, kErrorTitle, error);
        return;
    }
    // Must come before pump(), which already handles clicks and could otherwise start a second
    // output.
    setRunning(true);
    appendLog(QStringLiteral("输出第1页……") + kBr + kBr, true);
    pump();
    const QString result = engine->outputFirstPage(pdf);
    setRunning(false);
    dialogs.information(this, QStringLiteral("输出第1页"), QStringLiteral("已输出为：\n") + result);
}

void WinReporter::btToAllPage_Click()
{
    ReportOptions options;
    QString folder;
    QString base;
    if (!prepare(options, folder, base))
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const std::unique_ptr<ReportEngine> engine = openEngine(options, folder);
    if (!engine)
        return;
    QString error;
    // Replaces the number computed from the form with the engine's own count, before the user
    // chooses a file name.
    ui->outpagenum->setText(QString::number(engine->pageCount()));
    if (!engine->prepareWorkDir(&error)) {
        dialogs.critical(this, kErrorTitle, error);
        return;
    }
    const QString path = dialogs.saveFileName(this, QStringLiteral("输出所有页"),
                                              desktop::kDialogStartDir + base + QStringLiteral(".docx"),
                                              QStringLiteral("docx文件(*.docx)"));
    if (path.isEmpty()) {
        appendLog(QStringLiteral("已取消输出所有页。") + kBr + kBr, true);
        dialogs.critical(this, kErrorTitle, QStringLiteral("已取消输出所有页。"));
        return;
    }
    // The engine gets the name without its ending. The 5 characters of ".docx" are cut in any
    // letter case, so "List.DOCX" gives "List"; a name with another ending is passed on whole.
    const QString stem =
        path.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive) ? path.left(path.size() - 5) : path;
    setRunning(true);
    appendLog(QStringLiteral("输出所有页……") + kBr + kBr, true);
    pump();
    engine->outputAllPages(stem);
    setRunning(false);
}

// ------------------------------------------------------------------------------------ test panel

void WinReporter::clearTestPicture()
{
    // clear() drops text and pixmap alike, so after this btSaveImg_Click() has nothing to save.
    ui->lbTxmEwmTest->clear();
    ui->lbTxmEwmTest->resize(10, 10);
    ui->scrollAreaTestContents->resize(10, 10);
}

void WinReporter::showTestPicture(const QImage &image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0) {
        clearTestPicture();
        return;
    }
    ui->lbTxmEwmTest->resize(width, height);
    ui->scrollAreaTestContents->resize(width, height);
    // Fits the image into the box without distorting it: a 400 by 100 image in a box of 300 by 100
    // becomes 300 by 75. The scaled pixmap is also what btSaveImg_Click() writes.
    ui->lbTxmEwmTest->setPixmap(
        QPixmap::fromImage(image).scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void WinReporter::testCode(bool barcode)
{
    // Done first so that an empty value or a failed code does not leave the previous picture
    // standing as if it belonged to the new input.
    clearTestPicture();
    const QString value = ui->txtTestValue->text().trimmed();
    if (value.isEmpty()) {
        desktop::Dialogs::instance().critical(this, kErrorTitle, QStringLiteral("测试内容不能为空。"));
        return;
    }
    QString error;
    QImage image;
    int width = 0;
    int height = 0;
    if (barcode) {
        width = dotsFor(ui->doubleSpinTXMWidth->value());
        height = dotsFor(ui->doubleSpinTXMHeight->value());
        image = formats::code128Image(value, barcodeStyle(), &error);
    } else {
        width = height = dotsFor(ui->doubleSpinEWMwh->value());
        image = formats::qrImage(value, 10, 4, &error);
    }
    // The value is the user's text and the journal takes HTML, so the message is escaped; kBr
    // stays outside the escaping to remain a line break. The null image then goes on to
    // showTestPicture(), which leaves the panel empty.
    if (image.isNull())
        appendLog((QLatin1Char('[') + value +
                   (barcode ? QStringLiteral("]条形码生成错误: ") : QStringLiteral("]二维码生成错误: ")) + error)
                          .toHtmlEscaped() +
                      kBr,
                  false);
    showTestPicture(image, width, height);
}

void WinReporter::btTestTxm_Click()
{
    testCode(true);
}

void WinReporter::btTestEwm_Click()
{
    testCode(false);
}

void WinReporter::btTestClear_Click()
{
    clearTestPicture();
}

void WinReporter::btSaveImg_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // Null while the label shows its caption or nothing, that is, until a test has succeeded.
    const QPixmap picture = ui->lbTxmEwmTest->pixmap();
    if (picture.isNull()) {
        dialogs.warning(this, QStringLiteral("警告"), QStringLiteral("没有可保存的图片!"));
        return;
    }
    // Only the proposed file name loses all its blanks: "AB 12" suggests "AB12.png", whereas
    // testCode() trims just the ends and encodes the inner blank.
    const QString blanksRemoved = ui->txtTestValue->text().remove(QRegularExpression(QStringLiteral("\\s")));
    const QString path = dialogs.saveFileName(this, QStringLiteral("保存条形码或二维码"),
                                              desktop::kDialogStartDir + blanksRemoved + QStringLiteral(".png"),
                                              QStringLiteral("png文件(*.png)"));
    if (path.isEmpty())
        return;
    // The format is given explicitly, so a name typed without .png is still written as PNG.
    if (picture.save(path, "PNG"))
        dialogs.information(this, QStringLiteral("成功"), QStringLiteral("图片已保存到:\n") + path);
    else
        dialogs.warning(this, kErrorTitle, QStringLiteral("图片保存失败!"));
}

} // namespace documents
