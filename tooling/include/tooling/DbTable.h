#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tooling/DbColumn.h"

#include "storage/MDDataRow.h"

namespace Corvane::Tabula::Data {
class DB;
} // namespace Corvane::Tabula::Data

namespace Corvane::Tabula {

// One table with its columns in table order.
class DbTable {
public:
    std::string Name;
    std::string PrimaryKey; // a primary-key column (the last one of a composite key)
    std::vector<DbColumn> Columns;

    DbTable() = default;

    // The definition of table `name` in `db`: `columns` are its "PRAGMA table_info" rows.
    // AutoIncrement and Unique come from each column's own definition in the stored CREATE TABLE
    // text (the first column's with the statement head); Type, TypeIndex and UseInClass from the table file
    // <dataFolder>/Resources/Config/<dbName>/<name>.xml when it exists (a column the file lacks
    // is left out of the class); a file that is not well-formed is logged as a warning and left
    // out, as if missing. Throws ToolingError when the table is not in the database;
    // statement errors of `db` pass through.
    DbTable(Data::DB& db, const std::filesystem::path& dataFolder, const std::string& name,
            const std::vector<Data::MDDataRowPtr>& columns, const std::string& dbName);

    // The column definitions of a CREATE TABLE text, one piece per column or table constraint,
    // split on the commas between the outer parentheses that are outside quotes, brackets and
    // comments (so DECIMAL(10,2) or a default value with a comma stays in its column's piece).
    // The first piece starts with the statement head ("CREATE TABLE name("), so the first
    // column's flags are read from the head too, as they always were for tables without such commas.
    static std::vector<std::string> SplitColumnDefinitions(const std::string& createTableSql);
    // A column definition without its leading column name.
    static std::string DefinitionAfterName(const std::string& columnDefinition);
};

// The table file of a table: <dataFolder>/Resources/Config/<dbName>/<tableName>.xml.
std::filesystem::path TableFilePath(const std::filesystem::path& dataFolder, const std::string& dbName,
                                    const std::string& tableName);

} // namespace Corvane::Tabula
