/*
 * Turns table definitions and row data into SQL text and runs it against one SQLite database,
 * writing a matching table file when a table is created or rebuilt. Static builders produce the
 * script pieces and touch no database; the const methods check names first, then run the text.
 * Scripts for rebuilds, row updates and deletes go through RunChecked, which cuts them at the
 * separator and runs them in one transaction, while single statements run directly inside a
 * connection scope. A rebuild is the longest path: ModifyDbTable checks the definition, joins
 * ModifyScript with the kept indexes and triggers, and writes the table file just before the
 * commit. Names are written unquoted, so a builder relies on its caller having checked them.
 */
#include "tooling/SchemaManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "storage/ConnectionScope.h"
#include "storage/Transaction.h"
#include "SqlText.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "storage/SqliteDbComp.h"
#include "tooling/ConfigManager.h"
#include "tooling/Identifier.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

// Marks the end of a script piece. The builders append it and RunChecked cuts there, so the text
// between two marks may itself hold several statements.
constexpr const char* SEPARATOR = "$$$";
constexpr const char* NEW_SUFFIX = "_new";
constexpr const char* NO_DATABASE = "No database found! Go under the Settings Tab and choose or create a database";
constexpr const char* TABLE_NAMES_QUERY =
    "SELECT tbl_name FROM sqlite_master WHERE type ='table' AND tbl_name != 'sqlite_sequence'";
// Foreign key checks wait until the transaction ends, since dropping a table that other tables
// refer to would otherwise be able to fail at the DROP itself. SQLite honours this setting only
// for the current transaction, so it has to sit inside the script. The piece holds two statements
// parted by a semicolon, which RunChecked takes apart.
constexpr const char* DEFER_ON = " PRAGMA defer_foreign_keys; PRAGMA defer_foreign_keys = \"1\"$$$ ";
// This is the tail of the rebuild script and ends without a separator, so whatever is appended
// after it has to start with one, as ModifyDbTable does.
constexpr const char* DEFER_OFF_AND_SCHEMA_READ =
    " PRAGMA defer_foreign_keys = \"0\"$$$ SELECT type,name,sql,tbl_name,'0' AS temp FROM sqlite_master "
    "UNION SELECT type,name,sql,tbl_name,'1' AS temp FROM sqlite_temp_master";

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction is unsigned: for "ab" and "_new" it would
    // wrap round to a huge position and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : separator) + items[i];
    }
    return text;
}

void RequireColumnNames(const DbTable& table) {
    for (const auto& column : table.Columns) {
        RequirePlainIdentifier(column.Name, "column name");
    }
}

// A default value is written into the CREATE TABLE text as it is: one expression, never a
// statement of its own. The script is split at the batch separator before anything else, so that
// may not appear in it at all, quoted or not.
void RequireDefaultExpressions(const DbTable& table) {
    for (const auto& column : table.Columns) {
        // A default such as 'a$$$b' is refused although it is a valid literal, because RunChecked
        // would cut the script in the middle of it and run two broken halves.
        if (HasStatementSeparator(column.DefaultValue) ||
            column.DefaultValue.find(SEPARATOR) != std::string::npos) {
            throw ToolingError("The default value of column " + column.Name + " is not a single expression: " +
                               column.DefaultValue);
        }
    }
}

// A value's text as the tool window shows it: digits, the floating form with ".", the text itself.
std::string ValueText(const Data::DbValue& value, const std::string& column) {
    // Throwing here stops a whole update: UpdateRecordScript builds its text completely before
    // RunChecked starts, so one binary value in any non-key column means that no row is written.
    if (value.Is<Data::Bytes>()) {
        throw ToolingError("Column " + column + " holds binary data, which can't be written as text");
    }
    if (const double* number = value.GetIf<double>()) {
        return Data::SqliteDbComp().NumToDb(*number);
    }
    return value.ToText();
}

// A number unchanged, any other text as a quoted text literal.
std::string NumberOrText(const std::string& text) {
    // For example 42 stays 42, while abc becomes a quoted literal. Keys in GetRecord,
    // UpdateRecordScript and RemoveRecordScript all pass through here, so a key is written the
    // same way whichever of them looks for the row.
    return IsNumericLiteral(text) ? text : Data::SqliteDbComp().TextToDb(text);
}

} // namespace

// A null database is accepted here. The error comes with the first operation that needs one, while
// TableFile, DbName and DataFolder work without it.
SchemaManager::SchemaManager(std::shared_ptr<Data::DB> db, std::string dbName, std::filesystem::path dataFolder)
    : _db(std::move(db)), _dbName(std::move(dbName)), _dataFolder(std::move(dataFolder)) {}

Data::DB& SchemaManager::RequireDb() const {
    if (!_db) {
        throw ToolingError(NO_DATABASE);
    }
    return *_db;
}

std::filesystem::path SchemaManager::TableFile(const std::string& tableName) const {
    return TableFilePath(_dataFolder, _dbName, tableName);
}

std::vector<std::string> SchemaManager::GetTableNames() const {
    // Declared outside the inner block so that the connection is closed again before the names are
    // picked out of the result.
    Data::MDDataTable table;
    {
        Data::ConnectionScope open(RequireDb());
        table = open->ExecuteQuery(TABLE_NAMES_QUERY);
    }
    std::vector<std::string> names;
    for (const auto& row : table.Rows()) {
        names.push_back(row->Item("tbl_name").ToText());
    }
    return names;
}

Data::MDDataTable SchemaManager::GetTableInfo(const std::string& tableName) const {
    RequirePlainIdentifier(tableName, "table name");
    Data::ConnectionScope open(RequireDb());
    return open->ExecuteQuery("PRAGMA table_info(" + tableName + ")");
}

DbTable SchemaManager::LoadTable(const std::string& tableName) const {
    // GetTableInfo comes first because it also checks the name and the presence of a database. Its
    // connection is closed again by the time DbTable is given the database.
    const auto info = GetTableInfo(tableName);
    return DbTable(RequireDb(), _dataFolder, tableName, info.Rows(), _dbName);
}

std::string SchemaManager::GetColumnType(const DbColumn& column) {
    const auto& type = column.Type;
    // The type text is compared exactly, case included, and an empty or unknown one falls through
    // to BLOB. The choice matters for keys: SQLite accepts AUTOINCREMENT only on a column declared
    // INTEGER PRIMARY KEY, which int, long, uint and ulong lead to.
    if (type == "bool" || type == "byte" || type == "short" || type == "ushort" || type == "decimal") {
        return "NUMERIC";
    }
    if (type == "string" || type == "char" || type == "DateTime") {
        return "TEXT";
    }
    if (type == "int" || type == "long" || type == "uint" || type == "ulong") {
        return "INTEGER";
    }
    if (type == "float" || type == "double") {
        return "REAL";
    }
    return "BLOB";
}

std::string SchemaManager::IsNotNull(const DbColumn& column) { return column.NotNull ? "NOT NULL " : ""; }

std::string SchemaManager::DefaultValue(const DbColumn& column) {
    // The value is SQL text, not a plain string: a text default has to carry its own quotes, so
    // 'none' with quotes gives "DEFAULT 'none' ". An empty value means no default at all.
    return column.DefaultValue.empty() ? "" : "DEFAULT " + column.DefaultValue + " ";
}

std::string SchemaManager::IsPrimaryKey(const DbColumn& column) { return column.PrimaryKey ? "PRIMARY KEY " : ""; }

std::string SchemaManager::IsAutoIncrement(const DbColumn& column) {
    return column.AutoIncrement ? "AUTOINCREMENT " : "";
}

std::string SchemaManager::IsUnique(const DbColumn& column) { return column.Unique ? "UNIQUE" : ""; }

void SchemaManager::CreateNewTable(const std::string& tableName, int /*activeDbIndex*/,
                                   const std::string& className) const {
    RequirePlainIdentifier(tableName, "table name");
    RequirePlainIdentifier(className, "class name");
    {
        // The table is made before its file. If the name is already taken the statement throws,
        // and no table file is written for a table that was not created.
        Data::ConnectionScope open(RequireDb());
        open->ExecuteNonQuery("CREATE TABLE " + tableName +
                              "( ID\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE); ");
    }
    const auto file = TableFile(tableName);
    // A table file that is already there, for instance one left behind by DropTable, is kept with
    // its contents rather than replaced by the default.
    if (!std::filesystem::exists(file)) {
        ConfigManager::SaveFile(file, className, tableName);
    }
    Engine::Log::Info("Table " + tableName + " created in " + _dbName);
}

std::string SchemaManager::CreateNewTable(const DbTable& dbTable, const std::string& tableName) {
    std::vector<std::string> keys;
    for (const auto& column : dbTable.Columns) {
        if (column.PrimaryKey) {
            keys.push_back(column.Name);
        }
    }
    // SQLite allows one PRIMARY KEY clause per table. A single key is therefore marked on its
    // column, while two or more are gathered into one constraint after the columns. With keys A
    // and B no column carries the words, and the last line reads PRIMARY KEY (A, B).
    const bool compositeKey = keys.size() >= 2;
    std::string text = "CREATE TABLE " + tableName + "   (\n";
    for (std::size_t i = 0; i < dbTable.Columns.size(); ++i) {
        const auto& column = dbTable.Columns[i];
        // The order of the fragments counts: AUTOINCREMENT is valid only directly after PRIMARY
        // KEY. Each fragment except UNIQUE brings its own trailing space, so an empty one leaves
        // no gap to repair.
        text += column.Name + "    " + GetColumnType(column) + " " + IsNotNull(column) + DefaultValue(column) +
                (compositeKey ? "" : IsPrimaryKey(column)) + IsAutoIncrement(column) + IsUnique(column);
        // The last column goes without a comma unless the key constraint follows it, in which case
        // each column line needs one.
        text += compositeKey || i + 1 < dbTable.Columns.size() ? ",\n" : "\n";
    }
    if (compositeKey) {
        text += "PRIMARY KEY (" + Joined(keys, ", ") + ")\n";
    }
    return text + ")" + SEPARATOR + "\n";
}

std::string SchemaManager::UpdateNewTable(const DbTable& dbTable, const std::string& newName,
                                          const std::vector<std::string>& columnAdded) {
    std::vector<std::string> copied;
    for (const auto& column : dbTable.Columns) {
        // A column dropped from the definition is simply not in this list, so its data stays
        // behind. A column the old table lacks must be named in columnAdded, or the SELECT asks
        // for a column that does not exist and the rebuild is rolled back.
        if (std::find(columnAdded.begin(), columnAdded.end(), column.Name) == columnAdded.end()) {
            copied.push_back(column.Name);
        }
    }
    // Without added columns the copy goes by position, which holds because CreateNewTable writes
    // the same columns in the same order. With added ones the target columns are named, so the
    // left-out ones take their defaults. Rows are read from dbTable.Name, so the definition must
    // still carry the old table's name here.
    if (columnAdded.empty()) {
        return "INSERT INTO " + newName + " SELECT " + Joined(copied, ", ") + " FROM " + dbTable.Name + SEPARATOR;
    }
    return "INSERT INTO " + newName + " (" + Joined(copied, ", ") + ") SELECT " + Joined(copied, ", ") + " FROM " +
           dbTable.Name + SEPARATOR;
}

std::string SchemaManager::RenameNewTable(const std::string& newTableName) {
    if (!EndsWith(newTableName, NEW_SUFFIX)) {
        return "";
    }
    // Only one suffix is removed: Items_new becomes Items, and Items_new_new becomes Items_new.
    return "ALTER TABLE " + newTableName + " RENAME TO " +
           newTableName.substr(0, newTableName.size() - std::string(NEW_SUFFIX).size()) + SEPARATOR;
}

std::string SchemaManager::ModifyScript(const DbTable& table, const std::string& previousName,
                                        const std::string& newName, const std::vector<std::string>& columnAdded) {
    // Two tables can't share a name while the rows are copied. Rebuilding Items as Items works on
    // Items_new and renames it at the end; rebuilding Items as Goods creates Goods directly and
    // needs no rename. If the working name is already taken, CREATE TABLE fails and the rebuild is
    // rolled back.
    const bool inPlace = previousName == newName;
    const std::string workingName = inPlace ? newName + NEW_SUFFIX : newName;
    // Rebuilt in place, the table always gets its name back (also one that itself ends in "_new").
    const std::string rename = inPlace ? RenameNewTable(workingName) : "";
    // The order is fixed: the rows must be copied before the old table is dropped, and the old
    // name is free for the rename only after the drop.
    return CreateNewTable(table, workingName) + UpdateNewTable(table, workingName, columnAdded) + DEFER_ON +
           "DROP TABLE " + previousName + SEPARATOR + " " + rename + DEFER_OFF_AND_SCHEMA_READ;
}

void SchemaManager::ModifyDbTable(const DbTable& table, const std::string& previousName, const std::string& newName,
                                  const std::vector<std::string>& columnAdded, const std::string& /*dbName*/,
                                  const std::string& className) const {
    RequirePlainIdentifier(previousName, "table name");
    RequirePlainIdentifier(newName, "table name");
    RequirePlainIdentifier(table.Name, "table name");
    RequirePlainIdentifier(className, "class name");
    RequireColumnNames(table);
    RequireDefaultExpressions(table);
    if (table.Columns.empty()) {
        throw ToolingError("Table " + newName + " needs at least one column");
    }
    RequireDb();
    // Checked before anything runs, so a refused file never follows a finished rebuild.
    bool hasKey = false;
    for (const auto& column : table.Columns) {
        hasKey = hasKey || column.PrimaryKey;
    }
    if (!hasKey) {
        throw ToolingError("Table " + newName + " has no primary key column");
    }

    // The table file is written before the rebuild commits, so a full disk leaves both as they were;
    // a commit that fails after it puts the old file back.
    const std::filesystem::path file = TableFile(newName);
    // Holds the earlier contents of the file for newName, and stays empty when there was none to
    // read. The difference decides below between restoring the file and removing it. On a rename
    // this is not the old table's file, which is left alone until the rebuild has succeeded.
    std::optional<std::string> oldFile;
    if (std::ifstream in{file, std::ios::binary}) {
        oldFile = std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool fileWritten = false;
    try {
        // The script is put together completely before RunChecked starts, so KeptIndexes and
        // KeptTriggers still find the old table's entries in the schema; after the DROP they would
        // be gone. Their statements come last, when the new table has its final name and the old
        // index names are free again.
        RunChecked(ModifyScript(table, previousName, newName, columnAdded) + SEPARATOR +
                       KeptIndexes(table, previousName, newName) + KeptTriggers(previousName, newName),
                   [&] {
                       ConfigManager::SaveFile(file, className, table, newName);
                       // Set only once SaveFile has returned, so the handler below touches the
                       // file only if the new contents were put in place.
                       fileWritten = true;
                   });
    } catch (...) {
        // True here means every statement ran and the file was saved, so it was the commit that
        // failed.
        if (fileWritten) {
            std::error_code ignored;
            if (oldFile) {
                try {
                    using std::filesystem::perms;
                    Engine::WriteFileAtomically(file, *oldFile,
                                                perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
                } catch (const std::filesystem::filesystem_error&) {
                    // The error that stopped the rebuild is the one reported.
                }
            } else {
                // The overload taking an error code does not throw, so a file that can't be
                // removed does not hide the error rethrown below.
                std::filesystem::remove(file, ignored);
            }
        }
        throw;
    }
    // A renamed table's old file goes once the new one is in place.
    if (previousName != newName) {
        // Reached only after a successful commit. A missing file is no error for remove, so a
        // table that never had a table file can be renamed too.
        std::filesystem::remove(TableFile(previousName));
    }
}

std::string SchemaManager::KeptIndexes(const DbTable& table, const std::string& previousName,
                                       const std::string& newName) const {
    Data::ConnectionScope open(RequireDb());
    // Entries without SQL text are the indexes SQLite makes itself for UNIQUE and PRIMARY KEY.
    // They come back with the new CREATE TABLE and can't be created by hand. The name goes into
    // the query and the pattern below as it is, so it must be a plain identifier, which
    // ModifyDbTable checks.
    const auto indexes = open->GetDataTable(
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + previousName +
        "' AND sql IS NOT NULL");
    // The statement names the old table: it is made again on the new one.
    const std::regex tableReference("(\\bON\\s+)(\"?)" + previousName + "(\"?)(\\s*\\()", std::regex::icase);
    std::string statements;
    for (const auto& index : indexes.Rows()) {
        const std::string name = index->Item("name").ToText();
        std::string quotedName = name;
        // Doubles each quote inside the index name, as SQL asks within a quoted name: a"b becomes
        // a""b. The search goes on two places further, past both the inserted quote and the
        // original one; otherwise it would find the same quote again and never end.
        for (std::size_t at = quotedName.find('"'); at != std::string::npos; at = quotedName.find('"', at + 2)) {
            quotedName.insert(at, "\"");
        }
        std::string reason;
        const auto columns = open->GetDataTable("PRAGMA index_info(\"" + quotedName + "\")");
        for (const auto& column : columns.Rows()) {
            // SQLite reports no name for an index part that is not a plain column, so there is
            // nothing to compare with the new definition.
            if (column->Item("name").IsAbsent()) {
                reason = "it is on an expression";
                break;
            }
            const std::string columnName = column->Item("name").ToText();
            // One missing column is enough to leave out the whole index. Recreating it would fail,
            // and RunChecked would then roll back the entire rebuild.
            if (std::none_of(table.Columns.begin(), table.Columns.end(),
                             [&](const DbColumn& kept) { return kept.Name == columnName; })) {
                reason = "the new table has no column " + columnName;
                break;
            }
        }
        if (!reason.empty()) {
            Engine::Log::Warning("The index " + name + " of " + previousName + " is not kept: " + reason);
            continue;
        }
        statements += std::regex_replace(index->Item("sql").ToText(), tableReference, "$1$2" + newName + "$3$4",
                                         std::regex_constants::format_first_only) +
                      SEPARATOR;
    }
    return statements;
}

std::string SchemaManager::KeptTriggers(const std::string& previousName, const std::string& newName) const {
    Data::ConnectionScope open(RequireDb());
    const auto triggers = open->GetDataTable(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + previousName + "'");
    // The statement names the old table: it is made again on the new one.
    const std::regex tableReference("(\\bON\\s+)(\"?)" + previousName + "(\"?)(\\s)", std::regex::icase);
    std::string statements;
    for (const auto& trigger : triggers.Rows()) {
        statements += std::regex_replace(trigger->Item("sql").ToText(), tableReference, "$1$2" + newName + "$3$4",
                                         std::regex_constants::format_first_only) +
                      SEPARATOR;
    }
    return statements;
}

Data::MDDataRowPtr SchemaManager::GetRecord(const DbTable& table, const std::string& keyValue) const {
    RequirePlainIdentifier(table.Name, "table name");
    // The flags on the columns are counted because PrimaryKey holds a single name and can't show a
    // composite key, where one key value may fit several rows.
    std::size_t keys = 0;
    for (const auto& column : table.Columns) {
        keys += column.PrimaryKey ? 1 : 0;
    }
    if (keys == 0 || table.PrimaryKey.empty()) {
        throw ToolingError("Table " + table.Name + " has no primary key; its rows can't be told apart");
    }
    if (keys > 1) {
        throw ToolingError("Table " + table.Name + " has a composite key; its rows can't be matched by one key");
    }
    RequirePlainIdentifier(table.PrimaryKey, "key column name");
    Data::ConnectionScope open(RequireDb());
    return open->GetDataRow("SELECT * FROM " + table.Name + " WHERE " + table.PrimaryKey + " = " +
                            NumberOrText(keyValue));
}

std::string SchemaManager::AddRecordStatement(const DbTable& dbTable) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto& column : dbTable.Columns) {
        names.push_back(column.Name);
        // The first case that fits wins, so a default goes before everything else, even on a key.
        // A NOT NULL string gets the four-letter text NULL in quotes, which is a real value and
        // satisfies the constraint. For an auto-increment key ID, a NOT NULL string Name and a
        // nullable Price, the values are NULL, 'NULL', NULL.
        if (!column.DefaultValue.empty()) {
            values.push_back(column.DefaultValue);
        } else if (column.NotNull && column.Type == "string") {
            values.emplace_back("'NULL'");
        } else if (column.NotNull && column.AutoIncrement && (column.Unique || column.PrimaryKey)) {
            values.emplace_back("NULL"); // SQLite assigns the key
        } else if (column.NotNull) {
            // Covers the other NOT NULL columns whatever their type, DateTime included.
            values.emplace_back("0");
        } else {
            values.emplace_back("NULL");
        }
    }
    return "INSERT INTO " + dbTable.Name + " (" + Joined(names, ", ") + ") " + " VALUES (" + Joined(values, ", ") +
           ");";
}

void SchemaManager::AddRecord(const DbTable& dbTable) const {
    RequirePlainIdentifier(dbTable.Name, "table name");
    RequireColumnNames(dbTable);
    // A statement holding the batch separator would be run as a batch whose failing pieces are skipped.
    RequireDefaultExpressions(dbTable);
    Data::ConnectionScope open(RequireDb());
    open->ExecuteNonQuery(AddRecordStatement(dbTable));
}

std::string SchemaManager::UpdateRecordScript(const std::vector<Data::MDDataRowPtr>& rowsToUpdate,
                                              const std::string& primaryKey, const DbTable& table) {
    const Data::SqliteDbComp format;
    std::string script;
    for (const auto& row : rowsToUpdate) {
        std::vector<std::string> sets;
        for (const auto& column : table.Columns) {
            // Key columns are left out of SET, so an update can't change the key it is matched on.
            if (column.PrimaryKey) {
                continue;
            }
            if (!row->ContainsKey(column.Name)) {
                throw ToolingError("A row to update has no value for column " + column.Name);
            }
            const auto& value = row->Item(column.Name);
            const auto text = ValueText(value, column.Name);
            std::string literal;
            // The null test has to come before the type test, or a null in a string column would
            // be written as quoted text. After it the column type decides: the text 12 is quoted
            // in a string column and stays a bare number in an int column, while an empty text in
            // the int column becomes NULL.
            if (value.IsMissing()) {
                literal = "NULL"; // a null stays null, also in a text column
            } else if (column.Type == "string" || column.Type == "DateTime") {
                literal = format.TextToDb(text);
            } else if (text.empty()) {
                literal = "NULL";
            } else {
                literal = NumberOrText(text);
            }
            sets.push_back(column.Name + " = " + literal);
        }
        const auto& key = row->Item(primaryKey);
        // In SQL a comparison with NULL matches no row, so without this check the update would do
        // nothing and still look successful.
        if (key.IsMissing()) {
            throw ToolingError("A row to update has no value for its key column " + primaryKey);
        }
        script += "UPDATE " + table.Name + " SET " + Joined(sets, ", ") + " WHERE " + primaryKey + " = " +
                  NumberOrText(ValueText(key, primaryKey)) + " " + SEPARATOR;
    }
    return script;
}

void SchemaManager::UpdateRecord(const std::vector<Data::MDDataRowPtr>& rowsToUpdate, const std::string& primaryKey,
                                 const DbTable& table) const {
    if (primaryKey.empty()) {
        throw ToolingError("Can't Update Rows because Primary Key Missing. Please set a Primary Key ");
    }
    RequirePlainIdentifier(primaryKey, "key column name");
    RequirePlainIdentifier(table.Name, "table name");
    RequireColumnNames(table);
    RunChecked(UpdateRecordScript(rowsToUpdate, primaryKey, table));
}

std::string SchemaManager::RemoveRecordScript(const std::string& primaryKey,
                                              const std::vector<std::string>& keyForDelete,
                                              const std::string& tableName) {
    std::string script;
    for (const auto& key : keyForDelete) {
        // One statement per key: keys 3 and 7 give two DELETEs, and if the second fails the first
        // is undone with it. A key that matches no row is not an error for SQLite.
        script += "DELETE FROM " + tableName + " WHERE " + primaryKey + " = " + NumberOrText(key) + " " + SEPARATOR +
                  " ";
    }
    return script;
}

void SchemaManager::RemoveRecord(const std::string& primaryKey, const std::vector<std::string>& keyForDelete,
                                 const std::string& tableName) const {
    if (primaryKey.empty()) {
        throw ToolingError("Can't Delete Rows because Primary Key Missing. Please set a Primary Key ");
    }
    RequirePlainIdentifier(primaryKey, "key column name");
    RequirePlainIdentifier(tableName, "table name");
    RunChecked(RemoveRecordScript(primaryKey, keyForDelete, tableName));
}

void SchemaManager::DropTable(const std::string& tableName) const {
    RequirePlainIdentifier(tableName, "table name");
    Data::ConnectionScope open(RequireDb());
    open->ExecuteNonQuery("DROP TABLE " + tableName);
}

void SchemaManager::RunChecked(const std::string& script, const std::function<void()>& beforeCommit) const {
    std::vector<std::string> statements;
    std::size_t start = 0;
    // Cuts at each separator and then splits each piece further into single statements. "A$$$B"
    // gives the pieces A and B, and a script that ends in the separator leaves an empty last
    // piece.
    while (true) {
        const auto end = script.find(SEPARATOR, start);
        const auto piece = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (auto& statement : SplitStatements(piece)) {
            statements.push_back(std::move(statement));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + std::string(SEPARATOR).size();
    }
    // With nothing to run no transaction is opened, and beforeCommit is not called either.
    if (statements.empty()) {
        return;
    }
    // Begun only after the whole script has been split. No rollback is spelled out below: leaving
    // this scope by an exception, without reaching Commit, is what undoes the statements.
    Data::Transaction transaction(RequireDb());
    for (const auto& statement : statements) {
        try {
            transaction->ExecuteNonQuery(statement);
        } catch (const std::exception& error) {
            // Only statement errors are reworded this way. An error from beforeCommit or from the
            // commit reaches the caller with its own type.
            throw ToolingError("Nothing was changed: the statement \"" + statement + "\" failed: " + error.what());
        }
    }
    // Runs after the last statement, so a failing statement means it is never called. If the
    // commit then fails, the database is rolled back but the effects of beforeCommit are not; the
    // caller has to undo those, as ModifyDbTable does with the table file.
    if (beforeCommit) beforeCommit();
    transaction.Commit();
}

} // namespace Corvane::Tabula
