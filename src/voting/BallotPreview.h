#pragma once

#include "records/Vote.h"

#include <QList>
#include <QPair>
#include <QString>

namespace voting {

// Text for HTML the program builds: &, <, >, " and ' escaped.
QString htmlText(const QString &text);

// The preview page of ballots grouped by zone (zones and ballots in the order given), as the
// voter's browser would show them. Every inserted value is escaped.
QString previewPage(const QList<QPair<QString, QList<records::Vote>>> &zones);

} // namespace voting
