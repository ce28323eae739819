#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class LendingTab;
}

namespace lending {

// The "项目借出" tab page.
class LendingTab : public QWidget {
    Q_OBJECT
public:
    explicit LendingTab(QWidget *parent = nullptr);
    ~LendingTab() override;

private:
    std::unique_ptr<Ui::LendingTab> ui;
};

} // namespace lending
