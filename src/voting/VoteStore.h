#pragma once

#include "records/Vote.h"
#include "store/Backup.h"
#include "store/DBHelper.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace voting {

// States of a zone and of a ballot.
inline const QString kNotStarted = QStringLiteral("未开始投票");
inline const QString kVoting = QStringLiteral("正在投票中");
inline const QString kPaused = QStringLiteral("已暂停投票");
inline const QString kEnded = QStringLiteral("已结束投票");

// Voting modes.
inline const QString kAnonymous = QStringLiteral("无记名投票");
inline const QString kNameOptional = QStringLiteral("可记名投票");
inline const QString kNameRequired = QStringLiteral("需记名投票");

// Colour of a state label: green while voting, orange while paused, red otherwise.
QString stateColour(const QString &state);
// A state in or out of a vote: the ones that keep a zone or ballot from being changed.
inline bool inVote(const QString &state)
{
    return state == kVoting || state == kPaused;
}

// Text of a stored value for the zone dictionaries: NULL and "NaN" as "".
QString zoneText(const QVariant &value);
// Text of a stored value for a ballot: NULL as "", backslashes as "/", trimmed.
QString ballotText(const QVariant &value);
// A comma list of a stored list ("" gives no element; elements trimmed, empty ones dropped).
QStringList vidList(const QString &text);

// One votexuanqu row.
struct Zone {
    qint64 id = 0;
    QString name;
    QString state;
    QString timeout; // 超时, whole minutes as text
    QString mode;
    QString allBallots;
    QString votingBallots;
    // The values after 选区, as dicAllXuanqu holds them.
    QStringList values() const { return {state, timeout, mode, allBallots, votingBallots}; }
};

// Every zone ordered by name.
store::Checked<QList<Zone>> readZones(const store::DBHelper &db);

// dicAllXuanqu and dicXquVidings of these zones (the titles of each voting zone's ballots are
// read one vid at a time).
struct ZoneDictionaries {
    QMap<QString, QStringList> all;
    QMap<QString, records::ZoneVoting> voting;
};
store::Checked<ZoneDictionaries> zoneDictionaries(const store::DBHelper &db, const QList<Zone> &zones);

// Every ballot with its rows, by vid (LoadAllVote). zoneBallots, when given, receives per zone
// the vids of its ballots in 顺序 order.
store::Checked<QMap<QString, records::Vote>> loadAllVote(const store::DBHelper &db,
                                                         QMap<QString, QStringList> *zoneBallots = nullptr);
// Builds a ballot from its voteadmin values and rows (iid, vid, A1 … An as texts).
records::Vote makeVote(const QVariantList &admin, QList<QStringList> rows);

// Writes each zone's ballot list (全部选票) for the zones that have ballots and changes the
// zone dictionary to match.
store::Status writeBallotLists(const store::DBHelper &db, const QMap<QString, QStringList> &zoneBallots,
                               QMap<QString, QStringList> &dicAllXuanqu);

// Reads the zones and every ballot and publishes the three dictionaries together. The zones read
// are returned for the caller's widgets.
store::Checked<QList<Zone>> rebuildDictionaries(const store::DBHelper &db);

// ---- zones and ballots (vote definitions) ----

enum class Outcome { Done, Exists, Missing, InVote, NotBackedUp };

store::Checked<Outcome> addZone(const store::DBHelper &db, const QString &name, const QString &user);
// Deletes a zone that is not voting or paused, with its ballots, their rows and results (the voter
// rows stay), after a backup of the database taken in the same transaction. NotBackedUp, with the
// reason in *backup, when the copy could not be written: nothing is deleted then.
store::Checked<Outcome> deleteZone(const store::DBHelper &db, const QString &zone, const QString &user,
                                   store::BackupResult *backup = nullptr);
// The zone's ballots as listed in the definitions window: "vid,选区,顺序,标题,投票状态,投票方式,行数,时间".
store::Checked<store::Rows> zoneBallots(const store::DBHelper &db, const QString &zone);
// One ballot's voteadmin row as a name → value map (empty when it is gone).
store::Checked<QMap<QString, QVariant>> ballotRow(const store::DBHelper &db, qint64 vid);
// A ballot's rows: iid, vid, A1 … An (n = columns), in hang order.
store::Checked<QList<QStringList>> ballotRows(const store::DBHelper &db, qint64 vid, int columns);

// A ballot read from a template, ready to be stored.
struct BallotDefinition {
    QStringList names;
    QStringList kinds;
    QList<int> noRepeat;
    QList<QStringList> rows; // A1 … An per row, in order
};
// Adds a ballot with its rows to a zone, rewrites the zone's ballot list and writes the event row,
// all in one transaction. Exists: the zone has a ballot of that title; Missing: the zone is gone.
store::Checked<Outcome> addBallot(const store::DBHelper &db, const QString &zone, int order, const QString &title,
                                  const QString &explanation, const BallotDefinition &ballot, const QString &user);

enum class BallotField { Order, Title, Explanation };
// Changes one field of a ballot that is not voting or paused. The zone's ballot list follows a
// new order.
store::Checked<Outcome> changeBallot(const store::DBHelper &db, qint64 vid, BallotField field, const QVariant &value);
// Deletes a ballot that is not voting or paused with its rows (its results stay).
store::Checked<Outcome> deleteBallot(const store::DBHelper &db, qint64 vid, const QString &user);

// ---- running votes ----

// Start: the zone row gets the state, minutes, mode and ballot list; the listed ballots the state
// and mode; one event row. Returns the titles of the ballots now voting.
store::Checked<QStringList> startZone(const store::DBHelper &db, const QString &zone, int minutes, const QString &mode,
                                      const QString &vids, const QString &user);
// Pause: the zone and its voting ballots "已暂停投票", and the remaining whole minutes kept.
store::Checked<QStringList> pauseZone(const store::DBHelper &db, const QString &zone, const QString &mode,
                                      int remainingMinutes, const QString &user);
// Stop (by the operator) or time-out (description "计时停止"): the voting ballots and the zone end.
store::Checked<QStringList> endZone(const store::DBHelper &db, const QString &zone, bool timedOut, const QString &user);
// Reset time: 超时 of the zone row; the event row when the row changed.
store::Checked<qint64> resetZoneTime(const store::DBHelper &db, const QString &zone, int minutes, const QString &user);
// The remaining minutes of a running zone, saved about once a minute.
qint64 saveRemaining(const store::DBHelper &db, const QString &zone, qint64 minutes);

// Who counts the running votes down: on a database file (one PC) the voting tab of the desk does,
// as it shows them; on a database that several desks share, only the process that serves the web
// does (countDownOneMinute), and the desks' tabs show the time without saving or ending it.
bool tabsCountDown(const store::DBHelper &db);
// One minute of every running zone's count-down: its minutes one less, and a zone whose time has
// run out ends as a time-out does ("计时停止"). Returns the zones that ended.
store::Checked<QStringList> countDownOneMinute(const store::DBHelper &db);

// ---- results ----

// Ballots with results: "vid,选区,标题,字段名称,字段类型", ordered by zone and order.
store::Checked<store::Rows> ballotsWithResults(const store::DBHelper &db);
// Result rows of a ballot: "jid,vid,iid,uid,投票人,投票时间,A1…An" by iid.
store::Checked<store::Rows> resultRows(const store::DBHelper &db, qint64 vid, int columns);
// Voter rows of a ballot.
store::Checked<store::Rows> voterRows(const store::DBHelper &db, qint64 vid);
// Deletes a ballot's result and voter rows in one transaction, after a backup taken inside it
// (none when the ballot has no such rows). NotBackedUp, with the reason in *backup, when the copy
// could not be written: nothing is deleted then.
store::Checked<Outcome> deleteResults(const store::DBHelper &db, qint64 vid, store::BackupResult *backup = nullptr);

} // namespace voting
