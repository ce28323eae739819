/*
 * Runs the dialog in which an administrator replaces sequences from a spreadsheet, views one or
 * deletes one. A chosen file is read into m_template and shown; the update slot then checks that
 * same template and writes its rows, so browsing has to come first. Picking a name in the combo
 * box fills the second grid and sets the name label, from which the delete slot takes its target.
 * Both changing slots check for the administrator before asking for confirmation, and after a
 * successful write they call load() and set isUpdateMain.
 */
#include "settings/WinXulieSet.h"

#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "desktop/LongWork.h"
#include "formats/workbook/Workbook.h"
#include "items/RowsGrid.h"
#include "items/SheetDialogs.h"
#include "records/MyHelper.h"
#include "records/User.h"
#include "settings/Sequences.h"

#include "ui_WinXulieSet.h"

namespace settings {

namespace {

const QString kError = QStringLiteral("错误");
const QString kNoSequence = QStringLiteral("-选择序列-");

// Turns the heading row of a store result into the strings that showRows() takes as column titles;
// a null variant becomes an empty string.
QStringList names(const QVariantList &row)
{
    QStringList list;
    for (const QVariant &name : row)
        list << name.toString();
    return list;
}

} // namespace

WinXulieSet::WinXulieSet(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinXulieSet>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // By default a QLabel guesses whether its text is rich text; plain text shows a name with
    // angle brackets as it was typed. This has to follow setupUi(), which creates the labels.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    connect(ui->btBrowserXulieMoban, &QPushButton::clicked, this, &WinXulieSet::btBrowserXulieMoban_Click);
    connect(ui->btUpdtXulieShunxu, &QPushButton::clicked, this, &WinXulieSet::btUpdtXulieShunxu_Click);
    connect(ui->btSelXulieName, &QPushButton::clicked, this, &WinXulieSet::btSelXulieName_Click);
    connect(ui->cmbXLName, &QComboBox::currentIndexChanged, this, &WinXulieSet::cmbXLName_changed);
    connect(ui->btDelSelXulie, &QPushButton::clicked, this, &WinXulieSet::btDelSelXulie_Click);
    load();
}

WinXulieSet::~WinXulieSet() = default;

bool WinXulieSet::administratorPresent()
{
    const records::User &user = records::User::current();
    // A user whose 权限 is "2" is still refused while atDesk() is false. The current user is asked
    // for at each call, so a change of login while the dialog is open counts.
    if (user.atDesk() && user.权限 == QLatin1String("2"))
        return true;
    desktop::Dialogs::instance().critical(this, kError, QStringLiteral("需要项目管理员在主界面登录后才能更改序列。"));
    return false;
}

void WinXulieSet::load()
{
    // The update button acts on the template shown above it, never on one no longer shown.
    m_template.clear();
    items::clearGrid(ui->dataGrid5);
    items::clearGrid(ui->dataGridXulie);
    ui->lbXulieNum->setText(QStringLiteral("0"));
    ui->lbSelXulieName->setText(QString());
    ui->lbSelXulieNum->setText(QStringLiteral("0"));
    // Refilling the combo box would otherwise emit currentIndexChanged and run cmbXLName_changed()
    // on a half-built list. With the signal blocked, that slot's clearing does not happen either,
    // which is why the second grid and its labels are emptied above.
    const QSignalBlocker blocker(ui->cmbXLName);
    ui->cmbXLName->clear();
    // The placeholder takes index 0, so real sequences start at 1. It is added before the read and
    // remains the sole entry if that fails.
    ui->cmbXLName->addItem(kNoSequence);
    const store::Checked<records::Sequences> sequences = readSequences(m_db);
    if (!sequences.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(sequences.status));
        return;
    }
    ui->cmbXLName->addItems(sequences.value.names);
    ui->lbXulieNum->setText(QString::number(sequences.value.names.size()));
}

void WinXulieSet::btBrowserXulieMoban_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // Dropped before the file dialog opens, so a cancelled choice, a failed read or a sheet
    // without rows leaves nothing to update from.
    m_template.clear();
    const QString path = dialogs.openFileName(this, QStringLiteral("打开表格文件"), desktop::kDialogStartDir,
                                              desktop::kSpreadsheetFilter);
    if (path.isEmpty())
        return;
    items::SheetRead read = items::readSheetWithProgress(this, path, items::SheetForm::Texts);
    items::clearGrid(ui->dataGrid5);
    if (!read.error.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("无法读取您选择的表格文件：") + read.error);
        return;
    }
    // The auto-row reader's detection state belongs to the GUI thread: the rows are made here.
    m_template = items::autoRows(read.rows);
    if (m_template.isEmpty())
        return;
    // The first row becomes the column titles and the rest the body. m_template keeps its title
    // row, so checkSequenceTemplate() receives that row too.
    items::showTextRows(ui->dataGrid5, m_template.first(), m_template.mid(1), true);
}

void WinXulieSet::btUpdtXulieShunxu_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    const SequenceTemplate checked = checkSequenceTemplate(m_template);
    // No rows and no error is answered with a hint to browse for a template; a template that fails
    // the check gets its own error text below.
    if (checked.error.isEmpty() && checked.rows.isEmpty()) {
        dialogs.information(this, kError, QStringLiteral("请浏览模板.xlsx或模板.xlsx没有数据。"));
        return;
    }
    if (!checked.ok()) {
        dialogs.critical(this, kError, checked.error);
        return;
    }
    if (!administratorPresent())
        return;
    if (!dialogs.question(this, QStringLiteral("更新序列表确认"),
                          QStringLiteral("更新序列表时，如有同名序列，将删除再添加。确定要根据上表更新序列表吗?")))
        return;
    // The work holds its own copies of the store helper, the checked rows and the user name, so it
    // does not reach into the dialog while it runs. The user name is fixed here, before the work
    // starts.
    const store::Checked<qint64> stored =
        desktop::runWithProgress(this, QStringLiteral("正在更新序列表…"),
                                 [db = m_db, rows = checked.rows, user = records::User::current().用户名] {
                                     return replaceSequences(db, rows, user);
                                 });
    if (!stored.ok()) {
        dialogs.critical(this, kError,
                         QStringLiteral("更新序列表失败，未作更改。") + store::failureMessage(stored.status));
        return;
    }
    records::myHelper::instance().isUpdateMain = true;
    // This also empties m_template, so a second click does not write the same rows again; the file
    // has to be chosen anew.
    load();
    dialogs.information(this, QStringLiteral("更新序列表"), QStringLiteral("已更新序列表。"));
}

void WinXulieSet::btSelXulieName_Click()
{
    load();
}

void WinXulieSet::cmbXLName_changed(int index)
{
    items::clearGrid(ui->dataGridXulie);
    ui->lbSelXulieName->setText(QString());
    ui->lbSelXulieNum->setText(QStringLiteral("0"));
    // Index 0 is the placeholder and -1 means the combo box has no current entry. The old rows and
    // labels are already gone by now.
    if (index <= 0)
        return;
    const QString name = ui->cmbXLName->itemText(index);
    const store::Checked<store::Rows> rows = sequenceRows(m_db, name);
    if (!rows.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(rows.status));
        return;
    }
    // Set only once the read has succeeded, because btDelSelXulie_Click() deletes the sequence
    // named here.
    ui->lbSelXulieName->setText(name);
    if (rows.value.isEmpty())
        return;
    items::showRows(ui->dataGridXulie, names(rows.value.first()), rows.value.mid(1), true);
    // The heading row is not counted: 13 rows read show as 12.
    ui->lbSelXulieNum->setText(QString::number(rows.value.size() - 1));
}

void WinXulieSet::btDelSelXulie_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    // Taken from the label rather than the combo box, so a sequence whose rows could not be read
    // has an empty name here and is not deleted.
    const QString name = ui->lbSelXulieName->fullText();
    if (ui->cmbXLName->currentIndex() <= 0 || name.isEmpty()) {
        dialogs.critical(this, QStringLiteral("选择序列"), QStringLiteral("请选择要删除的序列。"));
        return;
    }
    if (!administratorPresent())
        return;
    if (!dialogs.question(this, QStringLiteral("删除序列确认"), QStringLiteral("确定要删除选择的序列吗?")))
        return;
    const store::Checked<qint64> deleted = deleteSequence(m_db, name, records::User::current().用户名);
    if (!deleted.ok()) {
        dialogs.critical(this, QStringLiteral("删除序列错误"), store::failureMessage(deleted.status));
        return;
    }
    // Lists the remaining sequences and clears the name label, so another click on delete asks for
    // a choice first.
    load();
    records::myHelper::instance().isUpdateMain = true;
}

} // namespace settings
