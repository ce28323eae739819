/*
 * Imports spreadsheet rows into the item table through a dialog, and into the volume table through
 * a free function. The dialog works in two steps: browsing reads a workbook, checks it and keeps
 * the accepted rows in m_sheet, and adding writes those rows with importRows after the user
 * confirms. The volume import runs the same chain in one call and holds everything in locals. Both
 * look up the identifier field before asking for a file, because rows are matched by it and a
 * sheet without that heading is refused. A successful import writes one event log row before its
 * closing message.
 */
#include "items/WinAddUpdtItems.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "eventlog/EventLog.h"
#include "items/RowsGrid.h"
#include "items/SheetDialogs.h"
#include "items/TableDefinition.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "store/Clock.h"

#include "ui_WinAddUpdtItems.h"

#include <QCheckBox>

namespace items {

namespace {

const QString kError = QStringLiteral("错误");

// Sentences added to the closing message about headings that were not imported.
QString headingsNote(const ImportResult &result, const QString &table)
{
    // Each part starts with a line break, so the note can be appended straight to the closing
    // sentence. When both heading lists are empty the result is an empty string and the message
    // stays as it was.
    QString note;
    if (!result.unknownHeadings.isEmpty())
        note += QStringLiteral("\n表格中的以下标题不是%1表的字段，相应的内容未能写入：").arg(table) +
                result.unknownHeadings.join(QStringLiteral("、"));
    if (!result.ignoredHeadings.isEmpty())
        note += QStringLiteral("\n表格中的以下标题是系统自动填写的字段，已忽略：") +
                result.ignoredHeadings.join(QStringLiteral("、"));
    return note;
}

} // namespace

WinAddUpdtItems::WinAddUpdtItems(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinAddUpdtItems>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    ui->textEdit_2->setPlainText(
        QStringLiteral("项目表.xlsx一般有两个表(工作表)，标题行相同：一个是添加表，一个是完整表。\n"
                       "只读取第一个表，请将要导入的表移到第一个位置。\n"
                       "第一行是标题(字段名)，必须含有标识字段；以下每行一个项目。\n"
                       "标识值已存在的项目按选中的覆盖字段更新，其余的项目添加为新项目。"));

    // The value and the success flag are kept apart. An empty identifier with a successful read
    // means there is no usable identifier field, while a failed read leaves m_identifierRead false
    // and makes the next browse try again.
    const store::Checked<QString> identifier = identifierField(m_db, TableKind::Item);
    m_identifier = identifier.value;
    m_identifierRead = identifier.ok();
    ui->lbITEMBIAOSHI_3->setText(m_identifier);
    clearGrid(ui->dataGrid5);
    ui->lbNumItems->setText(QStringLiteral("0"));
    // Ticked before its signal is connected below, so this does not run cbAll_stateChanged, and
    // the cover boxes start out as build() leaves them.
    ui->cbAll->setChecked(true);

    m_coverBoxes.build(ui->PnlCBJibenLabels, records::SharedState::xinxi()->项目覆盖字段);

    connect(ui->cbAll, &QCheckBox::stateChanged, this, &WinAddUpdtItems::cbAll_stateChanged);
    connect(ui->btBrowserMoban, &QPushButton::clicked, this, &WinAddUpdtItems::btBrowserMoban_Click);
    connect(ui->btAdd, &QPushButton::clicked, this, &WinAddUpdtItems::btAdd_Click);
}

WinAddUpdtItems::~WinAddUpdtItems() = default;

void WinAddUpdtItems::cbAll_stateChanged(int state)
{
    // Only the full tick switches the boxes on; every other state of cbAll clears them all.
    m_coverBoxes.setAllChecked(state == Qt::Checked);
}

// Runs at the start of both browsing and adding, since the boxes can be changed between the two
// steps. The list is filled even when the check fails, so callers use it only after a true result.
bool WinAddUpdtItems::checkCoverFields(QStringList &checked)
{
    checked = m_coverBoxes.checkedFields();
    auto &dialogs = desktop::Dialogs::instance();
    // With add-only ticked an empty choice is accepted, because existing items are then left alone
    // and no cover field is needed.
    if (!ui->cbOnlyAdd->isChecked() && checked.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择项目覆盖字段！"));
        return false;
    }
    // Rows are matched to existing items by the identifier, so it cannot also be one of the fields
    // to overwrite.
    if (checked.contains(m_identifier)) {
        dialogs.critical(this, kError,
                         QStringLiteral("标识[") + m_identifier + QStringLiteral("]不能是项目覆盖字段！"));
        return false;
    }
    return true;
}

// Builds the new sheet in a local variable and hands it to m_sheet only after the last check.
void WinAddUpdtItems::btBrowserMoban_Click()
{
    // m_busy is set around the reading here and around the import in btAdd_Click, so a click that
    // arrives during either is dropped.
    if (m_busy)
        return;
    QStringList checked;
    if (!checkCoverFields(checked))
        return;
    // The former sheet goes before the file is chosen. If the user cancels or the file is refused,
    // m_sheet stays empty and btAdd_Click asks for a file instead of importing the earlier rows.
    ui->lbNumItems->clear();
    clearGrid(ui->dataGrid5);
    m_sheet = ImportSheet();

    auto &dialogs = desktop::Dialogs::instance();
    if (!m_identifierRead) {
        // Read again: the database may have been busy only when the dialog opened.
        const store::Checked<QString> identifier = identifierField(m_db, TableKind::Item);
        if (!identifier.ok()) {
            dialogs.critical(this, kError, store::failureMessage(identifier.status));
            return;
        }
        m_identifier = identifier.value;
        m_identifierRead = true;
        ui->lbITEMBIAOSHI_3->setText(m_identifier);
    }
    // Reached only after a successful look-up, so an empty name here is about the table or its
    // field and not about a database failure.
    if (m_identifier.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有项目表或项目表没有[标识]字段，不能添加或更新项目。"));
        return;
    }
    const QString path = dialogs.openFileName(this, QStringLiteral("打开表格文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return;
    m_busy = true;
    const SheetRead read = readSheetWithProgress(this, path);
    m_busy = false;
    if (!read.error.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("无法读取您选择的表格文件：") + read.error);
        return;
    }
    // The first row holds the headings: one row means headings without items, two rows mean one
    // item.
    if (read.rows.size() < 2) {
        dialogs.critical(this, kError, QStringLiteral("您选择的项目.xlsx文件没有项目。"));
        return;
    }
    ImportSheet sheet = importSheet(read.rows);
    // The heading must equal the identifier field's name exactly; indexOf gives -1 when no heading
    // does.
    const int idColumn = int(sheet.headings.indexOf(m_identifier));
    if (idColumn < 0) {
        dialogs.critical(this, kError,
                         QStringLiteral("您选择的文件中不存在标识[") + m_identifier +
                             QStringLiteral("]字段，不能添加或更新项目。"));
        return;
    }
    // The filter needs the identifier's column, so it can run only after the heading was found.
    // The count shown below is that of the rows left, not of the rows in the file.
    sheet.rows = rowsTaken(sheet.rows, idColumn);
    if (sheet.rows.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("您选择的文件中有效(标识值不为空)项目信息数量为0。"));
        return;
    }
    m_sheet = std::move(sheet);
    ui->lbNumItems->setText(QString::number(m_sheet.rows.size()));
    showTextRows(ui->dataGrid5, m_sheet.headings, m_sheet.rows, false);
    dialogs.information(this, QStringLiteral("读取xlsx中项目"),
                        QStringLiteral("从项目.xlsx中共读取(") + QString::number(m_sheet.rows.size()) +
                            QStringLiteral(")条有效(标识值不为空)的项目信息。可点击按钮，开始添加或更改项目。"));
}

// Imports what the last successful browse left in m_sheet. Each refusal or declined question
// returns with the sheet still held, so the user can correct the choice and press the button
// again.
void WinAddUpdtItems::btAdd_Click()
{
    if (m_busy)
        return;
    QStringList checked;
    if (!checkCoverFields(checked))
        return;
    auto &dialogs = desktop::Dialogs::instance();
    if (m_sheet.rows.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请先浏览项目表.xlsx，读取要添加或更改的项目。"));
        return;
    }
    const QString count = QString::number(m_sheet.rows.size());
    if (!dialogs.question(
            this, QStringLiteral("已读取xlsx中项目"),
            QStringLiteral("已从项目.xlsx中共读取(") + count +
                QStringLiteral(")条有效(标识值不为空)的项目信息，如果标识[") + m_identifier +
                QStringLiteral("]值已存在则更新(按覆盖字段)现有项目，否则添加新项目。确定要添加或更新项目吗?")))
        return;
    // Add-only changes what the first question promised about updating, so it is confirmed
    // separately.
    const bool addOnly = ui->cbOnlyAdd->isChecked();
    if (addOnly &&
        !dialogs.question(this, QStringLiteral("是否继续"),
                          QStringLiteral("您已选择：仅添加，忽略更新。将不更新已存在的项目。确定继续添加项目吗?")))
        return;

    // Taken once, so the import options and the event log row name the same user.
    const QString user = records::User::current().用户名;
    ImportOptions options;
    options.table = QStringLiteral("item");
    options.identifier = m_identifier;
    options.coverFields = checked;
    options.addOnly = addOnly;
    options.digestPasswords = true;
    options.userName = user;
    options.time = store::nowText();
    m_busy = true;
    // The job captures copies of the helper, the sheet and the options by value, so it does not
    // reach into the dialog's members while it runs.
    const store::DBHelper db = m_db;
    const ImportSheet sheet = m_sheet;
    const ImportResult result = desktop::runWithProgress(
        this, QStringLiteral("正在添加或更新项目…"), [db, sheet, options] { return importRows(db, sheet, options); });
    m_busy = false;
    if (result.status != store::Status::Ok) {
        // Nothing was kept: the rows stay read for another try.
        dialogs.critical(this, kError,
                         QStringLiteral("添加或更新项目失败，没有项目被添加或更新。") +
                             (result.refusal.isEmpty() ? store::failureMessage(result.status) : result.refusal));
        return;
    }

    // With 3 updated and 5 added this reads 共计成功更新3条、添加5条项目。 The log row gets the sentence alone,
    // the message box also gets the note on headings.
    const QString sentence = QStringLiteral("共计成功更新") + QString::number(result.updated) +
                             QStringLiteral("条、添加") + QString::number(result.added) + QStringLiteral("条项目。");
    eventlog::write(m_db, QStringLiteral("添加或更新项目"), eventlog::userDescription(user, QStringLiteral("从xlsx")),
                    sentence, 2);
    dialogs.information(this, QStringLiteral("添加或更新项目"),
                        sentence + headingsNote(result, QStringLiteral("项目")));
    // Closes the dialog as accepted. The failure path above returns before this and leaves the
    // dialog open.
    accept();
}

// Returns true only after the import succeeded and was reported; a cancelled file choice, a
// declined question and each error give false.
bool importVolumes(QWidget *parent)
{
    auto &dialogs = desktop::Dialogs::instance();
    const store::DBHelper db;
    const store::Checked<QString> found = identifierField(db, TableKind::Anjuan);
    if (!found.ok()) {
        dialogs.critical(parent, kError, store::failureMessage(found.status));
        return false;
    }
    const QString identifier = found.value;
    if (identifier.isEmpty()) {
        dialogs.critical(parent, kError, QStringLiteral("没有卷库表或卷库表没有[标识]字段，不能添加或更新卷库。"));
        return false;
    }
    const QString path = dialogs.openFileName(parent, QStringLiteral("打开卷库xlsx文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return false;
    const SheetRead read = readSheetWithProgress(parent, path);
    if (!read.error.isEmpty()) {
        dialogs.critical(parent, kError, QStringLiteral("无法读取您选择的表格文件：") + read.error);
        return false;
    }
    if (read.rows.size() < 2) {
        dialogs.critical(parent, kError, QStringLiteral("您选择的卷库.xlsx文件没有卷库内容。"));
        return false;
    }
    // importSheet splits off the headings, in which the identifier's column is then looked up as
    // in the dialog.
    ImportSheet sheet = importSheet(read.rows);
    const int idColumn = int(sheet.headings.indexOf(identifier));
    if (idColumn < 0) {
        dialogs.critical(parent, kError,
                         QStringLiteral("您选择的文件中不存在标识字段[") + identifier +
                             QStringLiteral("]，不能添加或更新卷库。"));
        return false;
    }
    sheet.rows = rowsTaken(sheet.rows, idColumn);
    if (!dialogs.question(parent, QStringLiteral("添加或更新卷库确认"),
                          QStringLiteral("从卷库模板.xlsx中共读取(") + QString::number(sheet.rows.size()) +
                              QStringLiteral(")条卷库信息，如果标识[") + identifier +
                              QStringLiteral("]已存在则更新现有卷库，否则添加新卷库。确定要添加或更新卷库吗?")))
        return false;

    const QString user = records::User::current().用户名;
    // No cover fields, add-only choice or password digest are set here, so those options keep the
    // defaults of ImportOptions.
    ImportOptions options;
    options.table = QStringLiteral("anjuan");
    options.identifier = identifier;
    options.userName = user;
    options.time = store::nowText();
    const ImportResult result = desktop::runWithProgress(
        parent, QStringLiteral("正在添加或更新卷库…"), [db, sheet, options] { return importRows(db, sheet, options); });
    // A refusal text from the import takes precedence; without one the message is derived from the
    // database status.
    if (result.status != store::Status::Ok) {
        dialogs.critical(parent, kError,
                         QStringLiteral("添加或更新卷库失败，没有卷库被添加或更新。") +
                             (result.refusal.isEmpty() ? store::failureMessage(result.status) : result.refusal));
        return false;
    }
    const QString sentence = QStringLiteral("共计成功更新") + QString::number(result.updated) +
                             QStringLiteral("条卷库、添加") + QString::number(result.added) +
                             QStringLiteral("条卷库。");
    eventlog::write(db, QStringLiteral("添加或更新卷库"), eventlog::userDescription(user, QStringLiteral("从xlsx")),
                    sentence, 2);
    dialogs.information(parent, QStringLiteral("添加或更新卷库"),
                        sentence + headingsNote(result, QStringLiteral("卷库")));
    return true;
}

} // namespace items
