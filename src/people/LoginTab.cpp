#include "people/LoginTab.h"

#include "ui_LoginTab.h"

#include <QPixmap>

namespace people {

LoginTab::LoginTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::LoginTab>())
{
    ui->setupUi(this);
    connect(ui->btCxDangan, &QPushButton::clicked, this, &LoginTab::searchRequested);
}

LoginTab::~LoginTab() = default;

void LoginTab::reset()
{
    ui->tbDlState->setText(QStringLiteral("未登录"));
    ui->btCxDangan->setEnabled(false);
    ui->tbCUsername->clearFocus();
    ui->tbCUsername->clear();
    ui->tbCPassword->clear();
    ui->tbCUsername->setFocus();
}

void LoginTab::activate()
{
    ui->tbCUsername->clear();
    ui->tbCUsername->setFocus();
}

void LoginTab::setSearchButtonEnabled(bool enabled)
{
    ui->btCxDangan->setEnabled(enabled);
}

void LoginTab::showOrganisation(const QString &name, const std::optional<QByteArray> &logo)
{
    ui->lbdanwName->setText(name);
    if (!logo || logo->isEmpty())
        return;
    QPixmap picture;
    ui->showLogo->resize(314, 259);
    if (!picture.loadFromData(*logo)) {
        ui->showLogo->clear();
        return;
    }
    ui->showLogo->setPixmap(picture.scaled(314, 259, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void LoginTab::setSystemCaption(const QString &caption)
{
    ui->groupBox_4->setTitle(caption);
}

void LoginTab::setLocalAddresses(const QStringList &addresses)
{
    ui->cmLocalWeb->clear();
    ui->cmLocalWeb->addItem(QStringLiteral("-选择本地网址-"));
    ui->cmLocalWeb->addItems(addresses);
}

void LoginTab::setWebAddress(const QString &address)
{
    ui->content_edit->setText(address);
}

} // namespace people
