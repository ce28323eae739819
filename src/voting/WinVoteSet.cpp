/*
 * Defines zones and their ballots: choosing a zone lists its ballots, choosing a ballot shows its
 * fields and a preview of its rows, and the buttons act on that choice. m_zones and m_vids hold
 * the names and ids behind the grid rows, and m_ballot the shown ballot's row as read. Changes to
 * a ballot pass changeableBallot, then a VoteStore call that can still refuse, then reloadZones(),
 * which drops the chosen ballot but keeps the zone. reloadZones() publishes the zone dictionaries;
 * LoadAllVote() publishes the ballots and must run after it.
 */
#include "voting/WinVoteSet.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "voting/BallotTemplate.h"
#include "voting/VoteStore.h"

#include "ui_WinVoteSet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

namespace voting {

namespace {

const QString kError = QStringLiteral("错误");
const QString kCancel = QStringLiteral("取消");

// Shows rows of a select result with a "选择" button before each.
void showGrid(search::MyTableView *grid, const store::Rows &rows)
{
    // Row 0 of a select result holds the column names; the model gets the rows after it.
    QStringList headers;
    for (const QVariant &name : rows.value(0))
        headers << name.toString();
    // The rows keep the order of the select. The click handlers rely on this, as they use the
    // clicked row as an index into m_zones or m_vids.
    auto *model = new search::ResultModel(headers, rows.mid(1));
    model->insertSelectColumn();
    grid->setResultModel(model);
}

// A control centred in its cell.
QWidget *centred(QWidget *control)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    // The cell owns the control from here on, and setIndexWidget later hands the cell to the view,
    // so neither is deleted by hand.
    control->setParent(cell);
    layout->addWidget(control);
    return cell;
}

} // namespace

WinVoteSet::WinVoteSet(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinVoteSet>())
{
    ui->setupUi(this);
    // A dialog does not have a minimise button on every platform unless it is asked for.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    ui->lbVoteState->setTextFormat(Qt::PlainText);
    ui->lbVoteNum->setTextFormat(Qt::PlainText);
    m_items = new QStandardItemModel(this);
    ui->tableViewVoteItem->setModel(m_items);
    // The table is a preview: its texts can't be edited, and what is ticked or typed in its
    // controls is not read back.
    ui->tableViewVoteItem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableViewVoteItem->verticalHeader()->setDefaultSectionSize(24);
    ui->tableViewVoteItem->horizontalHeader()->setStretchLastSection(true);

    connect(ui->btFresh1, &QPushButton::clicked, this, &WinVoteSet::reloadZones);
    connect(ui->tableViewXuanqu, &search::MyTableView::selectClicked, this, &WinVoteSet::selBtXuanqu_click);
    connect(ui->tableViewAllVote, &search::MyTableView::selectClicked, this, &WinVoteSet::selBtVote_click);
    connect(ui->cmbVoteDepart, &QComboBox::activated, this, &WinVoteSet::cmbVoteDepart_activated);
    connect(ui->btAddVoteXuanqu, &QPushButton::clicked, this, &WinVoteSet::btAddVoteXuanqu_Click);
    connect(ui->btClearAllVote, &QPushButton::clicked, this, &WinVoteSet::btClearAllVote_Click);
    connect(ui->btUpdtVoteCode, &QPushButton::clicked, this, &WinVoteSet::btUpdtVoteCode_Click);
    connect(ui->btUpdtVoteTitle, &QPushButton::clicked, this, &WinVoteSet::btUpdtVoteTitle_Click);
    connect(ui->btUpdtVoteShuoM, &QPushButton::clicked, this, &WinVoteSet::btUpdtVoteShuoM_Click);
    connect(ui->btDelSelVote, &QPushButton::clicked, this, &WinVoteSet::btDelSelVote_Click);
    connect(ui->btSelQuxiao, &QPushButton::clicked, this, &WinVoteSet::btSelQuxiao_Click);
    connect(ui->btAddVoteTbl, &QPushButton::clicked, this, &WinVoteSet::btAddVoteTbl_Click);

    // This order matters: LoadAllVote starts from the dicAllXuanqu that reloadZones has just
    // published.
    reloadZones();
    LoadAllVote();
}

// Defaulted here and not in the class, because the unique_ptr needs the complete Ui::WinVoteSet to
// delete it.
WinVoteSet::~WinVoteSet() = default;

QString WinVoteSet::user() const
{
    return records::User::current().用户名;
}

// The operation text goes directly before the failure message, so a caller that passes one ends it
// with its own punctuation.
void WinVoteSet::busy(const QString &operation, store::Status status)
{
    desktop::Dialogs::instance().critical(this, kError, operation + store::failureMessage(status));
}

// Reads first and changes afterwards: when one of the reads fails, the grids, the boxes and the
// published dictionaries stay as they were.
void WinVoteSet::reloadZones()
{
    const store::Checked<QList<Zone>> zones = readZones(m_db);
    // The grid shows this result while clicks are looked up in m_zones, filled from readZones, so
    // both must be ordered by zone name.
    const store::Checked<store::Rows> table =
        m_db.selectChecked(QStringLiteral("select * from votexuanqu order by 选区, id"));
    const store::Checked<store::Rows> departs =
        m_db.selectChecked(QStringLiteral("select 单位名称 from departs order by 单位代码, id"));
    if (!zones || !table || !departs) {
        busy();
        return;
    }
    const store::Checked<ZoneDictionaries> dictionaries = zoneDictionaries(m_db, zones.value);
    if (!dictionaries) {
        busy();
        return;
    }
    // Both zone dictionaries are replaced in one update; dicAllVote is left to LoadAllVote.
    records::SharedState::updateVotes([&](records::VoteDictionaries &votes) {
        votes.dicAllXuanqu = dictionaries.value.all;
        votes.dicXquVidings = dictionaries.value.voting;
    });

    showGrid(ui->tableViewXuanqu, table.value);
    m_zones.clear();
    for (const Zone &zone : zones.value)
        m_zones << zone.name;
    ui->lbXuanquNum->setText(QString::number(m_zones.size()));

    // Kept by name, because an added or deleted zone shifts the indexes. Index 0 is the prompt and
    // counts as no choice.
    const QString chosenForBallot =
        ui->cmbVoteXuanqu->currentIndex() > 0 ? ui->cmbVoteXuanqu->currentText() : QString();
    ui->cmbVoteXuanqu->clear();
    ui->cmbVoteXuanqu->addItem(QStringLiteral("-选择选区-"));
    ui->cmbVoteXuanqu->addItems(m_zones);
    // The 1 added makes room for the prompt: a zone at position 2 of m_zones is entry 3, and one
    // that is gone gives -1 + 1 = 0, the prompt.
    ui->cmbVoteXuanqu->setCurrentIndex(std::max<int>(0, int(m_zones.indexOf(chosenForBallot)) + 1));

    ui->cmbVoteDepart->clear();
    ui->cmbVoteDepart->addItem(QStringLiteral("选择单位"));
    for (qsizetype r = 1; r < departs.value.size(); ++r)
        ui->cmbVoteDepart->addItem(zoneText(departs.value.at(r).value(0)));

    // The ballot on show was read before the reload, so it is dropped instead of being left with
    // old values that later checks would use.
    btSelQuxiao_Click();
    // The chosen zone's ballots are listed again while the zone exists.
    if (!m_zone.isEmpty() && !m_zones.contains(m_zone))
        m_zone.clear();
    listBallots();
}

// Brings the stored ballot lists and the published dictionaries in line with the ballots in the
// database. It publishes last, so a failed read or write leaves the dictionaries as they were.
void WinVoteSet::LoadAllVote()
{
    QMap<QString, QStringList> zoneBallots;
    const store::Checked<QMap<QString, records::Vote>> votes = loadAllVote(m_db, &zoneBallots);
    if (!votes) {
        busy();
        return;
    }
    // A copy, which writeBallotLists changes; it replaces the published one after the lists are
    // stored.
    QMap<QString, QStringList> zones = records::SharedState::votes()->dicAllXuanqu;
    if (writeBallotLists(m_db, zoneBallots, zones) != store::Status::Ok) {
        busy();
        return;
    }
    records::SharedState::updateVotes([&](records::VoteDictionaries &dictionaries) {
        dictionaries.dicAllVote = votes.value;
        dictionaries.dicAllXuanqu = zones;
    });
}

void WinVoteSet::selBtXuanqu_click(int row)
{
    // By the names read with the table (its cells may have been edited since).
    if (row < 0 || row >= m_zones.size())
        return;
    m_zone = m_zones.at(row);
    // The ballot on show may belong to the zone chosen before; left in place, the change and
    // delete buttons would still act on it.
    btSelQuxiao_Click();
    listBallots();
}

void WinVoteSet::listBallots()
{
    // Emptied before the read: if that fails, the old grid stays on show, but a click on it finds
    // no vid and does nothing.
    m_vids.clear();
    ui->lbXqName->setText(m_zone);
    if (m_zone.isEmpty()) {
        ui->tableViewAllVote->setResultModel(nullptr);
        ui->lbVoteNum->clear();
        return;
    }
    const store::Checked<store::Rows> rows = zoneBallots(m_db, m_zone);
    if (!rows) {
        busy();
        return;
    }
    showGrid(ui->tableViewAllVote, rows.value);
    // Column 0 is the vid. Result row 1 becomes m_vids[0], which is grid row 0.
    for (qsizetype r = 1; r < rows.value.size(); ++r)
        m_vids << rows.value.at(r).value(0).toLongLong();
    ui->lbVoteNum->setText(QString::number(m_vids.size()));
}

void WinVoteSet::selBtVote_click(int row)
{
    if (row < 0 || row >= m_vids.size())
        return;
    showBallot(m_vids.at(row));
}

// Reads the ballot again by its vid, since the list may be older than the database. The former
// choice is dropped after the read has succeeded, so a failed one leaves it on show.
void WinVoteSet::showBallot(qint64 vid)
{
    const store::Checked<QMap<QString, QVariant>> read = ballotRow(m_db, vid);
    if (!read) {
        busy();
        return;
    }
    btSelQuxiao_Click();
    // The row is gone. m_ballot has just been cleared and stays empty, so the change buttons
    // refuse until another ballot is chosen.
    if (read.value.isEmpty()) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("所选选票已不存在，请刷新。"));
        return;
    }
    // From here on the ballot counts as chosen, even if reading its rows fails further down.
    m_ballot = read.value;
    // makeVote takes the values by position, so their order must not change. It gets no rows,
    // because here it serves the labels and column names; the rows are read separately below.
    const records::Vote vote =
        makeVote({read.value.value(QStringLiteral("vid")), read.value.value(QStringLiteral("选区")),
                  read.value.value(QStringLiteral("顺序")), read.value.value(QStringLiteral("标题")),
                  read.value.value(QStringLiteral("字段名称")), read.value.value(QStringLiteral("字段类型")),
                  read.value.value(QStringLiteral("说明")), read.value.value(QStringLiteral("投票状态")),
                  read.value.value(QStringLiteral("不重复列号")), read.value.value(QStringLiteral("投票方式")),
                  // The names of every no-repeat position are shown, whatever the number of rows.
                  qint64(2), read.value.value(QStringLiteral("时间"))},
                 {});
    ui->lbVoteId->setText(vote.vid);
    ui->lbVoteOrder->setText(vote.顺序);
    ui->lbVoteDepart->setText(vote.选区);
    ui->lbVoteTitle->setText(vote.标题);
    ui->lbVoteTbl->setText(vote.字段名称);
    ui->lbZdType->setText(vote.字段类型);
    // The stored column numbers are shown as they are, next to the names makeVote found for them.
    ui->lbVoteNoRepeatTxt->setText(ballotText(read.value.value(QStringLiteral("不重复列号"))));
    ui->lbVoteNoRepeatTxtName->setText(vote.不重复名称.join(QLatin1Char(',')));
    ui->lbVoteState->setText(vote.有效);
    ui->lbVoteState->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(stateColour(vote.有效)));
    ui->lbVoteFangshi->setText(vote.时间);
    ui->lbVoteHangNum->setText(records::valueText(read.value.value(QStringLiteral("行数"))));

    const QStringList names = vote.名称列表;
    // The two leading entries stand for iid and vid, which come first among the names and have no
    // kind of their own, so that kinds and names share one index. The test for an empty text is
    // needed because split would turn it into one empty kind.
    const QStringList kinds = QStringList{QStringLiteral("无"), QStringLiteral("无")} +
                              (vote.字段类型.isEmpty() ? QStringList() : vote.字段类型.split(QLatin1Char(',')));
    // iid and vid are not answer columns, so they are taken off: five names ask for A1 to A3.
    const store::Checked<QList<QStringList>> rows = ballotRows(m_db, vid, int(names.size()) - 2);
    if (!rows) {
        busy();
        return;
    }
    m_items->setColumnCount(int(names.size()));
    m_items->setHorizontalHeaderLabels(names);
    m_items->setRowCount(int(rows.value.size()));
    QTableView *view = ui->tableViewVoteItem;
    for (int r = 0; r < rows.value.size(); ++r) {
        const QStringList &row = rows.value.at(r);
        // Each radio button sits in a cell widget of its own, so Qt would not make them exclusive
        // by parent; the group does that for the row. Its parent is m_items, where
        // btSelQuxiao_Click finds it for deletion.
        auto *group = new QButtonGroup(m_items);
        group->setExclusive(true);
        QRadioButton *last = nullptr;
        for (int c = 0; c < names.size(); ++c) {
            const QModelIndex index = m_items->index(r, c);
            // A column beyond the stored kinds counts as plain text and shows its value.
            const QString kind = kinds.value(c, QStringLiteral("无"));
            if (kind == kKindRadio) {
                auto *radio = new QRadioButton;
                group->addButton(radio);
                view->setIndexWidget(index, centred(radio));
                last = radio;
            } else if (kind == kKindCheck) {
                view->setIndexWidget(index, centred(new QCheckBox));
            } else if (kind == kKindText) {
                view->setIndexWidget(index, new QLineEdit);
            } else {
                m_items->setData(index, row.value(c));
            }
        }
        // The last radio button of a row starts out checked; a row without one leaves the pointer
        // null.
        if (last)
            last->setChecked(true);
    }
    view->resizeColumnsToContents();
}

// Returns the window to having no chosen ballot, the state btAddVoteTbl_Click requires. The zone
// with its list stays, and so does what was typed into the order, title and explanation boxes.
void WinVoteSet::btSelQuxiao_Click()
{
    m_ballot.clear();
    for (desktop::ElidedLabel *label :
         {ui->lbVoteId, ui->lbVoteOrder, ui->lbVoteDepart, ui->lbVoteTitle, ui->lbVoteTbl, ui->lbZdType,
          ui->lbVoteNoRepeatTxt, ui->lbVoteNoRepeatTxtName, ui->lbVoteFangshi, ui->lbVoteHangNum})
        label->setText(QString());
    ui->lbVoteState->clear();
    m_items->clear();
    // Clearing the model does not delete its child objects, so without this the groups of each
    // ballot shown would pile up until the window closes.
    for (QButtonGroup *group : m_items->findChildren<QButtonGroup *>())
        group->deleteLater();
}

// Copies the department into the name box, where it can still be edited; nothing is stored yet.
// Entry 0 is the prompt. The slot hangs on activated, which reloadZones does not raise when it
// refills the box.
void WinVoteSet::cmbVoteDepart_activated(int index)
{
    if (index > 0)
        ui->txtNewVoteName->setText(ui->cmbVoteDepart->itemText(index));
}

void WinVoteSet::btAddVoteXuanqu_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString name = ui->txtNewVoteName->text().trimmed();
    if (name.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("选区名称不能为空。"));
        return;
    }
    // An early check that spares the question. The name can still be taken while the question is
    // open, so the Exists outcome of addZone is handled below as well.
    const store::Checked<qint64> taken =
        m_db.countChecked(QStringLiteral("select id from votexuanqu where 选区 = ?"), {name});
    if (!taken) {
        busy();
        return;
    }
    const QString exists = QStringLiteral("该选区已存在,不能添加。");
    if (taken.value > 0) {
        dialogs.critical(this, kCancel, exists);
        return;
    }
    if (!dialogs.question(this, QStringLiteral("添加选区确认"), QStringLiteral("确定要添加选区吗?")))
        return;
    const store::Checked<Outcome> added = addZone(m_db, name, user());
    if (!added) {
        busy();
        return;
    }
    if (added.value == Outcome::Exists) {
        dialogs.critical(this, kCancel, exists);
        return;
    }
    reloadZones();
}

void WinVoteSet::btClearAllVote_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (m_zone.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择要删除的选区。"));
        return;
    }
    const QString inVoteText =
        QStringLiteral("不能删除 正在投票中 或 已暂停投票 的选区。可以逐个删除该选区中的非投票状态的选票。");
    // Asked from the database and not taken from the grid, which may be older than the last start
    // or stop.
    const store::Checked<QVariant> state = m_db.selecttopChecked(
        QStringLiteral("select 投票状态 from votexuanqu where 选区 = ? order by id limit 1"), {m_zone});
    if (!state) {
        busy();
        return;
    }
    if (inVote(zoneText(state.value))) {
        dialogs.critical(this, QStringLiteral("取消删除选区"), inVoteText);
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除选区"),
                          QStringLiteral("将删除所选选区的全部选票的全部信息以及投票结果信息！确定删除所选选区吗?")))
        return;
    // deleteZone can still answer InVote, as voting may have begun while the question was open. A
    // failed backup fills this variable with the reason for the message.
    store::BackupResult backup;
    const store::Checked<Outcome> deleted = deleteZone(m_db, m_zone, user(), &backup);
    if (!deleted) {
        busy(QStringLiteral("删除选区失败，没有删除任何内容。"), deleted.status);
        return;
    }
    if (deleted.value == Outcome::NotBackedUp) {
        dialogs.critical(this, kError, QStringLiteral("删除选区失败。") + store::backupFailedMessage(backup));
        return;
    }
    if (deleted.value == Outcome::InVote) {
        dialogs.critical(this, QStringLiteral("取消删除选区"), inVoteText);
        return;
    }
    // The zone is forgotten before the reload, which then lists no ballots. LoadAllVote follows
    // because reloadZones does not touch dicAllVote, where the deleted ballots would otherwise
    // remain.
    m_zone.clear();
    reloadZones();
    LoadAllVote();
}

// Returns the chosen ballot's vid, or 0 after telling the operator why not. It judges by the state
// read when the ballot was shown, so callers must still handle InVote from the store.
qint64 WinVoteSet::changeableBallot(const QString &missing, const QString &inVoteText)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (m_ballot.isEmpty()) {
        dialogs.critical(this, kCancel, missing);
        return 0;
    }
    if (inVote(ballotText(m_ballot.value(QStringLiteral("投票状态"))))) {
        dialogs.critical(this, kCancel, inVoteText);
        return 0;
    }
    return m_ballot.value(QStringLiteral("vid")).toLongLong();
}

void WinVoteSet::btUpdtVoteCode_Click()
{
    const QString inVoteText = QStringLiteral("不能修改 正在投票中 或 已暂停投票 的选票。");
    const qint64 vid = changeableBallot(QStringLiteral("请选择要修改的选票。"), inVoteText);
    if (vid == 0)
        return;
    const int order = ui->spinBoxVoteCode->value();
    // Compared as texts, since the stored value comes back as text: 3 in the box equals a stored
    // "3".
    if (QString::number(order) == ballotText(m_ballot.value(QStringLiteral("顺序")))) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("顺序与原顺序相同，不需修改。"));
        return;
    }
    const store::Checked<Outcome> changed = changeBallot(m_db, vid, BallotField::Order, QString::number(order));
    if (!changed)
        busy();
    else if (changed.value == Outcome::InVote)
        desktop::Dialogs::instance().critical(this, kCancel, inVoteText);
    // Reloads after a refusal or a failure too, so the window shows what is stored. This also
    // drops the choice, so a second change needs the ballot chosen again.
    reloadZones();
}

void WinVoteSet::btUpdtVoteTitle_Click()
{
    const QString inVoteText = QStringLiteral("不能修改 正在投票中 或 已暂停投票 的选票。");
    const qint64 vid = changeableBallot(QStringLiteral("请选择要修改的选票。"), inVoteText);
    if (vid == 0)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const QString title = ui->txtVoteTitle->text().trimmed();
    // Tested before the empty check, so a title left as it was gets its own message. Both sides
    // are trimmed, and blanks around the text make no difference.
    if (title == ballotText(m_ballot.value(QStringLiteral("标题")))) {
        dialogs.critical(this, kError, QStringLiteral("标题与原标题相同，不需修改。"));
        return;
    }
    if (title.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("选票标题不能为空。"));
        return;
    }
    const store::Checked<Outcome> changed = changeBallot(m_db, vid, BallotField::Title, title);
    if (!changed)
        busy();
    else if (changed.value == Outcome::InVote)
        dialogs.critical(this, kCancel, inVoteText);
    reloadZones();
}

void WinVoteSet::btUpdtVoteShuoM_Click()
{
    const QString inVoteText = QStringLiteral("不能修改 正在投票中 或 已暂停投票 的选票。");
    const qint64 vid = changeableBallot(QStringLiteral("请选择要修改的选票。"), inVoteText);
    if (vid == 0)
        return;
    // The text goes on as typed, without trimming or a comparison with the stored one; an empty
    // box is passed on as an empty explanation.
    const store::Checked<Outcome> changed =
        changeBallot(m_db, vid, BallotField::Explanation, ui->textEditVoteShuoM->toPlainText());
    if (!changed)
        busy();
    else if (changed.value == Outcome::InVote)
        desktop::Dialogs::instance().critical(this, kCancel, inVoteText);
    reloadZones();
}

void WinVoteSet::btDelSelVote_Click()
{
    const QString inVoteText = QStringLiteral("不能删除 正在投票中 或 已暂停投票 的选票。");
    const qint64 vid = changeableBallot(QStringLiteral("请选择要删除的选票。"), inVoteText);
    if (vid == 0)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("删除选票"), QStringLiteral("确定删除所选择的选票吗?")))
        return;
    // The state is judged a second time in here, because a vote may have started since the ballot
    // was read.
    const store::Checked<Outcome> deleted = deleteBallot(m_db, vid, user());
    if (!deleted)
        busy(QStringLiteral("删除选票失败。"));
    else if (deleted.value == Outcome::InVote)
        dialogs.critical(this, kCancel, inVoteText);
    reloadZones();
}

void WinVoteSet::btAddVoteTbl_Click()
{
    // The flag is up while a template is being read, so a second click in that time starts
    // nothing.
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    // The title, order and explanation boxes serve both changing and adding, so adding is refused
    // while a ballot is chosen.
    if (!m_ballot.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("先取消选择后，才能添加新的选票。"));
        return;
    }
    if (ui->cmbVoteXuanqu->currentIndex() <= 0) {
        dialogs.critical(this, kCancel, QStringLiteral("请选择选区。"));
        return;
    }
    // The new ballot goes to the zone picked in this box, which need not be the zone whose ballots
    // are listed.
    const QString zone = ui->cmbVoteXuanqu->currentText();
    const QString title = ui->txtVoteTitle->text().trimmed();
    if (title.isEmpty()) {
        dialogs.critical(this, kCancel, QStringLiteral("选票标题不能为空。"));
        return;
    }
    const QString exists = QStringLiteral("已存在相同 选区和标题 的选票，不能添加。");
    // Checked before a file is asked for; addBallot answers Exists if the title was taken in the
    // meantime.
    const store::Checked<qint64> taken =
        m_db.countChecked(QStringLiteral("select vid from voteadmin where 选区 = ? and 标题 = ?"), {zone, title});
    if (!taken) {
        busy();
        return;
    }
    if (taken.value > 0) {
        dialogs.critical(this, kCancel, exists);
        return;
    }
    if (!dialogs.question(this, QStringLiteral("添加新选票确认"), QStringLiteral("确定要添加新选票吗?")))
        return;
    const QString path = dialogs.openFileName(this, QStringLiteral("打开选票模板文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    // The path is empty when the file dialog was cancelled, which needs no message.
    if (path.isEmpty())
        return;
    // Carries the parsed ballot and the text of a read error out of the work together.
    struct Read {
        ParsedBallot parsed;
        QString error;
    };
    m_busy = true;
    // The work holds its own copy of the path and touches no widget and no member, so it does not
    // depend on the window while it runs.
    const Read read = desktop::runWithProgress(this, QStringLiteral("正在读取选票模板…"), [path] {
        Read result;
        result.parsed = parseBallot(readTemplate(path, &result.error));
        return result;
    });
    m_busy = false;
    if (read.parsed.problem != ParsedBallot::None) {
        QString message = problemMessage(read.parsed);
        // The read error is added for NoContent alone, the problem that a file which could not be
        // read can lead to; other problems concern content that was found.
        if (read.parsed.problem == ParsedBallot::NoContent && !read.error.isEmpty())
            message += QLatin1Char('\n') + read.error;
        dialogs.critical(this, kError, message);
        return;
    }
    const store::Checked<Outcome> added = addBallot(m_db, zone, ui->spinBoxVoteCode->value(), title,
                                                    ui->textEditVoteShuoM->toPlainText(), read.parsed.ballot, user());
    if (!added) {
        dialogs.critical(this, kError, QStringLiteral("选票添加错误:") + store::failureMessage(added.status));
        return;
    }
    if (added.value == Outcome::Exists) {
        dialogs.critical(this, kCancel, exists);
        return;
    }
    // The zone was deleted after the box was filled; the reload takes it out of the box.
    if (added.value == Outcome::Missing) {
        dialogs.critical(this, kCancel, QStringLiteral("所选选区已不存在，不能添加选票。"));
        reloadZones();
        return;
    }
    dialogs.information(this, QStringLiteral("添加选票"), QStringLiteral("选票添加成功。"));
    // The new ballot appears in the list if its zone is the one on show. The choice of zone in the
    // box is kept, so another ballot can be added to it at once.
    reloadZones();
}

} // namespace voting
