#pragma once

#include <QString>
#include <QStringList>

namespace store {

// The fixed tables of the database, in the column order that readers by position rely on.
namespace Schema {

// Number of answer columns A1…An of the ballot tables; the widest ballot must fit.
constexpr int kVoteColumns = 50;

// Names of every fixed table.
QStringList fixedTables();
// CREATE TABLE statements of every fixed table.
QStringList createStatements();
// Creates a new database file with every fixed table and the one xinxi row of defaults,
// all in one transaction. Fails (false) when the file already exists.
bool createDatabase(const QString &file, const QString &systemName = QStringLiteral("Tessera项目管理系统"));

} // namespace Schema

} // namespace store
