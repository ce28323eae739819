/*
 * Runs a dialog that maintains departments on one side and readers on the other. Department slots
 * check the typed text against the selected department, call a store function and then list the
 * departments again, so the table shows what was stored. Reader slots hand selection, writing and
 * error display to a PersonActions object, which also holds the list of readers last shown; the
 * bulk actions work on that list, so ShowReaders has to fill it first. Reading a workbook,
 * generating readers and exporting share one busy flag, and each refuses to start while it is set.
 */
#include "people/WinDepartSet.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "formats/workbook/Workbook.h"
#include "items/SheetDialogs.h"
#include "people/PersonActions.h"
#include "people/PersonGrid.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "store/AppConfig.h"
#include "store/Clock.h"

#include "ui_WinDepartSet.h"

namespace people {

namespace {

const QString kError = QStringLiteral("错误");
const QString kCancel = QStringLiteral("取消");

// Blanks around the number are accepted, so " 12 " and "3.0" pass, while an empty cell or a word
// such as "合计" fails. The import uses this to tell data rows from blank lines and footers.
bool readsAsNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

WinDepartSet::WinDepartSet(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinDepartSet>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // The panel points at widgets of this dialog, so it can be built only after setupUi() has
    // created them. PersonActions then works with the reader half of the window through it.
    PersonPanel panel = personPanelOf(*ui);
    panel.department = ui->lbUserDepart;
    panel.scopeBox = ui->txtSelectRange;
    panel.emptied = {ui->txtRNewPwd};
    m_readers = std::make_unique<PersonActions>(this, panel, QStringLiteral("读者"));
    // The entry for no ordering goes in before the column names, so it holds index 0 and is what
    // the box shows at first.
    ui->cbOrderbyZD->addItem(QStringLiteral("-无-"));
    ui->cbOrderbyZD->addItems(departOrderColumns());
    ui->lbNumReaders->setText(QStringLiteral("0"));

    connect(ui->btSelAllDepart, &QPushButton::clicked, this, &WinDepartSet::listDeparts);
    connect(ui->dataGridDepart, &search::MyTableView::selectClicked, this, &WinDepartSet::selBtDepart_click);
    connect(ui->btQuxiaoDepart, &QPushButton::clicked, this, &WinDepartSet::btQuxiaoDepart_Click);
    connect(ui->btUpdtDepartName, &QPushButton::clicked, this, &WinDepartSet::btUpdtDepartName_Click);
    connect(ui->btUpdtDepartCode, &QPushButton::clicked, this, &WinDepartSet::btUpdtDepartCode_Click);
    connect(ui->btUpdtDepartBeizhu, &QPushButton::clicked, this, &WinDepartSet::btUpdtDepartBeizhu_Click);
    connect(ui->btAddDepart, &QPushButton::clicked, this, &WinDepartSet::btAddDepart_Click);
    connect(ui->btBrowserDepart, &QPushButton::clicked, this, &WinDepartSet::btBrowserDepart_Click);
    connect(ui->btDelDepart, &QPushButton::clicked, this, &WinDepartSet::btDelDepart_Click);
    connect(ui->btDelAllDepart, &QPushButton::clicked, this, &WinDepartSet::btDelAllDepart_Click);

    connect(ui->btFreshDepart, &QPushButton::clicked, this, &WinDepartSet::freshLists);
    connect(ui->btShowReaders, &QPushButton::clicked, this, &WinDepartSet::ShowReaders);
    connect(ui->dataGridUser, &search::MyTableView::selectClicked, this, &WinDepartSet::selBtReader_click);
    connect(ui->btQuxiaoSelectU, &QPushButton::clicked, this, &WinDepartSet::btQuxiaoSelectU_Click);
    connect(ui->btselRshixiao, &QPushButton::clicked, this, &WinDepartSet::btselRshixiao_Click);
    connect(ui->btselRyouxiao, &QPushButton::clicked, this, &WinDepartSet::btselRyouxiao_Click);
    connect(ui->btPiliangShixiao, &QPushButton::clicked, this, &WinDepartSet::btPiliangShixiao_Click);
    connect(ui->btPiliangYouxiao, &QPushButton::clicked, this, &WinDepartSet::btPiliangYouxiao_Click);
    connect(ui->btUpdSelReaderPwd, &QPushButton::clicked, this, &WinDepartSet::btUpdSelReaderPwd_Click);
    connect(ui->btDelSelReader, &QPushButton::clicked, this, &WinDepartSet::btDelSelReader_Click);
    connect(ui->btDelBiaoUsers, &QPushButton::clicked, this, &WinDepartSet::btDelBiaoUsers_Click);
    connect(ui->btUptSelRange, &QPushButton::clicked, this, &WinDepartSet::btUptSelRange_Click);
    connect(ui->btUptAllRange, &QPushButton::clicked, this, &WinDepartSet::btUptAllRange_Click);
    connect(ui->btCreatShuijiUsers, &QPushButton::clicked, this, &WinDepartSet::btCreatShuijiUsers_Click);
    connect(ui->btDaochuUser, &QPushButton::clicked, this, &WinDepartSet::btDaochuUser_Click);

    // The department table and the filter boxes are filled at once, but no readers are listed
    // here. The reader table stays empty with a count of 0 until ShowReaders runs.
    listDeparts();
    freshLists();
}

// Defined here because destroying the unique_ptr needs the complete Ui type, which
// ui_WinDepartSet.h supplies.
WinDepartSet::~WinDepartSet() = default;

// ---- departments ----

void WinDepartSet::listDeparts()
{
    // A failed read returns before anything is touched, so the old rows and their ids stay in
    // step.
    const auto rows = listDepartments(m_db);
    if (!rows) {
        showBusy(this, QString(), rows.status);
        return;
    }
    // m_departIds holds the id for each table row in display order; selBtDepart_click turns a
    // clicked row into a department with it. Replace the rows and the ids together, or a click
    // would open another department.
    m_departIds = showRows(ui->dataGridDepart, rows.value);
    ui->lbDepartNum->setText(QString::number(m_departIds.size()));
}

// The labels show the stored values and the edit boxes start from the same text. m_department
// keeps the stored copy, which the update slots compare with the edit boxes to refuse a change
// that changes nothing.
void WinDepartSet::showDepartment(const Department &department)
{
    m_department = department;
    ui->lbDepartId->setText(QString::number(department.id));
    ui->lbDepartName->setText(department.name);
    ui->lbDepartCode->setText(department.code);
    ui->lbDepartBeizhu->setText(department.note);
    ui->txtDepartName->setText(department.name);
    ui->txtDepartCode->setText(department.code);
    ui->txtDepartBeizhu->setText(department.note);
}

void WinDepartSet::selBtDepart_click(int row)
{
    if (row < 0 || row >= m_departIds.size())
        return;
    // The department is read again by id instead of being taken from the table, so the later
    // comparisons start from its current values.
    const auto read = readDepartment(m_db, m_departIds.at(row));
    if (!read) {
        showBusy(this, QString(), read.status);
        return;
    }
    // The read worked but found no such department, so the selection is dropped. Keeping the
    // previous one would let the update and delete buttons act on a department the user has just
    // clicked away from.
    if (!read.value) {
        btQuxiaoDepart_Click();
        return;
    }
    showDepartment(*read.value);
}

// Also called after a deletion, so that m_department does not go on naming a department that is
// gone. The name and code boxes keep their text, while the note box is emptied.
void WinDepartSet::btQuxiaoDepart_Click()
{
    m_department.reset();
    ui->lbDepartId->clear();
    ui->lbDepartName->clear();
    ui->lbDepartCode->clear();
    ui->lbDepartBeizhu->clear();
    ui->txtDepartBeizhu->clear();
}

// The name is trimmed before both checks, so blanks alone count as empty, and adding a blank at
// the end of the old name counts as no change.
void WinDepartSet::btUpdtDepartName_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_department) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择要修改名称的单位。"));
        return;
    }
    const QString name = ui->txtDepartName->text().trimmed();
    if (name.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("单位名称不能为空。"));
        return;
    }
    if (name == m_department->name) {
        dialogs.critical(this, kError, QStringLiteral("单位名称与原单位名称相同，不需修改。"));
        return;
    }
    const auto changed = renameDepartment(m_db, m_department->id, name);
    if (!changed) {
        showBusy(this, QString(), changed.status);
        return;
    }
    if (changed.value == DepartChange::NameTaken) {
        dialogs.critical(this, kCancel, QStringLiteral("已存在此单位名称，不能修改为此名称。"));
        return;
    }
    // Only Done updates the copy and the label. Any other result that gets this far leaves them
    // alone, and the new listing below shows what the store holds.
    if (changed.value == DepartChange::Done) {
        m_department->name = name;
        ui->lbDepartName->setText(name);
    }
    listDeparts();
}

// Works like the renaming, but the clash it reports is CodeTaken. The stored copy of the code must
// follow a successful change, or a second click with the same text would not be recognised as
// unchanged.
void WinDepartSet::btUpdtDepartCode_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_department) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择要修改代码的单位。"));
        return;
    }
    const QString code = ui->txtDepartCode->text().trimmed();
    if (code.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("单位代码不能为空。"));
        return;
    }
    if (code == m_department->code) {
        dialogs.critical(this, kError, QStringLiteral("单位代码与原单位代码相同，不需修改。"));
        return;
    }
    const auto changed = recodeDepartment(m_db, m_department->id, code);
    if (!changed) {
        showBusy(this, QString(), changed.status);
        return;
    }
    if (changed.value == DepartChange::CodeTaken) {
        dialogs.critical(this, kCancel, QStringLiteral("已存在此单位代码，不能修改为此代码。"));
        return;
    }
    if (changed.value == DepartChange::Done) {
        m_department->code = code;
        ui->lbDepartCode->setText(code);
    }
    listDeparts();
}

void WinDepartSet::btUpdtDepartBeizhu_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_department) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择要修改备注的单位。"));
        return;
    }
    // Unlike name and code, the note is neither trimmed nor refused when empty, so clearing the
    // box is the way to remove a note. A difference in blanks alone counts as a change.
    const QString note = ui->txtDepartBeizhu->text();
    if (note == m_department->note) {
        dialogs.critical(this, kError, QStringLiteral("备注与原备注相同，不需修改。"));
        return;
    }
    const auto changed = setDepartmentNote(m_db, m_department->id, note);
    if (!changed) {
        showBusy(this, QString(), changed.status);
        return;
    }
    // The value is a count here, not a DepartChange. With 0 nothing was changed, so the copy and
    // the label keep the old note.
    if (changed.value > 0) {
        m_department->note = note;
        ui->lbDepartBeizhu->setText(note);
    }
    listDeparts();
}

void WinDepartSet::btAddDepart_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // Adding requires that nothing is selected, which keeps it apart from editing: while a
    // department is selected, the same boxes hold its values.
    if (m_department) {
        dialogs.critical(this, kCancel, QStringLiteral("先取消选择后，才能添加新的单位。"));
        return;
    }
    const QString name = ui->txtDepartName->text().trimmed();
    const QString code = ui->txtDepartCode->text().trimmed();
    if (name.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("单位名称不能为空。"));
        return;
    }
    if (code.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("单位代码不能为空。"));
        return;
    }
    // Shows the message for a clash and returns true when the caller must stop. Both the early
    // check and the result of the insert go through it, so the two report a clash in the same
    // words.
    const auto refuse = [&](DepartChange clash) {
        if (clash == DepartChange::NameTaken)
            dialogs.critical(this, kCancel, QStringLiteral("已存在此单位名称，不能添加。"));
        else if (clash == DepartChange::CodeTaken)
            dialogs.critical(this, kCancel, QStringLiteral("已存在此单位代码，不能添加。"));
        return clash == DepartChange::NameTaken || clash == DepartChange::CodeTaken;
    };
    // This first check comes before the question so that the user is not asked to confirm an
    // addition that is already known to clash.
    const auto clash = departmentClash(m_db, name, code);
    if (!clash) {
        showBusy(this, QString(), clash.status);
        return;
    }
    if (refuse(clash.value))
        return;
    if (!dialogs.question(this, QStringLiteral("添加新单位确认"), QStringLiteral("确定要添加新单位吗?"))) {
        dialogs.information(this, kCancel, QStringLiteral("已取消添加单位。"));
        return;
    }
    // Checked again with the insert, in case another desk added the same meanwhile.
    const auto added = addDepartment(m_db, name, code, ui->txtDepartBeizhu->text().trimmed());
    if (!added) {
        showBusy(this, QString(), added.status);
        return;
    }
    if (refuse(added.value))
        return;
    listDeparts();
}

void WinDepartSet::btBrowserDepart_Click()
{
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const QString path = dialogs.openFileName(this, QStringLiteral("打开单位模板文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return;
    // The flag is cleared straight after the read, before any of the returns below. A return in
    // between would leave it set and block import, generation and export for as long as the dialog
    // lives.
    m_busy = true;
    const items::SheetRead read = items::readSheetWithProgress(this, path);
    m_busy = false;
    if (!read.error.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("无法读取您选择的表格文件：") + read.error);
        return;
    }
    // The first row is the heading row, so a sheet needs at least two rows to hold a department.
    if (read.rows.size() < 2) {
        dialogs.critical(this, kError, QStringLiteral("您选择的单位模板文件.xlsx文件没有单位内容。"));
        return;
    }
    const QStringList headings = read.rows.first();
    const int numberColumn = int(headings.indexOf(QStringLiteral("序号")));
    if (numberColumn < 0) {
        dialogs.critical(this, kError, QStringLiteral("您选择的文件中不存在字段[序号]，不能添加单位。"));
        return;
    }
    QList<QStringList> rows;
    // Starts at 1 to skip the headings and keeps the rows whose 序号 cell is a number. Cells "1",
    // "2", "" and "合计" give two departments. A row too short to reach that column yields an empty
    // string from value() and is skipped too.
    for (qsizetype r = 1; r < read.rows.size(); ++r) {
        if (readsAsNumber(read.rows.at(r).value(numberColumn)))
            rows.append(read.rows.at(r));
    }
    if (rows.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("您选择的单位模板.xlsx文件没有单位内容。"));
        return;
    }
    // The template's columns are 序号, 单位名称, 单位代码, 备注; any other shape would store the
    // wrong cells, so it is refused before the question instead of adding nothing.
    if (headings.size() != 4) {
        dialogs.critical(this, kError,
                         QStringLiteral("单位模板必须正好有4列：序号、单位名称、单位代码、备注。您选择的文件有%1列。")
                             .arg(headings.size()));
        return;
    }
    const QString n = QString::number(rows.size());
    if (!dialogs.question(this, QStringLiteral("批量添加单位"),
                          QStringLiteral("共读取单位模板.xlsx文件中") + n +
                              QStringLiteral("条单位信息，批量添加时不检查单位代码是否重复,确定批量添加单位吗?"))) {
        dialogs.information(this, kCancel, QStringLiteral("已取消批量添加单位。"));
        return;
    }
    QList<QStringList> departments;
    departments.reserve(rows.size());
    // Drops the first cell and passes on name, code and note in that order: "1", "财务科", "03", "二楼"
    // becomes "财务科", "03", "二楼".
    for (const QStringList &row : std::as_const(rows))
        departments.append(row.mid(1, 3));
    const auto added = addDepartments(m_db, departments);
    if (!added) {
        showBusy(this, QStringLiteral("批量添加单位失败，没有添加任何单位。"), added.status);
        return;
    }
    // When nothing was added there is nothing to log and the table is still right, so the slot
    // ends without a message.
    if (added.value == 0)
        return;
    logPeopleEvent(m_db, QStringLiteral("批量添加单位"),
                   QStringLiteral("批量添加单位：") + QString::number(added.value) + QStringLiteral("个。"));
    listDeparts();
}

void WinDepartSet::btDelDepart_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_department) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择要删除的单位。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除单位"), QStringLiteral("确定删除所选择的单位吗?")))
        return;
    const auto deleted = deleteDepartment(m_db, m_department->id);
    if (!deleted) {
        showBusy(this, QString(), deleted.status);
        return;
    }
    // The selection is cleared only after the deletion succeeded; on failure or a refused question
    // the department stays selected and the user can try again.
    btQuxiaoDepart_Click();
    listDeparts();
}

void WinDepartSet::btDelAllDepart_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("删除所有单位"),
                          QStringLiteral("删除所有单位后无法恢复！确定删除所有单位吗?")))
        return;
    const auto deleted = deleteAllDepartments(m_db);
    if (!deleted) {
        showBusy(this, QString(), deleted.status);
        return;
    }
    // A good status alone does not mean that the departments are gone: the call can also succeed
    // with the outcome NotBackedUp. That case is reported with the backup's own message, and the
    // selection and the table stay as they are.
    if (deleted.value.outcome == Deletion::NotBackedUp) {
        dialogs.critical(this, kError, store::backupFailedMessage(deleted.value.backup));
        return;
    }
    btQuxiaoDepart_Click();
    listDeparts();
}

// ---- readers ----

void WinDepartSet::freshLists()
{
    // Each box is refilled only if its own read succeeded. A failure shows no message and leaves
    // the earlier choices in place, and it does not stop the other box from being refilled.
    const auto departments = distinctDepartments(m_db);
    // ShowReaders treats index 0 as no filter, so the entry for all departments has to stay first
    // in the box. The same holds for the scopes below.
    if (departments)
        fillChoices(ui->cbListDepart, QStringLiteral("-全部部门-"), departments.value);
    const auto scopes = distinctScopes(m_db);
    if (scopes)
        fillChoices(ui->cbListRange, QStringLiteral("-全部查阅范围-"), scopes.value);
}

void WinDepartSet::ShowReaders()
{
    // The count and the table are emptied before the query, so a failed listing leaves 0 and no
    // rows instead of readers that no longer match the chosen filter.
    ui->lbNumReaders->setText(QStringLiteral("0"));
    m_readers->clearList(ui->dataGridUser);

    ReaderFilter filter;
    applyListOptions(filter, ui->rbyouxiaoReaders, ui->rbwuxiaoReaders, ui->cbOrderbyZD, ui->rbZDnixu);
    // At most one of department, scope and id range is applied. With rbAnDepart checked and index
    // 0 chosen, no department is set in the filter, so the listing is not narrowed by one.
    if (ui->rbAnDepart->isChecked() && ui->cbListDepart->currentIndex() > 0) {
        filter.department = ui->cbListDepart->currentText();
    } else if (ui->rbAnRange->isChecked() && ui->cbListRange->currentIndex() > 0) {
        filter.scope = ui->cbListRange->currentText();
    } else if (ui->rbAnId->isChecked()) {
        filter.fromId = ui->spinBoxId->value();
        filter.limit = ui->spinBoxLen->value();
    }
    // The query result goes straight to showList(), which returns false when there is nothing to
    // go on with. After success the count comes from listed(), the same list the bulk actions use.
    if (!m_readers->showList(ui->dataGridUser, listReaders(m_readers->db(), filter, departReaderColumns())))
        return;
    ui->lbNumReaders->setText(QString::number(m_readers->listed().size()));
}

void WinDepartSet::selBtReader_click(int row)
{
    m_readers->pick(row);
}

void WinDepartSet::btQuxiaoSelectU_Click()
{
    m_readers->clearSelection();
}

// The value "0" makes the selected reader invalid and "1" makes the reader valid. The selected
// person is loaded again but the table is not, which is why the message asks the user to refresh.
void WinDepartSet::changeValidity(const QString &value)
{
    if (!m_readers->changeValidity(value))
        return;
    m_readers->reload();
    if (value == QStringLiteral("0"))
        desktop::Dialogs::instance().information(this, QStringLiteral("已设置失效"),
                                                 QStringLiteral("已设置失效，请刷新查看读者查看实际设置结果。"));
    else
        desktop::Dialogs::instance().information(this, QStringLiteral("已设置有效"),
                                                 QStringLiteral("已设置有效，请刷新查看读者查看实际设置结果。"));
}

void WinDepartSet::btselRshixiao_Click()
{
    changeValidity(QStringLiteral("0"));
}

void WinDepartSet::btselRyouxiao_Click()
{
    changeValidity(QStringLiteral("1"));
}

// Applies to every reader in the list last shown, not to the selected one. The word in the
// question follows the value: "0" gives 失效 and anything else 有效. After success the table is listed
// again, unlike after a change to one reader.
void WinDepartSet::changeAllValidity(const QString &value)
{
    if (!m_readers->anyListed(QStringLiteral("查看的用户表没有读者。")))
        return;
    const QString word = value == QStringLiteral("0") ? QStringLiteral("失效") : QStringLiteral("有效");
    if (!desktop::Dialogs::instance().question(this, QStringLiteral("批量") + word + QStringLiteral("确认"),
                                               QStringLiteral("如果点击确定,上表中全部读者将批量设置") + word +
                                                   QStringLiteral("！确定要批量设置") + word + QStringLiteral("吗？")))
        return;
    if (m_readers->changeListedValidity(value))
        ShowReaders();
}

void WinDepartSet::btPiliangShixiao_Click()
{
    changeAllValidity(QStringLiteral("0"));
}

void WinDepartSet::btPiliangYouxiao_Click()
{
    changeAllValidity(QStringLiteral("1"));
}

void WinDepartSet::btUpdSelReaderPwd_Click()
{
    m_readers->changePassword(ui->txtRNewPwd);
}

void WinDepartSet::btDelSelReader_Click()
{
    // This check has to come first, because the question below names the selected reader.
    if (!m_readers->selected(QStringLiteral("请选择欲删除的读者！")))
        return;
    if (!desktop::Dialogs::instance().question(
            this, QStringLiteral("删除读者"),
            QStringLiteral("点击确定将删除所选的读者，删除后将无法恢复，请慎重处理。确定要删除读者(") +
                m_readers->selectedName() + QStringLiteral(")吗？")))
        return;
    if (!m_readers->deleteSelected())
        return;
    // The readers are listed before the filter boxes are refilled, so the listing uses the filter
    // the user still has chosen. The boxes need refilling because the deleted reader may have been
    // the last one with that department or scope.
    ShowReaders();
    freshLists();
}

void WinDepartSet::btDelBiaoUsers_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_readers->anyListed())
        return;
    if (!dialogs.question(this, QStringLiteral("批量删除确认"),
                          QStringLiteral("如果点击确定,将批量删除上表中全部读者(及其图片和指纹)！"
                                         "确定要批量删除上表中全部读者(含图片和指纹)吗？")))
        return;
    // Any outcome other than Deleted ends the slot without a log entry, a success message or a new
    // listing. The number reported comes from the deletion itself, not from the length of the
    // list.
    const PersonActions::ListedDeletion deletion = m_readers->deleteListed(false);
    if (deletion.outcome != PersonActions::ListedDeletion::Deleted)
        return;
    const QString n = QString::number(deletion.deleted);
    m_readers->log(QStringLiteral("批量删除读者"), QStringLiteral("批量删除[") + n + QStringLiteral("]名读者。"));
    dialogs.information(this, QStringLiteral("批量删除读者"),
                        QStringLiteral("已批量删除[") + n + QStringLiteral("]名读者。"));
    ShowReaders();
    freshLists();
}

void WinDepartSet::btUptSelRange_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_readers->selected(QStringLiteral("请选择欲修改查阅范围的读者！")))
        return;
    const Person &person = *m_readers->person();
    // The scope is changed only for a reader whose 有效 is exactly "1"; any other text there counts
    // as invalid.
    if (person.有效 != QStringLiteral("1")) {
        dialogs.critical(this, QStringLiteral("不需修改查阅范围"), QStringLiteral("对无效读者，不需修改查阅范围。"));
        return;
    }
    // An empty scope is not refused. It is written like any other text unless the stored scope is
    // already empty.
    const QString scope = ui->txtSelectRange->text().trimmed();
    if (scope == person.查阅范围) {
        dialogs.critical(this, kError, QStringLiteral("查阅范围与原查阅范围相同，不需修改。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("修改所选读者查阅范围"), QStringLiteral("确定修改所选读者查阅范围吗?")))
        return;
    if (!m_readers->wrote(setScope(m_readers->db(), person.id, scope)))
        return;
    // The name is taken before reload(), so the log and the message name the reader who was
    // changed, whatever reload() leaves selected.
    const QString name = m_readers->selectedName();
    m_readers->log(QStringLiteral("修改查阅范围"),
                   QStringLiteral("修改[") + name + QStringLiteral("]查阅范围为[") + scope + QStringLiteral("]"));
    m_readers->reload();
    freshLists();
    dialogs.information(this, QStringLiteral("修改查阅范围"),
                        QStringLiteral("已修改用户名[") + name + QStringLiteral("]查阅范围。"));
}

void WinDepartSet::btUptAllRange_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_readers->anyListed())
        return;
    if (!dialogs.question(this, QStringLiteral("批量修改查阅范围确认"),
                          QStringLiteral("如果点击确定,上表中全部读者将批量修改查阅范围！确定要批量修改查阅范围吗？")))
        return;
    // Here the text is not compared with the old scopes, since the listed readers may have
    // different ones. The number shown afterwards is the count returned by the write, which need
    // not equal the number of readers listed.
    const QString scope = ui->txtSelectRange->text().trimmed();
    const auto changed = setValidReadersScope(m_readers->db(), m_readers->listed(), scope);
    if (!m_readers->wrote(changed))
        return;
    const QString n = QString::number(changed.value);
    m_readers->log(QStringLiteral("批量修改查阅范围"), QStringLiteral("批量修改[") + n +
                                                           QStringLiteral("]名读者的查阅范围为[") + scope +
                                                           QStringLiteral("]"));
    dialogs.information(this, QStringLiteral("批量修改查阅范围"),
                        QStringLiteral("已批量修改[") + n + QStringLiteral("]名读者的查阅范围。"));
    ShowReaders();
    freshLists();
}

void WinDepartSet::btCreatShuijiUsers_Click()
{
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    // Generation has two steps: the plan works out what would be written, then writeReaders()
    // carries it out. The split lets the user learn how many existing readers would be overwritten
    // while refusing still costs nothing.
    const auto plan = planReaders(m_db, ui->spinBoxShunxu1->value(), ui->spinBoxShunxu2->value());
    if (!plan) {
        m_readers->busy(QString(), plan.status);
        return;
    }
    if (plan.value.overwrites > 0 &&
        !dialogs.question(this, QStringLiteral("确认生成并覆盖"),
                          QStringLiteral("有编号相同的读者信息") + QString::number(plan.value.overwrites) +
                              QStringLiteral("行，这些读者信息行将被覆盖。确定继续操作吗？"))) {
        dialogs.information(this, QStringLiteral("取消生成"), QStringLiteral("已取消生成随机用户名。"));
        return;
    }
    // Everything the work needs is copied into locals, which the lambda captures by value, so it
    // uses no widget and no member of the dialog. The time is taken once, so the whole batch is
    // written with the same time.
    const store::DBHelper db = m_db;
    const GenerationPlan readers = plan.value;
    const QString password = store::AppConfig::current().readerInitialPassword;
    const QString user = records::User::current().用户名;
    const QString time = store::nowText();
    m_busy = true;
    const auto written = desktop::runWithProgress(this, QStringLiteral("正在生成读者…"),
                                                  [=] { return writeReaders(db, readers, password, user, time); });
    m_busy = false;
    if (!written) {
        m_readers->busy(QStringLiteral("生成读者失败，没有写入任何读者。"), written.status);
        return;
    }
    const QString sentence = QStringLiteral("更新读者:") + QString::number(written.value.updated) +
                             QStringLiteral("， 新增读者：") + QString::number(written.value.added) +
                             QStringLiteral("。");
    m_readers->log(QStringLiteral("生成随机用户名"), sentence);
    QString report = sentence;
    // Skipped numbers are added to the message but not to the log, which has already been written.
    // With 3 updated, 7 added and 2 skipped, the log holds the 3 and the 7, and the message has a
    // second line with the 2.
    if (written.value.skipped > 0)
        report +=
            QStringLiteral("\n%1个编号已属于1至3级用户，这些编号未生成读者，原用户未改动。").arg(written.value.skipped);
    dialogs.information(this, QStringLiteral("提示"), report);
    ShowReaders();
    freshLists();
}

void WinDepartSet::btDaochuUser_Click()
{
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const search::ResultModel *model = ui->dataGridUser->resultModel();
    // Both are needed: listed() says whether there are readers, and the model supplies the texts
    // to export. The pointer must be tested before its rows are read below.
    if (m_readers->listed().isEmpty() || !model) {
        dialogs.critical(this, QStringLiteral("不能导出"), QStringLiteral("没有数据，不能导出。"));
        return;
    }
    const QString path = dialogs.saveFileName(this, QStringLiteral("读者导出表为xlsx"),
                                              desktop::kDialogStartDir + QStringLiteral("读者导出表.xlsx"),
                                              QStringLiteral("Excel文件(*.xlsx)"));
    if (path.isEmpty())
        return;
    QList<QStringList> rows;
    // The two extra rows are the title and the headings, so 3 readers make a sheet of 5 rows.
    rows.reserve(model->rowCount() + 2);
    rows.append({QStringLiteral("读者导出表")});
    rows.append(model->headers());
    const int columns = model->columnCount();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        cells.reserve(columns);
        // The blank cell fills column 0, so the loop starts at 1 and each text stays under its own
        // heading.
        cells << QString(); // the "选择" column
        for (int c = 1; c < columns; ++c)
            cells << model->text(r, c);
        rows.append(std::move(cells));
    }
    m_busy = true;
    // runWithProgress() hands back one value, so the success flag and the error text travel
    // together in this struct.
    struct Written {
        bool ok = false;
        QString error;
    };
    // The lambda holds its own copies of path and rows. The rows were read from the model
    // beforehand, so writing the workbook does not touch the table.
    const Written written = desktop::runWithProgress(this, QStringLiteral("正在导出读者…"), [path, rows] {
        Written result;
        result.ok = formats::writeXlsx(path, rows, &result.error);
        return result;
    });
    m_busy = false;
    if (!written.ok) {
        // When the writer gives no reason, the message names the path instead, so the user does
        // not get an empty error box.
        dialogs.critical(this, kError,
                         written.error.isEmpty() ? QStringLiteral("无法保存文件：") + path : written.error);
        return;
    }
    dialogs.information(this, QStringLiteral("读者导出表为xlsx"), QStringLiteral("已保存为：") + path);
    // Reached only after a successful save, so a cancelled or failed export leaves no log entry.
    m_readers->log(QStringLiteral("读者导出为xlsx"), QStringLiteral("读者导出为xlsx。"));
}

} // namespace people
