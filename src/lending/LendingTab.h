#pragma once

#include "lending/Loans.h"
#include "records/Xinxi.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class LendingTab;
}
class QCheckBox;

namespace lending {

class Prompts;

// The "项目借出" tab page: the reader on the desk with the borrowing rule, the item query, and the
// loans it writes, with spoken and sound prompts.
class LendingTab : public QWidget {
    Q_OBJECT
public:
    explicit LendingTab(QWidget *parent = nullptr);
    ~LendingTab() override;

    // Field-model load: the identifier field, the searchable fields offered in cmbSelItem, and
    // one checked check box per summary field in PnlCBZhaiyao (cbZhaiyao checked when there is one).
    void setItemFields(const QString &identifier, const QStringList &searchable, const QStringList &summary);
    QStringList checkedSummaryFields() const;

    // Settings load: the quick-search field names and the four stored check boxes. Values set
    // here are not written back; a later change of a check box is.
    void applySettings(const records::Xinxi &settings);
    // The tab became current: empty reader box with the focus.
    void activate();

    // Reader query: by the typed text (empty readerId) or the reader of that users.id.
    void anReaderNameSel(const QString &readerId);
    // Item query and lending.
    void SelJCItem();
    // Lends an item that is not in the database.
    void NoDbJiechu();
    // Writes the loan (the reader's values and the operator are taken from the desk); true when
    // a row was written.
    bool JieChu(Loan loan, const QString &prompt);
    // Row buttons of the reader grid and the item grid.
    void selDtReaderBt_click(int row);
    void selDtiselBt_click(int row);
    // Plays one prompt file of lib/ after the prompts before it, in the background (a missing
    // file is skipped).
    void playmp3(const QString &fileName);

    // The borrowing state shown on the panel.
    QString readerState() const;

private:
    struct Reader {
        QString id, 姓名, 编号, 部门, 用户名, 性别, 类别, 查阅次数, 有效, 图片, 序号, quick;
    };

    void resetReaderPanel();
    void showReader(const Reader &reader);
    void setState(const QString &state);
    void readerPrompts();
    void refuseWithoutReader();
    void lendItemRow(const QVariantList &row, const QString &prompt);
    void setPrompt(const QString &text);
    void speak(const QString &text);
    void storeFlag(QCheckBox *box, const QString &column);
    void focusReaderBox();

    std::unique_ptr<Ui::LendingTab> ui;
    Prompts *m_prompts;
    store::DBHelper m_db;
    QList<QCheckBox *> m_summaryBoxes;
    QString m_identifierField;
    Reader m_reader;
    // users.id of the readers listed in dataGridReader, item ids of dataGridSelItem_2, in grid order.
    QStringList m_readerIds;
    QList<qint64> m_itemIds;
    // The text of the last item query (for the prompt of a row button).
    QString m_itemText;
};

} // namespace lending
