/*
 * Fills a widget from its generated form; no behaviour is added.
 */
#include "app/NotesTab.h"

#include "ui_NotesTab.h"

namespace app {

NotesTab::NotesTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::NotesTab>())
{
    ui->setupUi(this);
}

// Defined here because the deleter of the unique_ptr needs the complete Ui::NotesTab.
NotesTab::~NotesTab() = default;

} // namespace app
