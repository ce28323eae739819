#pragma once

#include "store/DBHelper.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class VotingTab;
}

namespace voting {

class MyVoteItem;
class MyXuanqu;
class WinVoteSet;
class WinVoteShow;

// The "临时投票" tab page: every voting zone with its count-down, the ballots of the chosen zone,
// the voting mode and time, start, re-time, pause and stop, the browser preview of ballots, and
// the doors to the voter, ballot and result windows. It keeps the vote dictionaries the web
// service reads.
class VotingTab : public QWidget {
    Q_OBJECT
public:
    explicit VotingTab(QWidget *parent = nullptr);
    ~VotingTab() override;

    // Reads the zones, rebuilds their widgets and publishes the vote dictionaries.
    void rebuild();

    // The zone widgets by zone name, and the ballot entries of the chosen zone.
    const QMap<QString, MyXuanqu *> &zoneWidgets() const { return dicMyXuanqu; }
    const QList<MyVoteItem *> &ballotEntries() const { return lstMyVoteItem; }
    // Closes the ballot and result windows this tab opened.
    void closeWindows();

    // How long a preview file stays before it is removed.
    static constexpr int kPreviewLifetimeMs = 5000;

signals:
    // The operator asked for the voters (departments and readers) window.
    void voteUserRequested();

private slots:
    void btFresh1_Click();
    void btQuxiaoXuanqu_Click();
    void xuanqu_value_changed(const QStringList &zoneAndState);
    void xuanqu_stopvote(const QString &zone);
    void cbAllVote_toggled(bool checked);
    void recount();
    void rbFangshi_toggled();
    void btChaoshi60_Click();
    void btStartVote_Click();
    void btReVoteChaoshi_Click();
    void btPauseVote_Click();
    void btStopVote_Click();
    void btShowVote_Click();
    void btToVoteSet_Click();
    void btShowVoteJg_Click();

private:
    QString chosenZone() const;
    void clearBallotEntries();
    // The chosen zone's widget, after the checks and the question every button asks first.
    MyXuanqu *confirmedZone(const QString &missing, const QString &title, const QString &question);
    void busy(store::Status status);

    std::unique_ptr<Ui::VotingTab> ui;
    store::DBHelper m_db;
    QString m_zone;
    QMap<QString, MyXuanqu *> dicMyXuanqu;
    QList<MyVoteItem *> lstMyVoteItem;
    QPointer<WinVoteSet> m_voteSet;
    QPointer<WinVoteShow> m_voteShow;
};

} // namespace voting
