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

} // namespace records
