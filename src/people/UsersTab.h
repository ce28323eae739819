#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class UsersTab;
}

namespace people {

// The "用户" tab page.
class UsersTab : public QWidget {
    Q_OBJECT
public:
    explicit UsersTab(QWidget *parent = nullptr);
    ~UsersTab() override;

private:
    std::unique_ptr<Ui::UsersTab> ui;
};

} // namespace people
