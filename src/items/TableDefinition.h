#pragma once

#include "items/SheetReaders.h"
#include "store/Backup.h"
#include "store/DBHelper.h"

#include <QString>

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
        Failed,        // the store refused the definition
        StoreFailed,   // the database was busy or unreadable; nothing changed
    };
    Status status = Failed;
    QString detail;
};

// Creates the table from a template read by the auto-row reader: columns from the third on
// are fields, each row one property. Everything runs as one immediate unit: the table must not
// exist (a failed look-up changes nothing), existing metadata rows are cleared (the table does
// not exist, so they describe nothing), then the metadata rows and the table are written
// together, so a failed creation leaves neither behind. A field whose name the heading-cleaning
// rule would change, or that repeats another, is refused before anything is defined: no workbook
// heading could ever fill it.
CreateResult createTable(const store::DBHelper &db, TableKind kind, const SheetRows &templ, const QString &userName);

// The reason a field name cannot be imported into ("" when it can): the characters the
// heading-cleaning rule would remove from it.
QString unimportableNameReason(const QString &name);

struct DropResult {
    store::Status status = store::Status::Ok; // of the unit
    store::BackupResult backup;               // the copy written before the drop
    bool ok() const { return status == store::Status::Ok && backup.ok(); }
};

// Writes a backup of the database (store::backupDatabase), then deletes the metadata rows and
// drops the table, as one unit that holds its lock from before the backup to the end, so the
// backup is exactly what the drop destroyed. A failed backup drops nothing.
DropResult dropTable(const store::DBHelper &db, TableKind kind);

// Name of the field whose 特定类型 is "标识" (the last one in metadata order), or "" when there
// is none; a failed read says so.
store::Checked<QString> identifierField(const store::DBHelper &db, TableKind kind);

} // namespace items
