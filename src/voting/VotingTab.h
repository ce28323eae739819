#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class VotingTab;
}

namespace voting {

// The "临时投票" tab page.
class VotingTab : public QWidget {
    Q_OBJECT
public:
    explicit VotingTab(QWidget *parent = nullptr);
    ~VotingTab() override;

private:
    std::unique_ptr<Ui::VotingTab> ui;
};

} // namespace voting
