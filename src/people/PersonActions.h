#pragma once

#include "people/PeopleStore.h"
#include "store/DBHelper.h"

#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace desktop {
class ElidedLabel;
}
namespace search {
class MyTableView;
}

namespace people {

// Refusal of a batch action when the list shows nobody.
inline const QString kNoPeopleListed = QStringLiteral("查看的用户表没有用户或读者。");

// The controls that show the selected person. The first seven every window has; the others are
// left out (nullptr, empty) where a window has no such control.
struct PersonPanel {
    desktop::ElidedLabel *id = nullptr;
    desktop::ElidedLabel *userName = nullptr;
    desktop::ElidedLabel *name = nullptr;
    desktop::ElidedLabel *level = nullptr;
    desktop::ElidedLabel *validity = nullptr;
    desktop::ElidedLabel *scope = nullptr;
    QLabel *picture = nullptr; // the picture 图片 names
    desktop::ElidedLabel *department = nullptr;
    QLabel *photo = nullptr;          // the stored 照片
    QLineEdit *picturePath = nullptr; // 图片, to be edited
    QLineEdit *scopeBox = nullptr;    // 查阅范围, to be edited
    QList<QLineEdit *> emptied;       // emptied when the selection goes
    QList<QWidget *> selectionOnly;   // enabled only while someone is selected
};

// The first seven controls of the panel of a form that names them as the users tab and the
// departments window do (lbSelRid, selRcode, selRname, lbSelRole, lbselRyouxiao, tbSelectRange,
// lb_srcImg).
template <typename Form> PersonPanel personPanelOf(const Form &ui)
{
    PersonPanel panel;
    panel.id = ui.lbSelRid;
    panel.userName = ui.selRcode;
    panel.name = ui.selRname;
    panel.level = ui.lbSelRole;
    panel.validity = ui.lbselRyouxiao;
    panel.scope = ui.tbSelectRange;
    panel.picture = ui.lb_srcImg;
    return panel;
}

// The store's failure text (for that status) after the operation's own, as an error shown over window.
void showBusy(QWidget *window, const QString &operation = QString(), store::Status status = store::Status::Busy);
// One event row of level 2 in the name of the user at the desk.
void logPeopleEvent(const store::DBHelper &db, const QString &name, const QString &record);

// The options both reader lists offer: valid or invalid readers only, and an order.
void applyListOptions(ReaderFilter &filter, const QRadioButton *validOnly, const QRadioButton *invalidOnly,
                      const QComboBox *order, const QRadioButton *descending);

// What the users tab and the departments window do alike: list people in a grid, select one with
// the row's "选择" button, and change the selected one or everyone listed, with the same questions,
// event rows and refusals. Each window calls the people by its own word (noun) in its messages:
// "用户" or "读者".
class PersonActions {
public:
    PersonActions(QWidget *owner, const PersonPanel &panel, const QString &noun);

    const store::DBHelper &db() const { return m_db; }
    // The ids of the people listed, in grid order.
    const QList<qint64> &listed() const { return m_ids; }
    const std::optional<Person> &person() const { return m_person; }
    QString selectedName() const;

    // Shows the list in the grid and forgets the selection; false after the store's failure text.
    bool showList(search::MyTableView *grid, PersonList list);
    // Empties the grid and the selection.
    void clearList(search::MyTableView *grid);
    // A row's "选择" button: the person read again and shown; one gone meanwhile empties the panel
    // with "所选{noun}已不存在，请刷新列表。".
    void pick(int row);
    void select(const Person &person);
    void clearSelection();
    // Reads the selected person again and shows them (the panel empties when they are gone); false,
    // with the panel as it was, when the store failed.
    bool reload();
    // Reads the selected person's 有效 again and shows it alone (what is typed in the panel stays);
    // false when the store failed or the person is gone.
    bool reloadValidity();
    // The selected person's 查阅范围 as just written, shown alone.
    void showScope(const QString &scope);

    // Whether someone is selected; otherwise the refusal, titled "选择{noun}".
    bool selected(const QString &refusal) const;
    // Whether anyone is listed; otherwise the refusal.
    bool anyListed(const QString &refusal = kNoPeopleListed) const;

    // Whether a write changed anything; a failure shows the operation's failure text and the
    // store's (and counts as no change).
    bool wrote(const store::Checked<qint64> &changed, const QString &operation = QString()) const;
    // One event row of level 2 in the name of the user at the desk.
    void log(const QString &name, const QString &record) const;
    // The store's failure text (for that status) after the operation's own.
    void busy(const QString &operation = QString(), store::Status status = store::Status::Busy) const;

    // Sets the selected person's 有效 to value ("0" or "1") after the question; true when it changed
    // (the event row "{noun}失效" or "{noun}有效" written).
    bool changeValidity(const QString &value);
    // Sets the listed readers' 有效; true when any changed (the event row and the message written).
    bool changeListedValidity(const QString &value);
    // The new password typed in the box for the selected person (never the system setter's).
    void changePassword(QLineEdit *box);
    // Deletes the selected person with their fingerprints, and their picture file once nothing
    // names it; true when deleted (the event row written).
    bool deleteSelected();
    // Deletes the listed readers (with invalidOnly, those not valid) and the picture files nothing
    // names any more; a failure shows "删除失败。" and the store's text.
    struct ListedDeletion {
        enum Outcome { Deleted, NothingToDelete, Failed };
        Outcome outcome = Failed;
        qint64 deleted = 0;
    };
    ListedDeletion deleteListed(bool invalidOnly);

private:
    QWidget *m_owner;
    PersonPanel m_panel;
    QString m_noun;
    store::DBHelper m_db;
    QList<qint64> m_ids;
    std::optional<Person> m_person;
};

} // namespace people
