#pragma once

#include "store/DBHelper.h"

#include <QDialog>
#include <QStyledItemDelegate>

#include <memory>

namespace Ui {
class WinAlarm;
}
class QStandardItemModel;

namespace eventlog {

// Paints a "确认" button in its column and reports a click on it.
class ConfirmButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }

    static QString caption() { return QStringLiteral("确认"); }

signals:
    void clicked(const QModelIndex &index);

private:
    static QRect buttonRect(const QRect &cell, const QFontMetrics &metrics);
};

// The event viewer "Tessera_事件记录": lists AlarmInfo rows by confirmation state and level, and
// lets a system setter or item administrator confirm and purge them.
class WinAlarm : public QDialog {
    Q_OBJECT
public:
    explicit WinAlarm(QWidget *parent = nullptr);
    ~WinAlarm() override;

    // Fills the grid and both counters from the database.
    void BindData();

    // Column of the row buttons, the last of the grid.
    static constexpr int kButtonColumn = 8;

public slots:
    // Confirms the event in the grid's current row.
    void btSelConfirm_Click();
    void btnConfirm_Click();
    void btnDel_Click();

private:
    // True when the desktop user may confirm or delete (levels 1 and 2); otherwise shows the refusal.
    bool allowed(const QString &refusal);
    // Puts a model into the grid and disposes of the previous one.
    void showModel(QStandardItemModel *model);

    std::unique_ptr<Ui::WinAlarm> ui;
    store::DBHelper m_db;
    QStandardItemModel *m_model = nullptr;
    ConfirmButtonDelegate *m_buttons = nullptr;
};

} // namespace eventlog
