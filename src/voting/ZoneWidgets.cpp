/*
 * Builds the two kinds of row on the voting tab: a zone with its count-down, and a ballot with its
 * tick box. A zone row takes state and minutes from its values; its timer then drives tick(),
 * which goes through refresh() to the label and, on a counting tab, to the saved minutes.
 * Starting, pausing and ending switch timer, m_voting and state text together. Both rows report to
 * their owner by signals.
 */
#include "voting/ZoneWidgets.h"

#include "desktop/ElidedLabel.h"
#include "voting/VoteStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace voting {

namespace {

const char *kPanelStyle = "background: rgb(199, 238, 255);";
constexpr int kEntryHeight = 30;
// Longest ballot caption shown in full; a longer one is cut, its whole text as tooltip.
constexpr int kCaptionCharacters = 60;

// Plain text format keeps markup in a title or zone name from being rendered.
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style = QString())
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// Replaces the label's whole style sheet, so a label coloured here cannot keep a style of its own.
void colourState(QLabel *label, const QString &state)
{
    label->setText(state);
    label->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(stateColour(state)));
}

} // namespace

MyXuanqu::MyXuanqu(const QStringList &values, const store::DBHelper &db, QWidget *parent)
    : QWidget(parent), m_db(db), m_zone(values.value(0)), m_state(values.value(1)), m_mode(values.value(3))
{
    setFixedHeight(kEntryHeight);
    // Without this attribute a QWidget subclass does not paint the background of its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kPanelStyle));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(plainLabel(QStringLiteral("[选区]"), this));
    m_nameLabel = new desktop::ElidedLabel(this);
    m_nameLabel->setText(m_zone);
    m_nameLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 9pt;"));
    m_nameLabel->setMaximumWidth(220);
    layout->addWidget(m_nameLabel);
    m_stateLabel = plainLabel(QString(), this);
    colourState(m_stateLabel, m_state);
    layout->addWidget(m_stateLabel);
    m_modeLabel = plainLabel(m_mode, this, QStringLiteral("font-weight: bold;"));
    layout->addWidget(m_modeLabel);
    layout->addWidget(plainLabel(QStringLiteral("结束时间："), this));
    m_timeLabel = plainLabel(QString(), this, QStringLiteral("color: blue; font-size: 9pt;"));
    layout->addWidget(m_timeLabel);
    layout->addStretch(1);
    m_choose = new QPushButton(QStringLiteral("选择选区"), this);
    layout->addWidget(m_choose);

    bool whole = false;
    // Text that is not a whole number, or is empty, counts as zero minutes; "90" gives 5400
    // seconds, shown as 01:30:00.
    const qint64 minutes = values.value(2).trimmed().toLongLong(&whole);
    const qint64 seconds = whole ? minutes * 60 : 0;
    showTime(seconds);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &MyXuanqu::tick);
    m_counts = tabsCountDown(m_db);
    if (!m_counts)
        m_timeLabel->setToolTip(QStringLiteral("投票计时由运行Web服务的程序进行，本机只显示剩余时间。"));
    // In other states m_remaining stays 0 although the label shows the time, so btStartVote()
    // takes the minutes it is given.
    if (m_state == kVoting) {
        m_remaining = seconds;
        m_voting = true;
        m_timer.start();
    } else if (m_state == kPaused) {
        m_remaining = seconds;
    }
    connect(m_choose, &QPushButton::clicked, this, [this] { emit value_changed({m_zone, m_state}); });
}

QString MyXuanqu::timeText() const
{
    return m_timeLabel->text();
}

// Negative values show as zero; 3725 becomes 01:02:05, and from 100 hours on the first part grows
// to three digits.
void MyXuanqu::showTime(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    m_timeLabel->setText(QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void MyXuanqu::refresh()
{
    showTime(m_remaining);
    // Saving rounds down to whole minutes: 119 seconds are stored as 1.
    if (m_counts && ++m_refreshes >= kSaveEvery) {
        m_refreshes = 0;
        saveRemaining(m_db, m_zone, std::max<qint64>(m_remaining, 0) / 60);
    }
}

void MyXuanqu::setState(const QString &state)
{
    m_state = state;
    colourState(m_stateLabel, state);
}

// A paused zone goes on from its remaining seconds; minutes count only when none are left. For a
// zone already voting, minutes and mode are ignored.
void MyXuanqu::btStartVote(int minutes, const QString &mode)
{
    if (!m_voting) {
        if (m_remaining <= 0)
            m_remaining = qint64(minutes) * 60;
        m_timer.start();
        m_voting = true;
        m_mode = mode;
        m_modeLabel->setText(mode);
    }
    setState(kVoting);
}

// Sets the seconds alone; a running timer shows them, less one, at its next tick.
void MyXuanqu::btReVoteChaoshi(int minutes)
{
    m_remaining = qint64(minutes) * 60;
}

// m_remaining is kept, which is what lets btStartVote() resume.
void MyXuanqu::btPauseVote()
{
    if (!m_voting)
        return;
    m_timer.stop();
    m_voting = false;
    setState(kPaused);
}

void MyXuanqu::finish()
{
    m_timer.stop();
    m_voting = false;
    setState(kEnded);
}

// The zero must be set before refresh() so that the label shows it. stopvote is not emitted here,
// only when the count-down runs out in tick().
void MyXuanqu::btStopVote()
{
    m_remaining = 0;
    refresh();
    finish();
}

// The stored minutes lack the seconds, so a rebuilt widget would jump from 1:59 to 1:00 without
// this.
void MyXuanqu::carryRemaining(qint64 seconds)
{
    if (m_state == kVoting || m_state == kPaused) {
        m_remaining = seconds;
        showTime(seconds);
    }
}

void MyXuanqu::tick()
{
    --m_remaining;
    refresh();
    if (m_remaining <= 0) {
        if (!m_counts) {
            // The serving process ends the vote; the tab shows it at its next refresh.
            m_timer.stop();
            return;
        }
        // The state is ended before the signal goes out, so a receiver reading state() or voting()
        // sees the finished zone.
        finish();
        emit stopvote(m_zone);
    }
}

MyVoteItem::MyVoteItem(const QStringList &values, QWidget *parent)
    : QWidget(parent), m_vid(values.value(0)), m_zone(values.value(1))
{
    setFixedHeight(kEntryHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kPanelStyle));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    const QString caption = m_vid + QStringLiteral("【") + m_zone + QStringLiteral("】") + values.value(2);
    QString shown = caption.left(kCaptionCharacters);
    if (shown.size() < caption.size())
        shown += QChar(0x2026);
    // A check box takes a single & as a shortcut mark; a doubled one shows as &. Doubling after
    // the cut keeps pairs whole and the length counted in real characters.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    m_box = new QCheckBox(shown, this);
    m_box->setToolTip(caption);
    m_box->setStyleSheet(QStringLiteral("QCheckBox:checked { color: blue; background: rgb(255, 230, 255); }"));
    layout->addWidget(m_box);
    const QString state = values.value(3);
    auto *stateLabel = plainLabel(QString(), this);
    colourState(stateLabel, state);
    layout->addWidget(stateLabel);
    layout->addWidget(plainLabel(values.value(4), this, QStringLiteral("font-weight: bold;")));
    layout->addStretch(1);
    // Ticked before the connection is made, so building the row emits no cbstateChanged.
    m_box->setChecked(inVote(state));
    connect(m_box, &QCheckBox::stateChanged, this, [this](int tick) { emit cbstateChanged(QString::number(tick)); });
}

bool MyVoteItem::isChecked() const
{
    return m_box->isChecked();
}

// A change made here emits cbstateChanged just as a click does.
void MyVoteItem::setChecked(bool checked)
{
    m_box->setChecked(checked);
}

} // namespace voting
