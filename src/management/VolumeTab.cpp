/*
 * Drives the volume page around one selected row. The grid is filled from the whole table, a click
 * on a row's select button reads that row again into m_selected, and the other buttons act on
 * m_selected rather than on the grid. Which column plays which role comes from GlobalSetting, so
 * the field model has to be loaded before a row is selected. State changes and deletion write
 * their event in the same database unit as the row, and then list the table again, which also
 * clears the selection.
 */
#include "management/VolumeTab.h"

#include "desktop/Dialogs.h"
#include "eventlog/EventLog.h"
#include "management/LinkCheck.h"
#include "management/PlainLabel.h"
#include "management/StateChanges.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "search/ButtonDelegate.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "store/Clock.h"
#include "store/RuntimePaths.h"

#include "ui_VolumeTab.h"

#include <QRadioButton>

namespace management {

namespace {

const QString kError = QStringLiteral("错误");
const QString kTable = QStringLiteral("anjuan");

} // namespace

VolumeTab::VolumeTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VolumeTab>())
{
    ui->setupUi(this);
    // The width set here is also the width at which showPlain elides, so this has to come before
    // any text is shown.
    for (QLabel *label : {ui->lbANJUANBIAOSHI, ui->lbANJUANMIJI, ui->lbANJUANSHENHE, ui->lbANJUANYOUXIAO,
                          ui->lbSelANJUANBIAOSHI, ui->lbSelANJUANMIJI, ui->lbSelANJUANYouxiao, ui->lbSelANJUANSHENHE})
        preparePlainLabel(label);
    preparePlainLabel(ui->lbANJUANLIANJIE, 400);
    search::ButtonDelegate *buttons = search::setupResultGrid(ui->dataGridANJUAN);
    // Column 0 is the select column that SelAnjuan inserts in front of the table's own columns;
    // clicks on other columns are ignored.
    connect(buttons, &search::ButtonDelegate::buttonClicked, this, [this](const QModelIndex &index) {
        if (index.column() == 0)
            selectRow(index.row());
    });
    // Connected to a signal, not a slot: the page only passes the request on, and its receiver
    // does the import.
    connect(ui->btXlsAddUpdtANJUAN, &QPushButton::clicked, this, &VolumeTab::xlsAddUpdtAnjuanRequested);
    connect(ui->btSelNowAnjuan, &QPushButton::clicked, this, &VolumeTab::SelAnjuan);
    connect(ui->btANJUANFresh, &QPushButton::clicked, this, &VolumeTab::SelAnjuan);
    connect(ui->btDelSelANJUAN, &QPushButton::clicked, this, &VolumeTab::btDelSelANJUAN_Click);
    connect(ui->btSelANJUANMIJI, &QPushButton::clicked, this, &VolumeTab::btSelANJUANMIJI_Click);
    connect(ui->btSelANJUANYouxiao, &QPushButton::clicked, this, &VolumeTab::btSelANJUANYouxiao_Click);
    connect(ui->btSelANJUANSHENHE, &QPushButton::clicked, this, &VolumeTab::btSelANJUANSHENHE_Click);
    connect(ui->btSelAnjuanLianjie, &QPushButton::clicked, this, &VolumeTab::btSelAnjuanLianjie_Click);
    connect(ui->btSelANJUANQuxiao, &QPushButton::clicked, this, &VolumeTab::btSelANJUANQuxiao_Click);
}

// Defined here because the header only forward-declares Ui::VolumeTab, and the unique_ptr needs
// the full type to delete it.
VolumeTab::~VolumeTab()
{
    // The grid's model belongs to this tab; let go of it before the widgets go.
    ui->dataGridANJUAN->setModel(nullptr);
}

// The names live in the shared GlobalSetting object and are cleared before the read, so a failed
// read leaves no names from an earlier load.
void VolumeTab::loadFieldModel()
{
    auto &gs = records::GlobalSetting::instance();
    gs.ANJUANBIAOSHI.clear();
    gs.ANJUANMIJI.clear();
    gs.ANJUANSHENHE.clear();
    gs.ANJUANYOUXIAO.clear();
    gs.lstAnJuanLianjie.clear();
    // A missing table gives an empty result, which the loop below passes over, and the labels are
    // then shown empty.
    const store::Checked<bool> exists = m_db.tableExistsChecked(QStringLiteral("anjuanlbs"));
    const store::Checked<store::Rows> rows =
        exists.ok() && exists.value
            ? m_db.selectChecked(QStringLiteral("SELECT 字段名, 特定类型 FROM anjuanlbs ORDER BY id"))
            : store::Checked<store::Rows>{};
    // Starts at 1 because entry 0 holds the column names.
    for (qsizetype r = 1; rows.ok() && r < rows.value.size(); ++r) {
        // Names and roles are trimmed before use, so stray spaces do not break the match. A role
        // outside the five below is ignored; link fields are collected in id order.
        const QString name = search::cellText(rows.value.at(r).value(0)).trimmed();
        const QString role = search::cellText(rows.value.at(r).value(1)).trimmed();
        if (name.isEmpty())
            continue;
        // A later field of the same role replaces an earlier one.
        if (role == QStringLiteral("标识"))
            gs.ANJUANBIAOSHI = name;
        else if (role == QStringLiteral("密级"))
            gs.ANJUANMIJI = name;
        else if (role == QStringLiteral("审核"))
            gs.ANJUANSHENHE = name;
        else if (role == QStringLiteral("有效"))
            gs.ANJUANYOUXIAO = name;
        else if (role == QStringLiteral("链接"))
            gs.lstAnJuanLianjie << name;
    }
    showPlain(ui->lbANJUANBIAOSHI, gs.ANJUANBIAOSHI);
    showPlain(ui->lbANJUANMIJI, gs.ANJUANMIJI);
    showPlain(ui->lbANJUANSHENHE, gs.ANJUANSHENHE);
    showPlain(ui->lbANJUANYOUXIAO, gs.ANJUANYOUXIAO);
    showPlain(ui->lbANJUANLIANJIE, gs.lstAnJuanLianjie.join(QLatin1Char(',')));
}

// A fresh Selected has an empty id and row -1. The empty id is what the button handlers test to
// see that nothing is selected.
void VolumeTab::clearPanel()
{
    m_selected = Selected();
    for (QLabel *label : {ui->lbSelANJUANId, ui->lbSelANJUANBIAOSHI, ui->lbSelANJUANMIJI, ui->lbSelANJUANYouxiao,
                          ui->lbSelANJUANSHENHE}) {
        label->clear();
        label->setToolTip(QString());
    }
}

// Tells the user itself when the answer is no, so callers just return.
bool VolumeTab::volumeTableExists()
{
    auto &dialogs = desktop::Dialogs::instance();
    const store::Checked<bool> exists = m_db.tableExistsChecked(kTable);
    if (!exists.ok()) {
        dialogs.critical(this, kError, store::failureMessage(exists.status));
        return false;
    }
    if (!exists.value) {
        dialogs.critical(this, kError, QStringLiteral("卷库表不存在。请联系系统管理员添加卷库表。"));
        return false;
    }
    return true;
}

// Rebuilds the grid from nothing: the selection, the old model and the count go first, so each
// early return leaves an empty grid with the count at 0.
void VolumeTab::SelAnjuan()
{
    clearPanel();
    QAbstractItemModel *former = ui->dataGridANJUAN->model();
    // Fetched before the model is taken away, because setModel gives the view a new selection
    // model and does not delete the old one.
    QItemSelectionModel *formerSelection = ui->dataGridANJUAN->selectionModel();
    ui->dataGridANJUAN->setModel(nullptr);
    delete formerSelection;
    // Only a model owned by this page is deleted; the parent set further down marks it as such.
    if (former && former->parent() == this)
        delete former;
    ui->lbAnjuanNum->setText(QStringLiteral("0"));
    if (!volumeTableExists())
        return;
    search::PackedResult rows =
        search::selectPacked(m_db, QStringLiteral("SELECT * FROM ") + kTable + QStringLiteral(" ORDER BY id"), {});
    if (!rows.ok) {
        desktop::Dialogs::instance().critical(this, kError, store::busyMessage());
        return;
    }
    // Counted before the rows are moved into the model.
    const int count = int(rows.rows.size());
    auto *model = search::ResultModel::fromPacked(rows.headers, std::move(rows.rows));
    model->insertSelectColumn();
    // Ownership makes the next listing delete this model, and the page itself if no listing
    // follows.
    model->setParent(this);
    // Setting the model to null above gave the view another selection model, which would also pile
    // up with each refresh.
    QItemSelectionModel *emptySelection = ui->dataGridANJUAN->selectionModel();
    ui->dataGridANJUAN->setModel(model);
    delete emptySelection;
    ui->dataGridANJUAN->resizeColumnsToContents();
    ui->lbAnjuanNum->setNum(count);
}

// Reads the selected row as fetched from the database, not the grid. An empty or unknown field
// gives an empty string, and the name has to match the column in letter case too.
QString VolumeTab::valueOf(const QString &field) const
{
    const qsizetype at = field.isEmpty() ? -1 : m_selected.columns.indexOf(field);
    return at >= 0 ? search::cellText(m_selected.values.value(at)) : QString();
}

// The grid supplies only the id; the row is fetched again, so the panel shows its present values
// even if it changed since the listing. Any failure leaves the panel cleared.
void VolumeTab::selectRow(int row)
{
    clearPanel();
    const auto *model = qobject_cast<const search::ResultModel *>(ui->dataGridANJUAN->model());
    if (!model || row < 0 || row >= model->rowCount())
        return;
    if (!volumeTableExists())
        return;
    // Looked up by name because SELECT * promises no position for it.
    const int idColumn = int(model->headers().indexOf(QStringLiteral("id")));
    if (idColumn < 0)
        return;
    const store::Checked<store::Rows> rows = m_db.selectChecked(
        QStringLiteral("SELECT * FROM ") + kTable + QStringLiteral(" WHERE id = ?"), {model->value(row, idColumn)});
    if (!rows.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(rows.status));
        return;
    }
    // The first entry is the column names, so one entry alone means the row is gone.
    if (rows.value.size() < 2) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("所选卷库已不存在，请刷新。"));
        return;
    }
    const auto &gs = records::GlobalSetting::instance();
    // Columns and values have to be in place before the calls to valueOf below, which read both.
    for (const QVariant &name : rows.value.first())
        m_selected.columns << name.toString();
    m_selected.values = rows.value.at(1);
    m_selected.row = row;
    m_selected.id = valueOf(QStringLiteral("id"));
    m_selected.identifier = valueOf(gs.ANJUANBIAOSHI);
    m_selected.secrecy = valueOf(gs.ANJUANMIJI);
    m_selected.validity = valueOf(gs.ANJUANYOUXIAO);
    m_selected.review = valueOf(gs.ANJUANSHENHE);
    ui->lbSelANJUANId->setText(m_selected.id);
    showPlain(ui->lbSelANJUANBIAOSHI, m_selected.identifier);
    showPlain(ui->lbSelANJUANMIJI, m_selected.secrecy);
    showPlain(ui->lbSelANJUANYouxiao, m_selected.validity);
    showPlain(ui->lbSelANJUANSHENHE, m_selected.review);
}

// Asks first, then deletes the row and writes the event in one unit. The id is copied so that it
// does not depend on the selection, which the final refresh clears.
void VolumeTab::btDelSelANJUAN_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString id = m_selected.id;
    if (id.isEmpty() || id == QStringLiteral("0")) {
        dialogs.critical(this, QStringLiteral("选择卷库"), QStringLiteral("请选择欲删除的卷库！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除卷库"), QStringLiteral("确定删除所选择的卷库吗?")))
        return;
    const QString user = records::User::current().用户名;
    // The identifier in the event is the one read inside the unit, not the one on the panel, so it
    // describes the row as it was when deleted.
    const DeleteOutcome outcome = deleteKeepingRow(
        m_db, kTable, records::GlobalSetting::instance().ANJUANBIAOSHI, id.toLongLong(), user, store::nowText(),
        [&](store::Unit &unit, const QString &identifier) {
            eventlog::write(unit, QStringLiteral("删除卷库"), eventlog::userDescription(user),
                            QStringLiteral("删除卷库[") + identifier + QStringLiteral("](id=") + id +
                                QStringLiteral(")，原记录已保留在") + kDeletedRowsTable + QStringLiteral("表中。"),
                            2);
        });
    // No refresh here, so the selection stays for another try.
    if (outcome.status != store::Status::Ok) {
        dialogs.critical(this, kError,
                         QStringLiteral("删除卷库失败，卷库没有被删除。") + store::failureMessage(outcome.status));
        return;
    }
    // A row that was already gone still leads to the refresh, which removes it from the grid.
    if (!outcome.found)
        dialogs.critical(this, kError, QStringLiteral("所选卷库已不存在，请刷新。"));
    SelAnjuan();
}

// Returns true when the action must stop, after telling the user why. A configured name is not
// enough: the selected row must really have that column, as it becomes part of the UPDATE
// statement.
bool VolumeTab::refuseMissingRole(const QString &field, const QString &role, const QString &action)
{
    if (!field.isEmpty() && m_selected.columns.contains(field))
        return false;
    desktop::Dialogs::instance().critical(this, kError,
                                          QStringLiteral("卷库表没有[") + role + QStringLiteral("]字段，不能") +
                                              action + QStringLiteral("。"));
    return true;
}

// Shared last step of the three state buttons, which have already checked the selection, the field
// and that the value differs. The caller supplies the wording, and this method writes, logs,
// reports and refreshes.
void VolumeTab::changeSelected(const QString &field, const QString &value, const QString &eventName,
                               const QString &recordTail, const QString &messageTitle, bool messageIsRecord)
{
    auto &dialogs = desktop::Dialogs::instance();
    const StateChange change{kTable, field, value, {}, records::User::current().用户名, store::nowText()};
    const QString identifier = m_selected.identifier;
    const QString recordHead = eventName == QStringLiteral("审核卷库") ? eventName : QStringLiteral("设置卷库");
    // With identifier A1, earlier value 公开 and new value 秘密, the secrecy change reads
    // "设置卷库[A1][公开]密级为：秘密".
    const auto named = [&](const QString &head, const QString &before) {
        return head + QLatin1Char('[') + identifier + QStringLiteral("][") + before + QLatin1Char(']') + recordTail +
               value;
    };
    // The earlier value comes from the row inside the unit, so it can differ from the panel if
    // someone changed the row after it was selected.
    const OneChangeOutcome outcome =
        changeOneState(m_db, change, m_selected.id.toLongLong(), [&](store::Unit &unit, const QString &before) {
            eventlog::write(unit, eventName, eventlog::userDescription(change.user), named(recordHead, before), 1);
        });
    if (outcome.status != store::Status::Ok) {
        dialogs.critical(this, kError,
                         QStringLiteral("设置失败，卷库没有被修改。") + store::failureMessage(outcome.status));
        return;
    }
    if (!outcome.found) {
        dialogs.critical(this, kError, QStringLiteral("所选卷库已不存在，请刷新。"));
        return;
    }
    if (outcome.changed == 0)
        return;
    // A review change is reported under the shorter head 审核, while its event keeps 审核卷库; the other
    // two use the same text for both.
    dialogs.information(this, messageTitle,
                        named(messageIsRecord ? recordHead : QStringLiteral("审核"), outcome.before));
    SelAnjuan();
}

void VolumeTab::btSelANJUANMIJI_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    // Comes before the role check, which looks in the selected row's columns and would blame a
    // missing field when nothing is selected.
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要设置密级状态的卷库。"));
        return;
    }
    if (refuseMissingRole(gs.ANJUANMIJI, QStringLiteral("密级"), QStringLiteral("设置密级状态")))
        return;
    const QString value = ui->txtANJUANMiji->text().trimmed();
    // An equal value stops here, so the audit columns are not stamped again and no event is
    // written. An empty box counts as a value and is written if the row has another one.
    if (value == m_selected.secrecy) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原密级状态相同，不需修改。"));
        return;
    }
    changeSelected(gs.ANJUANMIJI, value, QStringLiteral("设置卷库密级状态"), QStringLiteral("密级为："),
                   QStringLiteral("设置密级状态"), true);
}

void VolumeTab::btSelANJUANYouxiao_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要设置有效状态的卷库。"));
        return;
    }
    if (refuseMissingRole(gs.ANJUANYOUXIAO, QStringLiteral("有效"), QStringLiteral("设置有效状态")))
        return;
    // Anything but the checked 有效 button writes "0". The comparison below is by text, so a row
    // whose value is empty counts as different from both.
    const QString value = ui->rbANJUANYouxiao->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (value == m_selected.validity) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原有效状态相同，不需修改。"));
        return;
    }
    changeSelected(gs.ANJUANYOUXIAO, value, QStringLiteral("设置卷库有效状态"), QStringLiteral("有效状态为："),
                   QStringLiteral("设置卷库有效状态"), true);
}

void VolumeTab::btSelANJUANSHENHE_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要审核的卷库。"));
        return;
    }
    if (refuseMissingRole(gs.ANJUANSHENHE, QStringLiteral("审核"), QStringLiteral("设置审核状态")))
        return;
    QString value;
    // The caption of the checked button is the value stored, so changing a caption in the form
    // changes the data written and what counts as equal to the stored review.
    for (QRadioButton *radio : {ui->rbANJUANShenheYi, ui->rbANJUANShenheWei, ui->rbANJUANShenheDai}) {
        if (radio->isChecked())
            value = radio->text();
    }
    if (value == m_selected.review) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原审核结果相同，不需修改。"));
        return;
    }
    changeSelected(gs.ANJUANSHENHE, value, QStringLiteral("审核卷库"), QStringLiteral("为："),
                   QStringLiteral("审核卷库"), false);
}

void VolumeTab::btSelAnjuanLianjie_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    // Shown again from the shared list, which may have changed since the label was last set.
    showPlain(ui->lbANJUANLIANJIE, gs.lstAnJuanLianjie.join(QLatin1Char(',')));
    if (gs.lstAnJuanLianjie.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有链接字段。"));
        return;
    }
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要验证链接的卷库。"));
        return;
    }
    // The link fields in column order.
    QStringList fields;
    QStringList paths;
    // Walking the table's columns rather than the configured list drops link names the table
    // lacks. Both lists grow together, so paths[i] belongs to fields[i].
    for (const QString &column : std::as_const(m_selected.columns)) {
        if (gs.lstAnJuanLianjie.contains(column)) {
            fields << column;
            paths << valueOf(column);
        }
    }
    // The stored row counts from 0 and the report from 1, so the first grid row is passed as 1.
    const LinkReport report = checkLinks(store::RuntimePaths::staticDir(), gs.ANJUANBIAOSHI, fields,
                                         {LinkRow{m_selected.row + 1, m_selected.identifier, paths}}, false);
    dialogs.informationRich(this, QStringLiteral("链接"), report.html);
}

// Drops only the selection; the grid keeps its rows.
void VolumeTab::btSelANJUANQuxiao_Click()
{
    clearPanel();
}

} // namespace management
