#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class VolumeTab;
}

namespace management {

// The "卷库" tab page.
class VolumeTab : public QWidget {
    Q_OBJECT
public:
    explicit VolumeTab(QWidget *parent = nullptr);
    ~VolumeTab() override;

signals:
    // btXlsAddUpdtANJUAN: the volume workbook import was asked for.
    void xlsAddUpdtAnjuanRequested();

private:
    std::unique_ptr<Ui::VolumeTab> ui;
};

} // namespace management
