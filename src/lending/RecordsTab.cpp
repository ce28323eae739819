/*
 * Lets the user search, rank and export loan records. JiLuSel() turns the inputs into a
 * RecordQuery and rank() asks how often the values of one column occur; both clear the old result,
 * run their query behind a progress display, and then show an error, a zero count or the packed
 * rows as a new grid model. The export has no query of its own: it writes the model that the last
 * search or ranking left in the grid.
 */
#include "lending/RecordsTab.h"

#include "desktop/Dialogs.h"
#include "desktop/LongWork.h"
#include "lending/Grid.h"
#include "lending/Loans.h"
#include "lending/RecordsQuery.h"
#include "records/SettingsLoad.h"
#include "search/ResultModel.h"
#include "store/Clock.h"

#include "ui_RecordsTab.h"

namespace lending {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

RecordsTab::RecordsTab(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::RecordsTab>())
{
    ui->setupUi(this);
    // Rows have no action on this tab, so the row handler does nothing.
    setupGrid(ui->dataGridJilu, [](int) {});
    ui->lbNumJilu->setText(QStringLiteral("0"));
    // The pickers start on today; the boxes beside them start empty.
    const QDate today = store::Clock::now().date();
    ui->datepickerJlStart->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    ui->datepickerJlEnd->setDateTime(QDateTime(today, QTime(23, 59, 59)));
    // Connected only after the pickers have their start values; otherwise setting those would fill
    // the text boxes through these slots. The searches read the boxes, not the pickers.
    connect(ui->datepickerJlStart, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &time) { ui->txtJhStartValue->setText(time.toString(kTimeFormat)); });
    connect(ui->datepickerJlEnd, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &time) { ui->txtJhEndValue->setText(time.toString(kTimeFormat)); });
    connect(ui->btJlClearStart, &QPushButton::clicked, ui->txtJhStartValue, &QLineEdit::clear);
    connect(ui->btJlClearEnd, &QPushButton::clicked, ui->txtJhEndValue, &QLineEdit::clear);

    connect(ui->btNoZDSel, &QPushButton::clicked, this, [this] { JiLuSel(QStringLiteral("无字段")); });
    const QList<std::tuple<QLineEdit *, QPushButton *, QString>> searches = {
        {ui->txtRSCJl, ui->btRSCJl, QStringLiteral("用户速查字段")},
        {ui->txtRNameJl, ui->btRNameJl, QStringLiteral("姓名")},
        {ui->txtISCJl, ui->btISCJl, QStringLiteral("项目速查字段")},
        {ui->txtIBiaoshiJl, ui->btIBiaoshiJl, QStringLiteral("项目标识")},
        {ui->txtIZhaiyaoJl, ui->btIZhaiyaoJl, QStringLiteral("项目摘要")},
    };
    for (const auto &[box, button, field] : searches) {
        // field = field makes a real copy for the lambda: C++17 does not let a lambda capture a
        // structured binding by its name, and the copy has to outlive the loop.
        connect(box, &QLineEdit::returnPressed, this, [this, field = field] { JiLuSel(field); });
        connect(button, &QPushButton::clicked, this, [this, field = field] { JiLuSel(field); });
    }
    connect(ui->btRDepartJl, &QPushButton::clicked, this, [this] { JiLuSel(QStringLiteral("部门")); });
    connect(ui->btReduJl, &QPushButton::clicked, this, &RecordsTab::btReduJl_Click);
    connect(ui->btReduJl_2, &QPushButton::clicked, this, &RecordsTab::btReduJl_2_Click);
    connect(ui->btQuxiaoJilu, &QPushButton::clicked, this, &RecordsTab::btQuxiaoJilu_Click);
    connect(ui->btDaochuJl, &QPushButton::clicked, this, &RecordsTab::btDaochuJl_Click);
}

RecordsTab::~RecordsTab() = default;

void RecordsTab::applySettings(const records::Xinxi &settings)
{
    ui->tbUserSCZDjl->setText(settings.用户速查字段);
    ui->tbItemSCZDjl->setText(settings.项目速查字段);
}

void RecordsTab::setIdentifierField(const QString &identifier)
{
    ui->lbITEMBIAOSHIJl->setText(identifier);
}

void RecordsTab::loadDepartments()
{
    ui->cbRDepartJl->clear();
    const store::Rows rows = m_db.select(QStringLiteral("select distinct 部门 from jieyue order by 部门 desc"));
    QStringList departments;
    // Row 0 holds the column names, so the departments start at row 1.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString name = records::valueText(rows.at(i).value(0));
        // SQL's distinct compares stored values, and two different ones may still read as the same
        // text, so repeats are dropped once more by text.
        if (!departments.contains(name))
            departments << name;
    }
    ui->cbRDepartJl->addItems(departments);
}

void RecordsTab::activate()
{
    ui->txtRSCJl->clear();
    ui->txtRSCJl->setFocus();
}

void RecordsTab::clearResult()
{
    ui->lbJiluTishi->setText(QString());
    ui->lbNumJilu->clear();
    clearGrid(ui->dataGridJilu);
}

void RecordsTab::JiLuSel(const QString &field)
{
    // Clearing comes first so that each early return below leaves an empty grid, never the rows of
    // an earlier search under a new message.
    clearResult();
    auto &dialogs = desktop::Dialogs::instance();
    RecordQuery query;
    // Without the no-limit box ticked, both ends are required: storedTime() gives an empty text
    // for an empty box as well as for a malformed time, and either one stops the search.
    if (!ui->cbNolimitRiqiJl->isChecked()) {
        query.window = true;
        query.start = storedTime(ui->txtJhStartValue->text().trimmed());
        query.end = storedTime(ui->txtJhEndValue->text().trimmed());
        if (query.start.isEmpty() || query.end.isEmpty()) {
            dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("起始日期或截止日期无效。"));
            return;
        }
    }
    // 无字段 skips this block, so query.field stays empty and only the window, the state and the
    // order shape the search.
    if (field != QStringLiteral("无字段")) {
        QString value;
        if (field == QStringLiteral("部门"))
            value = ui->cbRDepartJl->currentText();
        else if (field == QStringLiteral("用户速查字段"))
            value = scannedText(ui->txtRSCJl->text());
        else if (field == QStringLiteral("姓名"))
            value = ui->txtRNameJl->text().trimmed();
        else if (field == QStringLiteral("项目速查字段"))
            value = scannedText(ui->txtISCJl->text());
        else if (field == QStringLiteral("项目标识"))
            value = scannedText(ui->txtIBiaoshiJl->text());
        else if (field == QStringLiteral("项目摘要"))
            value = ui->txtIZhaiyaoJl->text().trimmed();
        else
            return;
        // An empty value is refused here because it would be searched for literally, or with
        // contains set, make a pattern with nothing to look for.
        if (value.isEmpty()) {
            dialogs.critical(this, QStringLiteral("错误"),
                             field == QStringLiteral("用户速查字段")
                                 ? QStringLiteral("读者速查字段 不能为空。")
                                 : QLatin1Char('[') + field + QStringLiteral("]不能为空。"));
            return;
        }
        query.field = field;
        query.value = value;
        // Only two fields can match by containing: the summary does so in all cases, the name just
        // when rbRNmohuJl is checked. The others must be equal to the value.
        query.contains =
            field == QStringLiteral("项目摘要") || (field == QStringLiteral("姓名") && ui->rbRNmohuJl->isChecked());
    }
    // With neither button checked, the state keeps its default All.
    if (ui->rbWeihuanJilu->isChecked())
        query.state = RecordQuery::Open;
    else if (ui->rbYihuanJilu->isChecked())
        query.state = RecordQuery::Returned;
    query.newestFirst = ui->rbJiangxuJl->isChecked();

    // The work gets its own copies of the database helper and the query, so it reads no member or
    // widget of the tab while it runs.
    const store::DBHelper db = m_db;
    RecordRows found = desktop::runWithProgress(
        this, QStringLiteral("正在查询借还记录……"), [db, query] { return queryRecords(db, query); },
        desktop::UserInput::Held);
    if (found.status != store::Status::Ok) {
        dialogs.critical(this, QStringLiteral("错误"), store::failureMessage(found.status));
        return;
    }
    // Taken before the rows are moved into the model at the end, after which found.rows can no
    // longer be counted.
    const qsizetype count = found.rows.size();
    if (count == 0) {
        ui->lbJiluTishi->setText(QStringLiteral("没查到记录。"));
        ui->lbNumJilu->setText(QStringLiteral("0"));
        return;
    }
    ui->lbJiluTishi->setText(QStringLiteral("查到") + QString::number(count) + QStringLiteral("条记录。"));
    ui->lbNumJilu->setText(QString::number(count));
    showModel(ui->dataGridJilu, search::ResultModel::fromPacked(found.headers, std::move(found.rows)));
}

// The column has to be one that ranking() accepts; another one ends in the error message without a
// query. countName becomes the heading of the count column.
void RecordsTab::rank(const QString &column, const QString &countName, bool all, int top)
{
    clearResult();
    const store::DBHelper db = m_db;
    // A negative limit makes ranking() leave out its limit clause, so top has no effect when all
    // is set.
    const int limit = all ? -1 : top;
    RecordRows ranked = desktop::runWithProgress(
        this, QStringLiteral("正在统计借还热度……"),
        [db, column, countName, limit] { return ranking(db, column, countName, limit); }, desktop::UserInput::Held);
    if (ranked.status != store::Status::Ok) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"), store::failureMessage(ranked.status));
        return;
    }
    if (ranked.rows.isEmpty()) {
        ui->lbJiluTishi->setText(QStringLiteral("没查到记录。"));
        ui->lbNumJilu->setText(QStringLiteral("0"));
        return;
    }
    // This counts the ranked values shown, not loan rows: with a limit of 10 and 40 different
    // names, the label says 10.
    const QString n = QString::number(ranked.rows.size());
    ui->lbJiluTishi->setText(QStringLiteral("查到") + n + QStringLiteral("条。"));
    ui->lbNumJilu->setText(n);
    showModel(ui->dataGridJilu, search::ResultModel::fromPacked(ranked.headers, std::move(ranked.rows)));
}

void RecordsTab::btReduJl_Click()
{
    rank(QStringLiteral("项目速查字段"), QStringLiteral("数量"), ui->rbReduAllJl->isChecked(),
         ui->spinBoxReduFirstJl->value());
}

// Each ranking button has its own pair of controls for all values or the first few, so the two
// limits are set independently.
void RecordsTab::btReduJl_2_Click()
{
    rank(QStringLiteral("姓名"), QStringLiteral("借还数"), ui->rbReduAllJl_2->isChecked(),
         ui->spinBoxReduFirstJl_2->value());
}

// Empties the five search boxes and the grid. The time window, the department, the state and the
// order stay as chosen and apply to the next search.
void RecordsTab::btQuxiaoJilu_Click()
{
    ui->lbNumJilu->setText(QStringLiteral("0"));
    for (QLineEdit *box : {ui->txtRSCJl, ui->txtRNameJl, ui->txtISCJl, ui->txtIBiaoshiJl, ui->txtIZhaiyaoJl})
        box->clear();
    ui->lbJiluTishi->setText(QStringLiteral(" 清除查询结果"));
    clearGrid(ui->dataGridJilu);
}

void RecordsTab::btDaochuJl_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!dialogs.question(this, QStringLiteral("确认输出"),
                          QStringLiteral("同名文件将被覆盖。确定将借还记录查询结果输出为xlsx文件吗？"))) {
        ui->lbJiluTishi->setText(QStringLiteral("输出xlsx取消。"));
        return;
    }
    // The cast gives null when the grid has no model or one of another type, so a grid that was
    // never filled is treated like an empty one.
    const auto *model = qobject_cast<const search::ResultModel *>(ui->dataGridJilu->model());
    if (!model || model->rowCount() == 0) {
        dialogs.critical(this, QStringLiteral("不能输出"), QStringLiteral("没有数据，不能输出。"));
        return;
    }
    const QString caption = QStringLiteral("借还记录查询结果保存为xlsx");
    // The time down to the millisecond keeps the proposed names of successive exports apart.
    const QString proposed = desktop::kDialogStartDir + QStringLiteral("借还记录查询结果") +
                             store::Clock::now().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                             QStringLiteral("000.xlsx");
    const QString path = dialogs.saveFileName(this, caption, proposed, QStringLiteral("Excel文件(*.xlsx)"));
    if (path.isEmpty())
        return;
    // exportRows() fills this through the reference in the lambda, so it must stay alive until
    // runWithProgress() returns, and is read only after that.
    QString error;
    // The export reads the grid's model: keys and clicks wait until it is written.
    const bool written = desktop::runWithProgress(
        this, QStringLiteral("正在输出xlsx……"), [model, path, &error] { return exportRows(*model, path, &error); },
        desktop::UserInput::Held);
    if (!written) {
        dialogs.critical(this, QStringLiteral("错误"), error);
        return;
    }
    dialogs.information(this, caption, QStringLiteral("已保存为：") + path);
}

} // namespace lending
