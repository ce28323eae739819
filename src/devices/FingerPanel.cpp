/*
 * Runs the main window's fingerprint identification as a cycle: connecting fills the template
 * cache and starts a timer, each tick handles one work message of the engine, and a generated
 * template goes to a worker thread for comparison. The result comes back to matchArrived() on the
 * GUI thread, which either captures again or emits identified() with the user that matchedUser()
 * read. A non-null m_cancel marks a comparison in flight. Each step asks engine() for the reader
 * again, because another window can take it over in between.
 */
#include "devices/FingerPanel.h"

#include "devices/FingerImage.h"
#include "devices/LRUFinger.h"
#include "devices/ReaderTexts.h"
#include "records/GlobalSetting.h"
#include "records/SharedState.h"
#include "search/ResultModel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace devices {

namespace {

using GS = records::GlobalSetting;

const QString kConnectFirst = QStringLiteral("请先点击 连接加载指纹仪 尝试连接指纹仪并加载指纹数据。");
constexpr int kPollMs = 50;

} // namespace

// A failed query returns its status and a missing user returns an empty optional, so
// matchArrived() can report the first as a database error and answer the second with
// userMissing().
store::Checked<std::optional<MatchedUser>> matchedUser(const store::DBHelper &db, const QString &id)
{
    store::Checked<std::optional<MatchedUser>> result;
    const QString quickField = records::SharedState::xinxi()->用户速查字段;
    QString quickColumn;
    if (!quickField.isEmpty()) {
        // The setting's text becomes part of the statement, where a bound parameter cannot stand
        // for a column name, so it is used just when it equals a real column of users.
        const store::Checked<QStringList> columns = db.columnNamesChecked(QStringLiteral("users"));
        if (!columns) {
            result.status = columns.status;
            return result;
        }
        if (columns.value.contains(quickField))
            quickColumn = quickField;
    }
    // Without a usable quick column 编号 is selected a second time. The result has seven columns
    // either way, and index 6 is the quick value.
    const store::Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select 编号,用户名,姓名,部门,权限,有效,") +
                             (quickColumn.isEmpty() ? QStringLiteral("编号") : store::quoteName(quickColumn)) +
                             QStringLiteral(" from users where id = ?"),
                         {id.toLongLong()});
    if (!rows) {
        result.status = rows.status;
        return result;
    }
    // Element 0 holds the column names, so one user gives a size of 2 and anything smaller means
    // that the id was not found.
    if (rows.value.size() < 2)
        return result;
    const QVariantList &row = rows.value.at(1);
    MatchedUser user;
    user.id = id;
    user.编号 = search::cellText(row.value(0));
    user.用户名 = search::cellText(row.value(1));
    user.姓名 = search::cellText(row.value(2));
    user.部门 = search::cellText(row.value(3));
    user.权限 = search::cellText(row.value(4));
    user.有效 = search::cellText(row.value(5));
    user.quick = search::cellText(row.value(6));
    result.value = user;
    return result;
}

FingerPanel::FingerPanel(const Controls &controls, QObject *parent) : QObject(parent), m_ui(controls)
{
    connect(m_ui.load, &QPushButton::clicked, this, &FingerPanel::btLoadZWYi_Click);
    connect(m_ui.close, &QPushButton::clicked, this, &FingerPanel::btCloseZWYi_Click);
    connect(&ReaderWatch::instance(), &ReaderWatch::released, this, [this](QObject *owner) {
        if (owner == this)
            released();
    });
    // This notice comes before the engine is deleted. The worker holds a raw pointer to that
    // engine, so the handler must not return until the worker has ended.
    connect(&ReaderWatch::instance(), &ReaderWatch::closing, this, [this](QObject *owner) {
        if (owner == this)
            cancelIdentification();
    });
    // One thread at most, so two comparisons cannot use the engine at the same time.
    m_worker.setMaxThreadCount(1);
    connect(&m_identification, &QFutureWatcher<CacheMatch>::finished, this, &FingerPanel::matchArrived);
}

// The worker is stopped before the reader goes. Closing with this panel as the caller sends no
// released() to an object that is being destroyed.
FingerPanel::~FingerPanel()
{
    cancelIdentification();
    if (LRUFinger::inUse() && LRUFinger::inUse()->owner() == this)
        LRUFinger::close(this);
}

hardware::FingerEngine *FingerPanel::engine() const
{
    return LRUFinger::openEngineOf(this);
}

bool FingerPanel::readerOpen() const
{
    return engine() != nullptr;
}

bool FingerPanel::polling() const
{
    return m_timer && m_timer->isActive();
}

void FingerPanel::append(const QString &line)
{
    m_ui.status->append(line);
    QScrollBar *bar = m_ui.status->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void FingerPanel::setState(const QString &text, bool error)
{
    m_ui.state->setText(text);
    m_ui.state->setStyleSheet(error ? QStringLiteral("color: rgb(255, 0, 0);")
                                    : QStringLiteral("color: rgb(0, 0, 255);"));
}

// The timer is made on first use. Its existence, even when stopped, tells watchedFieldFocused()
// that identification was started, so stopping it and dropping it have different effects.
void FingerPanel::startTimer()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kPollMs);
        connect(m_timer, &QTimer::timeout, this, &FingerPanel::poll);
    }
    m_timer->start();
}

void FingerPanel::dropTimer()
{
    delete m_timer;
    m_timer = nullptr;
}

void FingerPanel::connectAtStart()
{
    connectReader(true);
}

void FingerPanel::btLoadZWYi_Click()
{
    connectReader(false);
}

// Cache, count and state are reset before opening, so an early return leaves the panel at not
// connected. Polling starts only when at least one template was loaded; with none the reader stays
// open and unpolled.
void FingerPanel::connectReader(bool atStart)
{
    clearTemplateCache();
    m_ui.count->setText(QStringLiteral("0"));
    setState(kReaderNotConnected, true);
    if (atStart) {
        if (m_timer)
            m_timer->stop();
    } else {
        dropTimer();
    }
    // The QPointer becomes null when the reader is deleted, which the test after initialize()
    // relies on.
    QPointer<LRUFinger> finger = LRUFinger::open(this);
    // The constructor filled strs before fingerStr could be connected, so its messages are shown
    // by hand here.
    m_ui.status->setPlainText(finger->strs);
    connect(finger, &LRUFinger::fingerStr, this, [this](const QString &text) { m_ui.status->setPlainText(text); });
    finger->initialize();
    if (!finger || !finger->device_opened) {
        // The engine or the device did not open: the status keeps what opening said.
        return;
    }
    if (!atStart)
        finger->fp_dll->CaptureTemplate();
    if (const store::Status loaded = loadTemplateCache(m_db); loaded != store::Status::Ok) {
        setState(atStart ? QStringLiteral("初始化错误") : QStringLiteral("初始化失败"), true);
        append(store::failureMessage(loaded));
        append(kConnectFirst);
        // The panel closes its own reader here, so no released() follows and the error state just
        // set stays visible.
        LRUFinger::close(this);
        return;
    }
    setState(kReaderOpened, false);
    const int count = cachedTemplateCount();
    if (count == 0)
        return;
    m_ui.count->setText(QString::number(count));
    finger->fp_dll->CaptureTemplate();
    if (atStart)
        append(kPressToIdentify);
    startTimer();
}

void FingerPanel::btCloseZWYi_Click()
{
    m_ui.image->clear();
    m_ui.status->setPlainText(QStringLiteral("已断开指纹仪连接"));
    clearTemplateCache();
    setState(kReaderNotConnected, true);
    m_ui.count->setText(QStringLiteral("0"));
    dropTimer();
    // LRUFinger::close() closes whichever reader is in use, so the owner is compared first to
    // leave another window's reader open.
    if (LRUFinger::inUse() && LRUFinger::inUse()->owner() == this)
        LRUFinger::close(this);
}

void FingerPanel::released()
{
    // Another window took the reader over.
    dropTimer();
    // The cache is shared between the windows. This runs inside the new owner's LRUFinger::open(),
    // before that owner loads its templates, so clearing does not remove them.
    clearTemplateCache();
    m_ui.count->setText(QStringLiteral("0"));
    setState(kReaderNotConnected, true);
}

// After a match the timer exists but is stopped, and this call is what resumes identification.
// Without a timer nothing was started, and a focus change is ignored.
void FingerPanel::watchedFieldFocused()
{
    // While a finger is being identified, or its match handed over, that result decides what
    // comes next.
    if (m_handingOver || !readerOpen() || !m_timer || identifying())
        return;
    restartCapture();
}

void FingerPanel::restartCapture()
{
    m_ui.image->clear();
    m_ui.status->clear();
    append(kPressToIdentify);
    if (hardware::FingerEngine *reader = engine())
        reader->CaptureTemplate();
    startTimer();
}

void FingerPanel::poll()
{
    if (identifying())
        return;
    hardware::FingerEngine *reader = engine();
    if (!reader) {
        dropTimer();
        append(QStringLiteral("指纹操作错误: ") + kReaderNotConnected);
        return;
    }
    const int code = reader->GetWorkMsg();
    switch (code) {
    case hardware::fpm::None:
        // With no message waiting, a capture is requested again, so identification goes on without
        // a button.
        reader->CaptureTemplate();
        break;
    case GS::FPM_PLACE:
    case GS::FPM_LIFT:
    case GS::FPM_TIMEOUT:
    case GS::FPM_IMGVAL:
        append(workPrompt(code));
        break;
    case GS::FPM_NEWIMAGE:
        showRawImage();
        break;
    case GS::FPM_GENCHAR:
        identifyCapture();
        break;
    default:
        break;
    }
}

void FingerPanel::showRawImage()
{
    if (hardware::FingerEngine *reader = engine())
        showFingerImage(*reader, m_raw, m_ui.image);
}

void FingerPanel::identifyCapture()
{
    hardware::FingerEngine *reader = engine();
    if (!reader || reader->GetRetMsg() != 1)
        return;
    m_match.fill(0);
    int size = GS::MATTPSIZE;
    if (reader->GetTemplateByCap(m_match.data(), &size) != 1)
        return;
    // The poll rests while the worker compares: the engine serves one caller at a time. Closing
    // the reader meanwhile cancels the comparison and waits for it (ReaderWatch::closing).
    if (m_timer)
        m_timer->stop();
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    // The worker gets copies of the template and the snapshot and shares ownership of the cancel
    // flag, so m_match and m_cancel may change while it runs. The engine alone is borrowed, which
    // is why closing has to wait.
    const TemplateBuffer captured = m_match;
    const CacheSnapshot snapshot = CacheSnapshot::current();
    m_identification.setFuture(QtConcurrent::run(&m_worker, [reader, captured, snapshot, cancel] {
        return identify(*reader, captured, snapshot, cancel.get());
    }));
}

void FingerPanel::cancelIdentification()
{
    if (!m_cancel)
        return;
    m_cancel->store(true);
    // Resetting the flag makes matchArrived() drop the result if the finished signal is still
    // delivered later. The worker keeps its own reference, so it can go on reading the flag.
    m_cancel.reset();
    m_identification.waitForFinished();
}

void FingerPanel::matchArrived()
{
    // A cancelled comparison's result is dropped.
    if (!m_cancel)
        return;
    m_cancel.reset();
    const CacheMatch match = m_identification.result();
    hardware::FingerEngine *reader = engine();
    if (!reader)
        return;
    if (!match.found()) {
        m_ui.image->clear();
        m_ui.status->clear();
        append(QStringLiteral("未找到匹配的指纹"));
        append(kPressToIdentify);
        reader->CaptureTemplate();
        startTimer();
        return;
    }
    append(QStringLiteral("识别成功，用户id: %1 (分数: %2)").arg(match.uid).arg(match.score));
    const store::Checked<std::optional<MatchedUser>> user = matchedUser(m_db, match.uid);
    if (!user) {
        append(store::failureMessage(user.status));
        reader->CaptureTemplate();
        startTimer();
        return;
    }
    if (!user.value) {
        emit userMissing();
        restartCapture();
        return;
    }
    // Directly connected receivers run inside the emit, and the flag makes watchedFieldFocused()
    // ignore the focus changes they cause. The timer is not restarted on this path.
    m_handingOver = true;
    emit identified(*user.value);
    m_handingOver = false;
}

} // namespace devices
