#include "lending/LendingTab.h"

#include "ui_LendingTab.h"

namespace lending {

LendingTab::LendingTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::LendingTab>())
{
    ui->setupUi(this);
}

LendingTab::~LendingTab() = default;

} // namespace lending
