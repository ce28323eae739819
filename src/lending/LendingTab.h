#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class LendingTab;
}
class QCheckBox;

namespace lending {

// The "项目借出" tab page.
class LendingTab : public QWidget {
    Q_OBJECT
public:
    explicit LendingTab(QWidget *parent = nullptr);
    ~LendingTab() override;

    // Field-model load: the identifier field, the searchable fields offered in cmbSelItem, and
    // one checked check box per summary field in PnlCBZhaiyao (cbZhaiyao checked when there is one).
    void setItemFields(const QString &identifier, const QStringList &searchable, const QStringList &summary);
    QStringList checkedSummaryFields() const;

private:
    std::unique_ptr<Ui::LendingTab> ui;
    QList<QCheckBox *> m_summaryBoxes;
};

} // namespace lending
