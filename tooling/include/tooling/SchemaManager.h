#pragma once

#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "storage/DB.h"
#include "storage/MDDataRow.h"
#include "storage/MDDataTable.h"
#include "tooling/DbColumn.h"
#include "tooling/DbTable.h"

namespace Corvane::Tabula {

// The schema side of the database manager: reads the tables of the tooling's database and
// changes them, keeping the table files under <dataFolder>/Resources/Config/<dbName>/ in step.
// Every operation opens the database before its statements and closes it after.
//
// Table, column, key and class names must be plain identifiers (Identifier.h); others are
// refused with ToolingError before anything runs. Statement errors of the database pass through
// as Data::DbError; a refused or failed change raises ToolingError. The script of a change runs
// in one transaction that is rolled back as a whole when any statement fails.
class SchemaManager {
public:
    // `db` is the tooling's database (the installation-folder copy of the configured database,
    // opened without a key); null when there is none. `dbName` is the configured database name.
    SchemaManager(std::shared_ptr<Data::DB> db, std::string dbName, std::filesystem::path dataFolder);

    const std::shared_ptr<Data::DB>& Db() const { return _db; }
    const std::string& DbName() const { return _dbName; }
    const std::filesystem::path& DataFolder() const { return _dataFolder; }
    // The table file of a table of this database.
    std::filesystem::path TableFile(const std::string& tableName) const;

    // The user tables in the order SQLite lists them ("sqlite_sequence" left out). Without a
    // database throws ToolingError "No database found! Go under the Settings Tab and choose or
    // create a database".
    std::vector<std::string> GetTableNames() const;
    // "PRAGMA table_info(<name>)": cid, name, type, notnull, dflt_value, pk, one row per column.
    Data::MDDataTable GetTableInfo(const std::string& tableName) const;
    // The definition of a table: its columns with the choices of its table file.
    DbTable LoadTable(const std::string& tableName) const;

    // Declared type written for a property type: NUMERIC, TEXT, INTEGER, REAL, or BLOB for any other.
    static std::string GetColumnType(const DbColumn& column);
    // Clause fragments, each empty when its flag does not hold; the trailing space is part of them.
    static std::string IsNotNull(const DbColumn& column);     // "NOT NULL "
    static std::string DefaultValue(const DbColumn& column);  // "DEFAULT <value> "
    static std::string IsPrimaryKey(const DbColumn& column);  // "PRIMARY KEY "
    static std::string IsAutoIncrement(const DbColumn& column); // "AUTOINCREMENT "
    static std::string IsUnique(const DbColumn& column);      // "UNIQUE"

    // Creates a table holding only the key column ID and, when the table has no table file yet,
    // writes its default one; logs "Table <name> created in <dbName>". `activeDbIndex` is unused.
    void CreateNewTable(const std::string& tableName, int activeDbIndex, const std::string& className) const;

    // Rebuilds table `previousName` to the definition `table` under `newName`: creates the new
    // table (under newName + "_new" when the name stays), copies the rows (the columns named in
    // `columnAdded`, expected last, take their defaults), drops the old table and renames the new
    // one, and makes the old table's indexes and triggers again (see KeptIndexes, KeptTriggers),
    // in one transaction. When any statement fails the transaction is rolled back, the old
    // table and its rows are left as they were, the table files are not touched, and ToolingError
    // says which statement failed and why. On success the table file is rewritten for `newName`
    // (the file of `previousName` removed on a rename). `dbName` is unused: the table file goes
    // under the configured database.
    void ModifyDbTable(const DbTable& table, const std::string& previousName, const std::string& newName,
                       const std::vector<std::string>& columnAdded, const std::string& dbName,
                       const std::string& className) const;

    // The CREATE INDEX statements of `previousName` made again on `newName`, each ending in "$$$":
    // dropping the old table drops its indexes. An index on a column (or an expression) the new
    // definition lacks is not kept, with a logged warning.
    std::string KeptIndexes(const DbTable& table, const std::string& previousName, const std::string& newName) const;
    // The CREATE TRIGGER statements of `previousName`, on `newName`, each ending in "$$$": dropping
    // the old table drops its triggers. A trigger that cannot be made again fails the rebuild.
    std::string KeptTriggers(const std::string& previousName, const std::string& newName) const;

    // Script pieces of a rebuild, each ending in the separator "$$$".
    static std::string CreateNewTable(const DbTable& dbTable, const std::string& tableName);
    static std::string UpdateNewTable(const DbTable& dbTable, const std::string& newName,
                                      const std::vector<std::string>& columnAdded);
    // "ALTER TABLE <name> RENAME TO <name without _new>$$$", or "" when the name does not end in "_new".
    static std::string RenameNewTable(const std::string& newTableName);
    // The whole rebuild script, pieces in their order (see ModifyDbTable).
    static std::string ModifyScript(const DbTable& table, const std::string& previousName, const std::string& newName,
                                    const std::vector<std::string>& columnAdded);

    // The row of `table` whose key column holds `keyValue` (a number, or else a text), null when
    // there is none. Throws ToolingError when the table has no key column or a composite key.
    Data::MDDataRowPtr GetRecord(const DbTable& table, const std::string& keyValue) const;

    // Inserts one row of default values. The statement text is returned by AddRecordStatement.
    void AddRecord(const DbTable& dbTable) const;
    static std::string AddRecordStatement(const DbTable& dbTable);

    // Writes the rows back, matched on column `primaryKey`; each row must hold every column of the
    // table (ToolingError otherwise). A null value is written as NULL; a value of a "string" or
    // "DateTime" column, and any value that is not a number, as a quoted text literal; an empty
    // value of another column as NULL. Without a key
    // name throws ToolingError "Can't Update Rows because Primary Key Missing. Please set a Primary
    // Key " and runs nothing.
    void UpdateRecord(const std::vector<Data::MDDataRowPtr>& rowsToUpdate, const std::string& primaryKey,
                      const DbTable& table) const;
    static std::string UpdateRecordScript(const std::vector<Data::MDDataRowPtr>& rowsToUpdate,
                                          const std::string& primaryKey, const DbTable& table);

    // Deletes the rows whose key is in `keyForDelete`, in one transaction. Without a key name throws
    // ToolingError "Can't Delete Rows because Primary Key Missing. Please set a Primary Key " and
    // runs nothing.
    void RemoveRecord(const std::string& primaryKey, const std::vector<std::string>& keyForDelete,
                      const std::string& tableName) const;
    static std::string RemoveRecordScript(const std::string& primaryKey, const std::vector<std::string>& keyForDelete,
                                          const std::string& tableName);

    // "DROP TABLE <name>". The table file stays.
    void DropTable(const std::string& tableName) const;

    // Runs a "$$$"-separated script statement by statement inside one transaction; on the first
    // failing statement rolls everything back and throws ToolingError naming it.
    // `beforeCommit`, when given, runs once every statement has: its failure rolls them back.
    void RunChecked(const std::string& script, const std::function<void()>& beforeCommit = {}) const;

private:
    Data::DB& RequireDb() const;

    std::shared_ptr<Data::DB> _db;
    std::string _dbName;
    std::filesystem::path _dataFolder;
};

} // namespace Corvane::Tabula
