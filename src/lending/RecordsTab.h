#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class RecordsTab;
}

namespace lending {

// The "借还记录" tab page.
class RecordsTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordsTab(QWidget *parent = nullptr);
    ~RecordsTab() override;

private:
    std::unique_ptr<Ui::RecordsTab> ui;
};

} // namespace lending
