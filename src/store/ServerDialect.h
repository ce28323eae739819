#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace store::dialect {

// Statement text as the store writes it, for the database server. The store's statements are
// written once, in the embedded engine's words; on the server:
// - placeholders ? become $1, $2, … in order;
// - names in [brackets], "quotes" or `backquotes` become "quoted" names, and names on the server
//   have their ASCII letters in lower case (a bare name is folded so by the server itself), so
//   that a table or column is found whatever case a statement writes it in, as in the file;
// - LIKE compares without regard to case, as the embedded engine's LIKE does for ASCII letters;
// - a table definition's column types become the server's (integers bigint, reals double
//   precision, blobs bytea, the rest text) and an integer primary key is an identity column.
struct ServerStatement {
    QByteArray text;
    int placeholders = 0;
    // Names the statement writes with capital letters, by their server spelling: a result column
    // is named as the statement wrote it, as the embedded engine names it.
    QHash<QString, QString> spelled;
    // Statements to run after this one succeeds: the spelling of each column it names with
    // capital letters, kept as the column's comment (see spellingComment).
    QList<QByteArray> afterwards;
};
ServerStatement toServer(const QString &sql);

// A column whose name has capital letters keeps its spelling as its comment, so that a result of
// "select *" and the column listings name it as it was written: the statement that says so, or
// empty when the server's name is the spelling.
QByteArray spellingComment(const QString &table, const QString &column);

// A table or column name as it is kept on the server.
QString serverName(const QString &name);

// The kind of value a column declared with that type holds, by the embedded engine's rules.
enum class ColumnKind { Integer, Real, Text, Bytes };
ColumnKind columnKind(const QString &declared);
// The server's column type for a kind.
const char *serverType(ColumnKind kind);

} // namespace store::dialect
