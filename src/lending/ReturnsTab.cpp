#include "lending/ReturnsTab.h"

#include "ui_ReturnsTab.h"

namespace lending {

ReturnsTab::ReturnsTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ReturnsTab>())
{
    ui->setupUi(this);
}

ReturnsTab::~ReturnsTab() = default;

} // namespace lending
