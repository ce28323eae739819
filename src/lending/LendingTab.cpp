/*
 * Runs the lending desk: finds a reader, decides whether that reader may borrow, finds an item and
 * records the loan. The reader's state is held as the text of tbReaderKejie, and every way of
 * lending is refused unless it equals kBorrowable. A reader look-up ends in readerPrompts, which
 * moves the focus on to the item box or back to the reader box; item look-ups and loans outside
 * the database meet in JieChu. m_readerIds and m_itemIds run parallel to the rows of their grids
 * and must be changed together with them. A successful loan resets the reader, so the next one
 * needs a new look-up.
 */
#include "lending/LendingTab.h"

#include "desktop/Dialogs.h"
#include "lending/Grid.h"
#include "lending/Prompts.h"
#include "records/GlobalSetting.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/ResultModel.h"
#include "store/Clock.h"
#include "store/RuntimePaths.h"

#include "ui_LendingTab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>

namespace lending {

namespace {

const QString kStartState = QStringLiteral("查询读者");
const QString kNoReaderPrompt = QStringLiteral("请先查询可借读者。");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

LendingTab::LendingTab(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::LendingTab>()), m_prompts(new Prompts(this))
{
    ui->setupUi(this);
    // A speech engine that fails is reported once; voice stays off until 语音 is ticked again.
    connect(m_prompts, &Prompts::speechFailed, this, [this](const QString &error) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("初始化语音引擎失败: ") + error);
    });
    // The callbacks get only a row number and find the record through m_readerIds or m_itemIds, so
    // this is set up once and survives each new model.
    setupGrid(ui->dataGridReader, [this](int row) { selDtReaderBt_click(row); });
    setupGrid(ui->dataGridSelItem_2, [this](int row) { selDtiselBt_click(row); });
    resetReaderPanel();
    ui->lbSelItemNum->setText(QStringLiteral("0"));

    // Reads m_summaryBoxes when toggled, so it also reaches boxes that setItemFields creates
    // later.
    connect(ui->cbZhaiyao, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *box : std::as_const(m_summaryBoxes))
            box->setChecked(on);
    });
    // An empty id tells anReaderNameSel to take its search text from the box.
    connect(ui->txtReaderCode, &QLineEdit::returnPressed, this, [this] { anReaderNameSel(QString()); });
    connect(ui->btReaderCode, &QPushButton::clicked, this, [this] { anReaderNameSel(QString()); });
    connect(ui->btReaderNameClear, &QPushButton::clicked, this, [this] {
        ui->txtReaderCode->clear();
        ui->txtReaderCode->setFocus();
    });
    // Taking the focus away and giving it back starts a new fingerprint capture.
    for (QRadioButton *radio : {ui->rbAnUserSCZD, ui->rbAnUserName})
        connect(radio, &QRadioButton::clicked, this, [this] { focusReaderBox(); });
    connect(ui->txtSelItem, &QLineEdit::returnPressed, this, &LendingTab::SelJCItem);
    connect(ui->btSelItem, &QPushButton::clicked, this, &LendingTab::SelJCItem);
    connect(ui->btNoDbJiechu, &QPushButton::clicked, this, &LendingTab::NoDbJiechu);
    // Voice is resumed only on ticking; the setting is stored either way.
    connect(ui->cbSoundR, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_prompts->resumeVoice();
        storeFlag(ui->cbSoundR, QStringLiteral("语音"));
    });
    connect(ui->cbNoDbJiechu, &QCheckBox::toggled, this,
            [this] { storeFlag(ui->cbNoDbJiechu, QStringLiteral("非库借出")); });
    connect(ui->cbShoutiaoJiechu, &QCheckBox::toggled, this,
            [this] { storeFlag(ui->cbShoutiaoJiechu, QStringLiteral("首条借出")); });
    connect(ui->cbItem9str, &QCheckBox::toggled, this, [this] { storeFlag(ui->cbItem9str, QStringLiteral("九字符")); });
}

LendingTab::~LendingTab() = default;

// Can be called again when the fields change: the old choices and boxes are removed before the new
// ones are made.
void LendingTab::setItemFields(const QString &identifier, const QStringList &searchable, const QStringList &summary)
{
    m_identifierField = identifier;
    ui->lbITEMBIAOSHI_3->setText(identifier);
    ui->cmbSelItem->clear();
    ui->cmbSelItem->addItems(searchable);
    qDeleteAll(m_summaryBoxes);
    m_summaryBoxes.clear();
    // The cast is unchecked, so PnlCBZhaiyao must keep a grid layout in the form.
    auto *grid = static_cast<QGridLayout *>(ui->PnlCBZhaiyao->layout());
    for (const QString &name : summary) {
        auto *box = new QCheckBox(name, ui->PnlCBZhaiyao);
        box->setChecked(true);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: black; }"
                                          "QCheckBox:checked { color: blue; background-color: rgb(255, 230, 255); }"));
        // The number of boxes made so far is the column: the first box goes to column 0, the
        // second to column 1.
        grid->addWidget(box, 0, int(m_summaryBoxes.size()));
        m_summaryBoxes << box;
    }
    // If cbZhaiyao is already ticked this sends no signal, which is why each new box is ticked on
    // its own above.
    if (!summary.isEmpty())
        ui->cbZhaiyao->setChecked(true);
}

// The names come in the order of the boxes, which is the order setItemFields received them; the
// summary of a loan follows it.
QStringList LendingTab::checkedSummaryFields() const
{
    QStringList names;
    for (QCheckBox *box : m_summaryBoxes) {
        if (box->isChecked())
            names << box->text();
    }
    return names;
}

void LendingTab::applySettings(const records::Xinxi &settings)
{
    ui->tbUserSCZD->setText(settings.用户速查字段);
    ui->tbItemSCZD->setText(settings.项目速查字段);
    // Without the blockers, each setChecked that changes a box would run storeFlag and write the
    // value just loaded back to the database. They last until the end of the function.
    const QSignalBlocker blockSound(ui->cbSoundR);
    const QSignalBlocker blockNoDb(ui->cbNoDbJiechu);
    const QSignalBlocker blockFirst(ui->cbShoutiaoJiechu);
    const QSignalBlocker blockNine(ui->cbItem9str);
    ui->cbItem9str->setChecked(records::flagOnUnlessZero(settings.九字符));
    ui->cbShoutiaoJiechu->setChecked(records::flagOnUnlessZero(settings.首条借出));
    ui->cbSoundR->setChecked(records::flagOnUnlessZero(settings.语音));
    ui->cbNoDbJiechu->setChecked(records::flagOnWhenOne(settings.非库借出));
    ui->txtNoDbJiechu->setText(settings.非库摘要);
}

void LendingTab::activate()
{
    ui->txtReaderCode->clear();
    ui->txtReaderCode->setFocus();
}

// The text box is the only place the state is kept, so a change to its text from elsewhere would
// change who may borrow.
QString LendingTab::readerState() const
{
    return ui->tbReaderKejie->text();
}

// Puts the box's value into the shared settings and then into the xinxi table. A column other than
// the three named ones is stored as 九字符, so a new flag needs its own branch.
void LendingTab::storeFlag(QCheckBox *box, const QString &column)
{
    const QString value = flagText(box->isChecked());
    records::SharedState::updateXinxi([&](records::Xinxi &x) {
        if (column == QStringLiteral("语音"))
            x.语音 = value;
        else if (column == QStringLiteral("非库借出"))
            x.非库借出 = value;
        else if (column == QStringLiteral("首条借出"))
            x.首条借出 = value;
        else
            x.九字符 = value;
    });
    // The column comes from the fixed list above, never from input.
    qint64 changed = 0;
    // A placeholder can stand for a value but not for a column name, so the name is inserted into
    // the text and only the value is bound.
    store::Status status = m_db.unit([&](store::Unit &unit) {
        changed = unit.exec(QStringLiteral("update xinxi set %1 = ?").arg(column), {value}).value;
        return true;
    });
    if (status == store::Status::Ok && changed < 1)
        status = store::Status::Error; // no settings row to hold it
    if (status != store::Status::Ok)
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("设置未能保存。") + store::failureMessage(status));
}

// Green is for kBorrowable alone; the start state and every refusal show in red.
void LendingTab::setState(const QString &state)
{
    ui->tbReaderKejie->setText(state);
    ui->tbReaderKejie->setStyleSheet(
        state == kBorrowable ? QStringLiteral("color: rgb(0, 160, 0); font-size: 20pt; font-weight: bold;")
                             : QStringLiteral("color: rgb(255, 0, 0); font-size: 20pt; font-weight: bold;"));
}

// Clears m_reader along with the boxes, so no later loan can pick up the former reader's data, and
// returns the state to the start text.
void LendingTab::resetReaderPanel()
{
    m_reader = Reader{};
    for (QLineEdit *box : {ui->tbReaderId, ui->tbReaderUser, ui->tbReaderSex, ui->tbReaderLeibie, ui->tbReaderDepart,
                           ui->tbReaderCode, ui->tbReaderName, ui->tbUserSCZDval, ui->tbReaderXJShu, ui->tbReaderWHShu,
                           ui->tbReaderKJShu, ui->tbReaderTShu})
        box->clear();
    ui->tbReaderYouxiao->setText(QStringLiteral("0"));
    ui->lbSelReaderImg->clear();
    setState(kStartState);
}

// Fills in the person only. The loan counts and the state are left to anReaderNameSel, which calls
// this after resetting the panel.
void LendingTab::showReader(const Reader &reader)
{
    m_reader = reader;
    ui->tbReaderId->setText(reader.id);
    ui->tbReaderYouxiao->setText(reader.有效);
    ui->tbReaderUser->setText(reader.用户名);
    ui->tbReaderSex->setText(reader.性别);
    ui->tbReaderLeibie->setText(reader.类别);
    ui->tbReaderDepart->setText(reader.部门);
    ui->tbReaderCode->setText(reader.编号);
    ui->tbReaderName->setText(reader.姓名);
    ui->tbUserSCZDval->setText(reader.quick);
    QString path = reader.图片;
    // Backslashes are turned into forward slashes before the path is resolved against the static
    // directory.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString file = search::linkedFile(store::RuntimePaths::staticDir(), path);
    const QPixmap picture = file.isEmpty() ? QPixmap() : QPixmap(file);
    if (!picture.isNull())
        ui->lbSelReaderImg->setPixmap(picture.scaled(100, 135, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void LendingTab::focusReaderBox()
{
    // setFocus has no effect on a box that already has the focus, so the focus is given up first.
    ui->txtReaderCode->clearFocus();
    ui->txtReaderCode->setFocus();
}

void LendingTab::setPrompt(const QString &text)
{
    ui->lbJiechuTishi->setText(text);
}

void LendingTab::speak(const QString &text)
{
    m_prompts->speak(text);
}

void LendingTab::playmp3(const QString &fileName)
{
    m_prompts->play(store::RuntimePaths::libDir() + fileName);
}

// Serves both a typed or scanned search, with an empty id, and a choice from the reader grid, with
// that reader's id. After the reset the state is not borrowable until the last step sets it, so a
// return on the way leaves lending blocked.
void LendingTab::anReaderNameSel(const QString &readerId)
{
    resetReaderPanel();
    // With an id the reader grid stays, so another row can still be chosen. The id passed by
    // selDtReaderBt_click also refers into m_readerIds, which therefore must not be cleared here.
    if (readerId.isEmpty()) {
        clearGrid(ui->dataGridReader);
        m_readerIds.clear();
    }
    clearGrid(ui->dataGridSelItem_2);
    m_itemIds.clear();
    ui->txtSelItem->clear();
    ui->lbITEMBIAOSHI_3val->setText(QString());
    setPrompt(QString());
    ui->lbSelItemNum->setText(QStringLiteral("0"));

    const auto settings = records::SharedState::xinxi();
    ReaderLookup lookup;
    lookup.quickField = settings->用户速查字段;
    // A given id goes before the radio buttons, which only decide how the text in the box is
    // searched.
    if (!readerId.isEmpty()) {
        lookup.by = ReaderLookup::Id;
        lookup.value = readerId;
    } else if (ui->rbAnUserName->isChecked()) {
        lookup.by = ReaderLookup::Name;
        lookup.value = ui->txtReaderCode->text().trimmed();
        if (lookup.value.isEmpty()) {
            setState(QStringLiteral("姓名为空"));
            readerPrompts();
            return;
        }
    } else {
        lookup.by = ReaderLookup::QuickField;
        lookup.value = scannedText(ui->txtReaderCode->text());
        if (lookup.value.isEmpty()) {
            setState(QStringLiteral("字段为空"));
            readerPrompts();
            return;
        }
    }

    const ReaderRows found = findReaders(m_db, lookup);
    auto &dialogs = desktop::Dialogs::instance();
    if (found.status != store::Status::Ok) {
        dialogs.critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        readerPrompts();
        return;
    }
    if (found.unknownField) {
        dialogs.critical(this, QStringLiteral("错误"),
                         QStringLiteral("用户速查字段[") + lookup.quickField + QStringLiteral("]不是用户表的字段。"));
        setState(QStringLiteral("无读者"));
        readerPrompts();
        return;
    }
    // The first row holds the headings, so two rows mean one reader and one row means none.
    const qsizetype count = found.rows.size() - 1;
    if (count < 1) {
        setState(QStringLiteral("无读者"));
        readerPrompts();
        return;
    }
    // Several matches are only listed. Pressing a row's button calls this method again with that
    // reader's id.
    if (count > 1) {
        setState(QStringLiteral("请选择读者"));
        QStringList headers = readerColumns();
        headers << (lookup.quickField.isEmpty() ? QStringLiteral("速查字段") : lookup.quickField);
        m_readerIds.clear();
        // Starts at 1 to skip the headings, so the id at position 0 belongs to grid row 0.
        for (qsizetype i = 1; i < found.rows.size(); ++i)
            m_readerIds << records::valueText(found.rows.at(i).value(0));
        showRows(ui->dataGridReader, headers, found.rows.mid(1), QStringLiteral("选择"));
        readerPrompts();
        return;
    }

    const QVariantList &row = found.rows.at(1);
    // The twelve values fill Reader by position, so the order of the queried columns and of the
    // members in Reader must stay the same.
    const auto text = [&row](int i) { return records::valueText(row.value(i)); };
    const Reader reader{text(0), text(1), text(2), text(3), text(4),  text(5),
                        text(6), text(7), text(8), text(9), text(10), text(11)};
    showReader(reader);
    const int limit = settings->限借次数;
    const int days = settings->限借天数;
    ui->tbReaderTShu->setText(QString::number(days));
    const store::Checked<LoanCounts> counts =
        loanCounts(m_db, reader.姓名, overdueCutoff(store::Clock::now().date(), days));
    // The reader is already shown, but the state is still the start text, so nothing can be lent
    // on a failed count.
    if (!counts) {
        dialogs.critical(this, QStringLiteral("错误"), store::failureMessage(counts.status));
        readerPrompts();
        return;
    }
    ui->tbReaderWHShu->setText(QString::number(counts.value.open));
    const bool student = reader.类别 == QStringLiteral("学生");
    // A student with a limit of 5 and 2 open loans is shown 3 more. For everyone else both numbers
    // read 不限.
    if (student) {
        ui->tbReaderXJShu->setText(QString::number(limit));
        // Ticked before borrowState reads the box below. For other readers the box is used as it
        // stands.
        ui->cbXTianshu->setChecked(true);
        ui->tbReaderKJShu->setText(QString::number(limit - counts.value.open));
    } else {
        ui->tbReaderXJShu->setText(QStringLiteral("不限"));
        ui->tbReaderKJShu->setText(QStringLiteral("不限"));
    }
    setState(borrowState(student, counts.value, limit, ui->cbXTianshu->isChecked()));
    readerPrompts();
}

// The common end of every look-up. A borrowable reader moves the focus to the item box, any other
// state empties the reader box for the next try.
void LendingTab::readerPrompts()
{
    if (readerState() == kBorrowable) {
        // The name comes from m_reader, which showReader has filled by the time the state can be
        // borrowable.
        if (ui->cbSoundR->isChecked())
            speak(m_reader.姓名);
        if (ui->cbSounJCState->isChecked())
            playmp3(QStringLiteral("kejie.mp3"));
        ui->txtSelItem->clear();
        ui->txtSelItem->setFocus();
        return;
    }
    if (ui->cbSounJCState->isChecked())
        playmp3(QStringLiteral("bunengjie.mp3"));
    ui->txtReaderCode->clear();
    focusReaderBox();
}

void LendingTab::selDtReaderBt_click(int row)
{
    // A row without an entry in m_readerIds is ignored.
    if (row >= 0 && row < m_readerIds.size())
        anReaderNameSel(m_readerIds.at(row));
}

// Shared refusal of the item look-ups and of the loans: it drops the item text and sends the focus
// back to the reader box.
void LendingTab::refuseWithoutReader()
{
    setPrompt(kNoReaderPrompt);
    ui->txtSelItem->clear();
    if (ui->cbSoundR->isChecked())
        speak(kNoReaderPrompt);
    ui->txtReaderCode->clear();
    ui->txtReaderCode->setFocus();
}

// Searches items for the reader now shown. The former results are cleared before the first check,
// so a refused search leaves no old rows to lend from.
void LendingTab::SelJCItem()
{
    clearGrid(ui->dataGridSelItem_2);
    m_itemIds.clear();
    ui->lbITEMBIAOSHI_3val->setText(QString());
    ui->lbSelItemNum->setText(QStringLiteral("0"));
    setPrompt(QString());
    if (readerState() != kBorrowable) {
        refuseWithoutReader();
        return;
    }
    const QString text = scannedText(ui->txtSelItem->text());
    // Empties the item box and keeps the focus there, so the next scan can follow at once; the
    // reader stays selected.
    const auto refuse = [this](const QString &prompt) {
        setPrompt(prompt);
        ui->txtSelItem->clear();
        ui->txtSelItem->setFocus();
    };
    if (text.isEmpty()) {
        refuse(QStringLiteral("项目不能为空。"));
        return;
    }
    // With the box ticked, 8 characters are refused and 9 pass.
    if (ui->cbItem9str->isChecked() && characterCount(text) < 9) {
        refuse(QStringLiteral("项目不能少于9个字符。"));
        return;
    }
    // Kept for the message in selDtiselBt_click, as txtSelItem may hold something else when a row
    // is pressed.
    m_itemText = text;
    const auto settings = records::SharedState::xinxi();
    const records::GlobalSetting &model = records::GlobalSetting::instance();
    ItemLookup lookup;
    // The search runs either on the configured quick field or on the field picked in the list.
    lookup.field = ui->rbAnItemSCZD->isChecked() ? settings->项目速查字段 : ui->cmbSelItem->currentText();
    lookup.value = text;
    lookup.quickField = settings->项目速查字段;
    lookup.identifierField = m_identifierField;
    // Falls back to the field name 有效 when the global settings name none.
    lookup.validityField = model.ITEMYOUXIAO.isEmpty() ? QStringLiteral("有效") : model.ITEMYOUXIAO;
    lookup.summaryFields = checkedSummaryFields();
    const store::Checked<store::Rows> found = findItems(m_db, lookup);
    if (!found) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        return;
    }
    const qsizetype count = found.value.size() - 1;
    if (count < 1) {
        setPrompt(QStringLiteral("没查询到[") + text + QLatin1Char(']'));
        ui->lbSelItemNum->setText(QStringLiteral("0"));
        // NoDbJiechu reads the code from txtSelItem itself, so the box must not be cleared on this
        // branch before the call.
        if (ui->cbNoDbJiechu->isChecked()) {
            NoDbJiechu();
        } else {
            ui->txtSelItem->clear();
            ui->txtSelItem->setFocus();
        }
        return;
    }
    setPrompt(QLatin1Char('[') + text + QStringLiteral("]有") + QString::number(count) + QStringLiteral("条。"));
    ui->lbSelItemNum->setText(QString::number(count));
    QStringList headers;
    for (const QVariant &name : found.value.first())
        headers << name.toString();
    // The first column of each result row is the item's id, collected in grid order for
    // selDtiselBt_click.
    for (qsizetype i = 1; i < found.value.size(); ++i)
        m_itemIds << found.value.at(i).value(0).toLongLong();
    showRows(ui->dataGridSelItem_2, headers, found.value.mid(1), QStringLiteral("借出"));
    // Has to follow the filling of the grid, because a successful loan clears the ids and replaces
    // the list with the loan's own row.
    if (ui->cbShoutiaoJiechu->isChecked())
        lendItemRow(found.value.at(1), QStringLiteral("项目首条已借出。"));
}

// Looks the item up again by its id instead of reading the grid, so the loan is made from current
// data and from the summary fields ticked now.
void LendingTab::selDtiselBt_click(int row)
{
    if (row < 0 || row >= m_itemIds.size())
        return;
    if (readerState() != kBorrowable) {
        refuseWithoutReader();
        return;
    }
    const auto settings = records::SharedState::xinxi();
    ItemLookup lookup;
    lookup.value = m_itemIds.at(row);
    lookup.quickField = settings->项目速查字段;
    lookup.identifierField = m_identifierField;
    lookup.summaryFields = checkedSummaryFields();
    const store::Checked<store::Rows> found = findItems(m_db, lookup);
    if (!found) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        return;
    }
    // Only the heading row came back: the item was listed before but is no longer found.
    if (found.value.size() < 2) {
        setPrompt(QStringLiteral("没查询到[") + m_itemText + QLatin1Char(']'));
        return;
    }
    // Rows count from 0 and the message from 1, so row 0 is reported as 第(1)条.
    lendItemRow(found.value.at(1),
                QStringLiteral("第(") + QString::number(row + 1) + QStringLiteral(")条项目已借出。"));
}

// Relies on the column order of findItems: 0 is the id, 1 the quick field, 2 the identifier, and
// the summary fields start at 3.
void LendingTab::lendItemRow(const QVariantList &row, const QString &prompt)
{
    Loan loan;
    loan.项目标识 = records::valueText(row.value(2));
    loan.项目速查字段 = records::valueText(row.value(1));
    loan.项目摘要 = summaryText(row.mid(3));
    ui->lbITEMBIAOSHI_3val->setText(loan.项目标识);
    JieChu(loan, prompt);
}

// Lends something that has no item record, using the scanned code and the summary typed in
// txtNoDbJiechu. It is started by its button or by SelJCItem when a search finds nothing.
void LendingTab::NoDbJiechu()
{
    if (readerState() != kBorrowable) {
        refuseWithoutReader();
        return;
    }
    auto &dialogs = desktop::Dialogs::instance();
    const QString summary = ui->txtNoDbJiechu->text().trimmed();
    if (summary.isEmpty()) {
        setPrompt(QStringLiteral("非库项目摘要不能为空。"));
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("非库项目摘要不能为空。"));
        ui->txtNoDbJiechu->setFocus();
        return;
    }
    const QString code = scannedText(ui->txtSelItem->text());
    // The minimum of nine characters holds here whether or not cbItem9str is ticked.
    if (characterCount(code) < 9) {
        setPrompt(QStringLiteral("非库项目速查字段不能少于9个字符。"));
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("非库项目按速查字段，且不能少于9个字符。"));
        ui->txtSelItem->clear();
        ui->txtSelItem->setFocus();
        return;
    }
    Loan loan;
    // A fixed marker takes the place of the identifier, as there is no item to take one from.
    loan.项目标识 = kNotInDatabase;
    loan.项目速查字段 = code;
    loan.项目摘要 = summary;
    JieChu(loan, QStringLiteral("非库项目已借出。"));
}

// Every loan ends here. The caller supplies the item's part; the reader, the lending user and the
// time are added to this method's own copy.
bool LendingTab::JieChu(Loan loan, const QString &prompt)
{
    if (readerState() != kBorrowable) {
        refuseWithoutReader();
        return false;
    }
    const auto settings = records::SharedState::xinxi();
    loan.用户速查字段 = m_reader.quick;
    loan.用户名 = m_reader.用户名;
    loan.姓名 = m_reader.姓名;
    loan.部门 = m_reader.部门;
    loan.借出管理员 = records::User::current().用户名;
    // One clock reading gives both the loan time and the overdue cutoff, so the two cannot fall on
    // different days around midnight.
    const QDateTime now = store::Clock::now();
    loan.借出时间 = store::timeText(now);
    // The rule travels with the loan, so lend can judge the reader again instead of relying on the
    // state shown in the panel.
    BorrowRule rule;
    rule.student = m_reader.类别 == QStringLiteral("学生");
    rule.limit = settings->限借次数;
    rule.cutoff = overdueCutoff(now.date(), settings->限借天数);
    rule.dayLimitForOthers = ui->cbXTianshu->isChecked();
    const LendResult result = lend(m_db, loan, rule);
    // The reader and the item list are left as they are, so the loan can be tried again.
    if (result.outcome == LendResult::Failed) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("借出失败。") + store::failureMessage(result.status));
        return false;
    }
    if (result.outcome == LendResult::Refused) {
        // Another desk lent to this reader meanwhile: the rule no longer lets the loan through.
        setState(result.state);
        setPrompt(result.state + QStringLiteral("，未借出。"));
        if (ui->cbSounJCState->isChecked())
            playmp3(QStringLiteral("bunengjie.mp3"));
        // The listed items can no longer be lent to this reader, so the grid and its ids go
        // together and the desk waits for the next reader.
        clearGrid(ui->dataGridSelItem_2);
        m_itemIds.clear();
        ui->txtReaderCode->clear();
        focusReaderBox();
        return false;
    }
    if (ui->cbSoundJ->isChecked())
        playmp3(QStringLiteral("jiechu.mp3"));
    setPrompt(prompt);
    // Written from the loan's own values, one line per loan, and then scrolled to the end so the
    // newest entry is visible.
    ui->txtJiechuJilu->appendPlainText(QStringLiteral("借出记录：[") + loan.借出时间 + QLatin1Char(']') +
                                       loan.项目速查字段 + QLatin1Char(',') + loan.项目摘要 + QLatin1Char(',') +
                                       loan.姓名);
    ui->txtJiechuJilu->verticalScrollBar()->setValue(ui->txtJiechuJilu->verticalScrollBar()->maximum());
    // Ends this reader's turn, since the state returns to the start text. The prompt set above is
    // not part of the panel and stays visible.
    resetReaderPanel();
    clearGrid(ui->dataGridReader);
    m_readerIds.clear();
    ui->txtSelItem->clear();
    ui->lbITEMBIAOSHI_3val->setText(QString());
    ui->lbSelItemNum->setText(QString());
    m_itemIds.clear();
    // Shows the stored loan as a single row without a button. m_itemIds is already empty, so this
    // row cannot be lent again from the grid.
    showRows(ui->dataGridSelItem_2, result.headers, {result.row});
    ui->txtReaderCode->clear();
    ui->txtReaderCode->setFocus();
    return true;
}

} // namespace lending
