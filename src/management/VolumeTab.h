#pragma once

#include "store/DBHelper.h"

#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <memory>

namespace Ui {
class VolumeTab;
}

namespace management {

// The "卷库" tab page: lists the archive volumes, selects one, changes its secrecy, validity and
// review state, checks its linked files and deletes it.
class VolumeTab : public QWidget {
    Q_OBJECT
public:
    explicit VolumeTab(QWidget *parent = nullptr);
    ~VolumeTab() override;

    // Reads the volume field model (the role fields of anjuanlbs) into GlobalSetting and shows the
    // field names. A table that cannot be read leaves the model empty.
    void loadFieldModel();

    // Lists every volume (" 查看卷库 ", " 刷新 ", after a change or an import).
    void SelAnjuan();
    // The "选择" button of a grid row.
    void selectRow(int row);

    void btDelSelANJUAN_Click();
    void btSelANJUANMIJI_Click();
    void btSelANJUANYouxiao_Click();
    void btSelANJUANSHENHE_Click();
    void btSelAnjuanLianjie_Click();
    void btSelANJUANQuxiao_Click();

signals:
    // btXlsAddUpdtANJUAN: the volume workbook import was asked for.
    void xlsAddUpdtAnjuanRequested();

private:
    struct Selected {
        int row = -1;
        QString id;
        QStringList columns;
        QVariantList values;
        QString identifier;
        QString secrecy;
        QString validity;
        QString review;
    };

    void clearPanel();
    bool volumeTableExists();
    QString valueOf(const QString &field) const;
    bool refuseMissingRole(const QString &field, const QString &role, const QString &action);
    void changeSelected(const QString &field, const QString &value, const QString &eventName, const QString &recordTail,
                        const QString &messageTitle, bool messageIsRecord);

    std::unique_ptr<Ui::VolumeTab> ui;
    Selected m_selected;
    store::DBHelper m_db;
};

} // namespace management
