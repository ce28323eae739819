#include "management/ItemAdminTab.h"

#include "ui_ItemAdminTab.h"

namespace management {

ItemAdminTab::ItemAdminTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ItemAdminTab>())
{
    ui->setupUi(this);
    connect(ui->btXlsAddUpdtItem, &QPushButton::clicked, this, &ItemAdminTab::xlsAddUpdtItemRequested);
}

ItemAdminTab::~ItemAdminTab() = default;

} // namespace management
