#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ItemAdminTab;
}

namespace management {

// The "项目管理" tab page.
class ItemAdminTab : public QWidget {
    Q_OBJECT
public:
    explicit ItemAdminTab(QWidget *parent = nullptr);
    ~ItemAdminTab() override;

signals:
    // btXlsAddUpdtItem: the item workbook import was asked for.
    void xlsAddUpdtItemRequested();

private:
    std::unique_ptr<Ui::ItemAdminTab> ui;
};

} // namespace management
