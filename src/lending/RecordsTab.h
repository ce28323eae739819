#pragma once

#include "records/Xinxi.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class RecordsTab;
}

namespace lending {

// The "借还记录" tab page: searches, ranks and exports the loan rows; it changes none.
class RecordsTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordsTab(QWidget *parent = nullptr);
    ~RecordsTab() override;

    // Settings load: the quick-search field names.
    void applySettings(const records::Xinxi &settings);
    // Field-model load: the identifier field's name.
    void setIdentifierField(const QString &identifier);
    // The departments that loans name, in descending order.
    void loadDepartments();
    // The tab became current: empty reader box with the focus.
    void activate();

    // Search by one loan column (用户速查字段, 姓名, 部门, 项目速查字段, 项目标识, 项目摘要) or
    // none (无字段), with the state, the time window and the order chosen on the tab.
    void JiLuSel(const QString &field);
    void btReduJl_Click();
    void btReduJl_2_Click();
    void btQuxiaoJilu_Click();
    void btDaochuJl_Click();

private:
    void rank(const QString &column, const QString &countName, bool all, int top);
    void clearResult();

    std::unique_ptr<Ui::RecordsTab> ui;
    store::DBHelper m_db;
};

} // namespace lending
