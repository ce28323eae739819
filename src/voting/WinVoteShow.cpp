/*
 * Shows the ballots that have results and, for a chosen one, its result rows, its voters and a
 * summary, which can be saved as pictures or as a workbook. A refresh fills the ballot list;
 * choosing a row there loads the first two tables as text and offers a radio button per result
 * column. The radio buttons feed the statistics and display fields, from which the summary is
 * computed out of the loaded result rows. Pictures and exports work from those in-memory tables,
 * not from a new query, so a ballot must be chosen first. Changing or reloading the ballot empties
 * all three tables and the field choices.
 */
#include "voting/WinVoteShow.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "eventlog/EventLog.h"
#include "formats/images/Pictures.h"
#include "formats/workbook/Workbook.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "voting/ResultPictures.h"
#include "voting/ResultStats.h"
#include "voting/VoteStore.h"

#include "ui_WinVoteShow.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRadioButton>
#include <QStandardPaths>

namespace voting {

namespace {

const QString kError = QStringLiteral("错误");

// What differs between the three tables' pictures and exports.
struct TableTexts {
    // These strings are filled by position in textsOf, so a field added, removed or moved here
    // needs the same change in each of its three entries.
    QString pictureCaption;
    QString picturePrefix;
    // Lettering handed to drawZoneSeal together with the zone; used only when the zone seal is
    // selected.
    QString sealText;
    QString pictureEvent;
    // Appended to the ballot title to form the first row of the exported sheet.
    QString exportSuffix;
    QString exportCaption;
    QString exportPrefix;
    QString exportEvent;
    // Title of the message shown after a successful export, while exportCaption is the title of
    // the save dialog before it.
    QString exportTitle;
};

// The index is a WinVoteShow::Which passed as an int, so the entries must stay in the order
// results, voters, summary. There is no range check.
const TableTexts &textsOf(int which)
{
    static const TableTexts texts[] = {
        {QStringLiteral("投票结果表截图保存"), QStringLiteral("投票结果表截图"), QStringLiteral("投票结果表"),
         QStringLiteral("投票结果表截图"), QStringLiteral("_投票结果表"), QStringLiteral("结果表导出为xlsx"),
         QStringLiteral("结果表"), QStringLiteral("投票结果表导出为xlsx"), QStringLiteral("结果表导出为xlsx")},
        {QStringLiteral("投票人截图保存"), QStringLiteral("投票人截图"), QStringLiteral("投票人表"),
         QStringLiteral("投票人表截图"), QStringLiteral("_投票人表"), QStringLiteral("投票人表导出为xlsx"),
         QStringLiteral("投票人表"), QStringLiteral("投票人表导出为xlsx"), QStringLiteral("投票人表导出为xlsx")},
        {QStringLiteral("汇总统计截图保存"), QStringLiteral("汇总统计截图"), QStringLiteral("结果汇总统计"),
         QStringLiteral("投票汇总统计截图"), QStringLiteral("_投票汇总统计"), QStringLiteral("汇总统计导出为xlsx"),
         QStringLiteral("汇总统计"), QStringLiteral("投票汇总统计导出为xlsx"),
         QStringLiteral("投票汇总统计导出为xlsx")},
    };
    // The array is static, so the returned reference stays valid after the call and callers may
    // hold it through a whole capture or export.
    return texts[which];
}

// A title as part of a proposed file name: characters that file names cannot hold become "_".
QString fileNamePart(const QString &text)
{
    // Works on a copy and replaces character by character, so the length is kept: "a/b:c" becomes
    // "a_b_c". Control characters below 0x20 are replaced as well, which covers line breaks and
    // tabs in a title.
    QString part = text;
    for (QChar &ch : part) {
        if (QStringLiteral("/\\:*?\"<>|").contains(ch) || ch.unicode() < 0x20)
            ch = QLatin1Char('_');
    }
    // Caps the title at 120 UTF-16 units, leaving room for the prefix, the date-free separator and
    // the extension the caller adds.
    return part.left(120);
}

QString desktopFolder()
{
    // Qt returns an empty string when the location cannot be determined; the home folder then
    // serves as the starting point for the file dialogs.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::homePath() : desktop;
}

// Turns a query result into display text. The headers come from the caller because the result
// table uses the ballot's own column names instead of those in row 0.
WinVoteShow::Table tableOf(const store::Rows &rows, const QStringList &headers)
{
    WinVoteShow::Table table;
    table.headers = headers;
    table.rows.reserve(rows.size());
    // Row 0 of the query result holds the column names, so data starts at 1; a result with only
    // that row gives a table with headers and no rows.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QStringList texts;
        texts.reserve(rows.at(r).size());
        for (const QVariant &value : rows.at(r))
            texts << search::cellText(value);
        table.rows << texts;
    }
    return table;
}

} // namespace

WinVoteShow::WinVoteShow(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinVoteShow>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // Plain text keeps Qt from interpreting a value that happens to look like markup as rich text.
    for (QLabel *label : {ui->tbVid, ui->lbJieguoNum, ui->lbJieguoNum_2, ui->lbTongjiNum})
        label->setTextFormat(Qt::PlainText);
    // Holds the radio buttons that selBtVote_click creates for each ballot; being exclusive, it
    // has at most one checked button for selectedField to read.
    m_fields = new QButtonGroup(this);
    m_fields->setExclusive(true);
    for (search::MyTableView *view : {ui->tableViewjieguo, ui->tableViewjieguo_2, ui->tableViewTongji}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgba(220, 220, 220, 150); "
                                           "selection-background-color: #0078d7; }"));
    }

    connect(ui->btFresh1, &QPushButton::clicked, this, &WinVoteShow::btFresh1_Click);
    connect(ui->tableViewShowVote, &search::MyTableView::selectClicked, this, &WinVoteShow::selBtVote_click);
    connect(ui->btSetTongjiZD, &QPushButton::clicked, this, &WinVoteShow::btSetTongjiZD_Click);
    connect(ui->btQuxiaoTongjiZD, &QPushButton::clicked, this, &WinVoteShow::btQuxiaoTongjiZD_Click);
    connect(ui->btSetShowZD, &QPushButton::clicked, this, &WinVoteShow::btSetShowZD_Click);
    connect(ui->btQuxiaoShowZD, &QPushButton::clicked, this, &WinVoteShow::btQuxiaoShowZD_Click);
    connect(ui->btTongji, &QPushButton::clicked, this, &WinVoteShow::btTongji_Click);
    connect(ui->btSelVidJieguo, &QPushButton::clicked, this, &WinVoteShow::btSelVidJieguo_Click);
    connect(ui->btBrowserSeal, &QPushButton::clicked, this, &WinVoteShow::btBrowserSeal_Click);
    // The path is kept both in m_sealFile, which capture reads, and in the label, which only
    // displays it, so both are cleared together.
    connect(ui->btSealpathClear, &QPushButton::clicked, this, [this] {
        m_sealFile.clear();
        ui->lbsealpath->setText(QString());
    });
    connect(ui->btMzSealSize, &QPushButton::clicked, this, [this] { ui->spinBoxSealSize->setValue(150); });
    connect(ui->btMzOpacity, &QPushButton::clicked, this, [this] { ui->spinBoxOpacity->setValue(70); });
    connect(ui->btCapture, &QPushButton::clicked, this, [this] { capture(Results); });
    connect(ui->btCapture_2, &QPushButton::clicked, this, [this] { capture(Voters); });
    connect(ui->btCapture_3, &QPushButton::clicked, this, [this] { capture(Summary); });
    connect(ui->btDaochuTbl, &QPushButton::clicked, this, [this] { exportTable(Results); });
    connect(ui->btDaochuTbl_2, &QPushButton::clicked, this, [this] { exportTable(Voters); });
    connect(ui->btDaochuTj, &QPushButton::clicked, this, [this] { exportTable(Summary); });

    // Opening the window brings the published ballots up to date.
    const store::Checked<QMap<QString, records::Vote>> votes = loadAllVote(m_db);
    // When the load fails the shared dictionary keeps what it held before, and the window still
    // opens.
    if (votes)
        records::SharedState::updateVotes(
            [&](records::VoteDictionaries &dictionaries) { dictionaries.dicAllVote = votes.value; });
    // Comes last because it fills the views and reports errors through the widgets set up above.
    btFresh1_Click();
}

// Defined here, where the generated Ui::WinVoteShow is a complete type, as std::unique_ptr needs
// when it destroys the object.
WinVoteShow::~WinVoteShow() = default;

QString WinVoteShow::user() const
{
    return records::User::current().用户名;
}

void WinVoteShow::busy(store::Status status)
{
    desktop::Dialogs::instance().critical(this, kError, store::failureMessage(status));
}

const WinVoteShow::Table &WinVoteShow::table(Which which) const
{
    // Returns a reference to the member itself, so what a caller holds changes if clearChosen or
    // another load runs meanwhile.
    return which == Results ? m_results : which == Voters ? m_voters : m_summary;
}

void WinVoteShow::showTable(search::MyTableView *view, const Table &table)
{
    QList<QVariantList> rows;
    rows.reserve(table.rows.size());
    for (const QStringList &row : table.rows) {
        QVariantList values;
        values.reserve(row.size());
        for (const QString &text : row)
            values << text;
        rows << values;
    }
    // A table without headers removes the model from the view, while one with headers but no rows
    // still shows its column names.
    view->setResultModel(table.headers.isEmpty() ? nullptr : new search::ResultModel(table.headers, rows));
}

// Returns the window to the state with no ballot chosen: m_vid 0, empty tables, no fields. The
// ballot list and m_ballots are left alone, so the rows on screen still match the stored ones.
void WinVoteShow::clearChosen()
{
    m_vid = 0;
    m_zone.clear();
    m_title.clear();
    m_ballotKinds.clear();
    m_results = Table();
    m_voters = Table();
    m_summary = Table();
    for (search::MyTableView *view : {ui->tableViewjieguo, ui->tableViewjieguo_2, ui->tableViewTongji})
        view->setResultModel(nullptr);
    for (QLabel *label : {ui->lbJieguoNum, ui->lbJieguoNum_2, ui->lbTongjiNum, ui->tbVid})
        label->clear();
    for (desktop::ElidedLabel *label : {ui->tbXqCode, ui->tbSelTitle1, ui->tbSelTitle2, ui->lbTongjiZD, ui->lbShowZD})
        label->setText(QString());
    // buttons() returns a list of its own, so taking buttons out of the group inside the loop does
    // not disturb the iteration. Deleting a radio button also takes it out of its layout.
    for (QAbstractButton *button : m_fields->buttons()) {
        m_fields->removeButton(button);
        delete button;
    }
}

void WinVoteShow::btFresh1_Click()
{
    // Runs before the query, so even when the query fails no old ballot stays chosen. The previous
    // list and m_ballots then both remain, and still agree with each other.
    clearChosen();
    const store::Checked<store::Rows> rows = ballotsWithResults(m_db);
    if (!rows) {
        busy();
        return;
    }
    // Kept with its header row, which is why selBtVote_click adds 1 to a table row to find the
    // ballot.
    m_ballots = rows.value;
    // Headers come from row 0 and the data from the rest. value(0) and mid(1) both give an empty
    // list for an empty result, so no separate check is needed.
    auto *model = new search::ResultModel(
        [&] {
            QStringList headers;
            for (const QVariant &name : rows.value.value(0))
                headers << name.toString();
            return headers;
        }(),
        rows.value.mid(1));
    model->insertSelectColumn();
    ui->tableViewShowVote->setResultModel(model);
}

void WinVoteShow::selBtVote_click(int row)
{
    // The view's row 0 is m_ballots[1]. With four entries, header included, rows 0 to 2 are
    // accepted and row 3 is refused.
    if (row < 0 || row + 1 >= m_ballots.size())
        return;
    clearChosen();
    // The columns are read by position: 0 the ballot's vid, 1 its zone, 2 its title, 3 the column
    // names and 4 their kinds. A change to the column order of ballotsWithResults must be followed
    // here.
    const QVariantList ballot = m_ballots.at(row + 1);
    m_vid = ballot.value(0).toLongLong();
    m_zone = ballotText(ballot.value(1));
    const QString title = ballotText(ballot.value(2));
    const QStringList names = vidList(ballotText(ballot.value(3)));
    m_ballotKinds = vidList(ballotText(ballot.value(4)));
    // For zone "A" and title "B" this gives "[A]B". The combined form is used in the labels,
    // proposed file names, watermark, sheet heading and event log, while m_zone alone goes on the
    // zone seal.
    m_title = QStringLiteral("[") + m_zone + QStringLiteral("]") + title;
    ui->tbSelTitle1->setText(m_title);
    ui->tbSelTitle2->setText(m_title);
    ui->tbXqCode->setText(m_zone);
    ui->tbVid->setText(QString::number(m_vid));

    // The number of ballot columns is passed along so that the rows can line up with kResultLead +
    // names, the headers given to them below.
    const store::Checked<store::Rows> results = resultRows(m_db, m_vid, int(names.size()));
    if (!results) {
        busy();
        return;
    }
    // Fewer than two rows means headers only. The ballot stays chosen with empty tables, so it can
    // still be deleted, but capture and exportTable refuse it.
    if (results.value.size() < 2)
        return;
    m_results = tableOf(results.value, kResultLead + names);
    showTable(ui->tableViewjieguo, m_results);

    const store::Checked<store::Rows> voters = voterRows(m_db, m_vid);
    if (!voters) {
        busy();
        return;
    }
    if (voters.value.size() < 2)
        return;
    QStringList voterHeaders;
    for (const QVariant &name : voters.value.first())
        voterHeaders << name.toString();
    m_voters = tableOf(voters.value, voterHeaders);
    showTable(ui->tableViewjieguo_2, m_voters);
    ui->lbJieguoNum_2->setText(QString::number(m_voters.rows.size()));

    // One button for each result column, created only after both queries succeeded, so fields
    // cannot be chosen for a half-loaded ballot.
    for (const QString &name : std::as_const(m_results.headers)) {
        // In a button's text a single "&" marks a shortcut key, so it is doubled to be shown as
        // is. The unaltered name is kept in the "field" property, since later steps look it up
        // among the headers.
        auto *radio = new QRadioButton(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), ui->PnlCBSelVote);
        radio->setProperty("field", name);
        m_fields->addButton(radio);
        ui->layoutCBSelVote->addWidget(radio);
    }
    ui->lbJieguoNum->setText(QString::number(m_results.rows.size()));
}

// Returns an empty string when nothing is checked, which the callers treat as no choice.
QString WinVoteShow::selectedField() const
{
    const QAbstractButton *checked = m_fields->checkedButton();
    return checked ? checked->property("field").toString() : QString();
}

void WinVoteShow::btSetTongjiZD_Click()
{
    const QString field = selectedField();
    if (field.isEmpty()) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("请选择统计字段！"));
        return;
    }
    // The label is the only store of the chosen statistics field; btTongji_Click reads it back
    // from there.
    ui->lbTongjiZD->setText(field);
}

void WinVoteShow::btQuxiaoTongjiZD_Click()
{
    ui->lbTongjiZD->setText(QString());
}

void WinVoteShow::btSetShowZD_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString field = selectedField();
    if (field.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("请选择显示字段！"));
        return;
    }
    // These key columns are refused as display fields only; btSetTongjiZD_Click accepts them as
    // the field to group by.
    static const QStringList keys = {QStringLiteral("jid"), QStringLiteral("vid"), QStringLiteral("iid"),
                                     QStringLiteral("uid")};
    if (keys.contains(field)) {
        dialogs.critical(
            this, kError,
            QStringLiteral("显示字段请设置为〖文本〗字段，如推荐姓名等。jid、vid、iid、uid 以及其它类型字段 "
                           "请尽量避免。"));
        return;
    }
    // The display fields accumulate in the label as a comma-separated list without duplicates:
    // with "A,B" shown, adding "A" changes nothing and adding "C" gives "A,B,C". btTongji_Click
    // splits the same text again.
    const QString shown = ui->lbShowZD->fullText();
    QStringList fields = shown.isEmpty() ? QStringList() : shown.split(QLatin1Char(','));
    if (!fields.contains(field))
        fields << field;
    ui->lbShowZD->setText(fields.join(QLatin1Char(',')));
}

void WinVoteShow::btQuxiaoShowZD_Click()
{
    ui->lbShowZD->setText(QString());
}

void WinVoteShow::btTongji_Click()
{
    const QString field = ui->lbTongjiZD->fullText();
    // The count column is refused as the grouping field because it is handed to summarize
    // separately, as the column of counts.
    if (field.isEmpty() || field == QStringLiteral("计数")) {
        desktop::Dialogs::instance().critical(this, kError, QStringLiteral("统计字段不能为 空 ，也不能为 计数"));
        return;
    }
    // Finds the column by its header text, and does nothing if the loaded table has no such
    // column, for instance because no results are loaded.
    const int key = int(m_results.headers.indexOf(field));
    if (key < 0)
        return;
    const QString shown = ui->lbShowZD->fullText();
    const QStringList display = shown.isEmpty() ? QStringList() : shown.split(QLatin1Char(','));
    // Combines the headers, the ballot's column kinds and the chosen display fields into the kinds
    // list that steers summarize.
    const QStringList kinds = resultKinds(m_results.headers, m_ballotKinds, display);
    // The summary keeps the full set of result headers, so its columns correspond one to one to
    // those of the result table.
    m_summary.headers = m_results.headers;
    m_summary.rows = summarize(m_results.rows, kinds, key, int(m_results.headers.indexOf(QStringLiteral("计数"))),
                               ui->cbNoKong->isChecked());
    showTable(ui->tableViewTongji, m_summary);
    ui->lbTongjiNum->setText(QString::number(m_summary.rows.size()));
}

void WinVoteShow::btSelVidJieguo_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // 0 stands for no ballot chosen, as clearChosen leaves it.
    if (m_vid == 0) {
        dialogs.critical(this, QStringLiteral("无投票记录"), QStringLiteral("没有需要删除的投票记录！"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除投票记录"),
                          QStringLiteral("将同时删除选票(") + m_title +
                              QStringLiteral(")的投票结果记录及投票人记录！确定要删除吗?")))
        return;
    store::BackupResult backup;
    // Two kinds of failure are told apart: a failed Checked carries a store status, while
    // NotBackedUp is a completed call whose details are in backup. Both leave the window as it
    // was.
    const store::Checked<Outcome> deleted = deleteResults(m_db, m_vid, &backup);
    if (!deleted) {
        busy(deleted.status);
        return;
    }
    if (deleted.value == Outcome::NotBackedUp) {
        dialogs.critical(this, kError, QStringLiteral("删除投票记录失败。") + store::backupFailedMessage(backup));
        return;
    }
    // Reloads the list and clears the chosen ballot, so the tables of the deleted results do not
    // stay on screen.
    btFresh1_Click();
}

void WinVoteShow::btBrowserSeal_Click()
{
    const QString path = desktop::Dialogs::instance().openFileName(
        this, QStringLiteral("浏览盖章图片"), desktopFolder(), QStringLiteral("图片(*.png *.gif *.jpg)"));
    if (path.isEmpty())
        return;
    m_sealFile = path;
    ui->lbsealpath->setText(path);
}

void WinVoteShow::capture(Which which)
{
    // The progress callback below processes events, so a second click could arrive while pages are
    // being drawn; the flag turns it away. exportTable checks the same flag, so the two cannot
    // overlap.
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const TableTexts &texts = textsOf(which);
    const Table &shown = table(which);
    if (ui->rbSealpath->isChecked() && m_sealFile.isEmpty()) {
        dialogs.critical(this, QStringLiteral("图章错误"), QStringLiteral("图章文件不能为空!"));
        return;
    }
    if (shown.rows.isEmpty()) {
        dialogs.critical(this, QStringLiteral("不能截图"), QStringLiteral("表中没有数据，不能截图。"));
        return;
    }
    QString path = dialogs.saveFileName(
        this, texts.pictureCaption,
        QDir(desktopFolder()).filePath(texts.picturePrefix + QLatin1Char('-') + fileNamePart(m_title) + ".png"),
        QStringLiteral("PNG Images (*.png)"));
    if (path.isEmpty())
        return;
    // saveTablePages takes a base name without the extension: "x.png" or "x.PNG" becomes "x", and
    // a name without that ending is used as typed.
    const QString base = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? path.chopped(4) : path;

    // With neither seal option checked, options.seal stays as PageOptions initialises it and the
    // event record names the seal kind as 无.
    PageOptions options;
    QString kind = QStringLiteral("无");
    if (ui->rbXuanqu->isChecked()) {
        options.seal = drawZoneSeal(kZoneSealSide, m_zone, texts.sealText);
        kind = QStringLiteral("选区");
    } else if (ui->rbSealpath->isChecked()) {
        const formats::Picture picture = formats::readPicture(m_sealFile);
        if (!picture.ok()) {
            dialogs.critical(this, QStringLiteral("图章错误"), picture.error);
            return;
        }
        options.seal = picture.image;
        kind = QStringLiteral("图章:") + QFileInfo(m_sealFile).fileName();
    }
    const QList<QPair<QRadioButton *, SealPosition>> positions = {{ui->rbSealZS, SealPosition::TopLeft},
                                                                  {ui->rbSealYS, SealPosition::TopRight},
                                                                  {ui->rbSealJZ, SealPosition::Centre},
                                                                  {ui->rbSealZX, SealPosition::BottomLeft},
                                                                  {ui->rbSealYX, SealPosition::BottomRight}};
    // If no position button is checked, the default position of PageOptions stays in force.
    for (const auto &[radio, position] : positions) {
        if (radio->isChecked())
            options.sealPosition = position;
    }
    options.rowsPerPage = ui->spinBoxRowNum->value();
    options.sealSize = ui->spinBoxSealSize->value();
    // The spin box holds a percentage, so 70 becomes 0.7. The watermark opacity further down comes
    // from a decimal spin box and is passed on unconverted.
    options.sealOpacity = ui->spinBoxOpacity->value() / 100.0;
    options.watermark = ui->cbWatermark->isChecked();
    options.watermarkText = m_title;
    options.watermarkAngle = ui->spinBoxWtmkAngle->value();
    options.watermarkOpacity = ui->dblSpinBoxWtmkOpacity->value();
    options.watermarkSpacing = ui->spinBoxMinspacing->value();
    options.font = font();

    // The pages are drawn by widgets, so on this thread; the dialog keeps the window painting.
    QProgressDialog progress(QStringLiteral("正在保存截图…"), QStringLiteral("取消"), 0, 1, this);
    progress.setWindowTitle(QStringLiteral("请稍候"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    m_busy = true;
    // The callback reports progress and returns false once the user cancels. The value is page -
    // 1, the pages already finished: at page 2 of 5 the bar stands at 1 of 5.
    const PagesSaved saved = saveTablePages(shown.headers, shown.rows, options, base, [&](int page, int pages) {
        progress.setMaximum(pages);
        progress.setValue(page - 1);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    // Reaching the maximum makes QProgressDialog reset and close, so it is gone before any of the
    // message boxes below appears, also after a failure or cancellation.
    progress.setValue(progress.maximum());
    m_busy = false;
    if (saved.failure == PagesSaved::Picture) {
        dialogs.critical(this, QStringLiteral("截图错误"), QStringLiteral("无法获取表格截图!"));
        return;
    }
    if (saved.failure == PagesSaved::File) {
        dialogs.critical(this, QStringLiteral("截图错误"), QStringLiteral("无法保存图片：") + saved.file);
        return;
    }
    // Pages written before the cancellation are counted for the user, but no event is logged; only
    // a complete save gets that far.
    if (saved.failure == PagesSaved::Stopped) {
        dialogs.information(this, QStringLiteral("截图保存"),
                            QStringLiteral("已取消，已保存%1页：").arg(saved.pages) + base);
        return;
    }
    QString record = m_title + QStringLiteral(":\n盖章[") + kind + QStringLiteral("],位置[") +
                     positionCaption(options.sealPosition) + QStringLiteral("],大小[") +
                     QString::number(options.sealSize) + QStringLiteral("]。");
    // arg() is applied to the literal before it is appended, so a "%1" inside the ballot title
    // already in record is not mistaken for a placeholder.
    if (options.watermark)
        record += QStringLiteral("\n水印[有]旋转[%1]透明度[%2]最小间距[%3]")
                      .arg(options.watermarkAngle)
                      .arg(QString::number(options.watermarkOpacity))
                      .arg(options.watermarkSpacing);
    else
        record += QStringLiteral("\n水印[无]");
    eventlog::write(m_db, texts.pictureEvent, eventlog::userDescription(user()), record, 2);
    dialogs.information(this, QStringLiteral("截图保存"), QStringLiteral("已保存为：") + base);
}

void WinVoteShow::exportTable(Which which)
{
    if (m_busy)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    const TableTexts &texts = textsOf(which);
    const Table &shown = table(which);
    if (shown.rows.isEmpty()) {
        dialogs.critical(this, QStringLiteral("不能导出"), QStringLiteral("没有数据，不能导出。"));
        return;
    }
    const QString path = dialogs.saveFileName(
        this, texts.exportCaption,
        QDir(desktopFolder()).filePath(texts.exportPrefix + QLatin1Char('-') + fileNamePart(m_title) + ".xlsx"),
        QStringLiteral("Excel文件(*.xlsx)"));
    if (path.isEmpty())
        return;
    // The sheet starts with a one-cell title row and the header row, hence the 2 extra reserved:
    // three data rows make a sheet of five.
    QList<QStringList> rows;
    rows.reserve(shown.rows.size() + 2);
    rows << QStringList{m_title + texts.exportSuffix} << shown.headers;
    rows += shown.rows;
    struct Written {
        bool ok = false;
        QString error;
    };
    m_busy = true;
    // path and rows are captured by value, so the work uses its own copies and does not depend on
    // the window's tables. The error text travels back inside Written and is shown only after the
    // run has ended.
    const Written written = desktop::runWithProgress(this, QStringLiteral("正在导出…"), [path, rows] {
        Written result;
        result.ok = formats::writeXlsx(path, rows, &result.error);
        return result;
    });
    m_busy = false;
    if (!written.ok) {
        // Prefers the message from the writer and falls back to a general one naming the path when
        // the writer gave none.
        dialogs.critical(this, kError,
                         written.error.isEmpty() ? QStringLiteral("无法保存文件：") + path : written.error);
        return;
    }
    eventlog::write(m_db, texts.exportEvent, eventlog::userDescription(user()), path, 2);
    dialogs.information(this, texts.exportTitle, QStringLiteral("已保存为：") + path);
}

} // namespace voting
