/*
 * Takes lent items back. SelGuiHuan() looks up the open loans of an item: a single hit is returned
 * at once through GuiHuan(), while several are listed and their condition is kept in m_saved.
 * SelGHReader() then narrows that condition by reader, or a click on a grid row picks the loan.
 * m_ids holds the loan ids in grid order and turns a clicked row into a loan, so the grid and
 * m_ids have to change together.
 */
#include "lending/ReturnsTab.h"

#include "desktop/Dialogs.h"
#include "lending/Grid.h"
#include "lending/Loans.h"
#include "lending/Prompts.h"
#include "records/LoanClose.h"
#include "records/SettingsLoad.h"
#include "records/User.h"
#include "store/Clock.h"
#include "store/RuntimePaths.h"

#include "ui_ReturnsTab.h"

#include <QScrollBar>

namespace lending {

namespace {

// Ends in "and ", so a condition must follow it; the statement is not complete by itself.
const QString kOpenLoans = QStringLiteral("select * from jieyue where 状态 = '1' and ");

// The condition on one loan column: equal to the value, or for the summary and the name,
// containing it with blanks as wildcards.
QPair<QString, QVariant> condition(const QString &column, const QString &text)
{
    if (column == QStringLiteral("项目摘要") || column == QStringLiteral("姓名"))
        return {column + QStringLiteral(" like ?") + likeEscape(), containsPattern(text)};
    return {column + QStringLiteral(" = ?"), text};
}

// Guards SelGuiHuan(), whose column argument becomes part of the SQL text.
bool isLoanColumn(const QString &column)
{
    return column == QStringLiteral("项目速查字段") || column == QStringLiteral("项目标识") ||
           column == QStringLiteral("项目摘要") || column == QStringLiteral("用户速查字段") ||
           column == QStringLiteral("姓名");
}

} // namespace

// The tab is the parent of m_prompts, so Qt deletes the prompts together with the tab.
ReturnsTab::ReturnsTab(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ReturnsTab>()), m_prompts(new Prompts(this))
{
    ui->setupUi(this);
    setupGrid(ui->dataGridSelItemgh, [this](int row) { selGuihuanBt_click(row); });
    ui->lbItemNumgh->setText(QStringLiteral("0"));
    const QList<QPair<QLineEdit *, QPushButton *>> items = {{ui->txtItemSCZDgh, ui->btItemSCZDgh},
                                                            {ui->txtITEMBIAOSHIgh, ui->btITEMBIAOSHIgh},
                                                            {ui->txtIZhaiyaogh, ui->btIZhaiyaogh}};
    const QStringList itemColumns = {QStringLiteral("项目速查字段"), QStringLiteral("项目标识"),
                                     QStringLiteral("项目摘要")};
    for (int i = 0; i < items.size(); ++i) {
        // Copied in each pass, because the lambdas keep the name and run long after the loop has
        // ended.
        const QString column = itemColumns.at(i);
        connect(items.at(i).first, &QLineEdit::returnPressed, this, [this, column] { SelGuiHuan(column); });
        connect(items.at(i).second, &QPushButton::clicked, this, [this, column] { SelGuiHuan(column); });
    }
    const auto byQuick = [this] { SelGHReader(QStringLiteral("用户速查字段")); };
    const auto byName = [this] { SelGHReader(QStringLiteral("姓名")); };
    connect(ui->txtUserSCZDgh, &QLineEdit::returnPressed, this, byQuick);
    connect(ui->btUserSCZDgh, &QPushButton::clicked, this, byQuick);
    connect(ui->txtUserNamegh, &QLineEdit::returnPressed, this, byName);
    connect(ui->btUserNamegh, &QPushButton::clicked, this, byName);
}

ReturnsTab::~ReturnsTab() = default;

void ReturnsTab::applySettings(const records::Xinxi &settings)
{
    ui->tbItemSCZDgh->setText(settings.项目速查字段);
    ui->tbUserSCZDgh->setText(settings.用户速查字段);
}

void ReturnsTab::setIdentifierField(const QString &identifier)
{
    ui->lbITEMBIAOSHIgh->setText(identifier);
}

void ReturnsTab::activate()
{
    ui->txtItemSCZDgh->clear();
    ui->txtItemSCZDgh->setFocus();
}

QLineEdit *ReturnsTab::itemBox(const QString &column) const
{
    if (column == QStringLiteral("项目标识"))
        return ui->txtITEMBIAOSHIgh;
    if (column == QStringLiteral("项目摘要"))
        return ui->txtIZhaiyaogh;
    return ui->txtItemSCZDgh;
}

void ReturnsTab::setPrompt(const QString &text)
{
    ui->lbguihuanTishi->setText(text);
}

void ReturnsTab::playmp3(const QString &fileName)
{
    m_prompts->play(store::RuntimePaths::libDir() + fileName);
}

// Needs at least the row of column names, since first() is read without a check. The id is column
// 0 of each further row: with 3 loans, rows has 4 entries, m_ids gets 3, and grid row 0 belongs to
// m_ids.at(0).
void ReturnsTab::listRows(const store::Rows &rows)
{
    m_ids.clear();
    QStringList headers;
    for (const QVariant &name : rows.first())
        headers << name.toString();
    for (qsizetype i = 1; i < rows.size(); ++i)
        m_ids << rows.at(i).value(0).toLongLong();
    showRows(ui->dataGridSelItemgh, headers, rows.mid(1), QStringLiteral("归还"));
    ui->lbItemNumgh->setText(QString::number(rows.size() - 1));
}

void ReturnsTab::emptyBoxes()
{
    ui->txtItemSCZDgh->clear();
    ui->txtITEMBIAOSHIgh->clear();
    ui->lbItemNumgh->clear();
    ui->txtUserSCZDgh->clear();
    ui->txtUserNamegh->clear();
}

void ReturnsTab::SelGuiHuan(const QString &column)
{
    ui->lbItemNumgh->setText(QStringLiteral("0"));
    setPrompt(QString());
    clearGrid(ui->dataGridSelItemgh);
    m_ids.clear();
    // Dropped before anything can return early, so a refused, failed or empty search leaves no
    // older condition for SelGHReader() to narrow.
    m_saved = SavedQuery{};
    if (!isLoanColumn(column))
        return;
    QLineEdit *box = itemBox(column);
    const QString text = column == QStringLiteral("项目摘要") ? box->text().trimmed() : scannedText(box->text());
    if (text.isEmpty()) {
        setPrompt(QLatin1Char('[') + column + QStringLiteral("]不能为空。"));
        box->clear();
        box->setFocus();
        return;
    }
    const auto [where, value] = condition(column, text);
    const store::Checked<store::Rows> found =
        m_db.selectChecked(kOpenLoans + where + QStringLiteral(" order by id"), {value});
    if (!found) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        return;
    }
    // The row of column names is not a loan, hence one less than the size.
    const qsizetype count = found.value.size() - 1;
    if (count < 1) {
        if (ui->cbSounGHState->isChecked())
            playmp3(QStringLiteral("meichadao.mp3"));
        setPrompt(QStringLiteral("没查到[") + column + QStringLiteral("][") + text + QStringLiteral("]未还记录。"));
        emptyBoxes();
        clearGrid(ui->dataGridSelItemgh);
        box->clear();
        box->setFocus();
        return;
    }
    setPrompt(QStringLiteral("此项目查到") + QString::number(count) + QStringLiteral("条未还记录。"));
    listRows(found.value);
    if (count > 1) {
        if (ui->cbSounGHState->isChecked())
            playmp3(QStringLiteral("qingxuanze.mp3"));
        // Kept only when several loans match. SelGHReader() puts this condition and its value in
        // front of the reader's.
        m_saved = SavedQuery{true, where, value};
        ui->txtUserSCZDgh->clear();
        ui->txtUserSCZDgh->setFocus();
        return;
    }
    // A single open loan leaves nothing to choose, so it is returned without asking.
    GuiHuan(m_ids.first(), QStringLiteral("仅1条未还项目，已归还。"));
}

void ReturnsTab::SelGHReader(const QString &column)
{
    // A reader search only narrows an item search with several hits. After a single hit, a failure
    // or a finished return nothing is saved, and the user is sent back to the item box.
    if (!m_saved.set) {
        setPrompt(QStringLiteral("请先查询项目未还记录。"));
        ui->lbItemNumgh->setText(QStringLiteral("0"));
        ui->txtUserSCZDgh->clear();
        ui->txtUserNamegh->clear();
        ui->txtItemSCZDgh->clear();
        ui->txtItemSCZDgh->setFocus();
        return;
    }
    // Any column other than 姓名 is searched as 用户速查字段, so the SQL text gets one of two fixed names.
    const bool byName = column == QStringLiteral("姓名");
    QLineEdit *box = byName ? ui->txtUserNamegh : ui->txtUserSCZDgh;
    const QString text = byName ? box->text().trimmed() : scannedText(box->text());
    const auto [where, value] = condition(byName ? QStringLiteral("姓名") : QStringLiteral("用户速查字段"), text);
    // The saved value comes first because its placeholder does: an identifier followed by a reader
    // gives "项目标识 = ? and 用户速查字段 = ?".
    const store::Checked<store::Rows> found =
        m_db.selectChecked(kOpenLoans + m_saved.sql + QStringLiteral(" and ") + where + QStringLiteral(" order by id"),
                           {m_saved.value, value});
    if (!found) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        return;
    }
    const qsizetype count = found.value.size() - 1;
    // The grid, m_ids and m_saved are left alone here, so another reader can be tried or a listed
    // row still returned.
    if (count < 1) {
        setPrompt(QStringLiteral("此项目没查到读者[") + column + QStringLiteral("][") + text +
                  QStringLiteral("]的未还记录。"));
        ui->lbItemNumgh->setText(QStringLiteral("0"));
        box->clear();
        box->setFocus();
        return;
    }
    setPrompt(QStringLiteral("此项目查到") + QString::number(count) + QStringLiteral("名读者的未还记录。"));
    listRows(found.value);
    // m_saved still holds the item condition alone, so the next reader search starts from all open
    // loans of the item, not from this shorter list.
    if (count > 1) {
        ui->txtUserSCZDgh->clear();
        ui->txtUserSCZDgh->setFocus();
        return;
    }
    GuiHuan(m_ids.first(), QStringLiteral("1条未还项目+读者，已归还。"));
}

void ReturnsTab::selGuihuanBt_click(int row)
{
    // The range check matters after a return: the grid then shows the closed loan while m_ids is
    // empty, so a click on that row does nothing.
    if (row >= 0 && row < m_ids.size())
        GuiHuan(m_ids.at(row), QStringLiteral("归还成功。"));
}

bool ReturnsTab::GuiHuan(qint64 id, const QString &prompt)
{
    // Only Closed gets past the switch. The other outcomes return false and leave the grid, m_ids
    // and m_saved as they were, so the user can try again.
    const records::CloseResult result = records::closeLoan(m_db, id, records::User::current().用户名, store::nowText());
    auto &dialogs = desktop::Dialogs::instance();
    const QString record = QStringLiteral("借还记录id[") + QString::number(id) + QLatin1Char(']');
    switch (result.outcome) {
    case records::CloseResult::Failed:
        dialogs.critical(this, QStringLiteral("错误"),
                         QStringLiteral("归还失败。") + store::failureMessage(result.status));
        return false;
    case records::CloseResult::Missing:
        setPrompt(record + QStringLiteral("不存在。"));
        dialogs.critical(this, QStringLiteral("错误"), record + QStringLiteral("不存在。"));
        return false;
    case records::CloseResult::AlreadyClosed:
        // Taken back meanwhile (on the web, or at another desk): its first return stands.
        setPrompt(record + QStringLiteral("已归还，不能重复归还。"));
        dialogs.critical(this, QStringLiteral("错误"), record + QStringLiteral("已归还，不能重复归还。"));
        return false;
    case records::CloseResult::Closed:
        break;
    }
    // Looks a value up by column name in the row that closeLoan() handed back, so the log line
    // shows the loan as closed, with its return time.
    const auto text = [&result](const QString &column) {
        return records::valueText(result.row.value(int(result.headers.indexOf(column))));
    };
    // The sound only joins the queue, so the steps below do not wait for it.
    if (ui->cbSoundgh->isChecked())
        playmp3(QStringLiteral("guihuan.mp3"));
    setPrompt(prompt);
    ui->tbJiluId->setText(QString::number(id));
    ui->txtGuihuanJilu->appendPlainText(QStringLiteral("归还：[") + text(QStringLiteral("归还时间")) +
                                        QLatin1Char(']') + text(QStringLiteral("项目速查字段")) + QLatin1Char(',') +
                                        text(QStringLiteral("项目摘要")) + QLatin1Char(',') +
                                        text(QStringLiteral("姓名")));
    // Scrolls to the newest line even if the user had scrolled up in the log.
    ui->txtGuihuanJilu->verticalScrollBar()->setValue(ui->txtGuihuanJilu->verticalScrollBar()->maximum());
    emptyBoxes();
    // Emptied because the grid now shows the closed loan just for reading; its id must not be open
    // to a second return.
    m_ids.clear();
    showRows(ui->dataGridSelItemgh, result.headers, {result.row});
    m_saved = SavedQuery{};
    ui->txtItemSCZDgh->setFocus();
    return true;
}

} // namespace lending
