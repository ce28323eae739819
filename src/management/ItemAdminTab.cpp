#include "management/ItemAdminTab.h"

#include "ui_ItemAdminTab.h"

#include <QCheckBox>

namespace management {

QString fieldCheckBoxStyle()
{
    return QStringLiteral("QCheckBox { color: black; }"
                          "QCheckBox:checked { color: blue; background-color: rgb(255, 230, 255); }");
}

ItemAdminTab::ItemAdminTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ItemAdminTab>())
{
    ui->setupUi(this);
    connect(ui->btXlsAddUpdtItem, &QPushButton::clicked, this, &ItemAdminTab::xlsAddUpdtItemRequested);
    connect(ui->btItemFresh, &QPushButton::clicked, this, &ItemAdminTab::refreshRequested);
    connect(ui->btTotSelItemPage_2, &QPushButton::clicked, this, &ItemAdminTab::backToSearchRequested);
    connect(ui->cbJibenLabelCBs_2, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *box : std::as_const(m_linkBoxes))
            box->setChecked(on);
    });
}

ItemAdminTab::~ItemAdminTab() = default;

void ItemAdminTab::setRoleFields(const QString &identifier, const QString &secrecy, const QString &review,
                                 const QString &validity)
{
    ui->lbITEMBIAOSHI_2->setText(identifier);
    ui->lbITEMMIJI_2->setText(secrecy);
    ui->lbITEMSHENHE_2->setText(review);
    ui->lbITEMYOUXIAO_2->setText(validity);
}

void ItemAdminTab::setLinkFields(const QStringList &names)
{
    qDeleteAll(m_linkBoxes);
    m_linkBoxes.clear();
    for (const QString &name : names) {
        auto *box = new QCheckBox(name, ui->PnlCBLjLabels);
        box->setChecked(true);
        box->setStyleSheet(fieldCheckBoxStyle());
        ui->PnlCBLjLabels->layout()->addWidget(box);
        m_linkBoxes << box;
    }
}

QStringList ItemAdminTab::checkedLinkFields() const
{
    QStringList names;
    for (QCheckBox *box : m_linkBoxes) {
        if (box->isChecked())
            names << box->text();
    }
    return names;
}

void ItemAdminTab::clearSearchState()
{
    for (QLabel *counter :
         {ui->lbNumBm, ui->lbNumFm, ui->lbNumWuxiao, ui->lbNumYouxiao, ui->lbNumSHDai, ui->lbNumSHYi, ui->lbNumSHWei})
        counter->setText(QStringLiteral("0"));
    ui->txtcmbMiji2->clear();
    ui->txtItemMiji->clear();
    for (QLabel *label : {ui->lbSelItemHh, ui->lbSelItemId, ui->lbSelItemBIAOSHI, ui->lbSelItemMiji,
                          ui->lbSelItemYouxiao, ui->lbSelItemSHENHE, ui->lbSelItemLjNum})
        label->clear();
    setSelectedItemModel(nullptr);
}

void ItemAdminTab::showCounts(int bm, int fm, int wuxiao, int youxiao, int shDai, int shYi, int shWei)
{
    ui->lbNumBm->setNum(bm);
    ui->lbNumFm->setNum(fm);
    ui->lbNumWuxiao->setNum(wuxiao);
    ui->lbNumYouxiao->setNum(youxiao);
    ui->lbNumSHDai->setNum(shDai);
    ui->lbNumSHYi->setNum(shYi);
    ui->lbNumSHWei->setNum(shWei);
}

void ItemAdminTab::setSecrecyValues(const QStringList &values)
{
    ui->cmbMiji1->clear();
    ui->cmbMiji1->addItem(QStringLiteral("-请选择-"));
    ui->cmbMiji1->addItems(values);
}

void ItemAdminTab::showSelectedItem(int row, const QString &id, const QString &identifier, const QString &secrecy,
                                    const QString &validity, const QString &review, int linkCount)
{
    ui->lbSelItemHh->setNum(row);
    ui->lbSelItemId->setText(id);
    ui->lbSelItemBIAOSHI->setText(identifier);
    ui->lbSelItemMiji->setText(secrecy);
    ui->lbSelItemYouxiao->setText(validity);
    ui->lbSelItemSHENHE->setText(review);
    ui->lbSelItemLjNum->setNum(linkCount);
}

QTableView *ItemAdminTab::selectedItemGrid() const
{
    return ui->dataGridSelItem;
}

void ItemAdminTab::setSelectedItemModel(QAbstractItemModel *model)
{
    QAbstractItemModel *former = ui->dataGridSelItem->model();
    QItemSelectionModel *formerSelection = ui->dataGridSelItem->selectionModel();
    ui->dataGridSelItem->setModel(model);
    delete formerSelection;
    if (former && former->parent() == ui->dataGridSelItem)
        delete former;
    if (model) {
        model->setParent(ui->dataGridSelItem);
        ui->dataGridSelItem->resizeColumnsToContents();
    }
}

} // namespace management
