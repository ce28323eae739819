#include "people/UsersTab.h"

#include "eventlog/EventLog.h"
#include "people/PersonGrid.h"
#include "people/Pictures.h"
#include "people/WinAddUpdtUsers.h"
#include "platform/Dialogs.h"
#include "platform/Pictures.h"
#include "records/Password.h"
#include "records/User.h"

#include "ui_UsersTab.h"

#include <QFile>

namespace people {

namespace {

const QString kError = QStringLiteral("错误");
const QString kChooseUser = QStringLiteral("选择用户");
const QString kNoPeopleListed = QStringLiteral("查看的用户表没有用户或读者。");
const QString kAllDepartments = QStringLiteral("-全部部门-");
const QString kNoOrder = QStringLiteral("-无-");
const QSize kPanelPicture(80, 100);

} // namespace

UsersTab::UsersTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::UsersTab>())
{
    ui->setupUi(this);
    ui->cbOrderbyZD->addItem(kNoOrder);
    ui->cbOrderbyZD->addItems(userOrderColumns());

    connect(ui->btShowUsers, &QPushButton::clicked, this, &UsersTab::ShowUsers);
    connect(ui->btShowReaders, &QPushButton::clicked, this, &UsersTab::ShowReaders);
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
    connect(ui->btSelUserBaobiao, &QPushButton::clicked, this,
            [this] { emit userReportRequested(m_person ? QString::number(m_person->id) : QString()); });

    clearListing();
    freshDepart();
}

UsersTab::~UsersTab() = default;

void UsersTab::log(const QString &name, const QString &record)
{
    eventlog::write(m_db, name, eventlog::userDescription(records::User::current().用户名), record, 2);
}

void UsersTab::busy(const QString &operation)
{
    platform::Dialogs::instance().critical(this, kError, operation + store::busyMessage());
}

QString UsersTab::selectedName() const
{
    return m_person ? m_person->用户名 : QString();
}

void UsersTab::clearSelection()
{
    m_person.reset();
    ui->btSelUserBaobiao->setEnabled(false);
    ui->lbSelRid->clear();
    ui->selRcode->clear();
    ui->selRname->clear();
    ui->lbSelRole->clear();
    ui->lbselRyouxiao->clear();
    ui->tbSelectRange->clear();
    ui->xuexiao_img->clear();
    ui->txt_srcImg->clear();
    ui->lb_srcImg->clear();
}

void UsersTab::clearListing()
{
    ui->lbNumUsers->setText(QStringLiteral("0"));
    ui->lbNumReaders->setText(QStringLiteral("0"));
    clearSelection();
    clearGrid(ui->dataGridUser);
    m_ids.clear();
    m_listed = Listed::Nothing;
}

void UsersTab::showPerson(const Person &person)
{
    m_person = person;
    ui->btSelUserBaobiao->setEnabled(true);
    ui->lbSelRid->setText(QString::number(person.id));
    ui->selRcode->setText(person.用户名);
    ui->selRname->setText(person.姓名);
    ui->lbSelRole->setText(person.权限);
    ui->lbselRyouxiao->setText(person.有效);
    ui->tbSelectRange->setText(person.查阅范围);
    const QPixmap photo = photoFor(person.照片, kPanelPicture);
    if (photo.isNull())
        ui->xuexiao_img->clear();
    else
        ui->xuexiao_img->setPixmap(photo);
    const QString path = normalisedPicturePath(person.图片);
    ui->txt_srcImg->setText(path);
    const QPixmap picture = pictureFor(path, kPanelPicture);
    if (picture.isNull())
        ui->lb_srcImg->clear();
    else
        ui->lb_srcImg->setPixmap(picture);
}

bool UsersTab::reloadSelection()
{
    if (!m_person)
        return true;
    const auto read = readPerson(m_db, m_person->id);
    if (!read) {
        busy();
        return false;
    }
    if (!read.value) {
        clearSelection();
        return true;
    }
    showPerson(*read.value);
    return true;
}

bool UsersTab::selected(const QString &refusal)
{
    if (m_person)
        return true;
    platform::Dialogs::instance().critical(this, kChooseUser, refusal);
    return false;
}

void UsersTab::ShowUsers()
{
    clearListing();
    PersonList list = listUsers(m_db);
    if (!list.ok()) {
        busy();
        return;
    }
    m_ids = showPersonList(ui->dataGridUser, std::move(list));
    m_listed = Listed::Users;
    ui->lbNumUsers->setText(QString::number(m_ids.size()));
}

void UsersTab::ShowReaders()
{
    clearListing();
    ReaderFilter filter;
    if (ui->rbyouxiaoReaders->isChecked())
        filter.validity = ReaderFilter::Valid;
    else if (ui->rbwuxiaoReaders->isChecked())
        filter.validity = ReaderFilter::Invalid;
    if (ui->cbListDepart->currentIndex() > 0)
        filter.department = ui->cbListDepart->currentText();
    if (ui->cbAnRXingming->isChecked()) {
        const QString name = ui->txtRXingming->text().trimmed();
        if (name.isEmpty()) {
            platform::Dialogs::instance().critical(this, kError, QStringLiteral("选择按姓名查询，姓名不能为空。"));
            return;
        }
        filter.name = name;
    }
    if (ui->cbOrderbyZD->currentIndex() > 0) {
        filter.orderColumn = ui->cbOrderbyZD->currentText();
        filter.descending = ui->rbZDnixu->isChecked();
    }
    PersonList list = listReaders(m_db, filter);
    if (!list.ok()) {
        busy();
        return;
    }
    m_ids = showPersonList(ui->dataGridUser, std::move(list));
    m_listed = Listed::Readers;
    ui->lbNumReaders->setText(QString::number(m_ids.size()));
}

void UsersTab::relist()
{
    if (m_listed == Listed::Users)
        ShowUsers();
    else
        ShowReaders();
}

void UsersTab::freshDepart()
{
    const auto departments = distinctDepartments(m_db);
    if (!departments)
        return; // the former list stays
    fillChoices(ui->cbListDepart, kAllDepartments, departments.value);
}

void UsersTab::btAddReadersXls_Click()
{
    WinAddUpdtUsers dialog(this);
    dialog.exec();
}

void UsersTab::selBtUser_click(int row)
{
    if (row < 0 || row >= m_ids.size())
        return;
    const auto read = readPerson(m_db, m_ids.at(row));
    if (!read) {
        busy();
        return;
    }
    if (!read.value) {
        clearSelection();
        platform::Dialogs::instance().critical(this, kError, QStringLiteral("所选用户已不存在，请刷新列表。"));
        return;
    }
    showPerson(*read.value);
}

void UsersTab::btQuxiaoSelectU_Click()
{
    clearSelection();
}

void UsersTab::btDelXiaoHui_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择欲删除照片的用户！")))
        return;
    if (!m_person->hasPhoto) {
        dialogs.critical(this, QStringLiteral("无照片"), QStringLiteral("所选用户无照片，不需删除。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("删除用户照片"), QStringLiteral("确定删除所选择用户的照片吗?")))
        return;
    const auto changed = clearPhoto(m_db, m_person->id);
    if (!changed) {
        busy();
        return;
    }
    if (changed.value > 0)
        log(QStringLiteral("删除照片"), QStringLiteral("删除用户名[") + selectedName() + QStringLiteral("]的照片"));
    ui->xuexiao_img->clear();
    reloadSelection();
}

void UsersTab::btUpXiaoHui_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择欲上传照片的用户！")))
        return;
    if (!dialogs.question(this, QStringLiteral("上传照片"), QStringLiteral("确定上传照片吗?")))
        return;
    const QString chosen = dialogs.openFileName(this, QStringLiteral("打开图片"), platform::kDialogStartDir,
                                                QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif)"));
    if (chosen.isEmpty())
        return;
    const PhotoFile photo = writePhotoFile(chosen, m_person->id);
    switch (photo.outcome) {
    case PhotoFile::Written:
        break;
    case PhotoFile::Unreadable:
        dialogs.critical(this, kError, QStringLiteral("无法读取所选文件。"));
        return;
    case PhotoFile::TooLarge:
        dialogs.critical(
            this, kError,
            QStringLiteral("所选图片文件大于%1MB，不能上传。").arg(platform::kMaxPictureBytes / (1024 * 1024)));
        return;
    case PhotoFile::NotPicture:
        dialogs.critical(this, kError, QStringLiteral("所选文件不是可以读取的图片(jpg、png、gif)，不能上传。"));
        return;
    case PhotoFile::WriteFailed:
        dialogs.critical(this, kError, QStringLiteral("无法在static/userimgs文件夹中保存照片文件。"));
        return;
    }
    const auto stored = storePhoto(m_db, m_person->id, photo);
    if (!stored || stored.value.changed == 0) {
        QFile::remove(photo.absolute);
        if (!stored)
            busy(QStringLiteral("照片未能保存。"));
        else
            dialogs.critical(this, kError, QStringLiteral("所选用户已不存在，请刷新列表。"));
        return;
    }
    log(QStringLiteral("上传照片"), QStringLiteral("上传用户名[") + selectedName() + QStringLiteral("]的照片"));
    if (normalisedPicturePath(stored.value.former) != photo.relative)
        removeUnusedPictures(m_db, {stored.value.former}, true);
    reloadSelection();
}

void UsersTab::btUpdtImgSrc_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择用户！")))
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
    const auto changed = setPicturePath(m_db, m_person->id, path);
    if (!changed) {
        busy();
        return;
    }
    if (changed.value > 0)
        log(QStringLiteral("修改图片位置"),
            QStringLiteral("修改用户名[") + selectedName() + QStringLiteral("]的图片位置"));
    reloadSelection();
}

void UsersTab::changeValidity(const QString &value)
{
    const bool invalid = value == QStringLiteral("0");
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(invalid ? QStringLiteral("请选择欲设置失效的用户！") : QStringLiteral("请选择欲设置有效的用户！")))
        return;
    if (m_person->权限.trimmed() != QStringLiteral("4")) {
        dialogs.critical(this, QStringLiteral("不能设置有效或失效"),
                         QStringLiteral("只能对权限为4的用户（即读者）设置有效或失效。"));
        return;
    }
    if (m_person->有效 == value) {
        if (invalid)
            dialogs.critical(this, QStringLiteral("不需设置失效"), QStringLiteral("已为失效，不需设置失效 。"));
        else
            dialogs.critical(this, QStringLiteral("不需设置有效"), QStringLiteral("已为有效，不需设置有效 。"));
        return;
    }
    if (!dialogs.question(
            this, invalid ? QStringLiteral("设置所选用户失效确认") : QStringLiteral("设置所选用户有效确认"),
            invalid ? QStringLiteral("确定设置所选用户失效吗?") : QStringLiteral("确定设置所选用户有效吗?")))
        return;
    const auto changed = setValidity(m_db, m_person->id, value);
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    log(invalid ? QStringLiteral("用户失效") : QStringLiteral("用户有效"),
        QStringLiteral("设置用户名[") + selectedName() + (invalid ? QStringLiteral("]失效") : QStringLiteral("]有效")));
    const auto reread = readPerson(m_db, m_person->id);
    if (!reread || !reread.value)
        return;
    m_person->有效 = reread.value->有效;
    ui->lbselRyouxiao->setText(m_person->有效);
    if (invalid)
        dialogs.information(this, QStringLiteral("已设置失效"),
                            QStringLiteral("已设置失效，请刷新查看读者或用户查看实际设置结果。"));
    else
        dialogs.information(this, QStringLiteral("已设置有效"),
                            QStringLiteral("已设置有效，请刷新查看读者或用户查看实际设置结果。"));
}

void UsersTab::btselRshixiao_Click()
{
    changeValidity(QStringLiteral("0"));
}

void UsersTab::btselRyouxiao_Click()
{
    changeValidity(QStringLiteral("1"));
}

void UsersTab::btPiliangShixiao_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (m_ids.isEmpty()) {
        dialogs.critical(this, kError, kNoPeopleListed);
        return;
    }
    if (!dialogs.question(this, QStringLiteral("批量失效确认"),
                          QStringLiteral("如果点击确定,上表中全部用户或读者将批量设置失效！如果恢复有效，只能逐个更改，"
                                         "请慎重处理。确定要批量设置失效吗？")))
        return;
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("只能对权限为4的用户（即读者）设置失效。"));
        return;
    }
    const auto changed = setReadersValidity(m_db, m_ids, QStringLiteral("0"));
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    const QString n = QString::number(m_ids.size());
    log(QStringLiteral("批量失效"), QStringLiteral("批量设置[") + n + QStringLiteral("]名读者失效。"));
    dialogs.information(this, QStringLiteral("批量失效"),
                        QStringLiteral("已批量设置[") + n + QStringLiteral("]名读者失效。"));
    ShowReaders();
}

void UsersTab::btDelSelReader_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择欲删除的用户！")))
        return;
    const QString level = m_person->权限.trimmed();
    if (level == QStringLiteral("1")) {
        dialogs.critical(this, QStringLiteral("不能删除"), QStringLiteral("不能删除系统设置员用户。"));
        return;
    }
    const QString lastAdministrator = QStringLiteral("至少需要保留一个项目管理员权限的用户名。可新建后再删除原有的。");
    if (level == QStringLiteral("2")) {
        const auto others = otherAdministrators(m_db, m_person->id);
        if (!others) {
            busy();
            return;
        }
        if (others.value == 0) {
            dialogs.critical(this, QStringLiteral("不能删除"), lastAdministrator);
            return;
        }
    }
    if (!dialogs.question(this, QStringLiteral("删除用户"),
                          QStringLiteral("点击确定将删除所选的用户(及其图片和指纹)，删除后将无法恢复，请慎重处理。"
                                         "确定要删除用户(") +
                              selectedName() + QStringLiteral(")吗？")))
        return;
    const auto deletion = deletePerson(m_db, m_person->id, true);
    if (!deletion) {
        busy(QStringLiteral("删除失败。"));
        return;
    }
    if (deletion.value.outcome == Deletion::SystemSetter) {
        dialogs.critical(this, QStringLiteral("不能删除"), QStringLiteral("不能删除系统设置员用户。"));
        return;
    }
    if (deletion.value.outcome == Deletion::LastAdministrator) {
        dialogs.critical(this, QStringLiteral("不能删除"), lastAdministrator);
        return;
    }
    if (deletion.value.deleted == 0)
        return;
    // The rows are gone; only now their picture files follow.
    removeUnusedPictures(m_db, deletion.value.pictures, false);
    const QString name = selectedName();
    ui->xuexiao_img->clear();
    ui->lb_srcImg->clear();
    log(QStringLiteral("删除用户"), QStringLiteral("删除用户名[") + name + QStringLiteral("]的用户"));
    relist();
}

void UsersTab::btPiliangDelUsers_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (m_ids.isEmpty()) {
        dialogs.critical(this, kError, kNoPeopleListed);
        return;
    }
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("批量删除时，只能删除权限为4的无效用户（即读者）。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("批量删除确认"),
                          QStringLiteral("如果点击确定,将批量删除上表中全部无效读者(及其图片和指纹)！"
                                         "确定要批量删除上表中全部无效读者(含图片和指纹)吗？")))
        return;
    const auto deletion = deleteReaders(m_db, m_ids, true);
    if (deletion.value.outcome == Deletion::NothingToDelete) {
        dialogs.critical(this, QStringLiteral("删除错误"), QStringLiteral("上表中没有无效读者。"));
        return;
    }
    if (!deletion) {
        busy(QStringLiteral("删除失败。"));
        return;
    }
    removeUnusedPictures(m_db, deletion.value.pictures, false);
    const QString n = QString::number(deletion.value.deleted);
    log(QStringLiteral("批量删除读者"), QStringLiteral("批量删除[") + n + QStringLiteral("]名失效读者。"));
    dialogs.information(this, QStringLiteral("批量删除读者"),
                        QStringLiteral("已批量删除[") + n + QStringLiteral("]名失效读者。"));
    ShowReaders();
}

void UsersTab::btselChushiMima_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择用户！")))
        return;
    // The system setter's account opens the settings gateway: an item administrator cannot take it over.
    if (m_person->权限.trimmed() == QStringLiteral("1")) {
        dialogs.critical(this, kError, QStringLiteral("不能修改系统设置员的密码。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("恢复初始密码确认"), QStringLiteral("确定恢复所选用户初始密码吗?")))
        return;
    const auto changed = restoreInitialPassword(m_db, m_person->id);
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    log(QStringLiteral("恢复初始密码"), QStringLiteral("恢复用户名[") + selectedName() + QStringLiteral("]的初始密码"));
    dialogs.information(this, QStringLiteral("恢复初始密码"),
                        QStringLiteral("已恢复用户名[") + selectedName() + QStringLiteral("]的初始密码。"));
}

void UsersTab::btUpdSelReaderPwd_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择用户！")))
        return;
    const QString password = ui->txtRNewPwd->text().trimmed();
    if (password.isEmpty()) {
        dialogs.critical(this, kError, QStringLiteral("新密码不能为空！"));
        return;
    }
    if (m_person->权限.trimmed() == QStringLiteral("1")) {
        dialogs.critical(this, kError, QStringLiteral("不能修改系统设置员的密码。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("修改新密码确认"), QStringLiteral("确定修改所选用户新密码吗?")))
        return;
    const auto changed = setPasswordDigest(m_db, m_person->id, records::passwordDigest(password));
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    ui->txtRNewPwd->clear();
    log(QStringLiteral("修改新密码"), QStringLiteral("修改用户名[") + selectedName() + QStringLiteral("]新密码"));
    dialogs.information(this, QStringLiteral("修改新密码"),
                        QStringLiteral("已修改用户名[") + selectedName() + QStringLiteral("]新密码。"));
}

void UsersTab::btUptSelRange_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (!selected(QStringLiteral("请选择欲修改查阅范围的用户！")))
        return;
    if (m_person->有效 != QStringLiteral("1")) {
        dialogs.critical(this, QStringLiteral("不需修改查阅范围"), QStringLiteral("对无效用户，不需修改查阅范围。"));
        return;
    }
    const QString level = m_person->权限.trimmed();
    if (level == QStringLiteral("1") || level == QStringLiteral("2")) {
        dialogs.critical(this, QStringLiteral("不能修改查阅范围"),
                         QStringLiteral("不能对权限为1或2的用户修改查阅范围。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("修改所选用户查阅范围"), QStringLiteral("确定修改所选用户查阅范围吗?")))
        return;
    const QString scope = ui->txtSelectRange->text().trimmed();
    const auto changed = setScope(m_db, m_person->id, scope);
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    log(QStringLiteral("修改查阅范围"), QStringLiteral("修改用户名[") + selectedName() + QStringLiteral("]查阅范围"));
    m_person->查阅范围 = scope;
    ui->tbSelectRange->setText(scope);
    dialogs.information(this, QStringLiteral("修改查阅范围"),
                        QStringLiteral("已修改用户名[") + selectedName() + QStringLiteral("]查阅范围。"));
}

void UsersTab::btUptAllRange_Click()
{
    auto &dialogs = platform::Dialogs::instance();
    if (m_ids.isEmpty()) {
        dialogs.critical(this, kError, kNoPeopleListed);
        return;
    }
    if (m_listed != Listed::Readers) {
        dialogs.critical(this, kError, QStringLiteral("只能对权限为4的用户（即读者）批量修改查阅范围。"));
        return;
    }
    if (!dialogs.question(this, QStringLiteral("批量修改查阅范围确认"),
                          QStringLiteral("如果点击确定,上表中全部(仅有效的)读者将批量修改查阅范围！"
                                         "确定要批量修改查阅范围吗？")))
        return;
    const auto changed = setValidReadersScope(m_db, m_ids, ui->txtSelectRange->text().trimmed());
    if (!changed) {
        busy();
        return;
    }
    if (changed.value == 0)
        return;
    const QString n = QString::number(changed.value);
    log(QStringLiteral("批量修改查阅范围"), QStringLiteral("批量修改[") + n + QStringLiteral("]名读者的查阅范围。"));
    dialogs.information(this, QStringLiteral("批量修改查阅范围"),
                        QStringLiteral("已批量修改[") + n + QStringLiteral("]名读者的查阅范围。"));
    ShowReaders();
}

} // namespace people
