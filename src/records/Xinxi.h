/*
 * Carries the program's settings as one plain value; SharedState::updateXinxi() edits a copy and
 * publishes it whole, so a change to a setting goes through that path and not into the published
 * object.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace records {

// The settings, filled from the one xinxi row. Defaults hold until the first load.
struct Xinxi {
    QString 单位名称;
    QString 外部ip;
    QString 端口;
    QString 档案类型;
    QString 暂存用户名;
    std::optional<QByteArray> mylogo;
    QString 自动启动Web = QStringLiteral("0");
    QString WebLogo;
    int LogoWidth = 0;
    QString 允许Web模糊;
    QString 允许Web多字段;
    int 分辨率w = 0;
    int 分辨率h = 0;
    QString 使用Web;
    QStringList 用户覆盖字段;
    QStringList 用户允许覆盖;
    QStringList 项目覆盖字段;
    // Rebuilt by loadFieldModel() from the itemlbs rows whose 允许覆盖 is 覆盖.
    QStringList 项目允许覆盖;
    QString 字体名称 = QStringLiteral("arial.ttf");
    QString 用户报表;
    QString 项目报表;
    QString 用户速查字段;
    QString 项目速查字段;
    int 限借次数 = 1;
    int 限借天数 = 7;
    QString web归还 = QStringLiteral("0");
    QString 九字符 = QStringLiteral("1");
    QString 首条借出 = QStringLiteral("1");
    QString 语音 = QStringLiteral("1");
    QString 非库借出 = QStringLiteral("1");
    QString 非库摘要 = QStringLiteral("非库项目");
};

} // namespace records
