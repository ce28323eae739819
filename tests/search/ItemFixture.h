#pragma once

#include "store/DBHelper.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

namespace testing {

// One field definition row of itemlbs.
struct FieldDef {
    QString name;
    QString type = QStringLiteral("字符"); // 字符, 整数, 数值
    QString role;                          // 特定类型
    QString way;                           // 检索方式
    QString web;                           // Web检索
    QString order;                         // 检索顺序
    QString summary;                       // 是否记录
    QString sequence;                      // 序列名称
    QString sequenceRelation;
    QString sequenceDefault;
    QString cover; // 允许覆盖
};

// Creates itemlbs rows and the item table for the fields, as the table creation does.
bool createItemTable(const store::DBHelper &db, const QList<FieldDef> &fields);
// Inserts one item row: values for the named columns, the rest NULL. Returns the new id (0 on error).
qint64 insertItem(const store::DBHelper &db, const QStringList &columns, const QVariantList &values);
// Adds a value sequence.
bool addSequence(const store::DBHelper &db, const QString &name, const QStringList &values);

// A small item table with every role and kind: 编号 名称 类别 数量 日期 级别 密级 有效 审核 文件 备注, and
// the sequence 级别 (一级, 二级, 三级); rows 1–4 as described in ItemFixture.cpp.
bool createDemoItems(const store::DBHelper &db);

} // namespace testing
