#include "management/VolumeTab.h"

#include "ui_VolumeTab.h"

namespace management {

VolumeTab::VolumeTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VolumeTab>())
{
    ui->setupUi(this);
}

VolumeTab::~VolumeTab() = default;

} // namespace management
