#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace voting {

// Leading columns of a result table, before the ballot's own.
inline const QStringList kResultLead = {QStringLiteral("jid"), QStringLiteral("vid"),    QStringLiteral("iid"),
                                        QStringLiteral("uid"), QStringLiteral("投票人"), QStringLiteral("投票时间")};

// Kinds of the result columns: "无" for the leading six, then the ballot's kinds; every display
// field of kind "文本" counts as "无" (its first row's text is shown instead of a count).
QStringList resultKinds(const QStringList &headers, const QStringList &ballotKinds,
                        const QStringList &displayFields = {});

// The summary of result rows grouped by the text of keyColumn (blanks and full-width blanks
// removed first when ignoreBlanks), groups in the order of their first row. Per group and column:
// countColumn holds the number of rows; a "无" column the first row's text; a "单选" or "多选"
// column the sum of its whole numbers (anything else adds 0); a "文本" column the number of
// non-blank texts.
QList<QStringList> summarize(const QList<QStringList> &rows, const QStringList &kinds, int keyColumn, int countColumn,
                             bool ignoreBlanks);

} // namespace voting
