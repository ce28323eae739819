#include "people/UsersTab.h"

#include "ui_UsersTab.h"

namespace people {

UsersTab::UsersTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::UsersTab>())
{
    ui->setupUi(this);
}

UsersTab::~UsersTab() = default;

} // namespace people
