#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace management {

// One row whose link fields are checked.
struct LinkRow {
    int number = 0;     // the row's number in its grid, counted from 1
    QString identifier; // the row's identifier value, as the grid shows it
    QStringList paths;  // the cell texts of the link fields checked, in column order
};

struct LinkReport {
    int invalid = 0;
    QString html; // the message: "链接均有效。" or the list of invalid links
};

// Checks every link of the rows: the cell's text with backslashes turned into slashes names a
// file below the static folder (a path that climbs out of it names none). With ignoreEmpty an
// empty value is skipped; otherwise it is invalid, since the static folder itself is no file.
// Each invalid link adds a line naming the row (a red link to its number), the identifier field
// and value, the link field and the path; every inserted value is escaped.
LinkReport checkLinks(const QString &staticDir, const QString &identifierField, const QStringList &linkFields,
                      const QList<LinkRow> &rows, bool ignoreEmpty);

} // namespace management
