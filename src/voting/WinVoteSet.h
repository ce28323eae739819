#pragma once

#include "store/DBHelper.h"

#include <QDialog>
#include <QMap>
#include <QVariant>

#include <memory>

namespace Ui {
class WinVoteSet;
}
class QStandardItemModel;

namespace voting {

// "Tessera_选票设置 ": voting zones (added from the department list or typed, deleted with their
// ballots and results) and their ballots (added from ballot templates, shown as the voter sees
// them, reordered, retitled, re-explained, deleted).
class WinVoteSet : public QDialog {
    Q_OBJECT
public:
    explicit WinVoteSet(QWidget *parent = nullptr);
    ~WinVoteSet() override;

    // Reloads the zone table, the zone dictionaries and the zone and department lists; clears the
    // chosen zone and the shown ballot.
    void reloadZones();
    // LoadAllVote: every ballot into the dictionaries, and each zone's ballot list rewritten.
    void LoadAllVote();

private slots:
    void selBtXuanqu_click(int row);
    void selBtVote_click(int row);
    void cmbVoteDepart_activated(int index);
    void btAddVoteXuanqu_Click();
    void btClearAllVote_Click();
    void btUpdtVoteCode_Click();
    void btUpdtVoteTitle_Click();
    void btUpdtVoteShuoM_Click();
    void btDelSelVote_Click();
    void btSelQuxiao_Click();
    void btAddVoteTbl_Click();

private:
    void listBallots();
    void showBallot(qint64 vid);
    // The shown ballot's vid and state after the checks shared by the changes; 0 when refused.
    qint64 changeableBallot(const QString &missing, const QString &inVote);
    void busy(const QString &operation = QString(), store::Status status = store::Status::Busy);
    QString user() const;

    std::unique_ptr<Ui::WinVoteSet> ui;
    store::DBHelper m_db;
    QStringList m_zones;
    QString m_zone;
    QList<qint64> m_vids;
    QMap<QString, QVariant> m_ballot; // the shown ballot's voteadmin row
    QStandardItemModel *m_items = nullptr;
    bool m_busy = false;
};

} // namespace voting
