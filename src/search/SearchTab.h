#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SearchTab;
}

namespace search {

// The "项目检索" tab page.
class SearchTab : public QWidget {
    Q_OBJECT
public:
    explicit SearchTab(QWidget *parent = nullptr);
    ~SearchTab() override;

private:
    std::unique_ptr<Ui::SearchTab> ui;
};

} // namespace search
