/*
 * Runs the list, select and change cycle that two windows share, over a grid and a panel of
 * controls. Showing a list leaves the ids of its rows in m_ids; a picked row number is turned into
 * an id through it, and the person read for that id is kept in m_person and copied into the panel.
 * Actions on one person work on m_person and batch actions on m_ids, so the matching state has to
 * be filled first. A failed write ends in a message box, and no event row is written for a write
 * that failed or changed nothing.
 */
#include "people/PersonActions.h"

#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "eventlog/EventLog.h"
#include "people/PersonGrid.h"
#include "people/Pictures.h"
#include "records/Password.h"
#include "records/User.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace people {

namespace {

const QString kError = QStringLiteral("错误");
const QSize kPanelPicture(80, 100);

void showPicture(QLabel *label, const QPixmap &picture)
{
    if (picture.isNull())
        label->clear();
    else
        label->setPixmap(picture);
}

} // namespace

// The operation text is put straight in front of the store's text with no separator, so it must
// bring its own punctuation, as "删除失败。" does. An empty one leaves the store's text alone.
void showBusy(QWidget *window, const QString &operation, store::Status status)
{
    desktop::Dialogs::instance().critical(window, kError, operation + store::failureMessage(status));
}

void logPeopleEvent(const store::DBHelper &db, const QString &name, const QString &record)
{
    eventlog::write(db, name, eventlog::userDescription(records::User::current().用户名), record, 2);
}

// Overwrites only what the controls decide: with neither validity button checked, the filter keeps
// the validity the caller put in it.
void applyListOptions(ReaderFilter &filter, const QRadioButton *validOnly, const QRadioButton *invalidOnly,
                      const QComboBox *order, const QRadioButton *descending)
{
    if (validOnly->isChecked())
        filter.validity = ReaderFilter::Valid;
    else if (invalidOnly->isChecked())
        filter.validity = ReaderFilter::Invalid;
    // Index 0 is the first entry and -1 means nothing is chosen; both leave the order in the
    // filter as it was. For a later entry the visible text itself becomes the column name, so
    // rewording an entry changes the column asked for.
    if (order->currentIndex() > 0) {
        filter.orderColumn = order->currentText();
        filter.descending = descending->isChecked();
    }
}

PersonActions::PersonActions(QWidget *owner, const PersonPanel &panel, const QString &noun)
    : m_owner(owner), m_panel(panel), m_noun(noun)
{
}

QString PersonActions::selectedName() const
{
    return m_person ? m_person->用户名 : QString();
}

bool PersonActions::showList(search::MyTableView *grid, PersonList list)
{
    // The selection goes even when the list failed. The grid and m_ids then both keep the former
    // list, so row numbers still match ids.
    clearSelection();
    if (!list.ok()) {
        busy(QString(), list.status);
        return false;
    }
    // The ids are replaced together with the grid's content. pick() finds a person by position in
    // m_ids, so filling the grid without updating m_ids would make a row's button select somebody
    // else.
    m_ids = showPersonList(grid, std::move(list));
    return true;
}

void PersonActions::clearList(search::MyTableView *grid)
{
    clearSelection();
    clearGrid(grid);
    m_ids.clear();
}

void PersonActions::pick(int row)
{
    // With three ids listed, rows 0 to 2 are accepted; row 3 or -1 is ignored without a message.
    if (row < 0 || row >= m_ids.size())
        return;
    // The id is read again because the listed values may be out of date. A store failure keeps the
    // former selection, while a successful read without a value means the person no longer exists.
    const auto read = readPerson(m_db, m_ids.at(row));
    if (!read) {
        busy(QString(), read.status);
        return;
    }
    if (!read.value) {
        clearSelection();
        desktop::Dialogs::instance().critical(
            m_owner, kError, QStringLiteral("所选") + m_noun + QStringLiteral("已不存在，请刷新列表。"));
        return;
    }
    select(*read.value);
}

// Sets m_person and the panel together. The first seven controls are used here without a null
// test, although clearSelection() tolerates null for them, so a window has to supply them all.
void PersonActions::select(const Person &person)
{
    m_person = person;
    const PersonPanel &p = m_panel;
    p.id->setText(QString::number(person.id));
    p.userName->setText(person.用户名);
    p.name->setText(person.姓名);
    p.level->setText(person.权限);
    p.validity->setText(person.有效);
    p.scope->setText(person.查阅范围);
    if (p.department)
        p.department->setText(person.部门);
    // The box gets its own copy of 查阅范围 for editing. Whatever was typed there is overwritten,
    // which is why reload() loses unsaved typing and reloadValidity() does not.
    if (p.scopeBox)
        p.scopeBox->setText(person.查阅范围);
    if (p.photo)
        showPicture(p.photo, photoFor(person.照片, kPanelPicture));
    // The same normalised path goes to the edit box and to the picture lookup, so a path stored
    // with backslashes appears with "/" in the box.
    const QString path = normalisedPicturePath(person.图片);
    if (p.picturePath)
        p.picturePath->setText(path);
    showPicture(p.picture, pictureFor(path, kPanelPicture));
    for (QWidget *control : p.selectionOnly)
        control->setEnabled(true);
}

// Drops m_person and empties the panel in one step, so that no control in selectionOnly stays
// enabled with nobody to act on. The named controls may be null, but entries of emptied and
// selectionOnly are used untested and must not be.
void PersonActions::clearSelection()
{
    m_person.reset();
    const PersonPanel &p = m_panel;
    for (desktop::ElidedLabel *label : {p.id, p.userName, p.name, p.level, p.validity, p.scope, p.department}) {
        if (label)
            label->clear();
    }
    for (QLabel *label : {p.photo, p.picture}) {
        if (label)
            label->clear();
    }
    for (QLineEdit *box : {p.picturePath, p.scopeBox}) {
        if (box)
            box->clear();
    }
    for (QLineEdit *box : p.emptied)
        box->clear();
    for (QWidget *control : p.selectionOnly)
        control->setEnabled(false);
}

// Nobody selected counts as success, as there is nothing to refresh. Unlike pick(), a store
// failure shows no message here; the return value is the only sign of it.
bool PersonActions::reload()
{
    if (!m_person)
        return true;
    const auto read = readPerson(m_db, m_person->id);
    if (!read)
        return false;
    if (read.value)
        select(*read.value);
    else
        clearSelection();
    return true;
}

// Here nobody selected gives false, the opposite of reload(). No message is shown in any of the
// failing cases, and the selection stays even when the person is gone.
bool PersonActions::reloadValidity()
{
    if (!m_person)
        return false;
    const auto read = readPerson(m_db, m_person->id);
    if (!read || !read.value)
        return false;
    // changeValidity() compares its new value with this field, so it has to follow the store along
    // with the label.
    m_person->有效 = read.value->有效;
    m_panel.validity->setText(m_person->有效);
    return true;
}

// Updates the held person and the label without reading the store, so it belongs after a
// successful write. The text in scopeBox is not touched.
void PersonActions::showScope(const QString &scope)
{
    if (!m_person)
        return;
    m_person->查阅范围 = scope;
    m_panel.scope->setText(scope);
}

bool PersonActions::selected(const QString &refusal) const
{
    if (m_person)
        return true;
    desktop::Dialogs::instance().critical(m_owner, QStringLiteral("选择") + m_noun, refusal);
    return false;
}

bool PersonActions::anyListed(const QString &refusal) const
{
    if (!m_ids.isEmpty())
        return true;
    desktop::Dialogs::instance().critical(m_owner, kError, refusal);
    return false;
}

// Turns three results into two: a failed write gives false with a message, a write that touched no
// rows gives false silently, and one or more rows give true. Callers can therefore simply stop on
// false.
bool PersonActions::wrote(const store::Checked<qint64> &changed, const QString &operation) const
{
    if (!changed) {
        busy(operation, changed.status);
        return false;
    }
    return changed.value > 0;
}

void PersonActions::log(const QString &name, const QString &record) const
{
    logPeopleEvent(m_db, name, record);
}

void PersonActions::busy(const QString &operation, store::Status status) const
{
    showBusy(m_owner, operation, status);
}

// The wording is assembled from the noun and the state. With the noun "读者" and the value "0", the
// question is titled "设置所选读者失效确认" and the event is named "读者失效".
bool PersonActions::changeValidity(const QString &value)
{
    // Only "0" is worded as 失效; any other value is worded as 有效 and passed to the store unchanged.
    const bool invalid = value == QStringLiteral("0");
    const QString word = invalid ? QStringLiteral("失效") : QStringLiteral("有效");
    auto &dialogs = desktop::Dialogs::instance();
    if (!selected(QStringLiteral("请选择欲设置") + word + QStringLiteral("的") + m_noun + QStringLiteral("！")))
        return false;
    // This compares with the value last read into m_person, not with what the store holds now.
    if (m_person->有效 == value) {
        dialogs.critical(m_owner, QStringLiteral("不需设置") + word,
                         QStringLiteral("已为") + word + QStringLiteral("，不需设置") + word + QStringLiteral(" 。"));
        return false;
    }
    if (!dialogs.question(m_owner, QStringLiteral("设置所选") + m_noun + word + QStringLiteral("确认"),
                          QStringLiteral("确定设置所选") + m_noun + word + QStringLiteral("吗?")))
        return false;
    if (!wrote(setValidity(m_db, m_person->id, value)))
        return false;
    // The held person and the panel still carry the former 有效 at this point; reloadValidity() or
    // reload() brings them up to date.
    log(m_noun + word, QStringLiteral("设置用户名[") + selectedName() + QStringLiteral("]") + word);
    return true;
}

// Asks no question and does not test for an empty list, so confirmation and anyListed() belong
// before the call.
bool PersonActions::changeListedValidity(const QString &value)
{
    const QString word = value == QStringLiteral("0") ? QStringLiteral("失效") : QStringLiteral("有效");
    if (!wrote(setReadersValidity(m_db, m_ids, value)))
        return false;
    const QString n = QString::number(m_ids.size());
    log(QStringLiteral("批量") + word,
        QStringLiteral("批量设置[") + n + QStringLiteral("]名读者") + word + QStringLiteral("。"));
    desktop::Dialogs::instance().information(m_owner, QStringLiteral("批量") + word,
                                             QStringLiteral("已批量设置[") + n + QStringLiteral("]名读者") + word +
                                                 QStringLiteral("。"));
    return true;
}

void PersonActions::changePassword(QLineEdit *box)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!selected(QStringLiteral("请选择") + m_noun + QStringLiteral("！")))
        return;
    // Blanks around the password are dropped before the digest is made, and a password of blanks
    // alone counts as empty.
    const QString password = box->text().trimmed();
    if (password.isEmpty()) {
        dialogs.critical(m_owner, kError, QStringLiteral("新密码不能为空！"));
        return;
    }
    // The system setter's account opens the settings gateway: an item administrator cannot take it over.
    if (m_person->权限.trimmed() == QStringLiteral("1")) {
        dialogs.critical(m_owner, kError, QStringLiteral("不能修改系统设置员的密码。"));
        return;
    }
    if (!dialogs.question(m_owner, QStringLiteral("修改新密码确认"),
                          QStringLiteral("确定修改所选") + m_noun + QStringLiteral("新密码吗?")))
        return;
    if (!wrote(setPasswordDigest(m_db, m_person->id, records::passwordDigest(password))))
        return;
    // The box is emptied only after a successful write, so a refusal or a cancelled question
    // leaves the typed text in place.
    box->clear();
    log(QStringLiteral("修改新密码"), QStringLiteral("修改用户名[") + selectedName() + QStringLiteral("]新密码"));
    dialogs.information(m_owner, QStringLiteral("修改新密码"),
                        QStringLiteral("已修改用户名[") + selectedName() + QStringLiteral("]新密码。"));
}

// Asks no question itself, unlike changeValidity(), and leaves the selection standing after
// success; the caller has to confirm before and clear or reload after.
bool PersonActions::deleteSelected()
{
    if (!m_person)
        return false;
    auto &dialogs = desktop::Dialogs::instance();
    const auto deletion = deletePerson(m_db, m_person->id, true);
    // The store's status is tested first, because the outcome and the counts mean something only
    // when the call went through.
    if (!deletion) {
        busy(QStringLiteral("删除失败。"), deletion.status);
        return false;
    }
    if (deletion.value.outcome == Deletion::SystemSetter) {
        dialogs.critical(m_owner, QStringLiteral("不能删除"), QStringLiteral("不能删除系统设置员用户。"));
        return false;
    }
    if (deletion.value.outcome == Deletion::LastAdministrator) {
        dialogs.critical(m_owner, QStringLiteral("不能删除"),
                         QStringLiteral("至少需要保留一个项目管理员权限的用户名。可新建后再删除原有的。"));
        return false;
    }
    // No row was removed, so neither the picture files nor the event log may be touched.
    if (deletion.value.deleted == 0)
        return false;
    // The rows are gone; only now their picture files follow.
    removeUnusedPictures(m_db, deletion.value.pictures, false);
    // m_person still holds the deleted person, which is where the name in this row comes from.
    log(QStringLiteral("删除用户"), QStringLiteral("删除用户名[") + selectedName() + QStringLiteral("]的用户"));
    return true;
}

// Failed is returned only after its message was shown, whereas NothingToDelete is left for the
// caller to report. m_ids and the grid still list the deleted readers afterwards, and no event row
// is written here.
PersonActions::ListedDeletion PersonActions::deleteListed(bool invalidOnly)
{
    const auto deletion = deleteReaders(m_db, m_ids, invalidOnly);
    if (!deletion) {
        busy(QStringLiteral("删除失败。"), deletion.status);
        return {ListedDeletion::Failed, 0};
    }
    if (deletion.value.outcome == Deletion::NothingToDelete)
        return {ListedDeletion::NothingToDelete, 0};
    // A deletion whose backup did not succeed is reported as Failed, with the backup's own
    // explanation in the message.
    if (deletion.value.outcome == Deletion::NotBackedUp) {
        desktop::Dialogs::instance().critical(
            m_owner, kError, QStringLiteral("删除失败。") + store::backupFailedMessage(deletion.value.backup));
        return {ListedDeletion::Failed, 0};
    }
    removeUnusedPictures(m_db, deletion.value.pictures, false);
    return {ListedDeletion::Deleted, deletion.value.deleted};
}

} // namespace people
