/*
 * Builds the main window, joins its tabs and decides which of them the logged-in user may open.
 * The constructor creates the widgets, connects them, loads settings and fields from the database,
 * and then logs out so that the window starts locked. Tabs do not call each other here: their
 * signals come to this window, which passes on field names, counts and selections. The login level
 * arrives by signal and is applied in one place to menus and pages. Fingerprint matches go to the
 * page in front, and closing the window ends the whole process.
 */
#include "app/MainWindow.h"

#include "app/AboutDialog.h"
#include "app/DesktopIconInstaller.h"
#include "app/LocalAddresses.h"
#include "app/NotesTab.h"
#include "app/WebControls.h"
#include "app/WindowFit.h"
#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "devices/FingerPanel.h"
#include "devices/WinZhiwenSet.h"
#include "documents/OneRecordReport.h"
#include "documents/WinDoPdf.h"
#include "documents/WinReporter.h"
#include "eventlog/EventLog.h"
#include "eventlog/WinAlarm.h"
#include "formats/docx/OfficeConverter.h"
#include "items/WinAddUpdtItems.h"
#include "items/WinSysSet.h"
#include "lending/LendingTab.h"
#include "lending/Loans.h"
#include "lending/RecordsTab.h"
#include "lending/ReturnsTab.h"
#include "management/ItemAdminTab.h"
#include "management/VolumeTab.h"
#include "people/LoginTab.h"
#include "people/UsersTab.h"
#include "people/WinDepartSet.h"
#include "records/GlobalSetting.h"
#include "records/LoginWatch.h"
#include "records/MyHelper.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/ButtonDelegate.h"
#include "search/MyTableView.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "search/SearchTab.h"
#include "search/SelectionStats.h"
#include "settings/WinXinxi.h"
#include "settings/WinXulieSet.h"
#include "store/RuntimePaths.h"
#include "voting/VotingTab.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

// Resources live in this static library; they must be registered before first use.
void tesseraInitResources()
{
    // The macro declares an external function, so it has to expand outside any namespace; this is
    // why the function stands before namespace app.
    Q_INIT_RESOURCE(resources);
}

namespace app {

namespace {
const QString kVersionSuffix = QStringLiteral("V1.0");
} // namespace

QString MainWindow::inputStyle()
{
    return QStringLiteral("QLineEdit { background-color: white; color: red; }"
                          "QLineEdit:focus { background-color: #eaffec; border: 2px solid rgb(255, 0, 255); }"
                          "QRadioButton { color: black; }"
                          "QRadioButton:checked { color: blue; background-color: #eaffec; }");
}

// The order matters: the pages must exist before their fields are looked up, the web controls and
// fingerprint panel before ui_loaded() uses them, and the connections before loading and logging
// out, so that signals sent during either reach this window.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>())
{
    m_initializing = false;
    tesseraInitResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    records::GlobalSetting::instance().script_dir = QCoreApplication::applicationDirPath();

    // The shared result grid fills its container.
    auto *gridLayout = new QVBoxLayout(ui->widgetTableview);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new search::MyTableView(ui->widgetTableview);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    // Tall enough for a few rows; its width follows the window, which keeps the stored size.
    m_tableView->setMinimumHeight(199);
    m_tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridLayout->addWidget(m_tableView);
    m_tableView->installEventFilter(this);

    ui->widget_112->setStyleSheet(QStringLiteral("#widget_112 { border-image: url(:/imgs/qmbd.png); }"));

    buildTabs();

    // The line of fingerprint and statistics controls scrolls sideways in a narrow window.
    const int lineAt = ui->verticalLayoutMain->indexOf(ui->widget_4);
    ui->verticalLayoutMain->removeWidget(ui->widget_4);
    ui->verticalLayoutMain->insertWidget(lineAt, new LineScrollArea(ui->widget_4, ui->centralwidget));

    // Names, descriptions and field names come from the database or from workbooks: no label
    // reads them as markup.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

    ui->tabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab:selected { background: rgb(255, 255, 0); }"));
    // The web service exists, not started, before the first load, which may start it.
    m_web = new WebControls(this, ui->btstartservice, ui->btstopservice, ui->lbWebState, ui->btLocalWeb2);

    // The fingerprint panel, and the input fields whose focus starts a new capture.
    m_finger = new devices::FingerPanel(
        {ui->btLoadZWYi, ui->btCloseZWYi, ui->tbzwState, ui->lbLoadZwNum, ui->imgZhiwen, ui->textEditStatus}, this);
    // These object names must match the ones used inside the tabs. findChild() returns null for an
    // unknown name, and the loop below calls through each pointer.
    m_tbCUsername = m_loginTab->findChild<QLineEdit *>(QStringLiteral("tbCUsername"));
    m_txtReaderCode = m_lendingTab->findChild<QLineEdit *>(QStringLiteral("txtReaderCode"));
    m_txtUserSCZDgh = m_returnsTab->findChild<QLineEdit *>(QStringLiteral("txtUserSCZDgh"));
    m_txtRSCJl = m_recordsTab->findChild<QLineEdit *>(QStringLiteral("txtRSCJl"));
    for (QLineEdit *field : {m_tbCUsername, m_txtReaderCode, m_txtUserSCZDgh, m_txtRSCJl})
        field->installEventFilter(this);

    connect_loaded();
    ui_loaded();
    // Runs after connect_loaded(), so the tab's loggedOut() reaches the handler that applies level
    // 0 and locks the pages.
    userexit();
    ui->txtUpdateMain->setText(QStringLiteral("1"));

    // The flag checked by refreshPoll() sends no signal, so it is looked at once a second (1000
    // ms).
    m_refreshPoll.setInterval(1000);
    connect(&m_refreshPoll, &QTimer::timeout, this, &MainWindow::refreshPoll);
    m_refreshPoll.start();
    m_initializing = true;
}

MainWindow::~MainWindow() = default;

void MainWindow::buildTabs()
{
    m_loginTab = new people::LoginTab;
    m_searchTab = new search::SearchTab;
    m_itemAdminTab = new management::ItemAdminTab;
    m_usersTab = new people::UsersTab;
    m_volumeTab = new management::VolumeTab;
    m_lendingTab = new lending::LendingTab;
    m_returnsTab = new lending::ReturnsTab;
    m_recordsTab = new lending::RecordsTab;
    m_votingTab = new voting::VotingTab;
    m_notesTab = new NotesTab;
    // The order of this list gives each page its tab index. It must agree with the Tab constants,
    // which are passed to setCurrentIndex() and setTabEnabled() as plain indexes; moving a page
    // without its constant would unlock or open the wrong one.
    const QList<QPair<QWidget *, QString>> pages = {
        {m_loginTab, QStringLiteral("登录")},         {m_searchTab, QStringLiteral("项目检索")},
        {m_itemAdminTab, QStringLiteral("项目管理")}, {m_usersTab, QStringLiteral("用户")},
        {m_volumeTab, QStringLiteral("卷库")},        {m_lendingTab, QStringLiteral("项目借出")},
        {m_returnsTab, QStringLiteral("归还项目")},   {m_recordsTab, QStringLiteral("借还记录")},
        {m_votingTab, QStringLiteral("临时投票")},    {m_notesTab, QStringLiteral("重要提示")},
    };
    for (const auto &[page, caption] : pages) {
        scrollInside(page);
        ui->tabs->addTab(page, caption);
    }
    // The form opens on the notes; start-up then switches to the login tab.
    ui->tabs->setCurrentIndex(TabNotes);
}

// Makes the connections that last for the window's lifetime. It must run once: a second call would
// connect the slots again and handle each click twice.
void MainWindow::connect_loaded()
{
    connect(ui->tabs, &QTabWidget::currentChanged, this, &MainWindow::tabs_tab_changed);
    connect(m_loginTab, &people::LoginTab::searchRequested, this, [this] { ui->tabs->setCurrentIndex(TabSearch); });

    const QList<QPair<QAction *, QString>> tutorials = {
        {ui->actJiaocheng, QStringLiteral("1基础教程.pdf")},  {ui->actionPDFJiaocheng, QStringLiteral("2PDF教程.pdf")},
        {ui->actionreport, QStringLiteral("3报表教程.pdf")},  {ui->actionCaiji, QStringLiteral("4采集教程.pdf")},
        {ui->actionJiehuan, QStringLiteral("5借还教程.pdf")}, {ui->actionVote, QStringLiteral("6投票教程.pdf")},
    };
    // The init capture copies the name into the lambda; a structured binding cannot be captured
    // directly before C++20, and a reference would dangle once the loop ends.
    for (const auto &[action, file] : tutorials)
        connect(action, &QAction::triggered, this, [this, file = file] { openTutorial(file); });
    connect(ui->actionPySM, &QAction::triggered, this, &MainWindow::actionPySM_triggered);
    connect(m_itemAdminTab, &management::ItemAdminTab::xlsAddUpdtItemRequested, this, [this] {
        items::WinAddUpdtItems dialog(this);
        dialog.setStyleSheet(inputStyle());
        dialog.exec();
    });
    // The volume list is read again only when importVolumes() returns true.
    connect(m_volumeTab, &management::VolumeTab::xlsAddUpdtAnjuanRequested, this, [this] {
        if (items::importVolumes(this))
            m_volumeTab->SelAnjuan();
    });
    connect(m_usersTab, &people::UsersTab::userReportRequested, this, &MainWindow::btSelUserBaobiao_Click);
    connect(ui->actionDepart, &QAction::triggered, this, &MainWindow::actionDepart_triggered);
    connect(ui->actionicon, &QAction::triggered, this, &MainWindow::actionicon_triggered);
    connect(ui->actGuanyu, &QAction::triggered, this, &MainWindow::actGuanyu_triggered);
    connect(ui->actionAlarm, &QAction::triggered, this, &MainWindow::actionAlarm_triggered);
    connect(ui->actionPDF, &QAction::triggered, this, &MainWindow::actionPDF_triggered);
    connect(ui->actionPrint, &QAction::triggered, this, &MainWindow::actionPrint_triggered);
    connect(m_loginTab, &people::LoginTab::localWebRequested, m_web, &WebControls::btLocalWeb_Click);
    connect(ui->actionXinxi, &QAction::triggered, this, &MainWindow::actionXinxi_triggered);
    connect(ui->actXulieSet, &QAction::triggered, this, &MainWindow::actXulieSet_triggered);
    connect(ui->action_Zhiwen, &QAction::triggered, this, &MainWindow::action_Zhiwen_triggered);
    connect(m_finger, &devices::FingerPanel::identified, this, &MainWindow::fingerIdentified);
    connect(m_finger, &devices::FingerPanel::userMissing, this, &MainWindow::fingerUserMissing);
    // The name put in lbDenglu is more than display: userChanged() compares it with the User
    // record to tell whether the desk login is still the same person.
    connect(m_loginTab, &people::LoginTab::loggedIn, this, [this](int level, const QString &userName) {
        ui->lbDenglu->setText(userName);
        ui->tbDlState2->setText(QStringLiteral("已登录。"));
        applyLevel(level);
    });
    connect(m_loginTab, &people::LoginTab::loggedOut, this, [this] {
        ui->lbDenglu->clear();
        ui->tbDlState2->setText(QStringLiteral("未登录。"));
        applyLevel(0);
        closeAdminWindows();
        m_votingTab->closeWindows();
    });
    // Voting opens the same departments window as the menu, so it is also entered in
    // m_departWindows and closed at logout.
    connect(m_votingTab, &voting::VotingTab::voteUserRequested, this, &MainWindow::actionDepart_triggered);
    connect(&records::LoginWatch::instance(), &records::LoginWatch::changed, this, &MainWindow::userChanged);
    connectSearch();
    // The log entry comes before userexit(), which resets the User record and with it the name the
    // entry needs. With nobody logged in no entry is written, but the window is still locked.
    connect(ui->btUserExit, &QPushButton::clicked, this, [this] {
        const records::User &user = records::User::current();
        if (user.loggedIn())
            eventlog::write(appDb, QStringLiteral("退出登录"), eventlog::userDescription(user.用户名),
                            QStringLiteral("用户退出登录。"), 3);
        userexit();
    });
}

// SelectXinxi() comes first because the later steps depend on the settings it publishes: the index
// columns are read from them below. The web service is started last, when the settings and field
// lists have been loaded.
void MainWindow::ui_loaded()
{
    ui->lbZhiwenTab->setText(QStringLiteral("登录"));
    SelectXinxi();
    m_volumeTab->loadFieldModel();
    SelectItemZD();
    m_votingTab->rebuild();
    const auto xinxi = records::SharedState::xinxi();
    // The program works without them, only slower: a failure is said and the start goes on.
    const store::Status indexed = lending::ensureIndexes(appDb, xinxi->用户速查字段, xinxi->项目速查字段);
    if (indexed != store::Status::Ok)
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("未能建立借还查询所需的索引。") +
                                                  store::failureMessage(indexed));
    m_web->autoStart();
}

// Loads in three blocks that do not stop each other. If the settings row cannot be read, the error
// is shown and the lists are still filled, using the settings already in SharedState.
void MainWindow::SelectXinxi()
{
    // Block 1: the fingerprint reader and the enrolled templates.
    m_finger->connectAtStart();

    // Block 2: the settings row.
    const store::Checked<store::Rows> rows = appDb.selectChecked(QStringLiteral("select * from xinxi "));
    if (!rows.ok()) {
        desktop::Dialogs::instance().critical(
            this, QStringLiteral("错误"), QStringLiteral("系统设置读取失败。") + store::failureMessage(rows.status));
    } else if (rows.value.size() > 1) {
        // The row used is at index 1, hence the test for more than one entry. With fewer, no
        // message appears and the published settings, window size and title stay as they were.
        const records::Xinxi loaded = records::settingsFromRow(rows.value.at(1), *records::SharedState::xinxi());
        records::SharedState::publishXinxi(loaded);
        applyWindowSize(loaded.分辨率w, loaded.分辨率h);
        ui->lbFontName->setText(QStringLiteral("Linux字体名称:") + loaded.字体名称);
        // The window system gets a title of reasonable length, however long the stored name.
        QString systemName = loaded.档案类型.left(desktop::ElidedLabel::kShownCharacters);
        // The ellipsis (U+2026) is added only if left() cut something off. With a limit of 10, a
        // name of 12 characters would become 10 characters and the ellipsis, followed by the
        // version suffix, which is not counted in the limit.
        if (systemName.size() < loaded.档案类型.size())
            systemName += QChar(0x2026);
        const QString caption = systemName + kVersionSuffix;
        setWindowTitle(caption);
        m_loginTab->setSystemCaption(caption);
        m_loginTab->showOrganisation(loaded.单位名称, loaded.mylogo);
        m_lendingTab->applySettings(loaded);
        m_returnsTab->applySettings(loaded);
        m_recordsTab->applySettings(loaded);
    }

    // Block 3: lists.
    const records::Sequences sequences = records::loadSequences(appDb);
    records::myHelper::instance().dicXulieName = sequences.values;
    m_searchTab->setSequenceNames(sequences.names);
    // Fetched again after block 2, so that the port and outside address come from the newly
    // published settings and not from those in force at entry.
    const auto xinxi = records::SharedState::xinxi();
    m_loginTab->setLocalAddresses(localWebAddresses(xinxi->端口));
    m_loginTab->setWebAddress(xinxi->外部ip);
    m_recordsTab->loadDepartments();
}

// Wires the one result grid that the search and item administration tabs share, together with the
// separate grid of the selected item. It is called from connect_loaded(), ahead of SelectItemZD(),
// so a field model announced during that load already reaches the tabs that need it.
void MainWindow::connectSearch()
{
    m_searchTab->setResultGrid(m_tableView);
    m_itemAdminTab->setResultGrid(m_tableView);
    // Hands each tab the field names it works with. A tab that starts to depend on a field's role
    // must be supplied here, or it keeps the old name after the field model is loaded again.
    connect(m_searchTab, &search::SearchTab::fieldModelLoaded, this, [this](const search::FieldModelInfo &info) {
        m_itemAdminTab->setLinkFields(info.linkFields);
        m_itemAdminTab->setRoleFields(info.identifier, info.secrecy, info.review, info.validity);
        m_lendingTab->setItemFields(info.identifier, info.searchableFields, info.summaryFields);
        m_returnsTab->setIdentifierField(info.identifier);
        m_recordsTab->setIdentifierField(info.identifier);
    });
    connect(m_searchTab, &search::SearchTab::searchCleared, m_itemAdminTab,
            &management::ItemAdminTab::clearSearchState);
    connect(m_searchTab, &search::SearchTab::descriptionChanged, ui->lbJsGuanjianci, &desktop::ElidedLabel::setText);
    connect(m_searchTab, &search::SearchTab::rowCountChanged, ui->lbAllNum, &QLabel::setText);
    connect(m_searchTab, &search::SearchTab::itemsClassified, this, [this](const search::ItemCounts &counts) {
        m_itemAdminTab->showCounts(counts.bm, counts.fm, counts.wuxiao, counts.youxiao, counts.shDai, counts.shYi,
                                   counts.shWei);
        // An empty list is not passed on, so the choices from an earlier result remain when the
        // current one has no secrecy values.
        if (counts.hasSecrecyField && !counts.secrecyValues.isEmpty())
            m_itemAdminTab->setSecrecyValues(counts.secrecyValues);
    });
    connect(m_tableView, &search::MyTableView::selectClicked, this, &MainWindow::selBt_click);
    connect(m_tableView, &search::MyTableView::linkClicked, this, &MainWindow::selBtLj_click);
    search::ButtonDelegate *selectedGrid = search::setupResultGrid(m_itemAdminTab->selectedItemGrid());
    connect(selectedGrid, &search::ButtonDelegate::buttonClicked, this,
            [this](const QModelIndex &index) { selBtLj2_click(index.row(), index.column()); });
    // A refresh request and a change to items both repeat the search, so the shared grid shows
    // rows read after the change.
    connect(m_itemAdminTab, &management::ItemAdminTab::refreshRequested, this, &MainWindow::SelItem);
    connect(m_itemAdminTab, &management::ItemAdminTab::itemsChanged, this, &MainWindow::SelItem);
    connect(m_itemAdminTab, &management::ItemAdminTab::backToSearchRequested, this,
            [this] { ui->tabs->setCurrentIndex(TabSearch); });
    connect(m_itemAdminTab, &management::ItemAdminTab::itemReportRequested, this, &MainWindow::btSelItemBaobiao_Click);
    connect(ui->btSelectTbTongji, &QPushButton::clicked, this, &MainWindow::btSelectTbTongji_Click);
    connect(ui->btCopySelTbv, &QPushButton::clicked, this, &MainWindow::btCopySelTbv_Click);
}

void MainWindow::SelectItemZD()
{
    m_searchTab->SelectItemZD();
}

void MainWindow::SelItem()
{
    m_searchTab->SelItem();
}

// Opens the clicked row in the item administration tab. The grid can hold results of another
// origin, so the click counts only while strItemFrom names the item search and a model is set.
void MainWindow::selBt_click(int row)
{
    if (records::GlobalSetting::instance().strItemFrom != search::kItemSearchSource || !m_tableView->resultModel())
        return;
    ui->tabs->setCurrentIndex(TabItemAdmin);
    // The old item is taken out before loading. If the load fails, the method returns with an
    // empty grid, so the previous item does not appear to be the one just clicked.
    m_itemAdminTab->setSelectedItemModel(nullptr);
    const search::SelectedItem item = search::loadSelectedItem(appDb, *m_tableView->resultModel(), row);
    if (!item.ok)
        return;
    m_itemAdminTab->setSelectedItemModel(search::selectedItemModel(item));
    m_itemAdminTab->showSelectedItem(item.row, item.id, item.identifier, item.secrecy, item.validity, item.review,
                                     item.linkCount);
}

void MainWindow::selBtLj_click(int row, int column)
{
    const search::ResultModel *model = m_tableView->resultModel();
    if (records::GlobalSetting::instance().strItemFrom != search::kItemSearchSource || !model)
        return;
    // The file to open comes from the button's own text in the clicked cell, read through
    // ButtonTextRole.
    search::openLinkedFile(this, model->index(row, column).data(search::ResultModel::ButtonTextRole).toString());
}

void MainWindow::selBtLj2_click(int row, int column)
{
    const QAbstractItemModel *model = m_itemAdminTab->selectedItemGrid()->model();
    if (!model)
        return;
    search::openLinkedFile(this, model->index(row, column).data(search::ResultModel::ButtonTextRole).toString());
}

// The report setting is read from SharedState at the click, so settings published since start-up
// are used.
void MainWindow::btSelItemBaobiao_Click(const QString &selectedId)
{
    documents::exportOneRecord(this, documents::RecordKind::Item, selectedId, records::SharedState::xinxi()->项目报表,
                               appDb);
}

void MainWindow::btSelUserBaobiao_Click(const QString &selectedId)
{
    documents::exportOneRecord(this, documents::RecordKind::User, selectedId, records::SharedState::xinxi()->用户报表,
                               appDb);
}

// Reads the options from the controls at each click and passes them as one value, so a later
// change of a control does not affect statistics already requested.
void MainWindow::btSelectTbTongji_Click()
{
    search::StatsOptions options;
    options.asText = ui->cbJStoStr_2->isChecked();
    options.nonNumberAsZero = ui->rbJisuanKongAn0_2->isChecked();
    options.ignoreCharacters = ui->cbQuchu->isChecked();
    options.ignored = ui->txtQuchu->text();
    options.decimals = ui->spinBoxJSXiaoshu_2->value();
    search::showSelectionStatistics(this, *m_tableView, options);
}

// An empty selection returns early and leaves the clipboard's present content alone.
void MainWindow::btCopySelTbv_Click()
{
    const QString text = m_tableView->selectedText();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    desktop::Dialogs::instance().information(this, QStringLiteral("复制"), QStringLiteral("所选内容已复制到剪贴板。"));
}

// If either value is kMaximised the window is maximised and the other value is ignored. Otherwise
// each side is limited by itself: a stored 1920 x 1080 on a screen with 1366 x 728 available gives
// 1366 x 728, while 1000 x 900 gives 1000 x 728.
void MainWindow::applyWindowSize(int width, int height)
{
    if (width == records::kMaximised || height == records::kMaximised) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // Clears just the maximised bit and keeps the other state flags; the size set below is meant
    // for a normal window.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // A size larger than the screen (a mistyped setting) would put the window's edges out of reach.
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (shownOn) {
        const QSize available = shownOn->availableGeometry().size();
        width = std::min(width, available.width());
        height = std::min(height, available.height());
    }
    resize(width, height);
}

bool MainWindow::CDenglu(bool zw, const QString &uid)
{
    return m_loginTab->CDenglu(zw, uid);
}

void MainWindow::userexit()
{
    // The tab resets the User record and the box; its loggedOut() locks this window.
    m_loginTab->userexit();
}

// Does nothing while the desk is locked, or while the User record is still a desk login under the
// displayed name. For example, with level 2 and the same name it returns; if the record now
// carries another name, or is no longer at the desk, the window is locked.
void MainWindow::userChanged()
{
    const records::User &user = records::User::current();
    if (m_deskLevel == 0 || (user.atDesk() && user.用户名 == ui->lbDenglu->text()))
        return;
    // The desk login ended elsewhere (the settings gateway logged it out, or took User over):
    // lock the desk without touching User, which now belongs to whoever changed it.
    m_loginTab->reset();
    ui->lbDenglu->clear();
    ui->tbDlState2->setText(QStringLiteral("未登录。"));
    applyLevel(0);
    closeAdminWindows();
}

// The guarded pointers become null when a window has deleted itself, so windows the user closed
// earlier are skipped. The pointers may be dropped right after close(), because these windows
// delete themselves and are not owned by the list.
void MainWindow::closeAdminWindows()
{
    // What the departments window and the photo and fingerprint window change needs an item
    // administrator logged in.
    for (const QPointer<people::WinDepartSet> &window : std::as_const(m_departWindows)) {
        if (window)
            window->close();
    }
    m_departWindows.clear();
    if (m_zhiwenWindow)
        m_zhiwenWindow->close();
}

// Applies a login level to the whole window. Level 2 opens every page and the four administration
// menus, level 3 opens lending, returns and records, and any other value locks the pages from
// search to votes. m_deskLevel stores such other values as 0, which userChanged() takes to mean
// that nothing is left to lock.
void MainWindow::applyLevel(int level)
{
    m_deskLevel = level == 2 || level == 3 ? level : 0;
    const bool admin = level == 2;
    for (QAction *action : {ui->actionXinxi, ui->actionDepart, ui->actXulieSet, ui->action_Zhiwen})
        action->setEnabled(admin);
    m_loginTab->setSearchButtonEnabled(admin);
    // Goes to the login page before the others are disabled; disabling the current page would make
    // Qt choose a different one by itself.
    if (level != 2 && level != 3)
        ui->tabs->setCurrentIndex(TabLogin);
    // Relies on the constants from TabSearch to TabVotes being consecutive. The login and notes
    // pages lie outside this range and stay reachable without a login.
    for (int tab = TabSearch; tab <= TabVotes; ++tab) {
        const bool lendingTab = tab == TabLending || tab == TabReturns || tab == TabRecords;
        ui->tabs->setTabEnabled(tab, admin || (level == 3 && lendingTab));
    }
}

void MainWindow::tabs_tab_changed(int index)
{
    static const QMap<int, QString> fingerprintTargets = {
        {TabLogin, QStringLiteral("登录")},
        {TabLending, QStringLiteral("项目借出")},
        {TabReturns, QStringLiteral("归还项目")},
        {TabRecords, QStringLiteral("借还记录")},
    };
    // value() returns an empty string for pages missing from the map, which clears the target name
    // where a fingerprint has no use. The state label is cleared as well, so a match from the
    // previous page does not linger.
    ui->lbZhiwenTab->setText(fingerprintTargets.value(index));
    ui->lbZhiwenState->clear();
    if (index == TabLogin)
        m_loginTab->activate();
    else if (index == TabSearch)
        m_searchTab->activate();
    else if (index == TabLending)
        m_lendingTab->activate();
    else if (index == TabReturns)
        m_returnsTab->activate();
    else if (index == TabRecords)
        m_recordsTab->activate();
}

// Turns the shared flag into a change of the counter text, for example from 1 to 2. Clearing the
// flag first means that several requests between two ticks raise the counter once.
void MainWindow::refreshPoll()
{
    auto &helper = records::myHelper::instance();
    if (!helper.isUpdateMain)
        return;
    helper.isUpdateMain = false;
    ui->txtUpdateMain->setText(QString::number(ui->txtUpdateMain->text().toLongLong() + 1));
}

void MainWindow::openTutorial(const QString &fileName)
{
    // The folder and file name are simply joined, so libDir() has to end with a separator. A
    // relative result is resolved against the current directory; an absolute one is kept.
    const QString path = QDir::current().absoluteFilePath(store::RuntimePaths::libDir() + fileName);
    if (!QFileInfo::exists(path)) {
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("未找到教程文件：") + QDir::toNativeSeparators(path));
        return;
    }
    if (!desktop::Desktop::instance().openFile(path))
        desktop::Dialogs::instance().critical(this, QStringLiteral("错误"),
                                              QStringLiteral("无法打开教程文件：") + QDir::toNativeSeparators(path));
}

// A user at the desk must agree to be logged out before the settings gateway opens; refusing
// leaves the login untouched. The log entry is written while the User record still holds the name.
void MainWindow::actionPySM_triggered()
{
    const records::User &user = records::User::current();
    if (user.atDesk()) {
        if (!desktop::Dialogs::instance().question(this, QStringLiteral("系统设置确认"),
                                                   QStringLiteral("主界面已登录的用户将退出登录。") +
                                                       QStringLiteral("确定要进行系统设置吗?")))
            return;
        eventlog::write(appDb, QStringLiteral("退出登录"),
                        eventlog::userDescription(user.用户名, QStringLiteral("退出")),
                        QStringLiteral("系统设置，用户退出登录。"), 3);
        userexit();
    }
    auto *gateway = new items::WinSysSet;
    gateway->setAttribute(Qt::WA_DeleteOnClose);
    gateway->setStyleSheet(inputStyle());
    gateway->show();
}

void MainWindow::actionDepart_triggered()
{
    auto *window = new people::WinDepartSet;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setStyleSheet(inputStyle());
    // Drops entries whose windows have deleted themselves, so the list does not grow with each
    // opening. Several departments windows can be open at once, and all of them are closed at
    // logout.
    m_departWindows.removeAll(nullptr);
    m_departWindows.append(window);
    window->show();
}

void MainWindow::actionicon_triggered()
{
    const DesktopIconInstaller::Result result =
        DesktopIconInstaller::install(QDir::homePath(), QCoreApplication::applicationFilePath());
    auto &dialogs = desktop::Dialogs::instance();
    switch (result.outcome) {
    case DesktopIconInstaller::Done:
        dialogs.information(this, QStringLiteral("成功"), QStringLiteral("桌面图标安装完成！"));
        break;
    case DesktopIconInstaller::NotLinux:
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("不是Linux系统，不需安装桌面图标。"));
        break;
    case DesktopIconInstaller::NoLogo:
        dialogs.warning(this, QStringLiteral("错误"), QStringLiteral("未找到图标文件 logo.png！"));
        break;
    case DesktopIconInstaller::Failed:
        dialogs.critical(this, QStringLiteral("错误"), QStringLiteral("桌面图标安装失败:\n") + result.error);
        break;
    }
}

void MainWindow::actGuanyu_triggered()
{
    AboutDialog about(this);
    about.exec();
}

void MainWindow::actionAlarm_triggered()
{
    auto *window = new eventlog::WinAlarm;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::actionXinxi_triggered()
{
    auto *window = new settings::WinXinxi;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setStyleSheet(inputStyle());
    window->show();
}

void MainWindow::actXulieSet_triggered()
{
    settings::WinXulieSet window;
    window.exec();
}

// Allows one such window: a second request brings the open one to the front. The window deletes
// itself on closing, and the test relies on m_zhiwenWindow becoming null then.
void MainWindow::action_Zhiwen_triggered()
{
    // The window drives the reader itself: the main window lets go of it first.
    m_finger->btCloseZWYi_Click();
    if (m_zhiwenWindow) {
        m_zhiwenWindow->raise();
        m_zhiwenWindow->activateWindow();
        return;
    }
    auto *window = new devices::WinZhiwenSet;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setStyleSheet(inputStyle());
    m_zhiwenWindow = window;
    window->show();
}

// Shows the number of the matched person and acts on the match only if the current page's input
// field has the focus, so a finger laid on the reader while the user works elsewhere on the page
// starts nothing.
void MainWindow::fingerIdentified(const devices::MatchedUser &user)
{
    ui->lbZhiwenState->setText(user.编号);
    const auto state = [this](const char *name, const QString &text) {
        if (auto *label = ui->tabs->findChild<desktop::ElidedLabel *>(QLatin1String(name)))
            label->setText(text);
    };
    switch (ui->tabs->currentIndex()) {
    case TabLogin:
        // Login by finger is limited to levels 2 and 3, the two for which applyLevel() opens
        // pages. Others just see their number displayed.
        if (m_tbCUsername->hasFocus() && (user.权限 == QStringLiteral("2") || user.权限 == QStringLiteral("3")))
            CDenglu(true, user.id);
        break;
    case TabLending:
        state("lbZhiwenState5", user.编号);
        if (m_txtReaderCode->hasFocus())
            m_lendingTab->anReaderNameSel(user.id);
        break;
    case TabReturns:
        state("lbZhiwenState6", user.编号);
        if (m_txtUserSCZDgh->hasFocus()) {
            // The search goes by the quick-search column, so the box gets the person's value there.
            m_txtUserSCZDgh->setText(user.quick);
            m_returnsTab->SelGHReader(QStringLiteral("用户速查字段"));
        }
        break;
    case TabRecords:
        state("lbZhiwenState7", user.编号);
        if (m_txtRSCJl->hasFocus()) {
            m_txtRSCJl->setText(user.quick);
            m_recordsTab->JiLuSel(QStringLiteral("用户速查字段"));
        }
        break;
    default:
        break;
    }
}

// Writes to the labels of all three lending pages, whichever is in front, so none keeps the number
// of an earlier match.
void MainWindow::fingerUserMissing()
{
    const QString text = QStringLiteral("未找到数据库用户");
    ui->lbZhiwenState->setText(text);
    for (const char *name : {"lbZhiwenState5", "lbZhiwenState6", "lbZhiwenState7"})
        if (auto *label = ui->tabs->findChild<desktop::ElidedLabel *>(QLatin1String(name)))
            label->setText(text);
}

// Gaining the focus in one of the four fields starts a new capture. The null test covers events
// that arrive before the panel exists, as the grid's filter is installed earlier. The event is
// then passed on, so the field still receives its focus.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && m_finger &&
        (watched == m_tbCUsername || watched == m_txtReaderCode || watched == m_txtUserSCZDgh || watched == m_txtRSCJl))
        m_finger->watchedFieldFocused();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::actionPDF_triggered()
{
    auto *window = new documents::WinDoPdf;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::actionPrint_triggered()
{
    auto *window = new documents::WinReporter;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// Refusing keeps the window open. After consent the logout is logged first, because
// kill_current_process() normally does not return and no later code could write it.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!desktop::Dialogs::instance().question(this, QStringLiteral("确认退出程序"),
                                               QStringLiteral("确定要关闭程序吗？"))) {
        event->ignore();
        return;
    }
    const records::User &user = records::User::current();
    if (user.loggedIn())
        eventlog::write(appDb, QStringLiteral("退出登录"), eventlog::userDescription(user.用户名),
                        QStringLiteral("程序关闭用户退出登录。"), 3);
    event->accept();
    kill_current_process();
}

void MainWindow::kill_current_process()
{
    // A terminator, when set, replaces the real exit, and control then returns to closeEvent().
    if (m_terminator) {
        m_terminator();
        return;
    }
    // Every write has been committed and closed by now; end at once, the web service included.
    formats::OfficeConverter::releaseProfile();
    // _Exit() runs no destructors or exit handlers and need not flush streams, so console output
    // would be lost without this. For the same reason the converter's profile is released
    // explicitly above.
    std::fflush(stdout);
    std::_Exit(1);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Reached when the focused widget has not used the key itself. It copies from the result grid
    // wherever the focus is; with nothing selected, the key is still consumed and the clipboard
    // stays unchanged.
    if (event->matches(QKeySequence::Copy)) {
        const QString text = m_tableView->selectedText();
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
            desktop::Dialogs::instance().information(this, QStringLiteral("复制"),
                                                     QStringLiteral("所选内容已复制到剪贴板。"));
        }
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace app
