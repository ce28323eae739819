#pragma once

#include "voting/BallotTemplate.h"
#include "voting/VoteStore.h"

#include "formats/workbook/Workbook.h"
#include "store/DBHelper.h"

#include "Controls.h"
#include "StoredRows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QtTest>

namespace votingtest {

// A ballot of three candidates: a label column, three single-choice columns, a tick box, a
// free-text column whose answers must differ and one whose answers may repeat.
inline QList<QStringList> candidateSheet()
{
    return {
        {"序号", "候选人", "计数", "同意〖单选按钮〗", "反对〖单选按钮〗", "弃权〖单选按钮〗", "优秀〖多选按钮〗",
         "另选他人〖文本N〗", "意见〖文本〗"},
        {"1", "王伟", "", "", "", "", "", "", ""},
        {"2", "李娜", "", "", "", "", "", "", ""},
        {"3", "张敏", "", "", "", "", "", "", ""},
    };
}

// The ballot a template sheet gives (the test fails on a refusal).
inline voting::BallotDefinition ballotOf(const QList<QStringList> &sheet)
{
    const voting::ParsedBallot parsed = voting::parseBallot(voting::templateSheet(sheet));
    if (parsed.problem != voting::ParsedBallot::None)
        qFatal("template refused: %s", qPrintable(voting::problemMessage(parsed)));
    return parsed.ballot;
}

inline void addZone(const QString &zone)
{
    if (voting::addZone(store::DBHelper(), zone, QStringLiteral("guanli")).value != voting::Outcome::Done)
        qFatal("zone %s not added", qPrintable(zone));
}

// Adds a ballot to a zone and returns its vid.
inline qint64 addBallot(const QString &zone, const QString &title, const QList<QStringList> &sheet = candidateSheet(),
                        int order = 1, const QString &explanation = QString())
{
    const store::DBHelper db;
    const auto added =
        voting::addBallot(db, zone, order, title, explanation, ballotOf(sheet), QStringLiteral("guanli"));
    if (!added || added.value != voting::Outcome::Done)
        qFatal("ballot %s not added", qPrintable(title));
    return db.selecttop2(QStringLiteral("select vid from voteadmin where 选区 = ? and 标题 = ?"), {zone, title})
        .toLongLong();
}

// Starts a zone on these ballots as the voting tab does, and publishes the dictionaries.
inline void startZone(const QString &zone, const QList<qint64> &vids, const QString &mode = voting::kAnonymous,
                      int minutes = 60)
{
    QStringList list;
    for (qint64 vid : vids)
        list << QString::number(vid);
    const store::DBHelper db;
    voting::startZone(db, zone, minutes, mode, list.join(','), QStringLiteral("guanli"));
    voting::rebuildDictionaries(db);
}

inline QString text(const QString &sql, const store::Params &params = {})
{
    return store::DBHelper().selecttop2(sql, params).toString();
}

inline qint64 count(const QString &sql, const store::Params &params = {})
{
    return store::DBHelper().selecttop2(sql, params).toLongLong();
}

// Rows of AlarmInfo as "alarmname|description|jsrecord|level".
inline QStringList events()
{
    return testing::rowTexts(
        QStringLiteral("select alarmname, description, jsrecord, level from AlarmInfo order by almid"),
        QLatin1Char('|'));
}

} // namespace votingtest
