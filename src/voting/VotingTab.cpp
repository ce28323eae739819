#include "voting/VotingTab.h"

#include "ui_VotingTab.h"

namespace voting {

VotingTab::VotingTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VotingTab>())
{
    ui->setupUi(this);
}

VotingTab::~VotingTab() = default;

} // namespace voting
