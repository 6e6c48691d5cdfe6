/*
 * Reads a table's definition from a file, lists the columns it has beyond the current table, and
 * writes COLUMN=VALUE texts into a data row. Column names are matched exactly, letter case
 * included, both in the comparison and in the assignments. Input that can't be used is reported by
 * throwing ToolingError.
 */
#include "tooling/TableChanges.h"

#include <algorithm>

#include "tooling/ConfigManager.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

bool HasColumn(const DbTable& table, const std::string& name) {
    return std::any_of(table.Columns.begin(), table.Columns.end(),
                       [&](const DbColumn& column) { return column.Name == name; });
}

} // namespace

TableDefinition ReadDefinition(const std::filesystem::path& file, const std::string& tableName) {
    if (!std::filesystem::exists(file)) {
        throw ToolingError("No definition file " + file.string());
    }
    TableDefinition definition;
    definition.Table.Name = tableName;
    definition.Table.Columns = ConfigManager::LoadFile(file);
    if (definition.Table.Columns.empty()) {
        throw ToolingError("The definition file " + file.string() + " has no readable Field");
    }
    // If several columns are flagged as key, the last one is kept.
    for (const auto& column : definition.Table.Columns) {
        if (column.PrimaryKey) {
            definition.Table.PrimaryKey = column.Name;
        }
    }
    definition.ClassName = ConfigManager::GetClassName(file);
    definition.NewName = ConfigManager::GetTableName(file);
    // A file that names no table keeps the name passed in.
    if (definition.NewName.empty()) {
        definition.NewName = tableName;
    }
    return definition;
}

// Works one way only, in definition order: columns found just in the current table are not
// reported.
std::vector<std::string> AddedColumns(const DbTable& current, const DbTable& definition) {
    std::vector<std::string> added;
    for (const auto& column : definition.Columns) {
        if (!HasColumn(current, column.Name)) {
            added.push_back(column.Name);
        }
    }
    return added;
}

// Assignments are applied in turn, so those before a rejected one are already set in the row when
// the exception leaves.
void SetValues(const DbTable& table, const std::vector<std::string>& assignments, Data::MDDataRow& row) {
    for (const auto& assignment : assignments) {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            throw ToolingError("Expected COLUMN=VALUE, got " + assignment);
        }
        const auto column = assignment.substr(0, equals);
        if (!HasColumn(table, column)) {
            throw ToolingError("Table " + table.Name + " has no column " + column);
        }
        if (column == table.PrimaryKey) {
            throw ToolingError("The key column " + column + " can't be changed");
        }
        // Only the first "=" separates: "NOTE=a=b" sets NOTE to "a=b", and "NOTE=" sets an empty
        // text.
        row.Set(column, assignment.substr(equals + 1));
    }
}

} // namespace Corvane::Tabula
