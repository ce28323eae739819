#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ReturnsTab;
}

namespace lending {

// The "归还项目" tab page.
class ReturnsTab : public QWidget {
    Q_OBJECT
public:
    explicit ReturnsTab(QWidget *parent = nullptr);
    ~ReturnsTab() override;

private:
    std::unique_ptr<Ui::ReturnsTab> ui;
};

} // namespace lending
