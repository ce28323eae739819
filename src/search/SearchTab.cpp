#include "search/SearchTab.h"

#include "ui_SearchTab.h"

namespace search {

SearchTab::SearchTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::SearchTab>())
{
    ui->setupUi(this);
}

SearchTab::~SearchTab() = default;

} // namespace search
