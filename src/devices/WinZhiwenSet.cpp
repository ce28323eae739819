// The photo and fingerprint window: the reader list, photo capture and upload, and enrolment and
// identification of fingers. It stays one file as the window's handlers; the work itself lives in
// Photos, PhotoFrame, FingerImage, Enrolment and FingerCache.
#include "devices/WinZhiwenSet.h"

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "devices/FingerImage.h"
#include "devices/LRUFinger.h"
#include "devices/PhotoFrame.h"
#include "devices/Photos.h"
#include "devices/ReaderTexts.h"
#include "devices/UserListModel.h"
#include "eventlog/EventLog.h"
#include "hardware/Camera.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "search/ButtonDelegate.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "store/RuntimePaths.h"

#include "ui_WinZhiwenSet.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>

namespace devices {

namespace {

using GS = records::GlobalSetting;

const QString kPaused = QStringLiteral("摄像头已暂停");
const QString kError = QStringLiteral("错误");
const QString kWarning = QStringLiteral("警告");
const QString kDelFinger = QStringLiteral("删除指纹");
const QString kDelPicture = QStringLiteral("删除图片");
const QSize kPhotoSize(130, 160);
constexpr int kPollMs = 50;
constexpr int kFrameMs = 30;

// Entry 0 of the sort box is "-无-", so box index 1 is element 0 here. These names go into the
// statement as text, which keeps sorting limited to this fixed list.
const QStringList kOrderColumns = {QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("部门"),
                                   QStringLiteral("类别"), QStringLiteral("性别"), QStringLiteral("id")};

// Set for all windows of this class at once. An enrolment receives the limits when it is created,
// while poll() reads waitMs at each tick before the first press.
Enrolment::Limits g_limits;

// The person an event row names: 【name】, followed by (编号…) when there is one.
QString eventPerson(const QString &name, const QString &number)
{
    // The name 甲 with the number 1001 gives 【甲】(编号1001); without a number it is just 【甲】.
    const QString person = QStringLiteral("【%1】").arg(name);
    return number.isEmpty() ? person : person + QStringLiteral("(编号%1)").arg(number);
}

// QLabel::setText() is not virtual, so a call through the base pointer would bypass the setText()
// of an ElidedLabel. The cast picks the right one.
void setLabel(QLabel *label, const QString &text)
{
    if (auto *elided = qobject_cast<desktop::ElidedLabel *>(label))
        elided->setText(text);
    else
        label->setText(text);
}

} // namespace

void WinZhiwenSet::setEnrolmentLimits(Enrolment::Limits limits)
{
    g_limits = limits;
}

WinZhiwenSet::WinZhiwenSet(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinZhiwenSet>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // Names and paths come from the database: no label reads them as markup.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // Return in the search text searches; it never presses a button of the dialog.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    ui->cbOrderbyZD->addItem(QStringLiteral("-无-"));
    ui->cbOrderbyZD->addItems(kOrderColumns);
    m_users = new UserListModel(this);
    ui->dataGridUser->setModel(m_users);
    search::ButtonDelegate *delegate = search::setupResultGrid(ui->dataGridUser);
    // The index carries the model's column, not the position on screen. The button is therefore
    // still the last column here, although showRows() moves it to the front of the view.
    connect(delegate, &search::ButtonDelegate::buttonClicked, this, [this](const QModelIndex &index) {
        if (index.column() == m_users->columnCount() - 1)
            selBtUser_click(index.row());
    });
    fillDepartments();
    setReaderState(QStringLiteral("未连接"), true);

    connect(ui->btShowReaders, &QPushButton::clicked, this, &WinZhiwenSet::btShowReaders_Click);
    // The text is a condition just for the number and name filters, so Return does nothing while
    // another filter is chosen.
    connect(ui->txtCodeName, &QLineEdit::returnPressed, this, [this] {
        if (ui->rbAnCode->isChecked() || ui->rbAnName->isChecked())
            btShowReaders_Click();
    });
    connect(ui->btFresh, &QPushButton::clicked, this, &WinZhiwenSet::clearSelection);
    connect(ui->btDelImg, &QPushButton::clicked, this, &WinZhiwenSet::btDelImg_Click);
    connect(ui->btDelZhiwen, &QPushButton::clicked, this, &WinZhiwenSet::btDelZhiwen_Click);
    connect(ui->btGerenxinxi, &QPushButton::clicked, this, &WinZhiwenSet::btGerenxinxi_Click);
    connect(ui->btLoadZWYi, &QPushButton::clicked, this, &WinZhiwenSet::btLoadZWYi_Click);
    connect(ui->btCloseZWYi, &QPushButton::clicked, this, &WinZhiwenSet::btCloseZWYi_Click);
    connect(ui->btYanzheng, &QPushButton::clicked, this, &WinZhiwenSet::btYanzheng_Click);
    connect(ui->btDengji, &QPushButton::clicked, this, &WinZhiwenSet::btDengji_Click);
    connect(ui->btReDengji, &QPushButton::clicked, this, &WinZhiwenSet::btReDengji_Click);
    connect(ui->btShibie, &QPushButton::clicked, this, &WinZhiwenSet::btShibie_Click);
    connect(ui->btCamOpen, &QPushButton::clicked, this, &WinZhiwenSet::btCamOpen_Click);
    connect(ui->btCamClose, &QPushButton::clicked, this, &WinZhiwenSet::btCamClose_Click);
    connect(ui->btPaizhao, &QPushButton::clicked, this, &WinZhiwenSet::btPaizhao_Click);
    connect(ui->numericRatio, &QDoubleSpinBox::valueChanged, this, &WinZhiwenSet::ratioChanged);
    // The signal reaches the listeners of all windows, so the owner has to be compared before this
    // window resets itself.
    connect(&ReaderWatch::instance(), &ReaderWatch::released, this, [this](QObject *owner) {
        if (owner == this)
            released();
    });

    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &WinZhiwenSet::poll);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &WinZhiwenSet::frame);
    clearSelection();
}

// A window can be destroyed without a close event, so the reader and the camera are given up here
// as well. The poll stops before the engine it uses is deleted.
WinZhiwenSet::~WinZhiwenSet()
{
    m_poll.stop();
    if (LRUFinger::inUse() && LRUFinger::inUse()->owner() == this)
        LRUFinger::close(this);
    releaseCamera();
}

// Polling and enrolment both work on the engine that LRUFinger::close() deletes, so they end
// first. The object may be shown again after closing, which is why the action is reset too.
void WinZhiwenSet::closeEvent(QCloseEvent *event)
{
    m_poll.stop();
    m_enrolment.reset();
    m_action = Action::None;
    if (LRUFinger::inUse() && LRUFinger::inUse()->owner() == this)
        LRUFinger::close(this);
    releaseCamera();
    QDialog::closeEvent(event);
}

void WinZhiwenSet::refuse(const QString &title, const QString &text)
{
    desktop::Dialogs::instance().critical(this, title, text);
}

void WinZhiwenSet::log(const QString &name, const QString &record)
{
    eventlog::write(m_db, name, eventlog::userDescription(records::User::current().用户名), record, 2);
}

// ---- users ----

void WinZhiwenSet::fillDepartments()
{
    ui->cbListDepart->clear();
    const store::Rows rows = m_db.select(
        QStringLiteral("select distinct 部门 from users where 部门 is not null and 部门 <> '' order by 部门"));
    // Element 0 holds the column name, so the departments start at 1.
    for (qsizetype i = 1; i < rows.size(); ++i)
        ui->cbListDepart->addItem(search::cellText(rows.at(i).value(0)));
}

// Joins the filter groups and the sort order into one statement, with the typed text and the
// department passed as bound parameters. 权限 > 1 belongs to the base condition, so users at 1 or
// below are not listed whatever the filters say.
void WinZhiwenSet::btShowReaders_Click()
{
    QString sql =
        QStringLiteral("select id,有效,权限,类别,身份证,部门,编号,性别,图片,指纹,姓名 from users where 权限 > 1");
    store::Params params;
    // In SQL a null compared with <> is not true, so users without a value need the extra "is
    // null" test to count as not valid. The fingerprint filter below does the same.
    if (ui->rbyouxiaoReaders->isChecked())
        sql += QStringLiteral(" and 有效 = '1'");
    else if (ui->rbwuxiaoReaders->isChecked())
        sql += QStringLiteral(" and (有效 <> '1' or 有效 is null)");
    if (ui->rbYiCaiji->isChecked())
        sql += QStringLiteral(" and 指纹 = '有'");
    else if (ui->rbWeiCaiji->isChecked())
        sql += QStringLiteral(" and (指纹 <> '有' or 指纹 is null)");
    const QString text = ui->txtCodeName->text().trimmed();
    if (ui->rbAnCode->isChecked()) {
        if (text.isEmpty()) {
            refuse(kError, QStringLiteral("选择按编号查询，编号不能为空。"));
            return;
        }
        sql += QStringLiteral(" and 编号 = ?");
        params << text;
    } else if (ui->rbAnName->isChecked()) {
        if (text.isEmpty()) {
            refuse(kError, QStringLiteral("选择按姓名查询，姓名不能为空。"));
            return;
        }
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Blanks inside the name become wildcards: "a b" is searched as "%a%b%" and finds names
        // with other characters in between.
        sql += QStringLiteral(" and 姓名 like ?");
        params << QStringLiteral("%") + QString(text).replace(blanks, QStringLiteral("%")) + QStringLiteral("%");
    } else if (ui->rbAnDepart->isChecked()) {
        sql += QStringLiteral(" and 部门 = ?");
        params << ui->cbListDepart->currentText();
    }
    const int order = ui->cbOrderbyZD->currentIndex();
    // id is added as the last sort key, so rows with equal values keep the same order each time
    // the list is read.
    if (order > 0 && order <= kOrderColumns.size())
        sql += QStringLiteral(" order by ") + store::quoteName(kOrderColumns.at(order - 1)) +
               (ui->rbZDnixu->isChecked() ? QStringLiteral(" desc") : QStringLiteral(" asc")) + QStringLiteral(", id");
    else
        sql += QStringLiteral(" order by id"); // as entered, however often a row has changed since
    const store::Checked<store::Rows> rows = m_db.selectChecked(sql, params);
    if (!rows) {
        refuse(kError, store::failureMessage(rows.status));
        return;
    }
    // Only a statement that succeeded is remembered. After a failed search the old list stays on
    // screen, and relist() goes on repeating the query that produced it.
    m_lastListing = std::make_pair(sql, params);
    showRows(rows.value);
}

void WinZhiwenSet::showRows(const store::Rows &rows)
{
    m_users->setRows(rows);
    // The row buttons are shown first, in reach without scrolling the list sideways; the model
    // keeps them as its last column.
    QHeaderView *header = ui->dataGridUser->horizontalHeader();
    // Without columns this is -1 and nothing is moved. Otherwise it is the model index of the
    // button column, and visualIndex() finds where an earlier listing has left that section.
    const int buttons = m_users->columnCount() - 1;
    if (buttons > 0)
        header->moveSection(header->visualIndex(buttons), 0);
    ui->dataGridUser->resizeColumnsToContents();
    ui->lbNumReaders->setText(QString::number(m_users->rowCount()));
}

// A failed query keeps the old list and shows no message, because this runs after a change whose
// result has already been reported to the user.
void WinZhiwenSet::relist()
{
    if (!m_lastListing)
        return;
    const store::Checked<store::Rows> rows = m_db.selectChecked(m_lastListing->first, m_lastListing->second);
    if (rows)
        showRows(rows.value);
}

void WinZhiwenSet::selBtUser_click(int row)
{
    const QString id = m_users->id(row);
    if (!id.isEmpty())
        selectUser(id);
}

// The selection and its labels are emptied together, so the handlers that test m_selected agree
// with what the window shows.
void WinZhiwenSet::clearSelection()
{
    m_selected.reset();
    for (QLabel *label : {ui->lbSelRid, ui->tbZwRname, ui->tbReaderCode, ui->tbReaderDepart, ui->tbReaderLeibie,
                          ui->tbReaderSex, ui->tbReaderSfz, ui->tbReaderYouxiao, ui->tbZwRState, ui->tbReaderPath})
        setLabel(label, QString());
    ui->lbReaderImg->clear();
}

// Reads the user again from the database instead of using the list row, which may be out of date
// after a save. m_selected is set at the very end, so a failed read or a missing user leaves
// nobody selected.
void WinZhiwenSet::selectUser(const QString &id)
{
    clearSelection();
    if (id.isEmpty())
        return;
    const store::Checked<store::Rows> rows = m_db.selectChecked(
        QStringLiteral("select id,有效,身份证,类别,部门,编号,性别,图片,指纹,姓名 from users where id = ?"),
        {id.toLongLong()});
    if (!rows) {
        refuse(kError, store::failureMessage(rows.status));
        return;
    }
    if (rows.value.size() < 2)
        return;
    const QVariantList &row = rows.value.at(1);
    const auto text = [&](int column) { return search::cellText(row.value(column)); };
    // Filled by position: id, 姓名, 编号, 图片 and 指纹 come from columns 0, 9, 5, 7 and 8 of the select
    // above. A change to the column list or to the order of the fields has to be carried over
    // here.
    Selected selected{text(0), text(9), text(5), text(7), text(8)};
    setLabel(ui->lbSelRid, selected.id);
    setLabel(ui->tbZwRname, selected.姓名);
    setLabel(ui->tbReaderCode, selected.编号);
    setLabel(ui->tbReaderDepart, text(4));
    setLabel(ui->tbReaderLeibie, text(3));
    setLabel(ui->tbReaderSex, text(6));
    setLabel(ui->tbReaderSfz, text(2));
    setLabel(ui->tbReaderYouxiao, text(1));
    const bool enrolled = selected.指纹 == QStringLiteral("有");
    // btDelZhiwen_Click() compares this label's text to learn whether there is a finger to delete,
    // so the wording must stay the same in both places.
    setLabel(ui->tbZwRState, enrolled ? QStringLiteral("已采集指纹") : QStringLiteral("未采集指纹"));
    ui->tbZwRState->setStyleSheet(enrolled ? QStringLiteral("color: rgb(0, 160, 0);")
                                           : QStringLiteral("color: rgb(255, 0, 0);"));
    const QString path = shownPicturePath(selected.图片);
    setLabel(ui->tbReaderPath, path.isEmpty() ? QStringLiteral("无图片") : path);
    showPhoto(path);
    m_selected = selected;
}

// A path without a usable picture clears the label, so the photo of the person selected before
// does not stay behind.
void WinZhiwenSet::showPhoto(const QString &path)
{
    const QPixmap photo = pictureFor(path, kPhotoSize);
    if (photo.isNull())
        ui->lbReaderImg->clear();
    else
        ui->lbReaderImg->setPixmap(photo);
}

// ---- reader ----

void WinZhiwenSet::append(const QString &line)
{
    ui->textEditStatus->append(line);
    QScrollBar *bar = ui->textEditStatus->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void WinZhiwenSet::appendLines(const QStringList &lines)
{
    for (const QString &line : lines)
        append(line);
}

void WinZhiwenSet::setReaderState(const QString &text, bool error)
{
    ui->tbzwState->setText(text);
    ui->tbzwState->setStyleSheet(error ? QStringLiteral("color: rgb(255, 0, 0);")
                                       : QStringLiteral("color: rgb(0, 0, 255);"));
}

hardware::FingerEngine *WinZhiwenSet::engine() const
{
    return LRUFinger::openEngineOf(this);
}

// Puts the window back to not connected before opening, so the early returns need no clean-up of
// the display. No capture is started here: polling begins with one of the action buttons.
void WinZhiwenSet::btLoadZWYi_Click()
{
    clearTemplateCache();
    ui->lbLoadZwNum->setText(QStringLiteral("0"));
    setReaderState(kReaderNotConnected, true);
    m_poll.stop();
    // An enrolment was created on the engine that open() is about to delete, so it has to end
    // first.
    m_enrolment.reset();
    m_action = Action::None;
    // The QPointer becomes null when the reader is deleted, so the test after initialize() does
    // not read a dead object.
    QPointer<LRUFinger> finger = LRUFinger::open(this);
    // The constructor wrote its messages to strs before the signal could be connected, so they are
    // shown once by hand.
    ui->textEditStatus->setPlainText(finger->strs);
    connect(finger, &LRUFinger::fingerStr, this,
            [this](const QString &text) { ui->textEditStatus->setPlainText(text); });
    finger->initialize();
    if (!finger || !finger->device_opened)
        return;
    if (const store::Status loaded = loadTemplateCache(m_db); loaded != store::Status::Ok) {
        setReaderState(QStringLiteral("初始化错误"), true);
        append(store::failureMessage(loaded));
        append(QStringLiteral("初始化错误"));
        // This window is the one closing, so released() is not sent and the error state stays on
        // the label.
        LRUFinger::close(this);
        return;
    }
    setReaderState(kReaderOpened, false);
    ui->lbLoadZwNum->setText(QString::number(cachedTemplateCount()));
    append(kReaderOpened);
}

void WinZhiwenSet::btCloseZWYi_Click()
{
    ui->imgZhiwen->clear();
    clearTemplateCache();
    setReaderState(kReaderNotConnected, true);
    ui->lbLoadZwNum->setText(QStringLiteral("0"));
    m_poll.stop();
    m_enrolment.reset();
    m_action = Action::None;
    // LRUFinger::close() does not ask who owns the reader in use, so the test here keeps a reader
    // of the main window open.
    if (LRUFinger::inUse() && LRUFinger::inUse()->owner() == this)
        LRUFinger::close(this);
    ui->textEditStatus->setPlainText(kReaderNotConnected);
}

void WinZhiwenSet::released()
{
    // The main window took the reader over.
    m_poll.stop();
    m_enrolment.reset();
    m_action = Action::None;
    // This is called from inside the new owner's LRUFinger::open(). That owner loads its templates
    // afterwards, so they are not lost by clearing the shared cache now.
    clearTemplateCache();
    ui->lbLoadZwNum->setText(QStringLiteral("0"));
    setReaderState(kReaderNotConnected, true);
}

// The label is set to kReaderOpened only after the templates have been loaded, so a device that is
// open but still settling or loading does not pass. The engine test covers a reader that has gone
// since then.
bool WinZhiwenSet::readerReady()
{
    if (ui->tbzwState->text() == kReaderOpened && engine())
        return true;
    ui->textEditStatus->setPlainText(QStringLiteral("请先点击 加载指纹数 进行指纹仪的连接。"));
    return false;
}

// The caller must have passed readerReady(), because the engine is used without a null test. An
// unfinished enrolment is dropped first, and m_actionClock, started here, limits the wait for the
// first press of a new one.
void WinZhiwenSet::startAction(Action action, const QString &prompt, const QString &state)
{
    m_enrolment.reset();
    m_action = action;
    ui->textEditStatus->setPlainText(prompt);
    hardware::FingerEngine *reader = engine();
    // Enrolment has an engine command of its own. Verifying and identifying share the plain
    // capture, and captured() tells them apart by m_action.
    if (action == Action::Enrol)
        reader->EnrollTemplate();
    else
        reader->CaptureTemplate();
    m_actionClock.start();
    m_poll.start();
    ui->tbBtState->setText(state);
}

void WinZhiwenSet::btYanzheng_Click()
{
    if (!readerReady())
        return;
    if (!m_selected) {
        ui->textEditStatus->setPlainText(QStringLiteral("请先选择要验证的用户"));
        return;
    }
    startAction(Action::Verify, QStringLiteral("请按手指进行验证"), QStringLiteral("验证"));
}

void WinZhiwenSet::btDengji_Click()
{
    if (!readerReady())
        return;
    if (!m_selected) {
        ui->textEditStatus->setPlainText(QStringLiteral("请先选择要登记的用户"));
        return;
    }
    startAction(Action::Enrol, QStringLiteral("请按手指进行采集登记"), QStringLiteral("登记"));
}

// Runs the same enrolment as btDengji_Click() with other wording; save() finds out by itself
// whether a template is added or replaced.
void WinZhiwenSet::btReDengji_Click()
{
    if (!readerReady())
        return;
    if (!m_selected) {
        ui->textEditStatus->setPlainText(QStringLiteral("请先选择要重新登记的用户"));
        return;
    }
    startAction(Action::Enrol, QStringLiteral("请按手指进行采集重新登记"), QStringLiteral("重新登记"));
}

void WinZhiwenSet::btShibie_Click()
{
    if (!readerReady())
        return;
    // Identification looks for the person, so the former selection goes first. If no finger
    // matches, nobody is left selected as if found.
    clearSelection();
    startAction(Action::Identify, kPressToIdentify, QStringLiteral("识别"));
}

// Handles one engine message per tick and then advances a running enrolment. What a message does
// depends on m_action, so a template generated during an enrolment does not reach captured().
void WinZhiwenSet::poll()
{
    hardware::FingerEngine *reader = engine();
    if (!reader) {
        m_poll.stop();
        m_enrolment.reset();
        append(QStringLiteral("指纹操作错误: ") + kReaderNotConnected);
        return;
    }
    const int code = reader->GetWorkMsg();
    switch (code) {
    case GS::FPM_PLACE:
    case GS::FPM_LIFT:
    case GS::FPM_TIMEOUT:
    case GS::FPM_IMGVAL:
        append(workPrompt(code));
        break;
    case GS::FPM_NEWIMAGE:
        showFingerImage(*reader, m_raw, ui->imgZhiwen);
        break;
    case GS::FPM_CAPTURE:
        // Progress during an enrolment is reported through the lines of the Enrolment object, so
        // this line is kept to the other actions.
        if (m_action != Action::Enrol && reader->GetRetMsg() == 1)
            append(QStringLiteral("采集完成"));
        break;
    case GS::FPM_GENCHAR:
        if (m_action == Action::Verify || m_action == Action::Identify) {
            // Stopped before the template is used, so no further tick interferes. captured()
            // starts the poll again when an identification finds no match.
            m_poll.stop();
            captured();
        }
        break;
    case GS::FPM_ENRFPT:
        // The first such message creates the enrolment; later ones find it in place and do not
        // throw away the captures it already has.
        if (m_action == Action::Enrol && !m_enrolment)
            m_enrolment = std::make_unique<Enrolment>(*reader, g_limits);
        break;
    default:
        break;
    }
    // The enrolment is stepped on each tick whatever the message was, beginning with the tick that
    // created it. Before it exists, the clock started by startAction() is what ends the wait.
    if (m_enrolment) {
        enrolStep();
    } else if (m_action == Action::Enrol && m_actionClock.elapsed() >= g_limits.waitMs) {
        // No first press in time: the enrolment cannot have its three captures.
        m_poll.stop();
        m_action = Action::None;
        appendLines({workPrompt(GS::FPM_TIMEOUT), QStringLiteral("未能完成三次采集")});
    }
}

void WinZhiwenSet::enrolStep()
{
    const bool running = m_enrolment->step();
    // The lines are fetched before the running test, so the last ones are shown before the object
    // is destroyed.
    appendLines(m_enrolment->takeLines());
    if (running)
        return;
    m_poll.stop();
    // Copied out because reset() destroys the object that supplied it. The action is back to none
    // before save() starts its database work.
    const QByteArray reference = m_enrolment->reference();
    m_enrolment.reset();
    m_action = Action::None;
    // An enrolment without a reference said why in its last line.
    if (!reference.isEmpty())
        save(reference);
}

// Continues a verification or an identification once the engine has a template; poll() has already
// stopped the timer. Both fetch the template the same way and then part: one compares it with the
// whole cache, the other with the selected user's stored finger.
void WinZhiwenSet::captured()
{
    hardware::FingerEngine *reader = engine();
    if (!reader || reader->GetRetMsg() != 1)
        return;
    // Zeroed so that no bytes of an earlier finger remain behind a shorter template.
    m_match.fill(0);
    int size = GS::REFTPSIZE;
    if (reader->GetTemplateByCap(m_match.data(), &size) != 1)
        return;
    if (m_action == Action::Identify) {
        // This comparison runs on the GUI thread and finishes before the next line, so unlike the
        // main window's panel it needs no cancel flag.
        const CacheMatch match = identify(*reader, m_match);
        if (match.found()) {
            m_action = Action::None;
            selectUser(match.uid);
            append(QStringLiteral("识别成功，用户id: %1 (分数: %2)").arg(match.uid).arg(match.score));
            return;
        }
        append(QStringLiteral("未找到匹配的指纹"));
        append(kPressToIdentify);
        // Without a match m_action stays at Identify and another finger is asked for, so the user
        // can try again without pressing the button.
        reader->CaptureTemplate();
        m_poll.start();
        return;
    }
    // A verification is a single attempt, so the action ends here whatever the result will be.
    m_action = Action::None;
    if (!m_selected)
        return;
    // Should a user have several rows, the one with the highest id is compared.
    const store::Checked<QVariant> stored = m_db.selecttopChecked(
        QStringLiteral("select fingerprint_template from zhiwens where uid = ? order by id desc limit 1"),
        {m_selected->id.toLongLong()});
    if (!stored) {
        append(store::failureMessage(stored.status));
        return;
    }
    const QByteArray bytes = stored.value.toByteArray();
    // A missing row and an empty template are treated alike, as a user without an enrolled finger.
    if (stored.value.isNull() || bytes.isEmpty()) {
        append(QStringLiteral("所选用户没有登记指纹，无法验证"));
        return;
    }
    // The column may hold a template of another length, so it is put into the fixed-size buffer
    // type that m_match also uses before the engine gets a pointer to it.
    TemplateBuffer reference = templateBuffer(bytes);
    const int score = reader->MatchTemplateOne(reference.data(), m_match.data(), GS::REFTPSIZE);
    append(
        (sameFinger(score) ? QStringLiteral("验证成功 (分数: %1)") : QStringLiteral("验证失败 (分数: %1)")).arg(score));
}

// Writes the template, the 指纹 mark of the user and the event in one unit, and the first statement
// that fails ends it. The cache and the display follow only when the unit reports success.
void WinZhiwenSet::save(const QByteArray &reference)
{
    if (!m_selected)
        return;
    // A copy is needed because selectUser() clears m_selected before it uses its argument; passing
    // m_selected->id by reference would leave it with a destroyed string.
    const Selected who = *m_selected;
    if (reference.isEmpty()) {
        append(QStringLiteral("保存错误, 无法获取指纹模板"));
        return;
    }
    const qint64 uid = who.id.toLongLong();
    bool replaced = false;
    const store::Status status = m_db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> rows = unit.count(QStringLiteral("select id from zhiwens where uid = ?"), {uid});
        if (!rows)
            return false;
        // The update is by uid and reaches all rows of the user, so with two stored rows both
        // receive the new template, including the newest one that verification reads.
        replaced = rows.value > 0;
        const store::Checked<qint64> written =
            replaced ? unit.exec(QStringLiteral("update zhiwens set fingerprint_template = ? where uid = ?"),
                                 {reference, uid})
                     : unit.exec(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                                 {uid, reference});
        if (!written || !unit.exec(QStringLiteral("update users set 指纹 = '有' where id = ?"), {uid}))
            return false;
        eventlog::write(unit, replaced ? QStringLiteral("重新登记指纹") : QStringLiteral("登记指纹"),
                        eventlog::userDescription(records::User::current().用户名),
                        eventPerson(who.姓名, who.编号) +
                            (replaced ? QStringLiteral("指纹已重新登记。") : QStringLiteral("指纹已登记。")),
                        2);
        return true;
    });
    if (status != store::Status::Ok) {
        append(QStringLiteral("【%1】登记错误: %2").arg(who.姓名, store::failureMessage(status)));
        return;
    }
    // Brings the cache in line with the database without loading it again. The id is appended just
    // when it is not listed yet, so enrolling the same person again adds no second entry.
    auto &setting = GS::instance();
    if (!setting.lstzwids.contains(who.id))
        setting.lstzwids.append(who.id);
    setting.zhiwens.insert(who.id, reference);
    ui->lbLoadZwNum->setText(QString::number(cachedTemplateCount()));
    append(replaced ? QStringLiteral("【%1】指纹重新登记成功").arg(who.姓名)
                    : QStringLiteral("【%1】指纹登记成功").arg(who.姓名));
    relist();
    selectUser(who.id);
}

void WinZhiwenSet::btDelZhiwen_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_selected) {
        refuse(kDelFinger, QStringLiteral("请选择欲删除指纹的读者！"));
        return;
    }
    // Decided by the label that selectUser() filled, not by a new query, so it reflects the state
    // when the user was selected.
    if (ui->tbZwRState->text() == QStringLiteral("未采集指纹")) {
        refuse(kDelFinger, QStringLiteral("该读者没有采集指纹，不需删除。"));
        return;
    }
    if (!dialogs.question(this, kDelFinger, QStringLiteral("确定删除所选读者的指纹吗?")))
        return;
    // The copy keeps the id alive for the selectUser() call at the end, which clears m_selected
    // first.
    const Selected who = *m_selected;
    const qint64 uid = who.id.toLongLong();
    const store::Status status = m_db.unit([&](store::Unit &unit) {
        if (!unit.exec(QStringLiteral("delete from zhiwens where uid = ?"), {uid}) ||
            !unit.exec(QStringLiteral("update users set 指纹 = '' where id = ?"), {uid}))
            return false;
        eventlog::write(unit, kDelFinger, eventlog::userDescription(records::User::current().用户名),
                        eventPerson(who.姓名, who.编号) + QStringLiteral("的指纹已删除。"), 2);
        return true;
    });
    if (status != store::Status::Ok) {
        refuse(kError, QStringLiteral("删除指纹失败。") + store::failureMessage(status));
        return;
    }
    // The template is gone from the database, so the cached copy goes too, and the count shown
    // follows it.
    auto &setting = GS::instance();
    setting.zhiwens.remove(who.id);
    setting.lstzwids.removeAll(who.id);
    ui->lbLoadZwNum->setText(QString::number(cachedTemplateCount()));
    dialogs.information(this, kDelFinger, QStringLiteral("已删除读者【%1】的指纹！").arg(who.姓名));
    relist();
    selectUser(who.id);
}

void WinZhiwenSet::btDelImg_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_selected) {
        refuse(kDelPicture, QStringLiteral("请选择欲删除图片的读者！"));
        return;
    }
    const Selected who = *m_selected;
    if (shownPicturePath(who.图片).isEmpty()) {
        refuse(kDelPicture, QStringLiteral("该读者没有图片，不需删除。"));
        return;
    }
    if (!dialogs.question(this, kDelPicture, QStringLiteral("确定删除所选读者的图片吗?")))
        return;
    // A path that does not load as a picture leaves file empty. The path in users is still
    // cleared, but nothing on disk is touched.
    const QString file = pictureFor(who.图片, kPhotoSize).isNull() ? QString() : pictureFile(who.图片);
    const qint64 uid = who.id.toLongLong();
    bool shared = false;
    const store::Status status = m_db.unit([&](store::Unit &unit) {
        // Another user may name the same file (two users with one 编号): it stays for them.
        if (!file.isEmpty()) {
            const store::Checked<store::Rows> others = unit.select(
                QStringLiteral("select 图片 from users where id <> ? and 图片 is not null and 图片 <> ''"), {uid});
            if (!others)
                return false;
            const QString target = QFileInfo(file).canonicalFilePath();
            for (qsizetype i = 1; i < others.value.size() && !shared; ++i) {
                const QString other = pictureFile(others.value.at(i).value(0).toString());
                shared = !other.isEmpty() && QFileInfo(other).canonicalFilePath() == target;
            }
        }
        if (!unit.exec(QStringLiteral("update users set 图片 = '' where id = ?"), {uid}))
            return false;
        eventlog::write(unit, QStringLiteral("删除照片"), eventlog::userDescription(records::User::current().用户名),
                        eventPerson(who.姓名, who.编号) + QStringLiteral("的图片已删除。"), 2);
        return true;
    });
    if (status != store::Status::Ok) {
        refuse(kError, QStringLiteral("删除图片失败。") + store::failureMessage(status));
        return;
    }
    // The file is removed after the database change has succeeded, so a failure there leaves the
    // user with both the path and the picture.
    if (!file.isEmpty() && !shared)
        QFile::remove(file);
    dialogs.information(this, kDelPicture, QStringLiteral("已删除读者【%1】的图片！").arg(who.姓名));
    relist();
    selectUser(who.id);
}

void WinZhiwenSet::btGerenxinxi_Click()
{
    // A relative library folder is resolved against the working directory; an absolute one is
    // taken as it is.
    const QString path =
        QDir::current().absoluteFilePath(store::RuntimePaths::libDir() + QStringLiteral("个人信息保护重要提示.pdf"));
    if (!QFileInfo::exists(path)) {
        refuse(kError, QStringLiteral("未找到文件：") + QDir::toNativeSeparators(path));
        return;
    }
    if (!desktop::Desktop::instance().openFile(path))
        refuse(kError, QStringLiteral("无法打开文件：") + QDir::toNativeSeparators(path));
}

// ---- camera ----

void WinZhiwenSet::releaseCamera()
{
    // The timer stops before the camera goes. The method may also be called with no camera open,
    // as the destructor does after a close event.
    m_frameTimer.stop();
    if (m_camera) {
        m_camera->release();
        m_camera.reset();
    }
}

void WinZhiwenSet::btCamOpen_Click()
{
    // Gives up a camera that is already open, so a second click opens it afresh instead of asking
    // for a device this window still holds.
    releaseCamera();
    ui->btCamClose->setText(QStringLiteral("暂停"));
    m_playing = true;
    setLabel(ui->cam_status, QString());
    m_camera = hardware::Camera::create();
    QString error;
    if (!m_camera->open(0, &error)) {
        // A null m_camera is what frame() and btCamClose_Click() test, so a camera that did not
        // open is dropped and the frame timer is not started.
        m_camera.reset();
        setLabel(ui->cam_status,
                 error.isEmpty() ? QStringLiteral("无法打开摄像头") : QStringLiteral("摄像头错误: ") + error);
        return;
    }
    m_frameTimer.start();
    setLabel(ui->cam_status, QStringLiteral("摄像头已打开"));
}

// Runs on each frame tick. Pausing does not stop the timer, so the m_playing test is what freezes
// the picture; a failed read skips the tick and keeps the last one.
void WinZhiwenSet::frame()
{
    if (!m_playing || !m_camera)
        return;
    QImage image;
    if (!m_camera->read(&image))
        return;
    const PhotoFrame prepared = photoFrame(image, m_ratioTenths);
    // This is the crop in the camera's own resolution, without the shading and the blue frame, and
    // btPaizhao_Click() saves exactly this image. Scaling to the label affects just the picture
    // shown.
    m_lastCropped = prepared.cropped;
    const QSize room = ui->camera_label->size();
    ui->camera_label->setPixmap(
        QPixmap::fromImage(prepared.shown).scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void WinZhiwenSet::ratioChanged(double value)
{
    // 56.4 is kept as 564. Rounding is needed because a decimal times ten can land just below the
    // whole number, and a plain cast would then lose a tenth. The new ratio applies from the next
    // frame.
    m_ratioTenths = int(std::lround(value * 10));
    setLabel(ui->cam_status, QStringLiteral("当前截取比例: %1%").arg(QString::number(value, 'f', 1)));
}

// Switches between pause and continue and does not release the camera, so continuing needs no new
// opening. Without an open camera the button does nothing.
void WinZhiwenSet::btCamClose_Click()
{
    if (!m_camera || !m_camera->isOpened())
        return;
    if (m_playing) {
        m_playing = false;
        ui->btCamClose->setText(QStringLiteral("继续"));
        ui->camera_label->clear();
        setLabel(ui->cam_status, kPaused);
    } else {
        m_playing = true;
        ui->btCamClose->setText(QStringLiteral("暂停"));
        setLabel(ui->cam_status, QStringLiteral("摄像头继续"));
    }
}

void WinZhiwenSet::btPaizhao_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_selected) {
        dialogs.warning(this, kWarning, QStringLiteral("请选择要拍照的用户"));
        return;
    }
    const Selected who = *m_selected;
    if (who.编号.isEmpty()) {
        dialogs.warning(this, kWarning, QStringLiteral("所选用户的编号不能为空"));
        return;
    }
    // The number becomes a file name: one that would name a path elsewhere is refused.
    if (!numberNamesFile(who.编号)) {
        dialogs.warning(this, kWarning, QStringLiteral("所选用户的编号含有不能用于文件名的字符，不能保存图片。"));
        return;
    }
    if (m_lastCropped.isNull()) {
        setLabel(ui->cam_status, QStringLiteral("错误: 没有可用的图像帧"));
        return;
    }
    // The last crop survives a pause, so the null test above would let an old frame through; this
    // test refuses it.
    if (!m_playing) {
        setLabel(ui->cam_status, kPaused);
        return;
    }
    // The number 1001 gives "userimgs/1001.jpg". This relative path goes into users, and the
    // absolute one is used for writing and for messages, so the stored value does not depend on
    // where the static folder lies.
    const QString relative = photoPath(who.编号);
    const QString staticDir = store::RuntimePaths::staticDir();
    const QString file = QDir(staticDir).absoluteFilePath(relative);
    // The file is written before the database names it, so users does not get the path of a photo
    // that could not be written. If the database step fails afterwards, the file stays and the
    // message says so.
    if (!QDir().mkpath(QDir(staticDir).absoluteFilePath(QStringLiteral("userimgs"))) ||
        !writeJpeg(m_lastCropped, file)) {
        setLabel(ui->cam_status, QStringLiteral("错误: 无法写入图片文件 ") + QDir::toNativeSeparators(file));
        return;
    }
    const qint64 uid = who.id.toLongLong();
    const store::Status status = m_db.unit([&](store::Unit &unit) {
        if (!unit.exec(QStringLiteral("update users set 图片 = ? where id = ?"), {relative, uid}))
            return false;
        eventlog::write(unit, QStringLiteral("拍摄照片"), eventlog::userDescription(records::User::current().用户名),
                        QStringLiteral("【%1】(编号%2)的图片已保存为%3。").arg(who.姓名, who.编号, relative), 2);
        return true;
    });
    if (status != store::Status::Ok) {
        setLabel(ui->cam_status, QStringLiteral("图片已保存，但未能记入数据库。") + store::failureMessage(status));
        return;
    }
    setLabel(ui->cam_status, QStringLiteral("已保存: ") + QDir::toNativeSeparators(file));
    // The selection is updated in place instead of being read again, so a following
    // btDelImg_Click() already works with the new path.
    m_selected->图片 = relative;
    showPhoto(relative);
    setLabel(ui->tbReaderPath, relative);
    relist();
}

} // namespace devices
