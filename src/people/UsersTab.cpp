/*
 * Runs the tab page on which users or readers are listed and changed. Button handlers check the
 * selection or the listing, ask for confirmation, write through PersonActions or a store function,
 * log the change and then refresh what is shown. The selected person and the listed people are
 * held by PersonActions, while m_listed remembers which of the two listings is on screen. The
 * batch handlers go ahead just when that is the readers listing, so each new listing first resets
 * m_listed and sets it again after success.
 */
#include "people/UsersTab.h"

#include "desktop/Dialogs.h"
#include "formats/images/Pictures.h"
#include "people/PersonActions.h"
#include "people/PersonGrid.h"
#include "people/Pictures.h"
#include "people/WinAddUpdtUsers.h"

#include "ui_UsersTab.h"

namespace people {

namespace {

const QString kError = QStringLiteral("错误");
const QString kAllDepartments = QStringLiteral("-全部部门-");
const QString kNoOrder = QStringLiteral("-无-");

} // namespace

// setupUi has to come first, as the panel handed to PersonActions points at the widgets it
// creates. The page opens with an empty grid and a filled department list; people are listed on
// request.
UsersTab::UsersTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::UsersTab>())
{
    ui->setupUi(this);
    PersonPanel panel = personPanelOf(*ui);
    panel.photo = ui->xuexiao_img;
    panel.picturePath = ui->txt_srcImg;
    // Widgets in selectionOnly depend on a person being selected.
    panel.selectionOnly = {ui->btSelUserBaobiao};
    m_people = std::make_unique<PersonActions>(this, panel, QStringLiteral("用户"));
    // Added before the sort columns, so "-无-" sits at index 0.
    ui->cbOrderbyZD->addItem(kNoOrder);
    ui->cbOrderbyZD->addItems(userOrderColumns());

    connect(ui->btShowUsers, &QPushButton::clicked, this, &UsersTab::ShowUsers);
    connect(ui->btShowReaders, &QPushButton::clicked, this, &UsersTab::ShowReaders);
    // Return in the name box lists readers just like the button; the name still counts only if its
    // check box is set.
    connect(ui->txtRXingming, &QLineEdit::returnPressed, this, &UsersTab::ShowReaders);
    connect(ui->btFreshDepart, &QPushButton::clicked, this, &UsersTab::freshDepart);
    connect(ui->btAddReadersXls, &QPushButton::clicked, this, &UsersTab::btAddReadersXls_Click);
    connect(ui->dataGridUser, &search::MyTableView::selectClicked, this, &UsersTab::selBtUser_click);
    connect(ui->btQuxiaoSelectU, &QPushButton::clicked, this, &UsersTab::btQuxiaoSelectU_Click);
    connect(ui->btDelXiaoHui, &QPushButton::clicked, this, &UsersTab::btDelXiaoHui_Click);
    connect(ui->btUpXiaoHui, &QPushButton::clicked, this, &UsersTab::btUpXiaoHui_Click);
    connect(ui->btUpdtImgSrc, &QPushButton::clicked, this, &UsersTab::btUpdtImgSrc_Click);
    connect(ui->btselRshixiao, &QPushButton::clicked, this, &UsersTab::btselRshixiao_Click);
    connect(ui->btselRyouxiao, &QPushButton::clicked, this, &UsersTab::btselRyouxiao_Click);
    connect(ui->btPiliangShixiao, &QPushButton::clicked, this, &UsersTab::btPiliangShixiao_Click);
    connect(ui->btDelSelReader, &QPushButton::clicked, this, &UsersTab::btDelSelReader_Click);
    connect(ui->btPiliangDelUsers, &QPushButton::clicked, this, &UsersTab::btPiliangDelUsers_Click);
    connect(ui->btselChushiMima, &QPushButton::clicked, this, &UsersTab::btselChushiMima_Click);
    connect(ui->btUpdSelReaderPwd, &QPushButton::clicked, this, &UsersTab::btUpdSelReaderPwd_Click);
    connect(ui->btUptSelRange, &QPushButton::clicked, this, &UsersTab::btUptSelRange_Click);
    connect(ui->btUptAllRange, &QPushButton::clicked, this, &UsersTab::btUptAllRange_Click);
    connect(ui->btSelUserBaobiao, &QPushButton::clicked, this, [this] {
        const std::optional<Person> &person = m_people->person();
        // Without a selected person the signal carries an empty string instead of an id.
        emit userReportRequested(person ? QString::number(person->id) : QString());
    });

    clearListing();
    freshDepart();
}

// Defined here because the header only forward-declares Ui::UsersTab and PersonActions, and
// unique_ptr needs the complete types to delete them.
UsersTab::~UsersTab() = default;

void UsersTab::clearListing()
{
    ui->lbNumUsers->setText(QStringLiteral("0"));
    ui->lbNumReaders->setText(QStringLiteral("0"));
    m_people->clearList(ui->dataGridUser);
    // With Nothing set, the batch handlers refuse to work until a new readers listing has
    // succeeded.
    m_listed = Listed::Nothing;
}

// Handlers call this after a write so that the panel shows the stored state rather than what was
// typed.
bool UsersTab::reloadSelection()
{
    if (m_people->reload())
        return true;
    m_people->busy();
    return false;
}

// Clears before reading, so a failed read leaves an empty grid and a count of 0 instead of an
// older list that looks current.
void UsersTab::ShowUsers()
{
    clearListing();
    if (!m_people->showList(ui->dataGridUser, listUsers(m_people->db())))
        return;
    m_listed = Listed::Users;
    ui->lbNumUsers->setText(QString::number(m_people->listed().size()));
}

// Reads the filter from the widgets at the time of the call. Handlers that call it after a batch
// change therefore list by the present settings, which may differ from those of the list just
// changed.
void UsersTab::ShowReaders()
{
    clearListing();
    ReaderFilter filter;
    applyListOptions(filter, ui->rbyouxiaoReaders, ui->rbwuxiaoReaders, ui->cbOrderbyZD, ui->rbZDnixu);
    // Index 0 is "-全部部门-" and means no department filter; from index 1 on the text is the
    // department itself.
    if (ui->cbListDepart->currentIndex() > 0)
        filter.department = ui->cbListDepart->currentText();
    if (ui->cbAnRXingming->isChecked()) {
        const QString name = ui->txtRXingming->text().trimmed();
        // A name of spaces only counts as empty. The old listing is already cleared at this point,
        // so the grid stays empty after the message.
        if (name.isEmpty()) {
            desktop::Dialogs::instance().critical(this, kError, QStringLiteral("选择按姓名查询，姓名不能为空。"));
            return;
        }
        filter.name = name;
    }
    if (!m_people->showList(ui->dataGridUser, listReaders(m_people->db(), filter)))
        return;
    // Set only after showList succeeded, as this is what opens the readers listing to batch
    // changes.
    m_listed = Listed::Readers;
    ui->lbNumReaders->setText(QString::number(m_people->listed().size()));
}

// Whatever is not a users listing is shown as readers.
void UsersTab::relist()
{
    if (m_listed == Listed::Users)
        ShowUsers();
    else
        ShowReaders();
}

void UsersTab::freshDepart()
{
    const auto departments = distinctDepartments(m_people->db());
    if (!departments)
        return; // the former list stays
    // The all-departments entry goes in first, which is what ShowReaders relies on when it treats
    // index 0 as no filter.
    fillChoices(ui->cbListDepart, kAllDepartments, departments.value);
}

void UsersTab::btAddReadersXls_Click()
{
    WinAddUpdtUsers dialog(this);
    dialog.exec();
}

void UsersTab::selBtUser_click(int row)
{
    m_people->pick(row);
}

void UsersTab::btQuxiaoSelectU_Click()
{
    m_people->clearSelection();
}

// Needs a selection and a stored photo. A write that touched no row is not logged, but the
// selection is still read again.
void UsersTab::btDelXiaoHui_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择欲删除照片的用户！")))
        return;
    // selected() must have returned true before this, since dereferencing an empty optional is
    // undefined.
    const Person &person = *m_people->person();
    if (!person.hasPhoto) {
        dialogs.critical(this, QStringLiteral("无照片"), QStringLiteral("所选用户无照片，不需删除。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除用户照片"), QStringLiteral("确定删除所选择用户的照片吗?")))
        return;
    const auto changed = clearPhoto(m_people->db(), person.id);
    if (!changed) {
        m_people->busy();
        return;
    }
    if (changed.value > 0)
        m_people->log(QStringLiteral("删除照片"),
                      QStringLiteral("删除用户名[") + m_people->selectedName() + QStringLiteral("]的照片"));
    // Emptied before the reload, so the deleted photo leaves the panel even if reading the person
    // again fails.
    ui->xuexiao_img->clear();
    reloadSelection();
}

// Checks in the order selection, confirmation, file and content, so the store is reached just with
// a picture that could be read. An empty file name means the dialog was cancelled and ends the
// method without a message.
void UsersTab::btUpXiaoHui_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择欲上传照片的用户！")))
        return;
    if (!dialogs.question(this, QStringLiteral("上传照片"), QStringLiteral("确定上传照片吗?")))
        return;
    const QString chosen = dialogs.openFileName(this, QStringLiteral("打开图片"), desktop::kDialogStartDir,
                                                QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif)"));
    if (chosen.isEmpty())
        return;
    const qint64 id = m_people->person()->id;
    // What gets stored is the jpeg member of this result, not the bytes of the chosen file,
    // whichever of the offered formats was picked.
    const ChosenPhoto photo = readChosenPhoto(chosen);
    switch (photo.outcome) {
    case ChosenPhoto::Read:
        break;
    case ChosenPhoto::Unreadable:
        dialogs.critical(this, kError, QStringLiteral("无法读取所选文件。"));
        return;
    case ChosenPhoto::TooLarge:
        // Whole megabytes by integer division: a limit of 2097152 bytes would be shown as 2.
        dialogs.critical(
            this, kError,
            QStringLiteral("所选图片文件大于%1MB，不能上传。").arg(formats::kMaxPictureBytes / (1024 * 1024)));
        return;
    case ChosenPhoto::NotPicture:
        dialogs.critical(this, kError, QStringLiteral("所选文件不是可以读取的图片(jpg、png、gif)，不能上传。"));
        return;
    }
    const auto stored = setPhoto(m_people->db(), id, photo.jpeg);
    if (!stored) {
        m_people->busy(QStringLiteral("照片未能保存。"));
        return;
    }
    // The write itself worked but matched no row: the person was deleted after being listed.
    // Nothing is logged in that case.
    if (stored.value == 0) {
        dialogs.critical(this, kError, QStringLiteral("所选用户已不存在，请刷新列表。"));
        return;
    }
    // Logged before the reload, while the selected name is still that of the person just changed.
    m_people->log(QStringLiteral("上传照片"),
                  QStringLiteral("上传用户名[") + m_people->selectedName() + QStringLiteral("]的照片"));
    reloadSelection();
}

// Normalises the typed path first, then checks and stores that same normalised text, so the check
// applies to exactly what is written.
void UsersTab::btUpdtImgSrc_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择用户！")))
        return;
    const QString path = normalisedPicturePath(ui->txt_srcImg->text());
    if (!picturePathAllowed(path)) {
        dialogs.critical(
            this, kError,
            QStringLiteral("图片位置只能是static文件夹内的相对路径，不能以“/”或盘符开头，也不能含有“..”。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("修改图片位置确认"),
                          QStringLiteral("图片位置可以为空，不检测图片位置是否有效。确定修改图片位置吗?")))
        return;
    const auto changed = setPicturePath(m_people->db(), m_people->person()->id, path);
    if (!changed) {
        m_people->busy();
        return;
    }
    // No changed row means no log entry; the reload then shows what is stored.
    if (changed.value > 0)
        m_people->log(QStringLiteral("修改图片位置"),
                      QStringLiteral("修改用户名[") + m_people->selectedName() + QStringLiteral("]的图片位置"));
    reloadSelection();
}

// Shared by the two validity buttons: "0" sets the reader invalid, and the other caller passes
// "1". Only level 4 gets through; the level is trimmed before the comparison, so "4 " counts as 4.
void UsersTab::changeValidity(const QString &value)
{
    const bool invalid = value == QStringLiteral("0");
    if (!m_people->selected(invalid ? QStringLiteral("请选择欲设置失效的用户！")
                                    : QStringLiteral("请选择欲设置有效的用户！")))
        return;
    if (m_people->person()->权限.trimmed() != QStringLiteral("4")) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("不能设置有效或失效"),
                                              QStringLiteral("只能对权限为4的用户（即读者）设置有效或失效。"));
        return;
    }
    // The success message appears only when both the write and the reading back succeeded.
    if (!m_people->changeValidity(value))
        return;
    if (!m_people->reloadValidity())
        return;
    desktop::Dialogs::instance().information(
        this, invalid ? QStringLiteral("已设置失效") : QStringLiteral("已设置有效"),
        invalid ? QStringLiteral("已设置失效，请刷新查看读者或用户查看实际设置结果。")
                : QStringLiteral("已设置有效，请刷新查看读者或用户查看实际设置结果。"));
}

void UsersTab::btselRshixiao_Click()
{
    changeValidity(QStringLiteral("0"));
}

void UsersTab::btselRyouxiao_Click()
{
    changeValidity(QStringLiteral("1"));
}

// Sets every person in the current readers listing to invalid and lists again. There is no batch
// way back, as the question warns.
void UsersTab::btPiliangShixiao_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->anyListed())
        return;
    if (!dialogs.question(this, QStringLiteral("批量失效确认"),
                          QStringLiteral("如果点击确定,上表中全部用户或读者将批量设置失效！如果恢复有效，只能逐个更改，"
                                         "请慎重处理。确定要批量设置失效吗？")))
        return;
    // A users listing is refused here, after the question; nothing has been written by then.
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("只能对权限为4的用户（即读者）设置失效。"));
        return;
    }
    if (m_people->changeListedValidity(QStringLiteral("0")))
        ShowReaders();
}

// Level 1 is never deleted, level 2 only while another administrator remains, and other levels
// after the confirmation alone.
void UsersTab::btDelSelReader_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择欲删除的用户！")))
        return;
    const Person &person = *m_people->person();
    const QString level = person.权限.trimmed();
    if (level == QStringLiteral("1")) {
        dialogs.critical(this, QStringLiteral("不能删除"), QStringLiteral("不能删除系统设置员用户。"));
        return;
    }
    if (level == QStringLiteral("2")) {
        // Counts administrators besides this one: with two in the table it gives 1 and the
        // deletion may go on, with one it gives 0 and is refused. A failed count also stops the
        // deletion, since it proves nothing.
        const auto others = otherAdministrators(m_people->db(), person.id);
        if (!others) {
            m_people->busy();
            return;
        }
        if (others.value == 0) {
            dialogs.critical(this, QStringLiteral("不能删除"),
                             QStringLiteral("至少需要保留一个项目管理员权限的用户名。可新建后再删除原有的。"));
            return;
        }
    }
    if (!dialogs.question(this, QStringLiteral("删除用户"),
                          QStringLiteral("点击确定将删除所选的用户(及其图片和指纹)，删除后将无法恢复，请慎重处理。"
                                         "确定要删除用户(") +
                              m_people->selectedName() + QStringLiteral(")吗？")))
        return;
    // Lists again only after a successful deletion, to take the person out of the grid.
    if (m_people->deleteSelected())
        relist();
}

// Works on the listing, not on the table as a whole: an invalid reader left out by the department
// or name filter is not among the listed people.
void UsersTab::btPiliangDelUsers_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->anyListed())
        return;
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("批量删除时，只能删除权限为4的无效用户（即读者）。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("批量删除确认"),
                          QStringLiteral("如果点击确定,将批量删除上表中全部无效读者(及其图片和指纹)！"
                                         "确定要批量删除上表中全部无效读者(含图片和指纹)吗？")))
        return;
    const PersonActions::ListedDeletion deletion = m_people->deleteListed(true);
    // Told apart from a failure, so a listing of valid readers gets its own message.
    if (deletion.outcome == PersonActions::ListedDeletion::NothingToDelete) {
        dialogs.critical(this, QStringLiteral("删除错误"), QStringLiteral("上表中没有无效读者。"));
        return;
    }
    // Any other outcome ends without a log entry, a success message or a new listing.
    if (deletion.outcome != PersonActions::ListedDeletion::Deleted)
        return;
    const QString n = QString::number(deletion.deleted);
    m_people->log(QStringLiteral("批量删除读者"), QStringLiteral("批量删除[") + n + QStringLiteral("]名失效读者。"));
    dialogs.information(this, QStringLiteral("批量删除读者"),
                        QStringLiteral("已批量删除[") + n + QStringLiteral("]名失效读者。"));
    ShowReaders();
}

void UsersTab::btselChushiMima_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择用户！")))
        return;
    // The system setter's account opens the settings gateway: an item administrator cannot take it over.
    if (m_people->person()->权限.trimmed() == QStringLiteral("1")) {
        dialogs.critical(this, kError, QStringLiteral("不能修改系统设置员的密码。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("恢复初始密码确认"), QStringLiteral("确定恢复所选用户初始密码吗?")))
        return;
    // wrote() decides whether to go on: on false there is neither a log entry nor a success
    // message.
    if (!m_people->wrote(restoreInitialPassword(m_people->db(), m_people->person()->id)))
        return;
    const QString name = m_people->selectedName();
    m_people->log(QStringLiteral("恢复初始密码"), QStringLiteral("恢复用户名[") + name + QStringLiteral("]的初始密码"));
    dialogs.information(this, QStringLiteral("恢复初始密码"),
                        QStringLiteral("已恢复用户名[") + name + QStringLiteral("]的初始密码。"));
}

// Passes the input widget itself, not its text, so PersonActions can work on the field directly.
void UsersTab::btUpdSelReaderPwd_Click()
{
    m_people->changePassword(ui->txtRNewPwd);
}

void UsersTab::btUptSelRange_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->selected(QStringLiteral("请选择欲修改查阅范围的用户！")))
        return;
    const Person &person = *m_people->person();
    // Compared untrimmed with "1", so an empty value counts as invalid too.
    if (person.有效 != QStringLiteral("1")) {
        dialogs.critical(this, QStringLiteral("不需修改查阅范围"), QStringLiteral("对无效用户，不需修改查阅范围。"));
        return;
    }
    const QString level = person.权限.trimmed();
    // Levels 3 and 4 get through; for 1 and 2 the scope is not to be changed.
    if (level == QStringLiteral("1") || level == QStringLiteral("2")) {
        dialogs.critical(this, QStringLiteral("不能修改查阅范围"),
                         QStringLiteral("不能对权限为1或2的用户修改查阅范围。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("修改所选用户查阅范围"), QStringLiteral("确定修改所选用户查阅范围吗?")))
        return;
    // An empty scope is accepted and written as it is.
    const QString scope = ui->txtSelectRange->text().trimmed();
    if (!m_people->wrote(setScope(m_people->db(), person.id, scope)))
        return;
    const QString name = m_people->selectedName();
    m_people->log(QStringLiteral("修改查阅范围"), QStringLiteral("修改用户名[") + name + QStringLiteral("]查阅范围"));
    // Shows the trimmed scope that was just written, without reading the person again.
    m_people->showScope(scope);
    dialogs.information(this, QStringLiteral("修改查阅范围"),
                        QStringLiteral("已修改用户名[") + name + QStringLiteral("]查阅范围。"));
}

void UsersTab::btUptAllRange_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!m_people->anyListed())
        return;
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("只能对权限为4的用户（即读者）批量修改查阅范围。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("批量修改查阅范围确认"),
                          QStringLiteral("如果点击确定,上表中全部(仅有效的)读者将批量修改查阅范围！"
                                         "确定要批量修改查阅范围吗？")))
        return;
    // The listed people are handed over, but as the question says only valid readers are changed,
    // so the count may be smaller than the listing: 30 listed with 5 invalid would give at most
    // 25.
    const auto changed = setValidReadersScope(m_people->db(), m_people->listed(), ui->txtSelectRange->text().trimmed());
    // Has to come before changed.value is used, because the count has a meaning only after a
    // successful write.
    if (!m_people->wrote(changed))
        return;
    const QString n = QString::number(changed.value);
    m_people->log(QStringLiteral("批量修改查阅范围"),
                  QStringLiteral("批量修改[") + n + QStringLiteral("]名读者的查阅范围。"));
    dialogs.information(this, QStringLiteral("批量修改查阅范围"),
                        QStringLiteral("已批量修改[") + n + QStringLiteral("]名读者的查阅范围。"));
    ShowReaders();
}

} // namespace people
