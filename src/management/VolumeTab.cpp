#include "management/VolumeTab.h"

#include "ui_VolumeTab.h"

namespace management {

VolumeTab::VolumeTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VolumeTab>())
{
    ui->setupUi(this);
    connect(ui->btXlsAddUpdtANJUAN, &QPushButton::clicked, this, &VolumeTab::xlsAddUpdtAnjuanRequested);
}

VolumeTab::~VolumeTab() = default;

} // namespace management
