// The field property editor of the settings window: the group "项目字段管理".
#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "items/RowsGrid.h"
#include "records/MyHelper.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/ButtonDelegate.h"
#include "search/ResultModel.h"
#include "settings/DimCover.h"
#include "settings/FieldProperties.h"
#include "settings/Sequences.h"
#include "settings/WinXinxi.h"

#include "ui_WinXinxi.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

namespace settings {

namespace {

const QString kError = QStringLiteral("错误");
const QString kNoSequence = QStringLiteral("-选择序列-");
const QString kSelect = QStringLiteral("选择");

// The field definitions with a first column of "选择" buttons.
class FieldRowsModel : public items::RowsModel {
public:
    using items::RowsModel::RowsModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only column 0 has button text. The other columns answer this role with an invalid
        // QVariant, and the base model is not asked.
        if (role == search::ResultModel::ButtonTextRole)
            return index.column() == 0 ? QVariant(kSelect) : QVariant();
        return items::RowsModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // A button cell is never edited.
        return index.column() == 0 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : items::RowsModel::flags(index);
    }
};

// Selects text in the combo only on an exact, case-sensitive match. findText gives -1 for a value
// the list lacks, and the combo then keeps its former choice, so after a field is selected the
// combo can differ from the stored value shown beside it.
void setCurrentIfPresent(QComboBox *combo, const QString &text)
{
    const int at = combo->findText(text);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

} // namespace

// Runs once, after the form is built: a second call would connect every button twice. The cover
// must exist before enableEditor, which uses it without a null check.
void WinXinxi::setupFieldEditor()
{
    auto *delegate = new search::ButtonDelegate(ui->dataGrid6);
    ui->dataGrid6->setItemDelegateForColumn(0, delegate);
    ui->dataGrid6->setMouseTracking(true);
    connect(delegate, &search::ButtonDelegate::buttonClicked, this,
            [this](const QModelIndex &index) { selectField(index.row()); });
    items::clearGrid(ui->dataGrid6);
    // Dimmed by a cover rather than a graphics effect: an effect keeps painting the grid's former
    // rows from its cached picture after the grid has been emptied.
    m_editorCover = new DimCover(ui->grpItemAdmin);

    // Added before the connect, so the change from index -1 to 0 that this first item causes does
    // not reach the handler.
    ui->cmbZdXulieName->addItem(kNoSequence);
    connect(ui->cmbZdXulieName, &QComboBox::currentIndexChanged, this, &WinXinxi::cmbZdXulieName_changed);
    connect(ui->btZdStarAdmin, &QPushButton::clicked, this, &WinXinxi::btZdStarAdmin_Click);
    connect(ui->btZdStopAdmin, &QPushButton::clicked, this, &WinXinxi::btZdStopAdmin_Click);
    connect(ui->btCKItemZD, &QPushButton::clicked, this, &WinXinxi::btCKItemZD_Click);
    // Each property's button is looked up by the object name in the table. The lambda keeps the
    // position by value, and changeFieldProperty uses it to index the same list, so the order must
    // stay fixed while the window lives.
    const QList<FieldProperty> &properties = fieldProperties();
    for (int which = 0; which < properties.size(); ++which)
        connect(findChild<QPushButton *>(properties.at(which).button), &QPushButton::clicked, this,
                [this, which] { changeFieldProperty(which); });
    enableEditor(false);
}

void WinXinxi::enableEditor(bool enabled)
{
    ui->grpItemAdmin->setEnabled(enabled);
    ui->btCKItemZD->setEnabled(enabled);
    m_editorCover->setOpacity(enabled ? 1.0 : 0.3);
}

// Only unlocks the editor; the grid stays empty until btCKItemZD is clicked. The administrator is
// checked later, at each change.
void WinXinxi::btZdStarAdmin_Click()
{
    if (!desktop::Dialogs::instance().question(this, QStringLiteral("确认"),
                                               QStringLiteral("确定进行项目字段管理吗？")))
        return;
    enableEditor(true);
}

void WinXinxi::btZdStopAdmin_Click()
{
    // The reload comes first for its side effects: it empties the selected field, refreshes the
    // sequences and rebuilds the shared list 项目允许覆盖. The grid and the count are cleared
    // afterwards; in the opposite order the rows would stay visible in the locked editor.
    loadFieldGrid();
    items::clearGrid(ui->dataGrid6);
    ui->lbItemZDNum->setText(QStringLiteral("0"));
    enableEditor(false);
}

void WinXinxi::btCKItemZD_Click()
{
    loadFieldGrid();
}

// An empty tbZdId is what changeFieldProperty takes as "no field selected". The inputs keep their
// contents.
void WinXinxi::clearSelectedField()
{
    for (desktop::ElidedLabel *label : {ui->tbZdId, ui->tbZdName, ui->tbZdType, ui->tbZdLength})
        label->setText(QString());
    for (const FieldProperty &property : fieldProperties())
        showText(findChild<QLabel *>(property.currentLabel), QString());
}

// Clears everything before reading, so each early return leaves an empty grid, a count of 0 and an
// empty 项目允许覆盖 instead of data from an earlier load.
void WinXinxi::loadFieldGrid()
{
    auto &dialogs = desktop::Dialogs::instance();
    clearSelectedField();
    ui->lbItemZDNum->setText(QStringLiteral("0"));
    items::clearGrid(ui->dataGrid6);
    records::SharedState::updateXinxi([](records::Xinxi &x) { x.项目允许覆盖.clear(); });

    const store::Checked<records::Sequences> sequences = readSequences(m_db);
    if (!sequences.ok()) {
        dialogs.critical(this, kError, store::failureMessage(sequences.status));
        return;
    }
    {
        // Refilling changes the current index while dicXulieName still holds the former values, so
        // the handler is kept out until the block ends. The combo finishes on the placeholder.
        const QSignalBlocker blocker(ui->cmbZdXulieName);
        ui->cmbZdXulieName->clear();
        ui->cmbZdXulieName->addItem(kNoSequence);
        ui->cmbZdXulieName->addItems(sequences.value.names);
    }
    records::myHelper::instance().dicXulieName = sequences.value.values;

    // A missing table is no failure: it gives empty rows with the status of the successful check,
    // and the method ends quietly below. A failed check hands on its own status and is reported.
    const store::Checked<bool> exists = m_db.tableExistsChecked(QStringLiteral("itemlbs"));
    const store::Checked<store::Rows> rows =
        exists.ok() && exists.value ? m_db.selectChecked(QStringLiteral("select * from itemlbs order by id"))
                                    : store::Checked<store::Rows>{{}, exists.status};
    if (!rows.ok()) {
        dialogs.critical(this, kError, store::failureMessage(rows.status));
        return;
    }
    if (rows.value.isEmpty())
        return;

    // The first row of a result holds the column names and the data starts at row 1. A table
    // without records therefore still shows its headers, with a count of 0.
    QStringList headers{kSelect};
    for (const QVariant &name : rows.value.first())
        headers << name.toString();
    // headers has the button column in front, so one is subtracted to index the raw row. With 选择,
    // id, 字段名 the name is at 2 in headers and at 1 in the row. A missing column gives -1 - 1 = -2,
    // hence the test for >= 0 below.
    const int coverColumn = int(headers.indexOf(QStringLiteral("允许覆盖"))) - 1;
    const int nameColumn = int(headers.indexOf(QStringLiteral("字段名"))) - 1;
    QList<QVariantList> shown;
    QStringList coverFields;
    for (qsizetype r = 1; r < rows.value.size(); ++r) {
        const QVariantList &row = rows.value.at(r);
        if (coverColumn >= 0 && records::valueText(row.value(coverColumn)) == QStringLiteral("覆盖"))
            coverFields << records::valueText(row.value(nameColumn));
        shown << (QVariantList{kSelect} + row);
    }

    QTableView *view = ui->dataGrid6;
    // setModel does not delete the previous model, so it is fetched first and released here, but
    // only if the view is its parent; a model owned elsewhere is left alone.
    QAbstractItemModel *old = view->model();
    view->setModel(new FieldRowsModel(headers, shown, view));
    if (old && old->parent() == view)
        old->deleteLater();
    view->verticalHeader()->setDefaultSectionSize(20);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
    ui->lbItemZDNum->setText(QString::number(shown.size()));
    // Published only after all rows have been read, so other users of the shared state never see a
    // half-built list.
    records::SharedState::updateXinxi([&coverFields](records::Xinxi &x) { x.项目允许覆盖 = coverFields; });
}

// Takes only the id from the grid and reads the record again, so the labels show what is stored
// now, even if the grid was loaded earlier.
void WinXinxi::selectField(int row)
{
    const QAbstractItemModel *model = ui->dataGrid6->model();
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // The query is a select *, so the id column is found by its header and not by a fixed
    // position.
    int idColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == QLatin1String("id"))
            idColumn = c;
    }
    if (idColumn < 0)
        return;
    const QString id = model->index(row, idColumn).data().toString();
    const store::Checked<store::Rows> rows =
        m_db.selectChecked(QStringLiteral("select * from itemlbs where id = ?"), {id.toLongLong()});
    if (!rows.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(rows.status));
        return;
    }
    // Cleared only after a successful read: a failure keeps the former selection. If the record
    // has since been deleted, the result holds just the name row, size 1, and no field stays
    // selected.
    clearSelectedField();
    if (rows.value.size() < 2)
        return;
    // Keyed by column name, so the table's column order does not matter; a column it lacks reads
    // as empty text.
    QMap<QString, QString> stored;
    for (qsizetype c = 0; c < rows.value.first().size(); ++c)
        stored.insert(rows.value.first().at(c).toString(), records::valueText(rows.value.at(1).value(c)));

    ui->tbZdId->setText(stored.value(QStringLiteral("id")));
    ui->tbZdName->setText(stored.value(QStringLiteral("字段名")));
    ui->tbZdType->setText(stored.value(QStringLiteral("数据类型")));
    ui->tbZdLength->setText(stored.value(QStringLiteral("类型长度")));
    for (const FieldProperty &property : fieldProperties()) {
        const QString value = stored.value(property.column);
        showText(findChild<QLabel *>(property.currentLabel), value);
        QWidget *input = findChild<QWidget *>(property.input);
        // Text inputs take the stored value; a list shows it when it offers that value.
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            edit->setText(value);
        else if (auto *combo = qobject_cast<QComboBox *>(input))
            setCurrentIfPresent(combo, value);
    }
}

// Index 0 is the placeholder and -1 means no choice; both leave cmbZdXulieZhi as it is, as does a
// sequence without values.
void WinXinxi::cmbZdXulieName_changed(int index)
{
    if (index <= 0)
        return;
    const QStringList values = records::myHelper::instance().dicXulieName.value(ui->cmbZdXulieName->itemText(index));
    if (values.isEmpty())
        return;
    ui->cmbZdXulieZhi->clear();
    ui->cmbZdXulieZhi->addItems(values);
}

void WinXinxi::changeFieldProperty(int which)
{
    auto &dialogs = desktop::Dialogs::instance();
    const FieldProperty &property = fieldProperties().at(which);
    // The label may show a shortened text, so the id is taken from the full one.
    const QString id = ui->tbZdId->fullText();
    if (id.isEmpty()) {
        dialogs.critical(this, QStringLiteral("选择字段"), QStringLiteral("请选择字段！"));
        return;
    }
    if (!administratorPresent())
        return;
    if (!dialogs.question(this, property.questionTitle, property.question))
        return;
    QWidget *input = findChild<QWidget *>(property.input);
    QString value;
    if (auto *edit = qobject_cast<QLineEdit *>(input))
        value = edit->text();
    else if (auto *combo = qobject_cast<QComboBox *>(input))
        value = combo->currentText();
    // Compared as text with the label, that is, with the value read when the field was selected.
    // With "20" shown, "20" is refused, while "020" counts as a change and goes on to be stored.
    if (value == shownText(findChild<QLabel *>(property.currentLabel))) {
        dialogs.critical(this, kError, property.same);
        return;
    }
    const store::Checked<qint64> stored = storeFieldProperty(m_db, which, id.toLongLong(), ui->tbZdName->fullText(),
                                                             value, records::User::current().用户名);
    if (!stored.ok()) {
        dialogs.critical(this, kError, QStringLiteral("未能保存更改。") + store::failureMessage(stored.status));
        return;
    }
    // The reload also clears the selected field, so it must be chosen again before the next
    // change. A result of 0 leaves the grid and the selection untouched.
    if (stored.value > 0)
        loadFieldGrid();
}

} // namespace settings
