#pragma once

#include "items/SheetReaders.h"

#include <QString>

namespace store {
class DBHelper;
}

namespace items {

// The two user-defined tables and their field metadata tables.
enum class TableKind { Item, Anjuan };

struct TableSpec {
    QString table;          // "item" / "anjuan"
    QString lbsTable;       // "itemlbs" / "anjuanlbs"
    int templateRows;       // 19 / 4
    QStringList properties; // metadata columns filled from the template rows, in row order
    static const TableSpec &of(TableKind kind);
};

// The six audit columns that close every user-defined table.
QStringList auditColumns();

struct CreateResult {
    enum Status {
        Created,
        Exists,        // the table is there already; nothing changed
        WrongRowCount, // the template does not have the required number of rows
        BadTemplate,   // a field cannot be defined; detail names it
        Failed,        // the store refused the definition (e.g. two fields of one name)
    };
    Status status = Failed;
    QString detail;
};

// Creates the table from a template read by the auto-row reader: columns from the third on
// are fields, each row one property. The metadata rows and the table are written as one unit,
// so a failed creation leaves neither behind. Existing metadata rows are cleared first
// (the table does not exist at that point, so they describe nothing).
CreateResult createTable(const store::DBHelper &db, TableKind kind, const SheetRows &templ, const QString &userName);

// Deletes the metadata rows and drops the table, as one unit.
bool dropTable(const store::DBHelper &db, TableKind kind);

// Name of the field whose 特定类型 is "标识" (the last one in metadata order), or "".
QString identifierField(const store::DBHelper &db, TableKind kind);

} // namespace items
