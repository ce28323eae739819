/*
 * Lets the user pick a workbook, preview its people and import them. Browsing reads and checks the
 * file and puts the accepted rows in m_sheet; adding takes them from there, asks for confirmation
 * and runs importUsers behind a progress window. m_busy is set around both long steps and makes
 * further clicks on either button do nothing. The cover field boxes are checked at both steps,
 * because they can be changed in between.
 */
#include "people/WinAddUpdtUsers.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "eventlog/EventLog.h"
#include "items/SheetDialogs.h"
#include "people/UserImport.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "store/Clock.h"

#include "ui_WinAddUpdtUsers.h"

#include <QCheckBox>

namespace people {

namespace {

const QString kError = QStringLiteral("错误");
const QString kName = QStringLiteral("用户名");
const QString kNoneRead = QStringLiteral("您选择的文件中用户或读者信息数量为0。");

// The user workbook's cover fields: the setting as stored now, else as loaded at start-up.
QStringList coverFieldSetting(const store::DBHelper &db)
{
    // Only a failed read falls back to the value loaded at start-up; a setting that could be read
    // is used even when it is empty.
    const store::Checked<QVariant> stored = db.selecttopChecked(QStringLiteral("select [用户覆盖字段] from xinxi"));
    if (stored)
        return records::commaList(records::valueText(stored.value));
    return records::SharedState::xinxi()->用户覆盖字段;
}

} // namespace

WinAddUpdtUsers::WinAddUpdtUsers(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinAddUpdtUsers>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    ui->textEdit_2->setPlainText(
        QStringLiteral("用户表.xlsx一般有两个表(工作表)，标题行相同：“用户读者表add”和“用户读者表总表”。\n"
                       "要添加或更改的用户或读者复制到add表，add表必须是第一个表；数据库中的用户除指纹、照片、"
                       "审核、保密和有效外应与总表一致。\n"
                       "第一行是标题(用户表的字段名)，必须含有[用户名]；模板的前五列是序号、编号、用户名、密码、"
                       "初始密码。\n"
                       "[用户名]已存在的按选中的覆盖字段更新，其余的添加为新用户或读者。密码和初始密码以摘要保存。\n"
                       "id、添加人、添加时间、修改人、修改时间、审核人、审核时间由系统填写，不从表格导入。"));
    ui->lbNumUsers->setText(QStringLiteral("0"));
    // Set before the signal is connected, so cbAll_stateChanged does not run while the cover boxes
    // are not yet built.
    ui->cbAll->setChecked(true);

    m_coverBoxes.build(ui->PnlCBJibenLabels, coverFieldSetting(m_db));

    connect(ui->cbAll, &QCheckBox::stateChanged, this, &WinAddUpdtUsers::cbAll_stateChanged);
    connect(ui->btBrowserMoban, &QPushButton::clicked, this, &WinAddUpdtUsers::btBrowserMoban_Click);
    connect(ui->btAdd, &QPushButton::clicked, this, &WinAddUpdtUsers::btAdd_Click);
}

// Defined in this file, where the complete Ui::WinAddUpdtUsers needed by unique_ptr is known.
WinAddUpdtUsers::~WinAddUpdtUsers() = default;

// Only the fully checked state ticks the boxes; any other state clears them.
void WinAddUpdtUsers::cbAll_stateChanged(int state)
{
    m_coverBoxes.setAllChecked(state == Qt::Checked);
}

// Fills checked in either case. An empty choice is an error only when updates are possible: with
// cbOnlyAdd set no field is ever overwritten, so none is needed.
bool WinAddUpdtUsers::checkedCoverFields(QStringList &checked)
{
    checked = m_coverBoxes.checkedFields();
    if (!ui->cbOnlyAdd->isChecked() && checked.isEmpty()) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("请选择覆盖的字段！"));
        return false;
    }
    return true;
}

// Each check that fails leaves m_sheet empty, and btAdd_Click then refuses to start.
void WinAddUpdtUsers::btBrowserMoban_Click()
{
    if (m_busy)
        return;
    QStringList checked;
    if (!checkedCoverFields(checked))
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs.openFileName(this, QStringLiteral("打开表格文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return;
    // The former sheet is dropped once a new file is chosen, so a file that fails cannot leave
    // older people ready for import. Cancelling the file dialog returns earlier and keeps them.
    ui->lbNumUsers->setText(QStringLiteral("0"));
    ui->dataGrid5->setResultModel(nullptr);
    m_sheet = items::ImportSheet();

    m_busy = true;
    const items::SheetRead read = items::readSheetWithProgress(this, path);
    m_busy = false;
    if (!read.error.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("无法读取您选择的表格文件：") + read.error);
        return;
    }
    // The first row holds the headings, so at least one more is needed: a file with 1 row is
    // refused, one with 2 goes on.
    if (read.rows.size() < 2) {
        dialogs.critical(this, kError, QStringLiteral("您选择的用户或读者.xlsx文件没有用户或读者内容。"));
        return;
    }
    items::ImportSheet sheet = items::importSheet(read.rows);
    const int nameColumn = int(sheet.headings.indexOf(kName));
    if (nameColumn < 0) {
        dialogs.critical(this, kError, QStringLiteral("您选择的文件中不存在字段[用户名]，不能添加或更新用户或读者。"));
        return;
    }
    // Runs after the heading check because it needs a valid column index.
    sheet.rows = items::rowsTaken(sheet.rows, nameColumn);
    if (sheet.rows.isEmpty()) {
        dialogs.critical(this, kError, kNoneRead);
        return;
    }
    // Taken over only after the last check. sheet is moved from here, so the code below reads
    // m_sheet.
    m_sheet = std::move(sheet);
    const QString count = QString::number(m_sheet.rows.size());
    ui->lbNumUsers->setText(count);
    // The preview by the grid display rule; the password columns show "***".
    QList<QByteArray> packed;
    packed.reserve(m_sheet.rows.size());
    for (const QStringList &row : std::as_const(m_sheet.rows)) {
        // One byte array for each row, with its cells appended in heading order as UTF-8.
        QByteArray cells;
        for (const QString &cell : row) {
            const QByteArray text = cell.toUtf8();
            search::ResultModel::appendText(cells, text.constData(), int(text.size()));
        }
        packed.append(std::move(cells));
    }
    ui->dataGrid5->setResultModel(search::ResultModel::fromPacked(m_sheet.headings, std::move(packed)));
    dialogs.information(
        this, QStringLiteral("读取xlsx中用户或读者"),
        QStringLiteral("从xlsx中共读取(") + count +
            QStringLiteral(")个有效(用户名不为空)的用户或读者信息。可点击按钮，开始添加或更改用户或读者。"));
}

// Starts from the sheet already read and does not open the file again, so later changes to the
// workbook have no effect until it is browsed anew.
void WinAddUpdtUsers::btAdd_Click()
{
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    if (m_sheet.rows.isEmpty()) {
        dialogs.critical(this, kError, kNoneRead);
        return;
    }
    QStringList checked;
    if (!checkedCoverFields(checked))
        return;
    // Names are what rows are matched by, so overwriting them is refused before the import starts.
    // This holds in add-only mode too.
    if (checked.contains(kName)) {
        dialogs.critical(this, kError, QStringLiteral("[用户名]不能是覆盖字段！"));
        return;
    }
    if (!dialogs.question(
            this, QStringLiteral("添加或更新用户或读者确认"),
            QStringLiteral("从用户或读者模板.xlsx中共读取(") + QString::number(m_sheet.rows.size()) +
                QStringLiteral(")个有效(用户名不为空)的用户或读者信息，如果[用户名]已存在则更新(按覆盖字段)"
                               "现有用户或读者，否则添加新用户或读者。确定要添加或更新用户或读者吗?")))
        return;
    const bool addOnly = ui->cbOnlyAdd->isChecked();
    // A second question, asked only in add-only mode, where rows with an existing name are added
    // as further people instead of updating them.
    if (addOnly && !dialogs.question(this, QStringLiteral("是否继续"),
                                     QStringLiteral("您已选择：仅添加，忽略更新。将不更新已存在的用户。"
                                                    "确定继续添加用户或读者吗?")))
        return;

    const QString user = records::User::current().用户名;
    UserImportOptions options;
    options.coverFields = checked;
    options.addOnly = addOnly;
    options.userName = user;
    // Taken once, so every row of this import carries the same time.
    options.time = store::nowText();
    m_busy = true;
    // The work gets its own copies of the handle, sheet and options and does not touch members of
    // the dialog while it runs.
    const store::DBHelper db = m_db;
    const items::ImportSheet sheet = m_sheet;
    const UserImportResult result =
        desktop::runWithProgress(this, QStringLiteral("正在添加或更新用户或读者…"),
                                 [db, sheet, options] { return importUsers(db, sheet, options); });
    m_busy = false;
    // The dialog stays open with m_sheet intact, so the import can be started again without
    // reading the file.
    if (!result.ok()) {
        // One transaction: nothing of the workbook was written.
        dialogs.critical(this, kError,
                         QStringLiteral("添加或更新用户或读者失败，没有写入任何内容。") +
                             store::failureMessage(result.status));
        return;
    }

    const QString sentence = QStringLiteral("共计成功更新") + QString::number(result.updated) +
                             QStringLiteral("个、添加") + QString::number(result.added) +
                             QStringLiteral("个用户或读者。");
    // The log receives the counts alone; the notes on ignored headings and skipped rows appear
    // only in the message.
    eventlog::write(m_db, QStringLiteral("添加或更新用户"), eventlog::userDescription(user, QStringLiteral("从xlsx")),
                    sentence, 2);
    const QString notes = importNotes(result);
    dialogs.information(this, QStringLiteral("添加或更新用户或读者"),
                        notes.isEmpty() ? sentence : sentence + QLatin1Char('\n') + notes);
    // Closes the dialog after a successful import, also when some rows were skipped.
    accept();
}

} // namespace people
