/*
 * Describes a table by merging three sources. The table_info rows give names, key, nullability and
 * defaults, the CREATE TABLE text adds AUTOINCREMENT and UNIQUE, and the table file, if it lists
 * columns, overrides types and the choice of class members. Definitions are matched by position,
 * file entries by name.
 */
#include "tooling/DbTable.h"

#include "engine/Log.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"
#include "storage/SqliteDbComp.h"
#include "tooling/ConfigManager.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

std::filesystem::path TableFilePath(const std::filesystem::path& dataFolder, const std::string& dbName,
                                    const std::string& tableName) {
    // One folder per database keeps equally named tables of two databases apart.
    return dataFolder / "Resources" / "Config" / dbName / (tableName + ".xml");
}

DbTable::DbTable(Data::DB& db, const std::filesystem::path& dataFolder, const std::string& name,
                 const std::vector<Data::MDDataRowPtr>& columns, const std::string& dbName)
    : Name(name) {
    Data::MDDataRowPtr master;
    {
        Data::ConnectionScope open(db);
        master = open->GetDataRow("SELECT sql FROM sqlite_master WHERE type = 'table' AND tbl_name = " +
                                  Data::SqliteDbComp().TextToDb(name));
    }
    // Without a CREATE TABLE text there are no definitions to split, so the table counts as
    // missing.
    if (!master || !master->Item("sql").Is<std::string>()) {
        throw ToolingError("No table " + name + " in database " + dbName);
    }
    const auto definitions = SplitColumnDefinitions(master->Item("sql").Get<std::string>());
    const auto file = TableFilePath(dataFolder, dbName, name);
    std::vector<DbColumn> fileColumns;
    try {
        fileColumns = ConfigManager::LoadFile(file);
    } catch (const ToolingError& error) {
        // A file a kill or a full disk left damaged: the table is read from the database alone,
        // and the next rebuild writes the file again.
        Engine::Log::Warning("Table file " + file.string() + " is damaged (" + error.what() +
                             "); its columns are read from the database");
    }

    for (std::size_t i = 0; i < columns.size(); ++i) {
        DbColumn column(*columns[i]);
        // With a composite key the last key column's name remains here, which is why
        // SchemaManager::GetRecord counts the key flags itself.
        if (column.PrimaryKey) {
            PrimaryKey = column.Name;
        }
        if (i < definitions.size()) {
            // The name is cut off first, so a column called UNIQUE_CODE is not taken for a unique
            // one.
            const auto definition = DefinitionAfterName(definitions[i]);
            column.SetAutoIncrementAndUnique(definition.find("AUTOINCREMENT") != std::string::npos,
                                             definition.find("UNIQUE") != std::string::npos);
        }
        // Once a file lists columns, one it doesn't mention stays out of the class and keeps the
        // type from the database. With an empty list the column's own defaults stand.
        if (!fileColumns.empty()) {
            column.UseInClass = false;
            for (const auto& chosen : fileColumns) {
                if (chosen.Name == column.Name) {
                    column.Type = chosen.Type;
                    column.TypeIndex = chosen.TypeIndex;
                    column.UseInClass = chosen.UseInClass;
                    break;
                }
            }
        }
        Columns.push_back(std::move(column));
    }
}

} // namespace Corvane::Tabula
