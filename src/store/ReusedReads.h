#pragma once

#include "store/DBHelper.h"

namespace store {

// Reads on a connection that each thread keeps open, with the prepared statements kept by their
// text, for pages that run the same few reads again and again (the web query). Every read ends
// its statement, so no lock outlives it; a database file replaced under the same name is opened
// anew. Only for reads: nothing here commits.
class ReusedReads {
public:
    explicit ReusedReads(QString file = DBHelper::defaultFile());

    // As DBHelper::selectChecked.
    Checked<Rows> select(const QString &sql, const Params &params = {}) const;

    // Statements each thread keeps per database file; the least recently used goes first.
    static constexpr int kKeptStatements = 32;

private:
    QString m_file;
};

} // namespace store
