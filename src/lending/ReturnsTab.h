#pragma once

#include "records/Xinxi.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ReturnsTab;
}
class QLineEdit;

namespace lending {

class Prompts;

// The "归还项目" tab page: finds open loans by item, narrows them by reader, and closes them.
class ReturnsTab : public QWidget {
    Q_OBJECT
public:
    explicit ReturnsTab(QWidget *parent = nullptr);
    ~ReturnsTab() override;

    // Settings load: the quick-search field names.
    void applySettings(const records::Xinxi &settings);
    // Field-model load: the identifier field's name.
    void setIdentifierField(const QString &identifier);
    // The tab became current: empty item box with the focus.
    void activate();

    // Item query by 项目速查字段, 项目标识 or 项目摘要 (contains).
    void SelGuiHuan(const QString &column);
    // Narrows the saved item query by 用户速查字段 or 姓名 (contains).
    void SelGHReader(const QString &column);
    void selGuihuanBt_click(int row);
    // Closes the loan with that id while it is open; true when this return closed it.
    bool GuiHuan(qint64 id, const QString &prompt);

private:
    // The condition of the last item query that found several open loans.
    struct SavedQuery {
        bool set = false;
        QString sql;
        QVariant value;
    };

    QLineEdit *itemBox(const QString &column) const;
    void setPrompt(const QString &text);
    void listRows(const store::Rows &rows);
    void emptyBoxes();
    void playmp3(const QString &fileName);

    std::unique_ptr<Ui::ReturnsTab> ui;
    Prompts *m_prompts;
    store::DBHelper m_db;
    SavedQuery m_saved;
    QList<qint64> m_ids;
};

} // namespace lending
