#pragma once

#include <QString>
#include <QVariant>

namespace records {

// One field definition: the properties of one itemlbs row. After a load every property holds text.
struct DbLabel {
    QString 字段名;
    QString 数据类型;
    QString 类型长度;
    QString 特定类型;
    QString 是否记录;
    QString Web检索;
    QString 检索顺序;
    QString 检索方式;
    QString 始末关系 = QStringLiteral("0");
    QString 起始值;
    QString 结束值;
    QString 始末类型 = QStringLiteral("0");
    QString 不等关系 = QStringLiteral("0");
    QString 不等值;
    QString 不等类型;
    QString 序列关系;
    QString 序列名称;
    QString 序列默认值;
    QString 允许覆盖;
};

} // namespace records
