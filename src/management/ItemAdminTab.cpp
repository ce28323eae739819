/*
 * Runs the state changes, deletion and link checks on items of the last search. The constructor
 * wires each button to a handler, which tests its preconditions in order and stops with a dialog
 * at the first that fails. The batch handlers take their item ids from GlobalSetting and hand a
 * filled Batch to runBatch; the single-item handlers act on m_selected through changeSelected.
 * Both routes write the event log inside the store callback and emit itemsChanged once something
 * was changed. Handlers that need the result grid refuse while setResultGrid has not supplied one.
 */
#include "management/ItemAdminTab.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "eventlog/EventLog.h"
#include "management/LinkCheck.h"
#include "management/PlainLabel.h"
#include "management/StateChanges.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/QueryBuilder.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "store/Clock.h"
#include "store/RuntimePaths.h"

#include "ui_ItemAdminTab.h"

#include <QCheckBox>
#include <QRadioButton>

#include <algorithm>
#include <numeric>

namespace management {

namespace {

const QString kError = QStringLiteral("错误");
// First entry of cmbMiji1, and the text by which the batch handlers recognise that nothing was
// chosen in their combo boxes.
const QString kChoose = QStringLiteral("-请选择-");
// Stands for an empty secrecy value. It is compared with the combo text and serves as a key of
// dicItemMiji, so it has to match the text used there exactly.
const QString kNonSecret = QStringLiteral("非密(空)");

QString userName()
{
    return records::User::current().用户名;
}

} // namespace

QString fieldCheckBoxStyle()
{
    // The checked rule is the more specific one, so its colours win while a box is ticked.
    return QStringLiteral("QCheckBox { color: black; }"
                          "QCheckBox:checked { color: blue; background-color: rgb(255, 230, 255); }");
}

// One batch change as the three batch buttons describe it.
struct ItemAdminTab::Batch {
    QString field;
    QString value;
    // Describes the old state and goes to changeStates together with the ids, because the ids were
    // gathered by an earlier search and the rows may have changed since.
    search::FilterCondition still;
    QStringList ids;
    QString eventName;
    // Text for the log and the dialogs, which can differ from what the combo box shows: the
    // validity batch puts "1" or "0" here.
    QString from;
    QString middle; // "设置密级为" and the like, between "[from]" and "[to]"
    QString to;
    QString title;
    // runBatch appends the store's failure message to this text.
    QString failure;
    // Builds the one sentence used for both the log entry and the closing dialog. With n = 3, from
    // "1", middle "设置有效性为" and to "0" it gives "已将3条[1]设置有效性为[0]。".
    QString record(qint64 n) const
    {
        return QStringLiteral("已将") + QString::number(n) + QStringLiteral("条[") + from + QStringLiteral("]") +
               middle + QStringLiteral("[") + to + QStringLiteral("]。");
    }
};

ItemAdminTab::ItemAdminTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ItemAdminTab>())
{
    // Must come first, since it creates the widgets that every later line reaches through ui.
    ui->setupUi(this);
    // These eight labels are the ones showPlain fills later with field names and item values.
    for (QLabel *label : {ui->lbITEMBIAOSHI_2, ui->lbITEMMIJI_2, ui->lbITEMSHENHE_2, ui->lbITEMYOUXIAO_2,
                          ui->lbSelItemBIAOSHI, ui->lbSelItemMiji, ui->lbSelItemYouxiao, ui->lbSelItemSHENHE})
        preparePlainLabel(label);
    connect(ui->btXlsAddUpdtItem, &QPushButton::clicked, this, &ItemAdminTab::xlsAddUpdtItemRequested);
    connect(ui->btItemFresh, &QPushButton::clicked, this, &ItemAdminTab::refreshRequested);
    connect(ui->btTotSelItemPage_2, &QPushButton::clicked, this, &ItemAdminTab::backToSearchRequested);
    // The list is read when the box is toggled, so check boxes rebuilt by a later setLinkFields
    // are covered without connecting again.
    connect(ui->cbJibenLabelCBs_2, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *box : std::as_const(m_linkBoxes))
            box->setChecked(on);
    });
    connect(ui->btBatMIJI, &QPushButton::clicked, this, &ItemAdminTab::btBatMIJI_Click);
    connect(ui->btBatYOUXIAO, &QPushButton::clicked, this, &ItemAdminTab::btBatYOUXIAO_Click);
    connect(ui->btBatSHENHE, &QPushButton::clicked, this, &ItemAdminTab::btBatSHENHE_Click);
    connect(ui->btSelItemMiji, &QPushButton::clicked, this, &ItemAdminTab::btSelItemMiji_Click);
    connect(ui->btSelItemYouxiao, &QPushButton::clicked, this, &ItemAdminTab::btSelItemYouxiao_Click);
    connect(ui->btSelItemSHENHE, &QPushButton::clicked, this, &ItemAdminTab::btSelItemSHENHE_Click);
    connect(ui->btDelSelItem, &QPushButton::clicked, this, &ItemAdminTab::btDelSelItem_Click);
    connect(ui->btSelItemQuxiao, &QPushButton::clicked, this, &ItemAdminTab::btSelItemQuxiao_Click);
    connect(ui->btSelItemLianjie, &QPushButton::clicked, this, &ItemAdminTab::btSelItemLianjie_Click);
    connect(ui->btAllItemLianjie, &QPushButton::clicked, this, &ItemAdminTab::btAllItemLianjie_Click);
    // The id is read at the click, not at connection time, so the report is for the item then
    // selected.
    connect(ui->btSelItemBaobiao, &QPushButton::clicked, this, [this] { emit itemReportRequested(m_selected.id); });
}

// Defined here because the header only forward-declares Ui::ItemAdminTab, and unique_ptr needs the
// complete type to delete it.
ItemAdminTab::~ItemAdminTab() = default;

void ItemAdminTab::setRoleFields(const QString &identifier, const QString &secrecy, const QString &review,
                                 const QString &validity)
{
    showPlain(ui->lbITEMBIAOSHI_2, identifier);
    showPlain(ui->lbITEMMIJI_2, secrecy);
    showPlain(ui->lbITEMSHENHE_2, review);
    showPlain(ui->lbITEMYOUXIAO_2, validity);
}

void ItemAdminTab::setLinkFields(const QStringList &names)
{
    // Deleting the widgets also takes them out of their parent and layout. The list must be
    // cleared right after, or it would keep dangling pointers.
    qDeleteAll(m_linkBoxes);
    m_linkBoxes.clear();
    for (const QString &name : names) {
        // The panel owns the box; m_linkBoxes only refers to it. The box text is the field name
        // that checkedLinkFields returns later.
        auto *box = new QCheckBox(name, ui->PnlCBLjLabels);
        box->setChecked(true);
        box->setStyleSheet(fieldCheckBoxStyle());
        ui->PnlCBLjLabels->layout()->addWidget(box);
        m_linkBoxes << box;
    }
}

QStringList ItemAdminTab::checkedLinkFields() const
{
    // Names come in the order setLinkFields received them; checkLinks puts them into column order
    // itself.
    QStringList names;
    for (QCheckBox *box : m_linkBoxes) {
        if (box->isChecked())
            names << box->text();
    }
    return names;
}

void ItemAdminTab::clearSearchState()
{
    for (QLabel *counter :
         {ui->lbNumBm, ui->lbNumFm, ui->lbNumWuxiao, ui->lbNumYouxiao, ui->lbNumSHDai, ui->lbNumSHYi, ui->lbNumSHWei})
        counter->setText(QStringLiteral("0"));
    ui->txtcmbMiji2->clear();
    // Also empties the selected item grid, so no item of the previous search can be acted on while
    // the new one runs.
    clearSelected();
}

void ItemAdminTab::clearSelected()
{
    // Back to row -1 and an empty id, the values by which the handlers recognise that no item is
    // selected.
    m_selected = Selected();
    ui->txtItemMiji->clear();
    for (QLabel *label : {ui->lbSelItemHh, ui->lbSelItemId, ui->lbSelItemBIAOSHI, ui->lbSelItemMiji,
                          ui->lbSelItemYouxiao, ui->lbSelItemSHENHE, ui->lbSelItemLjNum}) {
        label->clear();
        // QLabel::clear leaves the tool tip in place, so it has to be emptied separately.
        label->setToolTip(QString());
    }
    ui->btSelItemBaobiao->setEnabled(false);
    // Passing nullptr also deletes the former model if the grid owns it.
    setSelectedItemModel(nullptr);
}

void ItemAdminTab::showCounts(int bm, int fm, int wuxiao, int youxiao, int shDai, int shYi, int shWei)
{
    ui->lbNumBm->setNum(bm);
    ui->lbNumFm->setNum(fm);
    ui->lbNumWuxiao->setNum(wuxiao);
    ui->lbNumYouxiao->setNum(youxiao);
    ui->lbNumSHDai->setNum(shDai);
    ui->lbNumSHYi->setNum(shYi);
    ui->lbNumSHWei->setNum(shWei);
}

void ItemAdminTab::setSecrecyValues(const QStringList &values)
{
    ui->cmbMiji1->clear();
    // The prompt has to stay at index 0, because btBatMIJI_Click treats index 0 and below as no
    // choice.
    ui->cmbMiji1->addItem(kChoose);
    ui->cmbMiji1->addItems(values);
}

void ItemAdminTab::showSelectedItem(int row, const QString &id, const QString &identifier, const QString &secrecy,
                                    const QString &validity, const QString &review, int linkCount)
{
    // Keeps the values as they were when the row was picked. The single-item handlers compare the
    // new value with this copy, while changeOneState supplies the former value used in the
    // messages.
    m_selected = Selected{row, id, identifier, secrecy, validity, review};
    ui->lbSelItemHh->setNum(row);
    ui->lbSelItemId->setText(id);
    showPlain(ui->lbSelItemBIAOSHI, identifier);
    showPlain(ui->lbSelItemMiji, secrecy);
    showPlain(ui->lbSelItemYouxiao, validity);
    showPlain(ui->lbSelItemSHENHE, review);
    ui->lbSelItemLjNum->setNum(linkCount);
    // The report request carries nothing but the id, so the button is usable only when there is
    // one.
    ui->btSelItemBaobiao->setEnabled(!id.isEmpty());
}

QTableView *ItemAdminTab::selectedItemGrid() const
{
    return ui->dataGridSelItem;
}

void ItemAdminTab::setSelectedItemModel(QAbstractItemModel *model)
{
    // Both pointers are fetched before setModel, which replaces the model and creates a new
    // selection model without deleting the old one.
    QAbstractItemModel *former = ui->dataGridSelItem->model();
    QItemSelectionModel *formerSelection = ui->dataGridSelItem->selectionModel();
    ui->dataGridSelItem->setModel(model);
    // The old selection model would otherwise stay alive until the grid is destroyed. Deleting
    // null is harmless.
    delete formerSelection;
    // Only a model that this method gave to the grid is deleted; one with another parent belongs
    // to someone else.
    if (former && former->parent() == ui->dataGridSelItem)
        delete former;
    if (model) {
        // Taking over the model here is what lets the next call recognise and delete it.
        model->setParent(ui->dataGridSelItem);
        ui->dataGridSelItem->resizeColumnsToContents();
    }
}

bool ItemAdminTab::hasSearchResult() const
{
    // A missing grid, a grid without a model and a result with no rows all count as no search
    // result.
    const search::ResultModel *model = m_grid ? m_grid->resultModel() : nullptr;
    return model && model->rowCount() > 0;
}

// Returns true when the caller must stop. A negative position means the item table has no such
// field; position 0 is a valid column.
bool ItemAdminTab::refuseMissingRole(int position, const QString &role, const QString &action)
{
    if (position >= 0)
        return false;
    desktop::Dialogs::instance().critical(this, kError,
                                          QStringLiteral("项目表没有[") + role + QStringLiteral("]字段，不能") +
                                              action + QStringLiteral("。"));
    return true;
}

// Moves all found items of one secrecy level to another. The level to replace comes from the combo
// box, the new one is typed freely, and an empty new level is accepted as non-secret.
void ItemAdminTab::btBatMIJI_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (!dialogs.question(this, QStringLiteral("批量设置"), QStringLiteral("确定开始批量设置密级状态吗?")))
        return;
    if (!hasSearchResult()) {
        dialogs.critical(this, kError, QStringLiteral("没有检索项目！"));
        return;
    }
    if (refuseMissingRole(gs.itemmijiAtNum, QStringLiteral("密级"), QStringLiteral("设置密级状态")))
        return;
    const QString from = ui->cmbMiji1->currentText();
    // Trimmed before the comparisons below, so a text of blanks counts as empty.
    const QString to = ui->txtcmbMiji2->text().trimmed();
    if (ui->cmbMiji1->currentIndex() <= 0 || from == kChoose) {
        dialogs.critical(this, kError, QStringLiteral("请选择要设置的密级状态！"));
        return;
    }
    if (from == to) {
        dialogs.critical(this, kError, QStringLiteral("不能填写相同的(设置前后)密级状态！"));
        return;
    }
    // The equality test above misses this case, since the label "非密(空)" and an empty text differ
    // as strings although both mean non-secret.
    if (from == kNonSecret && to.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("与原密级状态相同，不需设置。"));
        return;
    }
    Batch batch;
    batch.field = gs.ITEMMIJI;
    batch.value = to;
    // Non-secret needs its own filter kind, because its label is not a value held in the field;
    // other levels are matched by their text.
    batch.still = from == kNonSecret ? search::globalFilter(search::GlobalFilter::Secrecy, kNonSecret, gs.ITEMMIJI)
                                     : search::globalFilter(search::GlobalFilter::SecrecyLevel, from, gs.ITEMMIJI);
    // A level without an entry yields an empty list, which is refused just below.
    batch.ids = gs.dicItemMiji.value(from);
    if (batch.ids.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有密级为[") + from + QStringLiteral("]的项目。"));
        return;
    }
    batch.eventName = QStringLiteral("批量设置密级");
    batch.from = from;
    batch.middle = QStringLiteral("设置密级为");
    batch.to = to;
    batch.title = QStringLiteral("批量设置");
    batch.failure = QStringLiteral("批量设置密级状态失败，没有项目被修改。");
    runBatch(batch);
}

void ItemAdminTab::btBatYOUXIAO_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (!dialogs.question(this, QStringLiteral("批量设置"), QStringLiteral("确定开始批量设置有效状态吗?")))
        return;
    if (!hasSearchResult()) {
        dialogs.critical(this, kError, QStringLiteral("没有检索项目！"));
        return;
    }
    if (refuseMissingRole(gs.itemyouxiaoAtNum, QStringLiteral("有效"), QStringLiteral("设置有效状态")))
        return;
    const QString from = ui->cmbYouxiao1->currentText();
    const QString to = ui->cmbYouxiao2->currentText();
    if (from == kChoose || to == kChoose) {
        dialogs.critical(this, kError, QStringLiteral("请选择设置前后的有效状态！"));
        return;
    }
    if (from == to) {
        dialogs.critical(this, kError, QStringLiteral("不能选择相同的(设置前后)有效状态！"));
        return;
    }
    // From here the old state alone decides everything, as the two states are known to differ.
    // Choosing "有效" takes lstItemYouxiao, writes "0" and keeps only rows matching "1有效"; any other
    // choice takes lstItemWuxiao, writes "1" and matches "0无效".
    const bool fromValid = from == QStringLiteral("有效");
    Batch batch;
    batch.ids = fromValid ? gs.lstItemYouxiao : gs.lstItemWuxiao;
    if (batch.ids.isEmpty()) {
        dialogs.critical(this, kError,
                         fromValid ? QStringLiteral("没有有效的项目。") : QStringLiteral("没有无效的项目。"));
        return;
    }
    batch.field = gs.ITEMYOUXIAO;
    batch.value = fromValid ? QStringLiteral("0") : QStringLiteral("1");
    batch.still = search::globalFilter(search::GlobalFilter::Validity,
                                       fromValid ? QStringLiteral("1有效") : QStringLiteral("0无效"), gs.ITEMYOUXIAO);
    batch.eventName = QStringLiteral("批量有效");
    batch.from = fromValid ? QStringLiteral("1") : QStringLiteral("0");
    batch.middle = QStringLiteral("设置有效性为");
    // The log shows the stored value and not the combo text, so a batch from valid to invalid
    // reads "[1]设置有效性为[0]".
    batch.to = batch.value;
    batch.title = QStringLiteral("批量设置");
    batch.failure = QStringLiteral("批量设置有效状态失败，没有项目被修改。");
    runBatch(batch);
}

void ItemAdminTab::btBatSHENHE_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (!dialogs.question(this, QStringLiteral("批量设置"), QStringLiteral("确定开始批量设置审核状态吗?")))
        return;
    if (!hasSearchResult()) {
        dialogs.critical(this, kError, QStringLiteral("没有检索项目！"));
        return;
    }
    if (refuseMissingRole(gs.itemshengheAtNum, QStringLiteral("审核"), QStringLiteral("设置审核状态")))
        return;
    const QString from = ui->cmbShenhe1->currentText();
    const QString to = ui->cmbShenhe2->currentText();
    if (from == kChoose || to == kChoose) {
        dialogs.critical(this, kError, QStringLiteral("请选择审核前后的状态！"));
        return;
    }
    if (from == to) {
        dialogs.critical(this, kError, QStringLiteral("不能选择相同的(审核前后)状态！"));
        return;
    }
    Batch batch;
    // The chosen text picks the id list. Whatever is neither "待审核" nor "未通过" falls through to
    // lstItemSHYi, so a new entry in cmbShenhe1 would need its own branch here.
    if (from == QStringLiteral("待审核"))
        batch.ids = gs.lstItemSHDai;
    else if (from == QStringLiteral("未通过"))
        batch.ids = gs.lstItemSHWei;
    else
        batch.ids = gs.lstItemSHYi;
    if (batch.ids.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有") + from + QStringLiteral("的项目。"));
        return;
    }
    batch.field = gs.ITEMSHENHE;
    // The combo text itself is stored as the review state, so rewording an entry changes what is
    // written to the table.
    batch.value = to;
    batch.still = search::globalFilter(search::GlobalFilter::Review, from, gs.ITEMSHENHE);
    batch.eventName = QStringLiteral("批量审核");
    batch.from = from;
    batch.middle = QStringLiteral("审核为");
    batch.to = to;
    batch.title = QStringLiteral("批量审核");
    batch.failure = QStringLiteral("批量设置审核状态失败，没有项目被修改。");
    runBatch(batch);
}

// Carries out any of the three batches: converts the ids, lets changeStates work under a progress
// display, then reports the outcome. The search is renewed only if at least one row changed.
void ItemAdminTab::runBatch(const Batch &batch)
{
    auto &dialogs = desktop::Dialogs::instance();
    QList<qint64> ids;
    ids.reserve(batch.ids.size());
    for (const QString &id : batch.ids)
        ids.append(id.toLongLong());
    // User and time are taken once, so every row of the batch carries the same ones.
    const StateChange change{QStringLiteral("item"), batch.field, batch.value, batch.still, userName(),
                             store::nowText()};
    const QString description = eventlog::userDescription(change.user);
    // The work gets its own copies of the helper, ids and batch, and so does not touch the tab's
    // members while it runs.
    const store::DBHelper db = m_db;
    const ChangeOutcome outcome = desktop::runCountedWithProgress(
        this, QStringLiteral("正在批量设置项目状态…"),
        [db, change, ids, batch, description](const desktop::StepReport &report) {
            const qint64 total = ids.size();
            // The first callback writes a single log entry through the unit it is given, with the
            // count it is given. The second only forwards progress against the number of ids.
            return changeStates(
                db, change, ids,
                [&](store::Unit &unit, qint64 n) {
                    eventlog::write(unit, batch.eventName, description, batch.record(n), 1);
                },
                [&](qint64 done) { report(done, total); });
        });
    if (outcome.status != store::Status::Ok) {
        dialogs.critical(this, kError, batch.failure + store::failureMessage(outcome.status));
        return;
    }
    // The ids were not empty, so a count of 0 without an error means no row still matched the old
    // state.
    if (outcome.changed == 0) {
        dialogs.information(this, batch.title,
                            QStringLiteral("没有项目被修改：这些项目的状态在检索后已被改变，请重新检索。"));
        return;
    }
    dialogs.information(this, batch.title, batch.record(outcome.changed));
    // Sent after the dialog is closed. Listeners run the search again, which replaces the id lists
    // this batch was built from.
    emit itemsChanged();
}

// Changes one field of the selected item and logs it. The head and tail texts frame the same
// sentence twice, once for the log and once for the dialog. Callers must already have checked that
// an item is selected and the field exists.
void ItemAdminTab::changeSelected(const QString &field, const QString &value, const QString &eventName,
                                  const QString &recordHead, const QString &recordTail, const QString &messageTitle,
                                  const QString &messageHead, const QString &messageTail)
{
    auto &dialogs = desktop::Dialogs::instance();
    // Unlike a batch, this sets no condition on the old state, so the item is changed whatever
    // state it has now.
    const StateChange change{QStringLiteral("item"), field, value, {}, userName(), store::nowText()};
    const QString identifier = m_selected.identifier;
    // With head "设置项目", identifier "A1", before "秘密", tail "密级为：" and value "机密" this gives
    // "设置项目[A1][秘密]密级为：机密".
    const auto named = [&](const QString &head, const QString &before, const QString &tail) {
        return head + QLatin1Char('[') + identifier + QStringLiteral("][") + before + QLatin1Char(']') + tail + value;
    };
    const OneChangeOutcome outcome =
        changeOneState(m_db, change, m_selected.id.toLongLong(), [&](store::Unit &unit, const QString &before) {
            eventlog::write(unit, eventName, eventlog::userDescription(change.user),
                            named(recordHead, before, recordTail), 1);
        });
    if (outcome.status != store::Status::Ok) {
        dialogs.critical(this, kError,
                         QStringLiteral("设置失败，项目没有被修改。") + store::failureMessage(outcome.status));
        return;
    }
    if (!outcome.found) {
        dialogs.critical(this, kError, QStringLiteral("所选项目已不存在，请重新检索。"));
        return;
    }
    // The item exists but nothing was changed, so there is neither a message nor a new search.
    if (outcome.changed == 0)
        return;
    dialogs.information(this, messageTitle, named(messageHead, outcome.before, messageTail));
    emit itemsChanged();
}

void ItemAdminTab::btSelItemMiji_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要设置密级状态的项目。"));
        return;
    }
    if (refuseMissingRole(gs.itemmijiAtNum, QStringLiteral("密级"), QStringLiteral("设置密级状态")))
        return;
    // An empty text is a valid entry and clears the level.
    const QString value = ui->txtItemMiji->text().trimmed();
    if (value == m_selected.secrecy) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原密级状态相同，不需修改。"));
        return;
    }
    changeSelected(gs.ITEMMIJI, value, QStringLiteral("设置项目密级状态"), QStringLiteral("设置项目"),
                   QStringLiteral("密级为："), QStringLiteral("设置项目密级状态"), QStringLiteral("设置"),
                   QStringLiteral("密级为："));
}

void ItemAdminTab::btSelItemYouxiao_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要设置有效状态的项目。"));
        return;
    }
    if (refuseMissingRole(gs.itemyouxiaoAtNum, QStringLiteral("有效"), QStringLiteral("设置有效状态")))
        return;
    // Validity is stored as "1" or "0", and m_selected.validity has to hold the same form for the
    // comparison below to work.
    const QString value = ui->rbItemYouxiao->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (value == m_selected.validity) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原有效状态相同，不需修改。"));
        return;
    }
    changeSelected(gs.ITEMYOUXIAO, value, QStringLiteral("设置项目有效状态"), QStringLiteral("设置项目"),
                   QStringLiteral("有效状态为："), QStringLiteral("设置项目有效状态"), QStringLiteral("设置"),
                   QStringLiteral("有效状态为："));
}

void ItemAdminTab::btSelItemSHENHE_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (m_selected.id.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要审核的项目。"));
        return;
    }
    if (refuseMissingRole(gs.itemshengheAtNum, QStringLiteral("审核"), QStringLiteral("设置审核状态")))
        return;
    QString value;
    for (QRadioButton *radio : {ui->rbItemShenheYi, ui->rbItemShenheWei, ui->rbItemShenheDai}) {
        if (radio->isChecked())
            value = radio->text();
    }
    if (value == m_selected.review) {
        dialogs.information(this, QStringLiteral("不需修改"), QStringLiteral("与原审核结果相同，不需修改。"));
        return;
    }
    changeSelected(gs.ITEMSHENHE, value, QStringLiteral("审核项目"), QStringLiteral("审核项目"), QStringLiteral("为："),
                   QStringLiteral("审核项目"), QStringLiteral("审核"), QStringLiteral("为："));
}

void ItemAdminTab::btDelSelItem_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // Copied before the question is asked, so the check, the deletion and the log entry all use
    // the same id.
    const QString id = m_selected.id;
    if (id.isEmpty() || id == QStringLiteral("0")) {
        dialogs.critical(this, QStringLiteral("选择项目"), QStringLiteral("请选择欲删除的项目！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除项目"), QStringLiteral("确定删除所选择的项目吗?")))
        return;
    const QString user = userName();
    // The identifier for the log comes from the callback. The log text tells the reader that the
    // row's former content is kept in kDeletedRowsTable.
    const DeleteOutcome outcome = deleteKeepingRow(
        m_db, QStringLiteral("item"), records::GlobalSetting::instance().ITEMBIAOSHI, id.toLongLong(), user,
        store::nowText(), [&](store::Unit &unit, const QString &identifier) {
            eventlog::write(unit, QStringLiteral("删除项目"), eventlog::userDescription(user),
                            QStringLiteral("删除项目[") + identifier + QStringLiteral("](id=") + id +
                                QStringLiteral(")，原记录已保留在") + kDeletedRowsTable + QStringLiteral("表中。"),
                            2);
        });
    if (outcome.status != store::Status::Ok) {
        dialogs.critical(this, kError,
                         QStringLiteral("删除项目失败，项目没有被删除。") + store::failureMessage(outcome.status));
        return;
    }
    if (!outcome.found)
        dialogs.critical(this, kError, QStringLiteral("所选项目已不存在，请重新检索。"));
    // Sent even when the item was no longer found, since the displayed result is then out of date
    // as well.
    emit itemsChanged();
}

void ItemAdminTab::btSelItemQuxiao_Click()
{
    clearSelected();
}

// Checks the links of the selected item only. It reads the cells from the result grid, so the
// selection must still point to a row of the current model.
void ItemAdminTab::btSelItemLianjie_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (gs.lstITEMLIANJIE.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有链接字段。"));
        return;
    }
    if (gs.strItemFrom != search::kItemSearchSource) {
        dialogs.critical(this, kError, QStringLiteral("仅验证检索项目的链接字段。"));
        return;
    }
    const search::ResultModel *model = m_grid ? m_grid->resultModel() : nullptr;
    // The row is tested against the present row count, because reading a row beyond the model's
    // end must not happen.
    if (m_selected.id.isEmpty() || !model || m_selected.row < 0 || m_selected.row >= model->rowCount()) {
        dialogs.critical(this, kError, QStringLiteral("请选择要验证链接的项目。"));
        return;
    }
    checkLinks({m_selected.row});
}

void ItemAdminTab::btAllItemLianjie_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    if (gs.lstITEMLIANJIE.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("没有链接字段。"));
        return;
    }
    // Must precede the use of m_grid below, which is not tested for null again.
    if (!hasSearchResult()) {
        dialogs.critical(this, kError, QStringLiteral("没有检索项目！"));
        return;
    }
    if (gs.strItemFrom != search::kItemSearchSource) {
        dialogs.critical(this, kError, QStringLiteral("仅验证检索项目的链接字段。"));
        return;
    }
    QList<int> rows(m_grid->resultModel()->rowCount());
    // The list starts as zeros and is filled with 0, 1, 2 and so on; a result of three rows gives
    // {0, 1, 2}.
    std::iota(rows.begin(), rows.end(), 0);
    checkLinks(rows);
}

// Gathers identifier and link texts of the given rows and shows the report. Rows count from 0 and
// must lie within the model; both callers make sure that the grid has one.
void ItemAdminTab::checkLinks(const QList<int> &rows)
{
    auto &dialogs = desktop::Dialogs::instance();
    const auto &gs = records::GlobalSetting::instance();
    const QStringList checked = checkedLinkFields();
    if (checked.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择链接字段！"));
        return;
    }
    // The checked link fields in column order, with their grid columns.
    QList<std::pair<int, QString>> fields;
    // Names and column numbers are two parallel lists, so the loop ends with the shorter.
    for (qsizetype i = 0; i < gs.lstITEMLIANJIE.size() && i < gs.lstITEMLIANJIEatNum.size(); ++i) {
        if (checked.contains(gs.lstITEMLIANJIE.at(i)))
            fields.append({gs.lstITEMLIANJIEatNum.at(i), gs.lstITEMLIANJIE.at(i)});
    }
    // Pairs sort by column first. Fields "图" at 7 and "文" at 4 become "文", "图", and with the
    // identifier at 1 the columns are {1, 4, 7}.
    std::sort(fields.begin(), fields.end());
    // The identifier goes first, which is why cells.first() is the identifier and the remaining
    // cells match names one to one.
    QList<int> columns{gs.itembiaoshiAtNum};
    QStringList names;
    for (const auto &[column, name] : fields) {
        columns << column;
        names << name;
    }
    const search::ResultModel &model = *m_grid->resultModel();
    QList<LinkRow> linkRows;
    linkRows.reserve(rows.size());
    // One buffer reused for each row; it needs as many places as there are columns, since rowTexts
    // writes through a bare pointer.
    QList<QString> cells(columns.size());
    for (int row : rows) {
        model.rowTexts(row, columns, cells.data());
        linkRows.append({row + 1, cells.first(), QStringList(cells.begin() + 1, cells.end())});
    }
    // The qualifier is needed because the member function of the same name hides the free one.
    const LinkReport report = management::checkLinks(store::RuntimePaths::staticDir(), gs.ITEMBIAOSHI, names, linkRows,
                                                     ui->cbKongLj_2->isChecked());
    dialogs.informationRich(this, QStringLiteral("链接"), report.html);
}

} // namespace management
