#pragma once

#include "store/DBHelper.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace desktop {
class ElidedLabel;
}

namespace voting {

// One voting zone on the voting tab: its name, state, mode and the count-down of its vote, with
// a button that chooses it. Built from [zone, 投票状态, 超时, 投票方式, 全部选票, 投票中选票].
// While voting, a one-second timer counts down; about once a minute the remaining whole
// minutes are saved in the zone's row.
class MyXuanqu : public QWidget {
    Q_OBJECT
public:
    MyXuanqu(const QStringList &values, const store::DBHelper &db, QWidget *parent = nullptr);

    QString zone() const { return m_zone; }
    QString state() const { return m_state; }
    QString mode() const { return m_mode; }
    qint64 remaining() const { return m_remaining; }
    bool voting() const { return m_voting; }
    // The shown remaining time, "H:MM:SS" with two digits each.
    QString timeText() const;

    void btStartVote(int minutes, const QString &mode);
    void btReVoteChaoshi(int minutes);
    void btPauseVote();
    void btStopVote();
    // Takes over the remaining seconds of the widget this one replaces (running or paused zones).
    void carryRemaining(qint64 seconds);
    // One second of the count-down (the timer's tick).
    void tick();

    // Display refreshes between two saves of the remaining minutes.
    static constexpr int kSaveEvery = 59;

signals:
    void value_changed(const QStringList &zoneAndState);
    void stopvote(const QString &zone);

private:
    void refresh();
    void showTime(qint64 seconds);
    void setState(const QString &state);
    void finish();

    store::DBHelper m_db;
    QString m_zone;
    QString m_state;
    QString m_mode;
    qint64 m_remaining = 0;
    bool m_voting = false;
    int m_refreshes = 0;
    bool m_counts = true; // this tab counts the zone down itself (see tabsCountDown)
    QTimer m_timer;
    desktop::ElidedLabel *m_nameLabel;
    QLabel *m_stateLabel;
    QLabel *m_modeLabel;
    QLabel *m_timeLabel;
    QPushButton *m_choose;
};

// One ballot of the chosen zone on the voting tab, built from "vid,选区,标题,投票状态,投票方式": a
// tick box "{vid}【{zone}】{title}", its state and its mode. Ticked when the ballot is voting or
// paused.
class MyVoteItem : public QWidget {
    Q_OBJECT
public:
    explicit MyVoteItem(const QStringList &values, QWidget *parent = nullptr);

    QString vid() const { return m_vid; }
    QString zone() const { return m_zone; }
    bool isChecked() const;
    void setChecked(bool checked);
    QCheckBox *checkBox() const { return m_box; }

signals:
    void cbstateChanged(const QString &state);

private:
    QString m_vid;
    QString m_zone;
    QCheckBox *m_box;
};

} // namespace voting
