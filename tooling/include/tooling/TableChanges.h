#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "storage/MDDataRow.h"
#include "tooling/DbTable.h"

namespace Corvane::Tabula {

// A rebuild asked for by a definition file (a table file, as tabula keeps them).
struct TableDefinition {
    DbTable Table;         // named as the table it rebuilds; its key column is its PrimaryKey
    std::string ClassName; // the file's ClassName
    std::string NewName;   // the file's Table, or the table's own name when the file gives none
};

// Reads the definition file for a rebuild of table `tableName`. Throws ToolingError "No
// definition file <file>" for a missing file, "The definition file <file> has no readable Field"
// when it lists no column, and the table file errors of ConfigManager.
TableDefinition ReadDefinition(const std::filesystem::path& file, const std::string& tableName);

// The columns of `definition` that `current` lacks, in definition order.
std::vector<std::string> AddedColumns(const DbTable& current, const DbTable& definition);

// Sets each "COLUMN=VALUE" of `assignments` in `row` (the value is the text after the first "=").
// Throws ToolingError "Expected COLUMN=VALUE, got <text>", "Table <name> has no column <column>"
// and "The key column <column> can't be changed"; `row` may then hold the assignments before it.
void SetValues(const DbTable& table, const std::vector<std::string>& assignments, Data::MDDataRow& row);

} // namespace Corvane::Tabula
