#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace records {

// One ballot definition as loaded from voteadmin and voteitems.
struct Vote {
    QString vid;
    QString 选区;
    QString 顺序;
    QString 标题;
    QString 字段名称;
    QString 字段类型;
    QString 说明;
    QString 有效; // holds the ballot's 投票状态
    QString 时间; // holds the ballot's 投票方式
    QList<int> 不重复列号;
    QStringList 不重复名称;
    QStringList 名称列表;
    QList<QStringList> 选票内容;
    QMap<QString, int> 名称索引;
    QMap<QString, QString> 类型索引;
};

// The ballots a zone is voting on: the zone's mode, the vids of its 投票中选票 and their titles in
// the same order. Empty for a zone that is not voting.
struct ZoneVoting {
    QString 投票方式;
    QStringList vids;
    QStringList titles;
    bool isEmpty() const { return vids.isEmpty(); }
};

// The three vote dictionaries the web service reads.
struct VoteDictionaries {
    // vid → ballot.
    QMap<QString, Vote> dicAllVote;
    // zone → [投票状态, 超时, 投票方式, 全部选票, 投票中选票] as texts.
    QMap<QString, QStringList> dicAllXuanqu;
    // zone → the ballots being voted on (empty unless the zone is voting).
    QMap<QString, ZoneVoting> dicXquVidings;
};

} // namespace records
