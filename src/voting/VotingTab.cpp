/*
 * Runs the votes of the zones from one page. rebuild() fills dicMyXuanqu with a widget for each
 * stored zone; a widget's value_changed sets m_zone and lists that zone's ballots in
 * lstMyVoteItem; start and preview then take the ticked entries. Start, re-time, pause and stop
 * share one order: confirm, tell the widget, write through VoteStore, rebuild. A zone whose time
 * runs out enters by xuanqu_stopvote and goes the same way without a question. As rebuild() clears
 * m_zone and deletes the widgets, handlers must take what they need from both before calling it.
 */
#include "voting/VotingTab.h"

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "records/User.h"
#include "voting/BallotPreview.h"
#include "voting/VoteStore.h"
#include "voting/WinVoteSet.h"
#include "voting/WinVoteShow.h"
#include "voting/ZoneWidgets.h"

#include "ui_VotingTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

namespace voting {

namespace {

const QString kCancelled = QStringLiteral("已取消操作。");

// Asked at each call and not kept in the tab, so a store call gets the user who is current at the
// moment of the click.
QString userName()
{
    return records::User::current().用户名;
}

// An empty state, used when no zone is chosen, also takes the style sheet off instead of asking
// stateColour for a colour.
void showState(QLabel *label, const QString &state)
{
    label->setText(state);
    label->setStyleSheet(state.isEmpty() ? QString()
                                         : QStringLiteral("font-weight: bold; color: %1;").arg(stateColour(state)));
}

} // namespace

VotingTab::VotingTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VotingTab>())
{
    ui->setupUi(this);
    // The state comes from the database; as plain text it is shown as it stands, even when it
    // holds markup characters.
    ui->lbVoteState->setTextFormat(Qt::PlainText);
    ui->gridAllXuanqu->setAlignment(Qt::AlignTop);
    ui->gridAllVote->setAlignment(Qt::AlignTop);

    connect(ui->btFresh1, &QPushButton::clicked, this, &VotingTab::btFresh1_Click);
    connect(ui->btQuxiaoXuanqu, &QPushButton::clicked, this, &VotingTab::btQuxiaoXuanqu_Click);
    connect(ui->cbAllVote, &QCheckBox::toggled, this, &VotingTab::cbAllVote_toggled);
    // A change of mode raises toggled twice, for the button going off and the one going on; the
    // test lets just the second through.
    for (QRadioButton *mode : {ui->rbWuJiming, ui->rbKeJiming, ui->rbXuJiming})
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbFangshi_toggled();
        });
    connect(ui->btChaoshi60, &QPushButton::clicked, this, &VotingTab::btChaoshi60_Click);
    connect(ui->btStartVote, &QPushButton::clicked, this, &VotingTab::btStartVote_Click);
    connect(ui->btReVoteChaoshi, &QPushButton::clicked, this, &VotingTab::btReVoteChaoshi_Click);
    connect(ui->btPauseVote, &QPushButton::clicked, this, &VotingTab::btPauseVote_Click);
    connect(ui->btStopVote, &QPushButton::clicked, this, &VotingTab::btStopVote_Click);
    connect(ui->btShowVote, &QPushButton::clicked, this, &VotingTab::btShowVote_Click);
    connect(ui->btToVoteUser, &QPushButton::clicked, this, &VotingTab::voteUserRequested);
    connect(ui->btToVoteSet, &QPushButton::clicked, this, &VotingTab::btToVoteSet_Click);
    connect(ui->btShowVoteJg, &QPushButton::clicked, this, &VotingTab::btShowVoteJg_Click);
}

// The two windows have no parent, so Qt would not delete them with this tab; closing them does,
// through WA_DeleteOnClose. The body must stand where Ui::VotingTab is a complete type, which the
// unique_ptr needs.
VotingTab::~VotingTab()
{
    closeWindows();
}

void VotingTab::closeWindows()
{
    if (m_voteSet)
        m_voteSet->close();
    if (m_voteShow)
        m_voteShow->close();
}

void VotingTab::busy(store::Status status)
{
    desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(status));
}

QString VotingTab::chosenZone() const
{
    return m_zone.trimmed();
}

void VotingTab::clearBallotEntries()
{
    for (MyVoteItem *entry : std::as_const(lstMyVoteItem)) {
        // Hidden at once because deleteLater waits for the event loop, and until then the old
        // entries would show among the new ones.
        entry->hide();
        entry->deleteLater();
    }
    lstMyVoteItem.clear();
    // The box ticks or unticks the entries on show; with them gone it is unticked too.
    const QSignalBlocker blocker(ui->cbAllVote);
    ui->cbAllVote->setChecked(false);
    ui->lbSelVoteNum->setText(QStringLiteral("0"));
}

void VotingTab::rebuild()
{
    // Read before anything is torn down: when this fails, the old widgets and entries stay in use.
    const store::Checked<QList<Zone>> zones = rebuildDictionaries(m_db);
    if (!zones) {
        busy(zones.status);
        return;
    }
    // A zone that still runs or is paused keeps the seconds its widget had counted down; the stored
    // minutes lag behind them by up to a minute.
    QMap<QString, qint64> remaining;
    // The button handlers call the widget before rebuild(), so state and seconds here are those
    // after the action. A widget with 754 seconds left goes on from 754, where 12 stored minutes
    // would give 720.
    for (auto it = dicMyXuanqu.cbegin(); it != dicMyXuanqu.cend(); ++it) {
        if (inVote(it.value()->state()))
            remaining.insert(it.key(), it.value()->remaining());
    }

    // The choice of zone does not survive a rebuild; the labels are emptied with it so that they
    // don't name a zone the buttons would refuse.
    m_zone.clear();
    ui->lbSelXuanqu->setText(QString());
    showState(ui->lbVoteState, QString());
    for (MyXuanqu *widget : std::as_const(dicMyXuanqu)) {
        // The widget may be the one whose time-out led here: it goes once its signal has returned.
        widget->disconnect(this);
        widget->hide();
        widget->deleteLater();
    }
    dicMyXuanqu.clear();
    clearBallotEntries();

    int row = 0;
    for (const Zone &zone : zones.value) {
        auto *widget = new MyXuanqu(QStringList{zone.name} + zone.values(), m_db, ui->PnlCBAllXuanqu);
        // A zone missing from the map is new or was neither voting nor paused in its old widget,
        // so its widget keeps the values just read.
        if (remaining.contains(zone.name))
            widget->carryRemaining(remaining.value(zone.name));
        // Connected after the seconds are set, so that nothing the widget emits while it is set up
        // reaches this tab.
        connect(widget, &MyXuanqu::value_changed, this, &VotingTab::xuanqu_value_changed);
        connect(widget, &MyXuanqu::stopvote, this, &VotingTab::xuanqu_stopvote);
        ui->gridAllXuanqu->addWidget(widget, row++, 0);
        dicMyXuanqu.insert(zone.name, widget);
    }
    ui->lbAllXuanquNum->setText(QString::number(zones.value.size()));
}

void VotingTab::btFresh1_Click()
{
    rebuild();
}

// Drops the choice but leaves the listed ballots and their ticks: the preview still works on them,
// while start, re-time, pause and stop end in confirmedZone.
void VotingTab::btQuxiaoXuanqu_Click()
{
    m_zone.clear();
    ui->lbSelXuanqu->setText(QString());
    showState(ui->lbVoteState, QString());
}

void VotingTab::xuanqu_value_changed(const QStringList &zoneAndState)
{
    clearBallotEntries();
    m_zone = zoneAndState.value(0);
    showState(ui->lbVoteState, zoneAndState.value(1));
    ui->lbSelXuanqu->setText(m_zone);
    const store::Checked<store::Rows> rows = m_db.selectChecked(
        QStringLiteral("select vid,选区,标题,投票状态,投票方式 from voteadmin where 选区 = ? order by 顺序, vid"),
        {m_zone});
    if (!rows) {
        busy(rows.status);
        return;
    }
    // Row 0 holds the column names, so fewer than two rows means a zone without ballots; the count
    // stays at the 0 set by clearBallotEntries.
    if (rows.value.size() < 2)
        return;
    ui->cbAllVote->setChecked(false);
    int inVoteCount = 0;
    for (qsizetype r = 1; r < rows.value.size(); ++r) {
        QStringList values;
        for (const QVariant &value : rows.value.at(r))
            values << zoneText(value);
        auto *entry = new MyVoteItem(values, ui->PnlCBAllVote);
        // Connected after construction, so a tick set by the entry's constructor calls no recount.
        // The label is therefore set after the loop, from the states at index 3: one voting, one
        // paused and one ended ballot give 2.
        connect(entry, &MyVoteItem::cbstateChanged, this, &VotingTab::recount);
        ui->gridAllVote->addWidget(entry, int(r - 1), 0);
        lstMyVoteItem << entry;
        if (inVote(values.value(3)))
            ++inVoteCount;
    }
    ui->lbSelVoteNum->setText(QString::number(inVoteCount));
}

void VotingTab::cbAllVote_toggled(bool checked)
{
    for (MyVoteItem *entry : std::as_const(lstMyVoteItem))
        entry->setChecked(checked);
    ui->lbSelVoteNum->setText(QString::number(checked ? lstMyVoteItem.size() : 0));
}

// Counts the entries afresh instead of adding or taking one, so the number is right in whatever
// order the signals arrive.
void VotingTab::recount()
{
    const auto ticked = std::count_if(lstMyVoteItem.cbegin(), lstMyVoteItem.cend(),
                                      [](const MyVoteItem *entry) { return entry->isChecked(); });
    ui->lbSelVoteNum->setText(QString::number(ticked));
}

void VotingTab::rbFangshi_toggled()
{
    // On a refusal the choice falls to rbWuJiming, not to the mode chosen before. Checking it
    // raises toggled again, and that inner call writes the label, so this one just returns.
    if (ui->rbXuJiming->isChecked() &&
        !desktop::Dialogs::instance().question(
            this, QStringLiteral("确认需记名投票方式"),
            QStringLiteral("需记名投票 要求读者必需填写姓名才能web投票。确定要使用 需记名投票 方式吗？"))) {
        ui->rbWuJiming->setChecked(true);
        return;
    }
    // The label text is what start and pause later pass to the store as the mode.
    for (QRadioButton *mode : {ui->rbWuJiming, ui->rbKeJiming, ui->rbXuJiming}) {
        if (mode->isChecked())
            ui->lbVoteFangshi1->setText(mode->text());
    }
}

void VotingTab::btChaoshi60_Click()
{
    ui->spinBoxVoteChaoshi->setValue(60);
}

// Returns null when no zone is chosen, when the answer is no, and when the zone has no widget. The
// first two have already shown a message, so callers simply return.
MyXuanqu *VotingTab::confirmedZone(const QString &missing, const QString &title, const QString &question)
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString zone = chosenZone();
    if (zone.isEmpty()) {
        dialogs.critical(this, QStringLiteral("选择选区"), missing);
        return nullptr;
    }
    if (!dialogs.question(this, title, question.arg(zone))) {
        dialogs.information(this, QStringLiteral("取消操作"), kCancelled);
        return nullptr;
    }
    // A zone deleted meanwhile has no widget: nothing happens.
    return dicMyXuanqu.value(zone);
}

void VotingTab::btStartVote_Click()
{
    MyXuanqu *widget = confirmedZone(QStringLiteral("请选择开始投票的选区！"), QStringLiteral("确认开始投票"),
                                     QStringLiteral("确定所选择的选区[%1]开始投票吗?"));
    if (!widget)
        return;
    const QString zone = chosenZone();
    QStringList vids;
    for (const MyVoteItem *entry : std::as_const(lstMyVoteItem)) {
        if (entry->isChecked())
            vids << entry->vid();
    }
    if (vids.isEmpty()) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("选区[%1]没有选择投票的选票！").arg(zone));
        return;
    }
    // Whole minutes left in the widget win over the box, so a paused zone goes on where it
    // stopped: 754 seconds give 12. With 59 seconds or fewer the division gives 0 and the box is
    // used.
    int minutes = int(widget->remaining() / 60);
    if (minutes <= 0)
        minutes = ui->spinBoxVoteChaoshi->value();
    const QString mode = ui->lbVoteFangshi1->text();
    widget->btStartVote(minutes, mode);
    // A failed write is reported and the rebuild still follows, so the new widget is built from
    // the state the database holds.
    if (const auto started = startZone(m_db, zone, minutes, mode, vids.join(QLatin1Char(',')), userName()); !started)
        busy(started.status);
    rebuild();
}

void VotingTab::btReVoteChaoshi_Click()
{
    MyXuanqu *widget = confirmedZone(QStringLiteral("请选择计时重置的选区！"), QStringLiteral("确认计时重置"),
                                     QStringLiteral("确定所选择的选区[%1]计时重置吗?"));
    if (!widget)
        return;
    // Unlike start, this takes the box whatever time is left.
    const int minutes = ui->spinBoxVoteChaoshi->value();
    widget->btReVoteChaoshi(minutes);
    if (const auto reset = resetZoneTime(m_db, chosenZone(), minutes, userName()); !reset)
        busy(reset.status);
    rebuild();
}

void VotingTab::btPauseVote_Click()
{
    MyXuanqu *widget = confirmedZone(QStringLiteral("请选择暂停投票的选区！"), QStringLiteral("确认暂停投票"),
                                     QStringLiteral("确定所选择的选区[%1]暂停投票吗?"));
    if (!widget)
        return;
    // Read before btPauseVote, which may change the widget's state. A voting zone with 754 seconds
    // left passes 12, one already below zero passes 0, and a zone that was not voting passes -1.
    const bool wasVoting = widget->voting();
    widget->btPauseVote();
    // The minutes left are kept with the pause, so that a restart after the program was closed
    // goes on from them.
    const int minutes = wasVoting ? int(std::max<qint64>(widget->remaining(), 0) / 60) : -1;
    if (const auto paused = pauseZone(m_db, chosenZone(), ui->lbVoteFangshi1->text(), minutes, userName()); !paused)
        busy(paused.status);
    rebuild();
}

void VotingTab::btStopVote_Click()
{
    MyXuanqu *widget = confirmedZone(QStringLiteral("请选择停止投票的选区！"), QStringLiteral("确认停止投票"),
                                     QStringLiteral("确定所选择的选区[%1]停止投票吗?"));
    if (!widget)
        return;
    widget->btStopVote();
    if (const auto ended = endZone(m_db, chosenZone(), false, userName()); !ended)
        busy(ended.status);
    rebuild();
}

// The zone comes from the signal and not from m_zone, as the one whose time ran out need not be
// the chosen one. A name without a widget on the page is ignored.
void VotingTab::xuanqu_stopvote(const QString &zone)
{
    if (!dicMyXuanqu.contains(zone))
        return;
    if (const auto ended = endZone(m_db, zone, true, userName()); !ended)
        busy(ended.status);
    rebuild();
}

void VotingTab::btShowVote_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // A list of pairs instead of a map keeps the zones and their vids in the order of the page.
    QList<QPair<QString, QStringList>> byZone;
    for (const MyVoteItem *entry : std::as_const(lstMyVoteItem)) {
        if (!entry->isChecked())
            continue;
        auto it =
            std::find_if(byZone.begin(), byZone.end(), [&](const auto &group) { return group.first == entry->zone(); });
        if (it == byZone.end())
            byZone.append({entry->zone(), {entry->vid()}});
        else
            it->second << entry->vid();
    }
    if (byZone.isEmpty()) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("请选择选票！"));
        return;
    }
    const store::Checked<QMap<QString, records::Vote>> votes = loadAllVote(m_db);
    if (!votes) {
        busy(votes.status);
        return;
    }
    QList<QPair<QString, QList<records::Vote>>> zones;
    for (const auto &[zone, vids] : std::as_const(byZone)) {
        QList<records::Vote> ballots;
        // A ballot deleted since it was listed is left out; its zone still gets an entry, even an
        // empty one.
        for (const QString &vid : vids) {
            if (votes.value.contains(vid))
                ballots << votes.value.value(vid);
        }
        zones.append({zone, ballots});
    }
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("tessera-ballots-XXXXXX.html")));
    // The file has to outlive this object, because the browser reads it after the function has
    // returned.
    file.setAutoRemove(false);
    if (!file.open() || file.write(previewPage(zones).toUtf8()) < 0) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("无法写入临时文件。"));
        file.remove();
        return;
    }
    // Closing writes out what is still buffered before the browser opens the file.
    file.close();
    const QString path = file.fileName();
    // A failure is just reported: the timer below is set either way and removes the file.
    if (!desktop::Desktop::instance().openUrl(QUrl::fromLocalFile(path)))
        dialogs.critical(this, QStringLiteral("错误"),
                         QStringLiteral("无法在浏览器中打开选票样表：") + QDir::toNativeSeparators(path));
    // The browser has read the page by then; the file goes even if this tab does not outlive it.
    QTimer::singleShot(kPreviewLifetimeMs, QCoreApplication::instance(), [path] { QFile::remove(path); });
}

void VotingTab::btToVoteSet_Click()
{
    // The QPointer turns null once the closed window is deleted, so a later click builds a fresh
    // one; while it is open, the same window comes to the front.
    if (!m_voteSet) {
        m_voteSet = new WinVoteSet;
        m_voteSet->setAttribute(Qt::WA_DeleteOnClose);
        // A window without a parent inherits no style sheet, so it is copied over.
        m_voteSet->setStyleSheet(window()->styleSheet());
    }
    m_voteSet->show();
    m_voteSet->raise();
    m_voteSet->activateWindow();
}

void VotingTab::btShowVoteJg_Click()
{
    if (!m_voteShow) {
        m_voteShow = new WinVoteShow;
        m_voteShow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_voteShow->show();
    m_voteShow->raise();
    m_voteShow->activateWindow();
}

} // namespace voting
