#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tooling/DbColumn.h"
#include "tooling/DbTable.h"

namespace Corvane::Tabula {

// Reads and writes table files: per table, the record class name, the table name and primary
// key, and per column its property type, flags and whether it takes part in the record class.
//
//   <Tabula>
//     <Configuration><ClassName/><Table/><PrimaryKey/></Configuration>
//     <Field><FieldName/><DataType/><PrimaryKey/><NotNull/><AutoIncrement/><Unique/>
//            <DefaultValue/><UseInClass/></Field> ...
//   </Tabula>
//
// Booleans are "True" and "False"; values are written trimmed. A file is written whole, through a
// temporary file renamed over it, so a kill or a full disk leaves the old file or the new one; a
// file that cannot be saved keeps its old content, is logged as two error lines ("Can't save
// table file " + path, then "XML_Create"), and SaveFile throws ToolingError "Can't save table
// file " + path + ": " + the reason.
class ConfigManager {
public:
    // The full file for `table` under the table name `newName`. Throws ToolingError when the
    // table has no primary-key column or a name is empty.
    static void SaveFile(const std::filesystem::path& path, const std::string& className, const DbTable& table,
                         const std::string& newName);

    // The default file of a new table: key column ID, "long", key, not null, autoincrement, unique.
    static void SaveFile(const std::filesystem::path& path, const std::string& className,
                         const std::string& tableName);

    // The columns of the file in file order, children read by position; a "Field" with fewer
    // than eight children is skipped. Empty when the file does not exist; ToolingError when it
    // is not well-formed XML.
    static std::vector<DbColumn> LoadFile(const std::filesystem::path& path);

    // The "ClassName" of the file. ToolingError when the file is missing, not XML or has no
    // "Configuration".
    static std::string GetClassName(const std::filesystem::path& path);
    // The "Table" value of the file, with the same failures as GetClassName.
    static std::string GetTableName(const std::filesystem::path& path);
};

} // namespace Corvane::Tabula
