#include "lending/RecordsTab.h"

#include "ui_RecordsTab.h"

namespace lending {

RecordsTab::RecordsTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::RecordsTab>())
{
    ui->setupUi(this);
}

RecordsTab::~RecordsTab() = default;

} // namespace lending
