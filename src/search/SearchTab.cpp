/*
 * Turns the search panel into an item query, runs it and hands the result to the grid. Each of the
 * two condition groups is bound once to its form controls; SelItem reads them through panelState,
 * StartSelSql builds the statement from that, and the found rows are then shown and classified.
 * The query travels between these steps in the members sqlItemStr, sqlItemParams, JsGuanjianci and
 * canjiansuo, which are reset at the start of a search. SelectItemZD has to load the fields before
 * a condition or sort field can be picked, because it creates the radios for them.
 */
#include "search/SearchTab.h"

#include "desktop/Dialogs.h"
#include "records/GlobalSetting.h"
#include "records/MyHelper.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"

#include "ui_SearchTab.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace search {

namespace {
const QChar kListSeparator(0x25C6); // ◆
// First entry of the sequence list. As long as dicXulieName has no such key, choosing it leaves
// the value list as it is.
const QString kNoSequence = QStringLiteral("-选择序列-");

// A text the list does not contain leaves the present selection, so an unknown default from a
// field definition does not empty the box.
void setComboText(QComboBox *combo, const QString &text)
{
    const int at = combo->findText(text, Qt::MatchExactly);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

void clearAndFocus(QLineEdit *edit)
{
    edit->clear();
    edit->setFocus();
}
} // namespace

// The controls of one condition group; group 2's names carry the suffix "_2".
struct SearchTab::Group {
    int number = 1;
    QGroupBox *box = nullptr;
    QPushButton *btSet = nullptr;
    QPushButton *btCancel = nullptr;
    QLabel *lbName = nullptr;
    // The order counts: SelectItemZD takes entry 1 as Contains, and kindOf returns the first
    // checked entry.
    QList<QPair<QRadioButton *, Kind>> kinds;
    QLineEdit *txtJiansuo = nullptr;
    QPushButton *btJqMhClear = nullptr;
    QCheckBox *cbClearGang = nullptr;
    QComboBox *cmbBudengType = nullptr;
    QComboBox *cmbBudengGuanxi = nullptr;
    QDateEdit *dpBudeng = nullptr;
    QLineEdit *txtBudengValue = nullptr;
    QPushButton *btBudengClear = nullptr;
    QComboBox *cmbXulieName = nullptr;
    QComboBox *cmbXulieGuanxi = nullptr;
    QComboBox *cmbXulieValue = nullptr;
    QLineEdit *tbXulieValue = nullptr;
    QLineEdit *txtShuzu = nullptr;
    QPushButton *btShuzuClear = nullptr;
    QComboBox *cmbShimoType = nullptr;
    QComboBox *cmbShimoGuanxi = nullptr;
    QDateEdit *dpStart = nullptr;
    QDateEdit *dpEnd = nullptr;
    QLineEdit *txtStart = nullptr;
    QLineEdit *txtEnd = nullptr;
    QPushButton *btStartClear = nullptr;
    QPushButton *btEndClear = nullptr;

    // Looks the controls up by object name, so the form must be set up before a Group is built and
    // a renamed control must be renamed here too.
    Group(QWidget *form, int n) : number(n)
    {
        const QString suffix = n == 1 ? QString() : QStringLiteral("_2");
        // The type to look for is deduced from the field that receives the pointer. For group 2
        // the base "txtJiansuo1" becomes "txtJiansuo1_2". A wrong name or class gives null, which
        // the assertion reports in debug builds alone.
        const auto find = [&]<typename T>(T *&out, const char *base) {
            out = form->findChild<T *>(QString::fromLatin1(base) + suffix);
            Q_ASSERT_X(out, "SearchTab", base);
        };
        // The boxes do not follow the suffix rule of the other controls, hence the separate
        // lookup.
        box = form->findChild<QGroupBox *>(n == 1 ? QStringLiteral("groupBoxJS1") : QStringLiteral("groupBoxJS2"));
        find(btSet, "btSetJiansuoLb1");
        find(btCancel, "btQuxiaoJiansuoLb1");
        find(lbName, "lbJiansuoName1");
        const QList<QPair<const char *, Kind>> kindNames = {
            {"rbJingque1", Kind::Exact}, {"rbMohu1", Kind::Contains},  {"rbFeikong1", Kind::NotEmpty},
            {"rbKong1", Kind::Empty},    {"rbBudeng1", Kind::Compare}, {"rbXulie1", Kind::Sequence},
            {"rbShuzu1", Kind::List},    {"rbShimo1", Kind::Range},
        };
        for (const auto &[name, kind] : kindNames) {
            QRadioButton *radio = nullptr;
            find(radio, name);
            kinds.append({radio, kind});
        }
        find(txtJiansuo, "txtJiansuo1");
        find(btJqMhClear, "btJqMhtxtClear1");
        find(cbClearGang, "cbClearGang1");
        find(cmbBudengType, "cmbBudengType1");
        find(cmbBudengGuanxi, "cmbBudengGuanxi1");
        find(dpBudeng, "datepickerBudeng1");
        find(txtBudengValue, "txtBudengValue1");
        find(btBudengClear, "btBudengClear1");
        find(cmbXulieName, "cmbXulieName1");
        find(cmbXulieGuanxi, "cmbXulieGuanxi1");
        find(cmbXulieValue, "cmbXulieValue1");
        find(tbXulieValue, "tbXulieValue1");
        find(txtShuzu, "txtShuzu1");
        find(btShuzuClear, "btShuzu1Clear1");
        find(cmbShimoType, "cmbShimoType1");
        find(cmbShimoGuanxi, "cmbShimoGuanxi1");
        find(dpStart, "datepickerShimoStart1");
        find(dpEnd, "datepickerShimoEnd1");
        find(txtStart, "txtShimoStartValue1");
        find(txtEnd, "txtShimoEndValue1");
        find(btStartClear, "btShimoClearStart1");
        find(btEndClear, "btShimoClearEnd1");
    }

    // Copies the inputs of every kind, not just those of the chosen one; kind tells the query
    // builder which of them count. The caller passes it from kindOf.
    GroupState state(Kind kind) const
    {
        GroupState s;
        s.field = lbName->text().trimmed();
        s.kind = kind;
        s.text = txtJiansuo->text();
        s.compareType = cmbBudengType->currentText();
        s.compareRelation = cmbBudengGuanxi->currentText();
        s.compareValue = txtBudengValue->text();
        s.sequenceName = cmbXulieName->currentText();
        s.sequenceRelation = cmbXulieGuanxi->currentText();
        // The value is taken from the text box, not from cmbXulieValue. A choice in that list is
        // copied into the box, where the user can still change it.
        s.sequenceValue = tbXulieValue->text();
        s.list = txtShuzu->text();
        s.rangeType = cmbShimoType->currentText();
        s.rangeRelation = cmbShimoGuanxi->currentText();
        s.rangeStart = txtStart->text();
        s.rangeEnd = txtEnd->text();
        return s;
    }
};

SearchTab::SearchTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::SearchTab>())
{
    ui->setupUi(this);
    m_group1 = std::make_unique<Group>(this, 1);
    m_group2 = std::make_unique<Group>(this, 2);
    // The dates are set before the signals are connected. In the other order dateChosen would
    // write today's date into the condition boxes as soon as the tab opens.
    for (Group *g : {m_group1.get(), m_group2.get()}) {
        for (QDateEdit *date : {g->dpBudeng, g->dpStart, g->dpEnd})
            date->setDate(QDate::currentDate());
        connectGroup(*g);
    }
    ui->PnlRBAllLabels_2->layout()->setAlignment(Qt::AlignTop);

    // A change of mode toggles two radios, one off and one on. Acting on the checked one runs the
    // update once per change.
    for (QRadioButton *mode : {ui->rb0Biaoqian, ui->rb1Biaoqian, ui->rb2Biaoqian})
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                applyFieldCount();
        });
    connect(ui->btSetPaixuLb, &QPushButton::clicked, this, &SearchTab::btSetPaixuLb_Click);
    connect(ui->btPaixuClear, &QPushButton::clicked, ui->tbPaixuLb, &QLabel::clear);
    connect(ui->btReLoadItem, &QPushButton::clicked, this, &SearchTab::SelectItemZD);
    connect(ui->btStartSelItem, &QPushButton::clicked, this, &SearchTab::SelItem);

    // Enter keys of the groups.
    Group &g1 = *m_group1;
    Group &g2 = *m_group2;
    // Enter starts a search from a Contains text in whatever mode is set, but from an Exact text
    // just with one field. The lambdas hold references to the groups, so the group objects must
    // not be replaced after this constructor.
    connect(g1.txtJiansuo, &QLineEdit::returnPressed, this, [this, &g1] {
        const Kind kind = kindOf(g1);
        if (kind == Kind::Contains || (ui->rb1Biaoqian->isChecked() && kind == Kind::Exact))
            SelItem();
    });
    connect(g1.txtBudengValue, &QLineEdit::returnPressed, this, [this, &g1] {
        if (ui->rb1Biaoqian->isChecked() && kindOf(g1) == Kind::Compare)
            SelItem();
    });
    // Enter in the start value leads on to the end value, with the cursor behind its text and
    // nothing selected.
    for (Group *g : {&g1, &g2})
        connect(g->txtStart, &QLineEdit::returnPressed, this, [g] {
            g->txtEnd->setFocus();
            g->txtEnd->end(false);
        });
    // Enter searches from the last input of the range: the end value of group 1 with one field,
    // that of group 2 with two.
    connect(g1.txtEnd, &QLineEdit::returnPressed, this, [this, &g1] {
        if (ui->rb1Biaoqian->isChecked() && kindOf(g1) == Kind::Range)
            SelItem();
    });
    connect(g2.txtEnd, &QLineEdit::returnPressed, this, [this, &g2] {
        if (ui->rb2Biaoqian->isChecked() && kindOf(g2) == Kind::Range)
            SelItem();
    });
    connect(g1.txtShuzu, &QLineEdit::returnPressed, this, [this, &g1] { txtShuzu_return_pressed(g1, 1); });
    connect(g2.txtShuzu, &QLineEdit::returnPressed, this, [this, &g2] { txtShuzu_return_pressed(g2, 2); });

    // The form's initial mode may not have sent a toggled signal to the connections above, so the
    // groups are brought in line here.
    applyFieldCount();
}

// Defined here because Group is a complete type in this file, and the unique_ptr members need that
// to delete it.
SearchTab::~SearchTab() = default;

void SearchTab::connectGroup(Group &g)
{
    connect(g.btSet, &QPushButton::clicked, this, [this, &g] { btSetJiansuoLb_Click(g); });
    connect(g.btCancel, &QPushButton::clicked, g.lbName, &QLabel::clear);
    for (const auto &[radio, kind] : std::as_const(g.kinds)) {
        QRadioButton *r = radio;
        // Uses clicked, which setChecked does not emit. Defaults set by applyFieldDefaults thus do
        // not run chooseKind, which would empty the inputs.
        connect(r, &QRadioButton::clicked, this, [this, &g, r] { chooseKind(g, r); });
    }
    connect(g.btJqMhClear, &QPushButton::clicked, this, [&g] { clearAndFocus(g.txtJiansuo); });
    connect(g.btBudengClear, &QPushButton::clicked, this, [&g] { clearAndFocus(g.txtBudengValue); });
    connect(g.btShuzuClear, &QPushButton::clicked, this, [&g] { clearAndFocus(g.txtShuzu); });
    connect(g.btStartClear, &QPushButton::clicked, this, [&g] { clearAndFocus(g.txtStart); });
    connect(g.btEndClear, &QPushButton::clicked, this, [&g] { clearAndFocus(g.txtEnd); });
    connect(g.cbClearGang, &QCheckBox::toggled, this, [this, &g] { cbClearGang_stateChanged(g); });
    for (const auto &[picker, target] :
         {std::pair{g.dpBudeng, g.txtBudengValue}, std::pair{g.dpStart, g.txtStart}, std::pair{g.dpEnd, g.txtEnd}}) {
        QLineEdit *box = target;
        // One choice can reach dateChosen through several of these signals. That does no harm, as
        // each writes the same text.
        connect(picker, &QDateEdit::dateChanged, this, [this, &g, box](QDate d) { dateChosen(g, box, d); });
        // Picking the date the edit already shows changes nothing, yet the user chose it: the
        // calendar's own signals write it all the same.
        QCalendarWidget *calendar = picker->calendarWidget();
        // Qt returns a calendar here just when the date edit has its calendar popup switched on,
        // so the form must keep that property.
        connect(calendar, &QCalendarWidget::clicked, this, [this, &g, box](QDate d) { dateChosen(g, box, d); });
        connect(calendar, &QCalendarWidget::activated, this, [this, &g, box](QDate d) { dateChosen(g, box, d); });
    }
    // This signal also fires when code changes the selection, so a default sequence set by
    // applyFieldDefaults refills the value list as well.
    connect(g.cmbXulieName, &QComboBox::currentTextChanged, this, [this, &g] { cmbXulieName_changed(g); });
    // textActivated comes from the user's choice alone. Refilling the list therefore does not
    // overwrite a value already in the box.
    connect(g.cmbXulieValue, &QComboBox::textActivated, g.tbXulieValue, &QLineEdit::setText);
}

// Hides the controls of a box through zero opacity instead of setVisible, so they keep their place
// in the layout. Disabling them as well keeps the unseen controls from taking input.
void SearchTab::enableWidgets(QGroupBox *box, bool on)
{
    // Direct children are enough: widgets nested deeper are disabled and painted together with
    // their parent.
    const QList<QWidget *> children = box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        child->setEnabled(on);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(child->graphicsEffect());
        // The effect is created on the first call and reused later. The widget owns it after
        // setGraphicsEffect.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(child);
            child->setGraphicsEffect(effect);
        }
        effect->setOpacity(on ? 1.0 : 0.0);
    }
}

void SearchTab::applyFieldCount()
{
    // With no field both boxes are off, with one field group 1 is on, with two fields both are on.
    const bool one = ui->rb1Biaoqian->isChecked() || ui->rb2Biaoqian->isChecked();
    enableWidgets(ui->groupBoxJS1, one);
    enableWidgets(ui->groupBoxJS2, ui->rb2Biaoqian->isChecked());
}

void SearchTab::setSequenceNames(const QStringList &names)
{
    for (Group *g : {m_group1.get(), m_group2.get()}) {
        // Cleared first so that loading the fields again does not list the names twice. The
        // placeholder is added to an empty box and so becomes the selection.
        g->cmbXulieName->clear();
        g->cmbXulieName->addItem(kNoSequence);
        g->cmbXulieName->addItems(names);
    }
}

void SearchTab::resetPanel()
{
    m_group1->lbName->clear();
    m_group2->lbName->clear();
    ui->rb2TiaojianHuo->setChecked(true);
    ui->rb1Biaoqian->setChecked(true);
    // Called directly because setChecked emits nothing when one-field mode was already on.
    applyFieldCount();
    ui->tbPaixuLb->clear();
    ui->rbPaixuWu->setChecked(true);
    ui->rbYouxiaoAll->setChecked(true);
    ui->rbShenheAll->setChecked(true);
    ui->rbMijiAll->setChecked(true);
}

void SearchTab::SelectItemZD()
{
    const FieldModelInfo info = loadFieldModel(m_db);
    // A failed read returns before the reset, so the panel keeps its former fields and conditions.
    if (info.status != store::Status::Ok) {
        desktop::Dialogs::instance().critical(
            this, QStringLiteral("错误"), QStringLiteral("项目字段读取失败。") + store::failureMessage(info.status));
        return;
    }
    resetPanel();
    // Deleting a radio also takes it out of the layout. The list is emptied right after, since
    // checkedFieldRadio would otherwise follow dangling pointers.
    qDeleteAll(m_fieldRadios);
    m_fieldRadios.clear();
    emit fieldModelLoaded(info);

    if (!info.searchableFields.isEmpty()) {
        m_group1->lbName->setText(info.searchableFields.first());
        uncheckKinds(*m_group1);
        // The first searchable field starts with a Contains condition, so the user can type a word
        // and press Enter at once.
        m_group1->kinds.at(1).first->setChecked(true); // rbMohu1
        clearAndFocus(m_group1->txtJiansuo);
    }

    // The cast is not checked at run time, so the panel must keep a grid layout in the form.
    auto *grid = static_cast<QGridLayout *>(ui->PnlRBAllLabels_2->layout());
    int row = 0;
    for (const QString &name : records::GlobalSetting::instance().lstItemLbAll) {
        auto *radio = new QRadioButton(name, ui->PnlRBAllLabels_2);
        radio->setObjectName(QStringLiteral("rbField_") + name);
        grid->addWidget(radio, row++, 0);
        m_fieldRadios << radio;
    }
}

// Without searchable fields the group keeps the field it has, but its search text is emptied in
// either case.
void SearchTab::activate()
{
    const QStringList &searchable = records::GlobalSetting::instance().lstWebJiansuo;
    if (!searchable.isEmpty())
        m_group1->lbName->setText(searchable.first());
    clearAndFocus(m_group1->txtJiansuo);
}

QRadioButton *SearchTab::checkedFieldRadio() const
{
    for (QRadioButton *radio : m_fieldRadios) {
        if (radio->isChecked())
            return radio;
    }
    return nullptr;
}

// Qt does not uncheck the checked button of an auto-exclusive set, so this takes effect for radios
// without that property. They then depend on chooseKind and the callers here to keep a single
// choice.
void SearchTab::uncheckKinds(Group &g)
{
    for (const auto &[radio, kind] : std::as_const(g.kinds))
        radio->setChecked(false);
}

Kind SearchTab::kindOf(const Group &g) const
{
    for (const auto &[radio, kind] : g.kinds) {
        if (radio->isChecked())
            return kind;
    }
    return Kind::None;
}

void SearchTab::btSetJiansuoLb_Click(Group &g)
{
    // The name is cleared before the checks, so a refused choice leaves the group without a field
    // and not with the former one.
    g.lbName->clear();
    const auto &gs = records::GlobalSetting::instance();
    auto &dialogs = desktop::Dialogs::instance();
    if (gs.lstItemLbAll.isEmpty()) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("没有项目表！"));
        return;
    }
    uncheckKinds(g);
    QRadioButton *radio = checkedFieldRadio();
    if (!radio) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("请选择检索字段%1！").arg(g.number));
        return;
    }
    const QString name = radio->text().trimmed();
    g.lbName->setText(name);
    applyFieldDefaults(g, name);
}

void SearchTab::applyFieldDefaults(Group &g, const QString &name)
{
    // A field without an entry yields a default-built DbLabel. If the way matches none of the
    // branches, no kind is checked and the user has to choose one.
    const records::DbLabel label = records::GlobalSetting::instance().dicJiansuoLb.value(name);
    const QString &way = label.检索方式;
    const auto check = [&](Kind wanted) {
        for (const auto &[radio, kind] : std::as_const(g.kinds)) {
            if (kind == wanted)
                radio->setChecked(true);
        }
    };
    if (way == QStringLiteral("精确") || way == QStringLiteral("模糊")) {
        check(way == QStringLiteral("精确") ? Kind::Exact : Kind::Contains);
        clearAndFocus(g.txtJiansuo);
    } else if (way == QStringLiteral("列表") || way == QStringLiteral("字段列表")) {
        // "列表" is what templates and the field property editor write; "字段列表" is the same
        // condition as some older definitions name it.
        check(Kind::List);
        clearAndFocus(g.txtShuzu);
    } else if (way == QStringLiteral("序列关系")) {
        check(Kind::Sequence);
        // The name comes first because it refills the value list. The default value then goes to
        // the text box, which may hold a value the list lacks.
        setComboText(g.cmbXulieName, label.序列名称);
        setComboText(g.cmbXulieGuanxi, label.序列关系);
        g.tbXulieValue->setText(label.序列默认值);
    } else if (way == QStringLiteral("始末关系")) {
        check(Kind::Range);
        setComboText(g.cmbShimoType, label.始末类型);
        setComboText(g.cmbShimoGuanxi, label.始末关系);
        g.txtStart->setText(label.起始值);
        g.txtEnd->setText(label.结束值);
    } else if (way == QStringLiteral("不等关系")) {
        check(Kind::Compare);
        setComboText(g.cmbBudengType, label.不等类型);
        setComboText(g.cmbBudengGuanxi, label.不等关系);
        g.txtBudengValue->setText(label.不等值);
    } else if (way == QStringLiteral("非空")) {
        check(Kind::NotEmpty);
    } else if (way == QStringLiteral("空")) {
        check(Kind::Empty);
    }
}

void SearchTab::chooseKind(Group &g, QRadioButton *clicked)
{
    uncheckKinds(g);
    // uncheckKinds also covers the radio just clicked, so it is checked again here.
    clicked->setChecked(true);
    Kind chosen = Kind::None;
    for (const auto &[radio, kind] : std::as_const(g.kinds)) {
        if (radio == clicked)
            chosen = kind;
    }
    switch (chosen) {
    case Kind::Exact:
    case Kind::Contains:
        clearAndFocus(g.txtJiansuo);
        break;
    case Kind::Compare:
        clearAndFocus(g.txtBudengValue);
        break;
    // Just the start value is emptied; an end value typed earlier remains until the user changes
    // it.
    case Kind::Range:
        clearAndFocus(g.txtStart);
        break;
    case Kind::List:
        clearAndFocus(g.txtShuzu);
        break;
    // Empty and NotEmpty need no value, and a sequence keeps its former choice.
    default:
        break;
    }
}

void SearchTab::cbClearGang_stateChanged(Group &g)
{
    for (QLineEdit *edit : {g.txtBudengValue, g.txtStart, g.txtEnd}) {
        QString text = edit->text();
        if (g.cbClearGang->isChecked()) {
            // With the box checked every dash goes: "2024-03-05" becomes "20240305". Unchecking
            // puts dashes back just for eight characters that form a date, so "20241350" stays as
            // it is.
            edit->setText(text.remove(QLatin1Char('-')));
        } else if (text.size() == 8 && is_date(text, QStringLiteral("%Y%m%d"))) {
            edit->setText(text.left(4) + QLatin1Char('-') + text.mid(4, 2) + QLatin1Char('-') + text.mid(6));
        }
    }
}

void SearchTab::dateChosen(Group &g, QLineEdit *target, const QDate &date)
{
    target->setText(
        date.toString(g.cbClearGang->isChecked() ? QStringLiteral("yyyyMMdd") : QStringLiteral("yyyy-MM-dd")));
}

void SearchTab::cmbXulieName_changed(Group &g)
{
    const auto &sequences = records::myHelper::instance().dicXulieName;
    const auto found = sequences.find(g.cmbXulieName->currentText());
    // An unknown or empty sequence keeps the values of the one before, and tbXulieValue is not
    // touched here.
    if (found == sequences.end() || found->isEmpty())
        return;
    g.cmbXulieValue->clear();
    g.cmbXulieValue->addItems(*found);
}

void SearchTab::btSetPaixuLb_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (records::GlobalSetting::instance().lstItemLbAll.isEmpty()) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("没有项目表！"));
        return;
    }
    QRadioButton *radio = checkedFieldRadio();
    if (!radio)
        return;
    const QString name = radio->text().trimmed();
    const QString current = ui->tbPaixuLb->text();
    if (current.isEmpty()) {
        ui->tbPaixuLb->setText(name);
        return;
    }
    // The label itself stores the sort fields, joined by a comma, two at most. With "A" shown,
    // choosing "B" gives "A,B"; a third is refused, and so is a second "A".
    const QStringList names = current.split(QLatin1Char(','));
    if (names.contains(name)) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("不能重复添加！"));
    } else if (names.size() == 1) {
        ui->tbPaixuLb->setText(current + QLatin1Char(',') + name);
    } else {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("已添加两个。您可以先清除再重新添加。"));
    }
}

// mode is the field count in which Enter may search from this group: 1 for group 1, 2 for group 2.
void SearchTab::txtShuzu_return_pressed(Group &g, int mode)
{
    const bool modeOn = mode == 1 ? ui->rb1Biaoqian->isChecked() : ui->rb2Biaoqian->isChecked();
    if (!modeOn || kindOf(g) != Kind::List)
        return;
    const QString text = g.txtShuzu->text().trimmed();
    // Enter on an empty list, or on one that already ends with the separator, does nothing, so
    // separators do not pile up.
    if (text.isEmpty() || text.endsWith(kListSeparator))
        return;
    // The separator goes in before the search, which reads this box: "a" is searched as "a◆".
    // Afterwards the cursor returns to the end, ready for the next value.
    g.txtShuzu->setText(g.txtShuzu->text() + kListSeparator);
    SelItem();
    g.txtShuzu->setFocus();
    g.txtShuzu->end(false);
}

PanelState SearchTab::panelState() const
{
    PanelState s;
    // Each choice below falls back to a default when no radio of its set is checked: one field, no
    // sorting and "全部" for the filters.
    s.fieldCount = ui->rb0Biaoqian->isChecked() ? 0 : ui->rb2Biaoqian->isChecked() ? 2 : 1;
    s.both = ui->rb2TiaojianYu->isChecked();
    s.group1 = m_group1->state(kindOf(*m_group1));
    s.group2 = m_group2->state(kindOf(*m_group2));
    s.sort = ui->rbPaixuSheng->isChecked()   ? PanelState::Ascending
             : ui->rbPaixuJiang->isChecked() ? PanelState::Descending
                                             : PanelState::NoSort;
    s.sortFields = ui->tbPaixuLb->text();
    s.validity = ui->rbYouxiao1->isChecked()   ? QStringLiteral("1有效")
                 : ui->rbYouxiao0->isChecked() ? QStringLiteral("0无效")
                                               : QStringLiteral("全部");
    s.review = ui->rbShenheYi->isChecked()    ? QStringLiteral("已审核")
               : ui->rbShenheWei->isChecked() ? QStringLiteral("未通过")
               : ui->rbShenheDai->isChecked() ? QStringLiteral("待审核")
                                              : QStringLiteral("全部");
    s.secrecy = ui->rbMijiFeimi->isChecked()   ? QStringLiteral("非密(空)")
                : ui->rbMijiBaomi->isChecked() ? QStringLiteral("保密级")
                                               : QStringLiteral("全部");
    return s;
}

void SearchTab::StartSelSql()
{
    const auto &gs = records::GlobalSetting::instance();
    const store::Checked<store::Rows> first = m_db.selectChecked(QStringLiteral("SELECT *  FROM item  limit 1"));
    if (first.status == store::Status::Busy) {
        // A busy database is no proof of an empty table.
        canjiansuo = false;
        sqlItemStr.clear();
        sqlItemParams.clear();
        JsGuanjianci = store::busyMessage();
        return;
    }
    // Row 0 holds the column names, so a table with one item gives size 2 and an empty one at most
    // 1.
    const bool hasRows = first.value.size() > 1;
    const BuiltQuery built =
        buildQuery(panelState(), FieldNames{gs.lstItemLbAll, gs.ITEMYOUXIAO, gs.ITEMSHENHE, gs.ITEMMIJI},
                   records::myHelper::instance().dicXulieName, hasRows);
    canjiansuo = built.ok;
    sqlItemStr = built.sql;
    sqlItemParams = built.params;
    // Holds the description of the query, or the reason when buildQuery refuses; SelItem shows it
    // as the error text in that case.
    JsGuanjianci = built.description;
}

void SearchTab::SelItem()
{
    auto &gs = records::GlobalSetting::instance();
    auto &helper = records::myHelper::instance();
    emit descriptionChanged(QString());
    emit searchCleared();
    // Reset before anything can fail, so after a refused search no position refers to columns that
    // are gone.
    gs.itemIdAtNum = gs.itembiaoshiAtNum = gs.itemmijiAtNum = gs.itemyouxiaoAtNum = gs.itemshengheAtNum = -1;
    // A refused search must not leave the former result's lists for the batch operations.
    clearClassification();
    if (m_grid)
        m_grid->setResultModel(nullptr);
    emit rowCountChanged(QStringLiteral("0"));
    sqlItemStr.clear();
    sqlItemParams.clear();
    JsGuanjianci.clear();
    canjiansuo = false;

    auto &dialogs = desktop::Dialogs::instance();
    // The columns of the table (none when it does not exist).
    const store::Checked<QStringList> columns = m_db.columnNamesChecked(QStringLiteral("item"));
    // A failed read of the columns is told apart from an empty list, which is reported as a
    // missing table.
    if (!columns.ok()) {
        dialogs.critical(this, QStringLiteral("错误"), store::failureMessage(columns.status));
        return;
    }
    if (columns.value.isEmpty()) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("项目表不存在。请联系系统管理员添加项目表。"));
        return;
    }
    StartSelSql();
    if (!canjiansuo) {
        dialogs.critical(this, QStringLiteral("不能检索"), JsGuanjianci);
        return;
    }
    emit descriptionChanged(JsGuanjianci);
    // The found rows are classified by the conditions of the global filters, in the same statement;
    // a role whose field the table lacks is not classified.
    const auto column = [&](const QString &name) { return columns.value.contains(name) ? name : QString(); };
    const FieldNames roles{gs.lstItemLbAll, column(gs.ITEMYOUXIAO), column(gs.ITEMSHENHE), column(gs.ITEMMIJI)};
    const BuiltQuery classifying = withClassification(BuiltQuery{true, sqlItemStr, sqlItemParams, JsGuanjianci}, roles);
    PackedResult result = selectPacked(m_db, classifying.sql, classifying.params, true);
    const QList<RowClass> classes = std::move(result.classes);
    // Must precede allRbLbToPnl, which refuses to show rows while labelRow is negative.
    helper.labelRow = 0;
    helper.dataRow = 1;
    // These are the plain result headers. When rows are shown, allRbLbToPnl replaces them with the
    // model's headers, which include the leading columns.
    helper.dtColNames.clear();
    if (!result.rows.isEmpty())
        helper.dtColNames = result.headers;
    if (!m_grid)
        return;
    const int shown = allRbLbToPnl(this, *m_grid, kItemSearchSource, result.headers, std::move(result.rows));
    emit rowCountChanged(QString::number(shown));
    ResultModel *model = m_grid->resultModel();
    // No model means that no rows were shown. The positions then stay at −1 and the classification
    // lists stay empty, as set above.
    if (!model)
        return;
    // Takes the model's headers, not those of the result, so that the positions include the
    // leading columns. It has to run before classifyRows, which looks at the secrecy position.
    locateRoleColumns(model->headers());
    const ItemCounts counts = classifyRows(classes);
    if (counts.rows > 0)
        emit itemsClassified(counts);
}

} // namespace search
