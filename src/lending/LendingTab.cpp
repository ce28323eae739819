#include "lending/LendingTab.h"

#include "ui_LendingTab.h"

#include <QCheckBox>
#include <QGridLayout>

namespace lending {

LendingTab::LendingTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::LendingTab>())
{
    ui->setupUi(this);
    connect(ui->cbZhaiyao, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *box : std::as_const(m_summaryBoxes))
            box->setChecked(on);
    });
}

LendingTab::~LendingTab() = default;

void LendingTab::setItemFields(const QString &identifier, const QStringList &searchable, const QStringList &summary)
{
    ui->lbITEMBIAOSHI_3->setText(identifier);
    ui->cmbSelItem->clear();
    ui->cmbSelItem->addItems(searchable);
    qDeleteAll(m_summaryBoxes);
    m_summaryBoxes.clear();
    auto *grid = static_cast<QGridLayout *>(ui->PnlCBZhaiyao->layout());
    for (const QString &name : summary) {
        auto *box = new QCheckBox(name, ui->PnlCBZhaiyao);
        box->setChecked(true);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: black; }"
                                          "QCheckBox:checked { color: blue; background-color: rgb(255, 230, 255); }"));
        grid->addWidget(box, 0, int(m_summaryBoxes.size()));
        m_summaryBoxes << box;
    }
    if (!summary.isEmpty())
        ui->cbZhaiyao->setChecked(true);
}

QStringList LendingTab::checkedSummaryFields() const
{
    QStringList names;
    for (QCheckBox *box : m_summaryBoxes) {
        if (box->isChecked())
            names << box->text();
    }
    return names;
}

} // namespace lending
