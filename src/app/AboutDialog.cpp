/*
 * Sets up a modal about window from its generated form.
 */
#include "app/AboutDialog.h"

#include "ui_AboutDialog.h"

namespace app {

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    setModal(true);
}

// Defaulted here because the unique_ptr needs the complete Ui type to delete it.
AboutDialog::~AboutDialog() = default;

} // namespace app
