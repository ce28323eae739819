#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class NotesTab;
}

namespace app {

// The "重要提示" tab: platform differences and the disclaimer.
class NotesTab : public QWidget {
    Q_OBJECT
public:
    explicit NotesTab(QWidget *parent = nullptr);
    ~NotesTab() override;

private:
    std::unique_ptr<Ui::NotesTab> ui;
};

} // namespace app
