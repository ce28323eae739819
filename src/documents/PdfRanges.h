#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace documents {

// Page ranges of the PDF tools. A piece is "a-b" or a single page "a" (1-based; the doubled dash
// "——" counts as "-"). Against a file of N pages every number is clamped into 1..N; a > b runs
// backwards (6-2 gives 6, 5, 4, 3, 2).

// The pages of one piece, or false with a Chinese reason in *error (letters, a missing number,
// more than one dash, a file without pages).
bool resolvePiece(const QString &piece, int pageCount, QList<int> &pages, QString *error);

// The pieces of a range list: blanks anywhere are removed, the full-width comma counts as ",",
// commas at both ends are dropped. An empty list gives no pieces.
QStringList rangePieces(const QString &list);

// The pages of every piece of a list, piece by piece; false (with the reason) at the first bad piece.
bool resolveList(const QString &list, int pageCount, QList<QList<int>> &pieces, QString *error);

} // namespace documents
