/*
 * Drives the two windows in which a system setter creates, inspects and drops a user-defined
 * table. Both windows share one base class; a subclass supplies the table kind and its widgets,
 * and the kind then selects the table names and the message texts. Browsing loads a template into
 * m_template, and creating hands that template to the store functions, so the two steps are
 * separate clicks with the template as shared state. Creating and dropping first check who is
 * logged in, then report the outcome, write an event log entry and clear the window.
 */
#include "items/TableWindows.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "eventlog/EventLog.h"
#include "items/RowsGrid.h"
#include "items/SheetDialogs.h"
#include "records/MyHelper.h"
#include "records/User.h"

#include "ui_WinAnjuanSet.h"
#include "ui_WinItemSet.h"

#include <QDir>

namespace items {

namespace {

// The captions and messages of one table window.
struct Texts {
    // Filled by position in textsOf(), so a new or moved field must be matched at the same place
    // in both lists there.
    QString exists;
    QString rowCount;
    QString createdTitle;
    QString created;
    QString createFailed;
    QString createEvent;
    QString createRecord;
    QString missingContents; // empty: a missing table shows nothing
    QString dropMissing;
    QString dropTitle;
    QString dropQuestion;
    QString dropEvent;
    QString dropRecord;
    QString dropFailed;
};

// The texts are built once per kind and live until the program ends, so the returned reference
// stays valid.
const Texts &textsOf(TableKind kind)
{
    static const Texts item{
        QStringLiteral("已有项目表。需删除现有项目表后再新建！"),
        QStringLiteral("项目表模板应为19行。"),
        QStringLiteral("创建项目表"),
        QStringLiteral("创建项目表成功。"),
        QStringLiteral("创建项目表错误。"),
        QStringLiteral("创建项目表"),
        QStringLiteral("根据上表模板表要求创建项目表"),
        QString(),
        QStringLiteral("没有项目表。不需删除。"),
        QStringLiteral("删除现有项目表确认"),
        QStringLiteral("将删除现有项目表。删除后将不能恢复，一定要慎重！一般用于新程序系统启用时新建一次！。"
                       "确定要删除现有项目表吗?"),
        QStringLiteral("删除项目表"),
        QStringLiteral("删除项目表!"),
        QStringLiteral("删除项目表失败。"),
    };
    static const Texts anjuan{
        QStringLiteral("已有卷库表。需删除现有卷库表后再新建！"),
        QStringLiteral("请注意：卷库表模板应为4行。"),
        QStringLiteral("创建卷库表"),
        QStringLiteral("创建卷库表成功。"),
        QStringLiteral("创建卷库表错误。"),
        QStringLiteral("建立卷库表"),
        QStringLiteral("根据上表模板表要求建立卷库表"),
        QStringLiteral("没有卷库表。"),
        QStringLiteral("没有卷库表。不需删除。"),
        QStringLiteral("删除现有卷库表确认"),
        QStringLiteral("将删除现有卷库表。删除后将不能恢复，一定要慎重！一般用于新程序系统启用时新建一次！。"
                       "确定要删除现有卷库表吗?"),
        QStringLiteral("删除卷库表"),
        QStringLiteral("删除卷库表!"),
        QStringLiteral("删除卷库表失败。"),
    };
    return kind == TableKind::Item ? item : anjuan;
}

const QString kError = QStringLiteral("错误");

// The store returns column names as a row of variants, while the grid takes its headings as
// strings.
QStringList nameList(const QVariantList &names)
{
    QStringList list;
    for (const QVariant &name : names)
        list << name.toString();
    return list;
}

} // namespace

// The widgets do not exist yet at this point; the subclass hands them over through setControls().
TableSetWindow::TableSetWindow(TableKind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {}

// To be called once, after setupUi(): a second call would connect the buttons again and run every
// action twice per click. The controls are stored first because resetWindow() at the end works
// through m_controls.
void TableSetWindow::setControls(const Controls &controls)
{
    m_controls = controls;
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    connect(controls.browse, &QPushButton::clicked, this, &TableSetWindow::browseTemplate);
    connect(controls.create, &QPushButton::clicked, this, &TableSetWindow::createTable);
    connect(controls.viewFields, &QPushButton::clicked, this, &TableSetWindow::viewFields);
    connect(controls.viewContents, &QPushButton::clicked, this, &TableSetWindow::viewContents);
    connect(controls.drop, &QPushButton::clicked, this, &TableSetWindow::dropTable);
    resetWindow();
}

// Clears what is displayed, not m_template, which stays loaded until another file is browsed.
void TableSetWindow::resetWindow()
{
    clearGrid(m_controls.preview);
    clearGrid(m_controls.fields);
    clearGrid(m_controls.contents);
    m_controls.fieldCount->setText(QStringLiteral("0"));
    m_controls.rowCount->setText(QStringLiteral("0"));
}

void TableSetWindow::browseTemplate()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs.openFileName(this, QStringLiteral("打开表格文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    // Cancelling leaves the earlier template and its preview as they were.
    if (path.isEmpty())
        return;
    // Read on a worker thread with progress shown; the heading detection (which leaves its state
    // in myHelper) runs here on the GUI thread.
    SheetRead read = readSheetWithProgress(this, path, SheetForm::Texts);
    const QString error = read.error;
    // Assigned before the error is looked at, so a failed read replaces the earlier template too
    // and the table cannot be created from a file that is no longer previewed.
    m_template = autoRows(std::move(read.rows), true);
    if (!error.isEmpty()) {
        clearGrid(m_controls.preview);
        dialogs.critical(this, kError, QStringLiteral("无法读取您选择的表格文件：") + error);
        return;
    }
    if (m_template.isEmpty()) {
        clearGrid(m_controls.preview);
        return;
    }
    // The first template row, which holds the field names, serves as the grid's headings, and the
    // remaining rows form its body.
    showTextRows(m_controls.preview, m_template.first(), m_template.mid(1), true);
}

// Shows the message itself when it returns false, so callers just return.
bool TableSetWindow::systemSetterPresent()
{
    // Defining and dropping tables is the system setter's, logged in at the gateway that opened
    // this window; the window never acts for whoever happens to hold the desk, or for nobody.
    if (records::User::current().isSystemSetter())
        return true;
    desktop::Dialogs::instance().critical(this, kError,
                                          QStringLiteral("需要系统设置员在系统设置窗口登录后才能创建或删除表。"));
    return false;
}

// Created and Failed leave the switch and go on to the log entry and the reset; every other
// outcome returns early, keeping the preview on screen so the user can correct the cause and try
// again.
void TableSetWindow::createTable()
{
    const Texts &texts = textsOf(m_kind);
    auto &dialogs = desktop::Dialogs::instance();
    if (!systemSetterPresent())
        return;
    const QString user = records::User::current().用户名;
    // The qualifier is needed: inside this class a plain createTable would find the member
    // function. With no template loaded, the store function still reports an existing table first
    // and a wrong row count after that.
    const CreateResult result = items::createTable(m_db, m_kind, m_template, user);
    switch (result.status) {
    case CreateResult::Exists:
        dialogs.critical(this, kError, texts.exists);
        return;
    case CreateResult::WrongRowCount:
        dialogs.critical(this, kError, texts.rowCount);
        return;
    case CreateResult::BadTemplate:
        // The detail names the field at fault and forms a full sentence, so the general failure
        // text can follow it directly.
        dialogs.critical(this, kError, result.detail + texts.createFailed);
        return;
    case CreateResult::StoreFailed:
        // Nothing was looked at or changed; the template stays for another try.
        dialogs.critical(this, kError, texts.createFailed + store::busyMessage());
        return;
    case CreateResult::Created:
        dialogs.information(this, texts.createdTitle, texts.created);
        break;
    case CreateResult::Failed:
        dialogs.critical(this, kError, texts.createFailed);
        break;
    }
    eventlog::write(m_db, texts.createEvent, eventlog::userDescription(user), texts.createRecord, 1);
    resetWindow();
    // Set after a drop as well, since both change which user-defined tables exist.
    records::myHelper::instance().isUpdateMain = true;
}

// An empty text for the missing case means that an absent metadata table shows no message, just a
// count of 0.
void TableSetWindow::viewFields()
{
    showTable(TableSpec::of(m_kind).lbsTable, QString(), m_controls.fields, m_controls.fieldCount);
}

void TableSetWindow::viewContents()
{
    showTable(TableSpec::of(m_kind).table, textsOf(m_kind).missingContents, m_controls.contents, m_controls.rowCount);
}

// Shared by both views. The table name goes into the statement unquoted, so it must come from
// TableSpec and not from input.
void TableSetWindow::showTable(const QString &table, const QString &missing, QTableView *grid, QLabel *count)
{
    auto &dialogs = desktop::Dialogs::instance();
    // Set first, so that none of the early returns below leaves the count of an earlier view
    // standing.
    count->setText(QStringLiteral("0"));
    const store::Checked<bool> exists = m_db.tableExistsChecked(table);
    if (!exists.ok()) {
        dialogs.critical(this, kError, store::failureMessage(exists.status));
        return;
    }
    if (!exists.value) {
        if (!missing.isEmpty())
            dialogs.critical(this, kError, missing);
        return;
    }
    const store::Checked<store::Rows> rows = m_db.selectChecked(QStringLiteral("select * from ") + table);
    if (!rows.ok()) {
        dialogs.critical(this, kError, store::failureMessage(rows.status));
        return;
    }
    // The first row of a result holds the column names, hence the split here and the minus one
    // below: 4 rows returned are 3 records.
    showRows(grid, nameList(rows.value.first()), rows.value.mid(1), true);
    count->setText(QString::number(rows.value.size() - 1));
}

// Asks for confirmation after the cheap checks, so the user is not questioned about a table that
// is absent or cannot be looked up.
void TableSetWindow::dropTable()
{
    const TableSpec &spec = TableSpec::of(m_kind);
    const Texts &texts = textsOf(m_kind);
    auto &dialogs = desktop::Dialogs::instance();
    if (!systemSetterPresent())
        return;
    // Serves the message alone. The drop does not rely on it, as its statement accepts a table
    // that has disappeared in the meantime.
    const store::Checked<bool> exists = m_db.tableExistsChecked(spec.table);
    if (!exists.ok()) {
        dialogs.critical(this, kError, store::failureMessage(exists.status));
        return;
    }
    if (!exists.value) {
        dialogs.critical(this, kError, texts.dropMissing);
        return;
    }
    if (!dialogs.question(this, texts.dropTitle, texts.dropQuestion))
        return;
    // Copies for the lambda, so that the work running behind the progress display does not reach
    // into the window's members.
    const store::DBHelper db = m_db;
    const TableKind kind = m_kind;
    const DropResult dropped = desktop::runWithProgress(this, QStringLiteral("正在备份数据库并删除表…"),
                                                        [db, kind] { return items::dropTable(db, kind); });
    // The unit's status is tested before the backup, because a unit that could not start never ran
    // the backup and its result would say nothing.
    if (dropped.status != store::Status::Ok) {
        dialogs.critical(this, kError, texts.dropFailed + store::failureMessage(dropped.status));
        return;
    }
    if (!dropped.backup.ok()) {
        dialogs.critical(this, kError, texts.dropFailed + store::backupFailedMessage(dropped.backup));
        return;
    }
    resetWindow();
    records::myHelper::instance().isUpdateMain = true;
    eventlog::write(m_db, texts.dropEvent, eventlog::userDescription(records::User::current().用户名), texts.dropRecord,
                    1);
    // Names the backup file, the one place from which the dropped table can be recovered.
    dialogs.information(this, texts.dropEvent,
                        QStringLiteral("已删除。删除前的数据库已备份到：") +
                            QDir::toNativeSeparators(dropped.backup.path));
}

WinItemSet::WinItemSet(QWidget *parent)
    : TableSetWindow(TableKind::Item, parent), ui(std::make_unique<Ui::WinItemSet>())
{
    // Creates the widgets; before this call the pointers passed below would not be set.
    ui->setupUi(this);
    // Matched to the members of Controls by position: five buttons, two count labels, three grids.
    // Swapping two of the same type still compiles but wires up the wrong one.
    setControls({ui->btBrowserMoban, ui->btNewItembiao, ui->btCKItemZD, ui->btSelItem, ui->btDelItembiao,
                 ui->lbItemZDNum, ui->lbItemNum, ui->dataGrid5, ui->dataGrid6, ui->dataGrid4});
}

// Defaulted here and not in the class, because deleting the Ui object needs its complete type,
// which comes from the ui_ header included above.
WinItemSet::~WinItemSet() = default;

WinAnjuanSet::WinAnjuanSet(QWidget *parent)
    : TableSetWindow(TableKind::Anjuan, parent), ui(std::make_unique<Ui::WinAnjuanSet>())
{
    ui->setupUi(this);
    setControls({ui->btBrowserMoban, ui->btNewAnjuanbiao, ui->btCKAnjuanZD, ui->btSelAnjuan, ui->btDelAnjuanbiao,
                 ui->lbAnjuanZDNum, ui->lbAnjuanNum, ui->dataGrid5, ui->dataGrid6, ui->dataGrid4});
}

WinAnjuanSet::~WinAnjuanSet() = default;

} // namespace items
