#include "management/ItemAdminTab.h"

#include "ui_ItemAdminTab.h"

namespace management {

ItemAdminTab::ItemAdminTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ItemAdminTab>())
{
    ui->setupUi(this);
}

ItemAdminTab::~ItemAdminTab() = default;

} // namespace management
