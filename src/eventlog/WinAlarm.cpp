/*
 * Lists the events of alarminfo, filtered by confirmation and level, and lets permitted users
 * confirm one event, confirm all or delete old ones. Each of these actions first calls allowed(),
 * then asks the user, writes to the table and, on success, calls BindData() to query again and
 * build a new model. The confirm buttons in the grid are painted by a delegate; its signal makes
 * the row current and runs the single confirmation, which finds the event through the id stored
 * with that row.
 */
#include "eventlog/WinAlarm.h"

#include "desktop/Dialogs.h"
#include "records/SettingsLoad.h"
#include "records/User.h"
#include "store/Clock.h"

#include "ui_WinAlarm.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <algorithm>

namespace eventlog {

namespace {

// The order follows the columns of the select in BindData(), with one heading more for the
// buttons; a change to either list must be made in both.
const QStringList kHeadings = {QStringLiteral("id"),       QStringLiteral("地址"),     QStringLiteral("事件名称"),
                               QStringLiteral("事件信息"), QStringLiteral("检索记录"), QStringLiteral("级别"),
                               QStringLiteral("确认"),     QStringLiteral("事件时间"), QStringLiteral("确认")};
const QColor kButtonBlue(0, 0, 255);
const QString kConfirmRefusal = QStringLiteral("只有系统设置员或项目管理员才可确认！");
const QString kDeleteRefusal = QStringLiteral("只有系统设置员或项目管理员才可删除！");
// The event a listed row stands for; kept apart from the id cell, which may be edited in place.
constexpr int kEventIdRole = Qt::UserRole + 1;
// The data store reports failures only as "nothing changed"; this is the reason shown to the user.
const QString kWriteFailed = QStringLiteral("数据库未能写入，请稍后重试。");

// Grid text of a stored value: NULL and the texts "None" and "NaN" show as empty.
QString cellText(const QVariant &value)
{
    const QString text = records::valueText(value);
    if (text == QLatin1String("None") || text == QLatin1String("NaN"))
        return {};
    return text;
}

// A count(*) result; false when the query failed (the data store then gives the empty text).
bool countOf(const QVariant &value, qint64 &count)
{
    // The type has to be checked first: an empty text would convert to 0 and look like an empty
    // table.
    if (value.typeId() != QMetaType::LongLong)
        return false;
    count = value.toLongLong();
    return true;
}

} // namespace

QRect ConfirmButtonDelegate::buttonRect(const QRect &cell, const QFontMetrics &metrics)
{
    // A button of its caption's size at the left of the (stretched) cell.
    QRect rect = cell.adjusted(2, 1, -2, -1);
    // paint() and editorEvent() both use this rectangle, so the area that reacts is the one drawn.
    // With a caption 24 pixels wide, a cell of 100 gives min(96, 40) = 40 and a cell of 40 gives
    // min(36, 40) = 36.
    rect.setWidth(std::min(rect.width(), metrics.horizontalAdvance(caption()) + 16));
    return rect;
}

void ConfirmButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    painter->save();
    // The view goes on painting other cells with this painter, so the hint, pen and brush set from
    // here on must be undone by restore().
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = buttonRect(option.rect, option.fontMetrics);
    painter->setPen(QPen(kButtonBlue, 1));
    painter->setBrush(option.palette.button());
    // The half-pixel inset puts the one-pixel line on pixel centres; with antialiasing it would
    // otherwise blur over two pixels.
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->setPen(kButtonBlue);
    painter->drawText(rect, Qt::AlignCenter, caption());
    painter->restore();
}

QSize ConfirmButtonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    return {option.fontMetrics.horizontalAdvance(caption()) + 12, 20};
}

// Acts when the left button is released over the painted button. Other events return false, which
// leaves them to the view's own handling, such as selecting the row.
bool ConfirmButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    Q_UNUSED(model)
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            buttonRect(option.rect, option.fontMetrics).contains(mouse->position().toPoint())) {
            // The connected slot may rebuild the list and delete the model this index belongs to,
            // so the index must not be used after the signal.
            emit clicked(index);
            return true;
        }
    }
    return false;
}

WinAlarm::WinAlarm(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinAlarm>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto *empty = new QStandardItemModel(0, kHeadings.size(), this);
    empty->setHorizontalHeaderLabels(kHeadings);
    showModel(empty);
    ui->dataGrid1->setAlternatingRowColors(true);
    ui->dataGrid1->verticalHeader()->setDefaultSectionSize(20);
    ui->dataGrid1->verticalHeader()->setMinimumSectionSize(20);
    ui->dataGrid1->horizontalHeader()->setStretchLastSection(true);
    // Edits change only the model's copy; nothing here writes them to the table, and the next
    // BindData() discards them.
    ui->dataGrid1->setEditTriggers(QAbstractItemView::DoubleClicked);
    // The view does not take ownership of a column delegate; the grid as parent deletes it.
    m_buttons = new ConfirmButtonDelegate(ui->dataGrid1);
    ui->dataGrid1->setItemDelegateForColumn(kButtonColumn, m_buttons);
    connect(m_buttons, &ConfirmButtonDelegate::clicked, this, [this](const QModelIndex &index) {
        // btSelConfirm_Click() takes its event from the current row, so the clicked row must be
        // made current first.
        ui->dataGrid1->setCurrentIndex(index.siblingAtColumn(0));
        btSelConfirm_Click();
    });

    // Connected only after setupUi(), so filling the combo boxes there starts no query; the call
    // at the end of the constructor loads the first listing.
    connect(ui->btnFresh, &QPushButton::clicked, this, &WinAlarm::BindData);
    connect(ui->cmbAlarm, &QComboBox::currentIndexChanged, this, &WinAlarm::BindData);
    connect(ui->cmbConfirm, &QComboBox::currentIndexChanged, this, &WinAlarm::BindData);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &WinAlarm::btnConfirm_Click);
    connect(ui->btnDel, &QPushButton::clicked, this, &WinAlarm::btnDel_Click);

    BindData();
}

WinAlarm::~WinAlarm() = default;

void WinAlarm::BindData()
{
    ui->tbChaxunNum->setText(QStringLiteral("0"));
    ui->tbTotal->setText(QStringLiteral("0"));

    QString sql = QStringLiteral("select almid, ip, alarmname, description, jsrecord, level, confirmed, alarmtime "
                                 "from alarminfo where Confirmed = ?");
    // The index itself is the value compared, so the box must offer unconfirmed events first (0)
    // and confirmed ones second (1).
    store::Params params{qint64(ui->cmbConfirm->currentIndex())};
    // The first entry means no level filter; for the others the entry's text is compared with the
    // stored level.
    if (ui->cmbAlarm->currentIndex() > 0) {
        sql += QStringLiteral(" and level = ?");
        params.append(ui->cmbAlarm->currentText());
    }
    sql += QStringLiteral(" order by almid desc limit ?");
    params.append(qint64(ui->numericUpDown2->value()));

    const store::Rows rows = m_db.select2(sql, params);
    // The result's first row is not an event, so 101 rows list 100 events and reading starts at r
    // + 1. An empty result would give -1 and is raised to 0.
    const int listed = int(std::max<qsizetype>(rows.size() - 1, 0));
    // Filled while detached from the view: a view that follows every inserted cell makes a
    // listing of thousands of rows several times slower.
    auto *model = new QStandardItemModel(listed, kHeadings.size(), this);
    model->setHorizontalHeaderLabels(kHeadings);
    for (int r = 0; r < listed; ++r) {
        const QVariantList &row = rows.at(r + 1);
        const QString level = cellText(row.value(5));
        QBrush colour;
        if (level == QLatin1String("1"))
            colour = QBrush(QColor(255, 0, 0));
        else if (level == QLatin1String("2"))
            colour = QBrush(QColor(0, 0, 255));
        for (int c = 0; c < kButtonColumn; ++c) {
            auto *item = new QStandardItem(cellText(row.value(c)));
            // A default QBrush has the style NoBrush, so levels other than 1 and 2 keep the grid's
            // normal text colour.
            if (colour.style() != Qt::NoBrush)
                item->setForeground(colour);
            model->setItem(r, c, item);
        }
        // The unformatted id, which btSelConfirm_Click() reads back as a number.
        model->item(r, 0)->setData(row.value(0), kEventIdRole);
        auto *button = new QStandardItem(ConfirmButtonDelegate::caption());
        // Keeps a double click from opening an editor over the button's caption.
        button->setEditable(false);
        model->setItem(r, kButtonColumn, button);
    }
    showModel(model);

    QTableView *grid = ui->dataGrid1;
    grid->resizeColumnsToContents();
    // These two widths must be set after resizeColumnsToContents(), which would overwrite them.
    grid->setColumnWidth(0, 40);
    grid->setColumnWidth(kButtonColumn, 40);

    ui->tbChaxunNum->setText(QString::number(listed));
    // Counts the whole table regardless of filter and limit; when the query fails the box keeps
    // the 0 set at the start.
    qint64 total = 0;
    if (countOf(m_db.selecttop(QStringLiteral("select count(*) from alarminfo")), total))
        ui->tbTotal->setText(QString::number(total));
}

void WinAlarm::showModel(QStandardItemModel *model)
{
    // setModel() creates a new selection model but does not delete the old one, so it is fetched
    // beforehand and deleted here. Both old objects go only after the view has switched to the new
    // model.
    QItemSelectionModel *oldSelection = ui->dataGrid1->selectionModel();
    QStandardItemModel *oldModel = m_model;
    m_model = model;
    ui->dataGrid1->setModel(model);
    delete oldSelection;
    delete oldModel;
}

// Reads the current user's level at each call and shows the refusal itself, so a caller only has
// to return on false.
bool WinAlarm::allowed(const QString &refusal)
{
    const QString level = records::User::current().权限;
    if (level == QLatin1String("1") || level == QLatin1String("2"))
        return true;
    desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), refusal);
    return false;
}

void WinAlarm::btSelConfirm_Click()
{
    if (!allowed(kConfirmRefusal))
        return;
    const QModelIndex current = ui->dataGrid1->currentIndex();
    if (!current.isValid())
        return;
    bool ok = false;
    const qint64 id = m_model->index(current.row(), 0).data(kEventIdRole).toLongLong(&ok);
    if (!ok)
        return;
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("提示"), QStringLiteral("确认此事件信息吗?")))
        return;
    // A row count of 0 can mean that the event is gone or that the write failed, so the message
    // names both.
    if (m_db.update2(QStringLiteral("update alarminfo set Confirmed = 1 where almid = ?"), {id}) != 1) {
        dialogs.critical(this, QStringLiteral("错误"),
                         QStringLiteral("事件信息确认失败！") + QStringLiteral("该事件已不存在或") + kWriteFailed);
        return;
    }
    BindData();
}

void WinAlarm::btnConfirm_Click()
{
    if (!allowed(kConfirmRefusal))
        return;
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("提示"), QStringLiteral("确定确认全部事件信息吗?")))
        return;
    // A failed update and an update of an empty table both report 0 changed rows; the count taken
    // first tells them apart. With 5 events and 0 changed it is an error, with 0 events the list
    // is just reloaded.
    qint64 total = 0;
    const bool counted = countOf(m_db.selecttop(QStringLiteral("select count(*) from alarminfo")), total);
    // Without a where clause this confirms every event in the table, including those the filter or
    // the limit keeps out of the list.
    const qint64 changed = m_db.update(QStringLiteral("update alarminfo set Confirmed = 1"));
    if (!counted || (total > 0 && changed == 0)) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("全部事件信息确认失败！") + kWriteFailed);
        return;
    }
    BindData();
}

void WinAlarm::btnDel_Click()
{
    if (!allowed(kDeleteRefusal))
        return;
    const int days = ui->numericUpDown1->value();
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("提示"),
                          QStringLiteral("确定要删除 ") + QString::number(days) + QStringLiteral("天前的事件记录吗？")))
        return;
    // Same time of day, N calendar days back; stored times are local text, so text order is time order.
    const QString cutoff = store::timeText(store::Clock::now().addDays(-days));
    // With 7 days at 14:30 on the 10th, the cutoff is 14:30 on the 3rd, and an event stamped
    // exactly then stays. The matching rows must be counted before the delete, so that 0 deleted
    // rows can be told from a failed delete.
    qint64 older = 0;
    const bool counted =
        countOf(m_db.selecttop2(QStringLiteral("select count(*) from alarminfo where alarmtime < ?"), {cutoff}), older);
    const qint64 deleted = m_db.delete2(QStringLiteral("delete from alarminfo where alarmtime < ?"), {cutoff});
    if (!counted || (older > 0 && deleted == 0)) {
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("删除事件信息失败！") + kWriteFailed);
        return;
    }
    dialogs.information(this, QStringLiteral("提示"),
                        QStringLiteral("已删除 ") + QString::number(deleted) + QStringLiteral(" 条事件信息。 "));
    BindData();
}

} // namespace eventlog
