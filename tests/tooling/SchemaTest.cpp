/*
 * Checks how SchemaManager reads, creates, rebuilds and empties tables, against a real SQLite
 * file. Changes go through SchemaManager, while the sqlite3 command prepares tables and inspects
 * the result independently. LoadTable joins what the database declares with the table file that
 * chooses types and columns for the class, and ModifyDbTable takes such a definition to build a
 * new table, copy the rows, drop the old table and store the table file again. The tests named
 * ToolingSchemaText call the static functions that only produce the script text, so they need no
 * database.
 */
#include "tooling/SchemaManager.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Log.h"
#include "storage/DB.h"
#include "tooling/ConfigManager.h"
#include "tooling/DbFileWriter.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;
using Corvane::Tabula::Data::DB;

namespace {

// A blank database "Data.db" in a temporary folder that is also the data folder.
class ToolingSchema : public ::testing::Test {
protected:
    // The initializers use each other, so the members must stay declared in the order _folder,
    // _path, _db, _schema. The DB object gets its path before the file exists; the body then
    // writes the blank database, ahead of the first request in a test.
    ToolingSchema()
        : _path(_folder / "Data.db"),
          _db(std::make_shared<DB>(_path.string(), std::nullopt)),
          _schema(_db, "Data.db", _folder.Path()) {
        DbFileWriter(_path.string()).CreateFile();
    }

    void Sql(const std::string& sql) {
        const auto result = Sqlite3(_path, sql);
        // A failed ASSERT in a helper returns from the helper only, so the test goes on and may
        // report further failures that follow from this one.
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // The exit code is not checked here, so a failing query shows up only as text that differs
    // from the expected one.
    std::string Query(const std::string& sql) { return Sqlite3(_path, sql).output; }

    TempFolder _folder;
    std::filesystem::path _path;
    std::shared_ptr<DB> _db;
    SchemaManager _schema;
};

DbColumn Column(const std::string& name, const std::string& type) {
    DbColumn column;
    column.Name = name;
    column.Type = type;
    column.TypeIndex = DbColumn::TypeIndexOf(type);
    column.UseInClass = true;
    return column;
}

// The key has all four key flags set, which makes the script builder write NOT NULL PRIMARY KEY
// AUTOINCREMENT UNIQUE after the type.
DbColumn KeyColumn(const std::string& name = "ID") {
    auto column = Column(name, "long");
    column.PrimaryKey = column.NotNull = column.AutoIncrement = column.Unique = true;
    return column;
}

DbTable Definition(const std::string& name, std::vector<DbColumn> columns) {
    DbTable table;
    table.Name = name;
    table.Columns = std::move(columns);
    // With several key columns the last one wins, the same choice LoadTable makes for a composite
    // key. Without any, PrimaryKey stays empty.
    for (const auto& column : table.Columns) {
        if (column.PrimaryKey) {
            table.PrimaryKey = column.Name;
        }
    }
    return table;
}

TEST_F(ToolingSchema, TableCreatedByTheToolReadsItsKeyFlags) {
    Engine::LogCapture log;
    // The last argument is the class name, which goes into the table file, while the first names
    // the table in the database.
    _schema.CreateNewTable("Things", 0, "Thing");
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Table Things created in Data.db"));
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Things';"),
              "CREATE TABLE Things( ID\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE)\n");
    EXPECT_EQ(ConfigManager::GetClassName(_folder / "Resources/Config/Data.db/Things.xml"), "Thing");

    const auto table = _schema.LoadTable("Things");
    EXPECT_EQ(table.Name, "Things");
    EXPECT_EQ(table.PrimaryKey, "ID");
    ASSERT_EQ(table.Columns.size(), 1u);
    const auto& id = table.Columns[0];
    EXPECT_EQ(id.Name, "ID");
    EXPECT_EQ(id.Type, "long");
    EXPECT_EQ(id.TypeIndex, 5);
    // UseInClass is true only because CreateNewTable also wrote a table file that lists ID; the
    // database has no notion of it.
    EXPECT_TRUE(id.PrimaryKey && id.NotNull && id.AutoIncrement && id.Unique && id.UseInClass);
}

TEST_F(ToolingSchema, ColumnsReadTheirOwnFlagsAndMappedTypes) {
    // The definitions are mixed so that a flag read from a neighbour would show: after follows a
    // UNIQUE column, DECIMAL(10,2) and the default 'a,b' hold commas of their own, and one column
    // merely has UNIQUE in its name.
    Sql("CREATE TABLE M (ID INTEGER PRIMARY KEY, r REAL, i INT, u TEXT UNIQUE, after TEXT,"
        " d DECIMAL(10,2) UNIQUE, e TEXT DEFAULT 'a,b', f TEXT NOT NULL UNIQUE, UNIQUE_code TEXT);");
    const auto table = _schema.LoadTable("M");
    struct Expected {
        const char* name;
        const char* type;
        bool unique;
    };
    // ID is a key but is not declared UNIQUE, so its flag stays false. INT and DECIMAL(10,2) are
    // not among the mapped types and read as object.
    const Expected expected[] = {{"ID", "long", false},   {"r", "float", false},     {"i", "object", false},
                                 {"u", "string", true},   {"after", "string", false}, {"d", "object", true},
                                 {"e", "string", false},  {"f", "string", true},      {"UNIQUE_code", "string", false}};
    ASSERT_EQ(table.Columns.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& column = table.Columns[i];
        EXPECT_EQ(column.Name, expected[i].name);
        EXPECT_EQ(column.Type, expected[i].type) << column.Name;
        EXPECT_EQ(column.Unique, expected[i].unique) << column.Name;
        EXPECT_FALSE(column.AutoIncrement) << column.Name;
        EXPECT_FALSE(column.UseInClass) << column.Name; // no table file
    }
    // The default is kept as an SQL expression with its quotes, so that it can be written behind
    // DEFAULT again in a rebuild.
    EXPECT_EQ(table.Columns[6].DefaultValue, "'a,b'");
    EXPECT_TRUE(table.Columns[7].NotNull);
}

// The first column's flags are read together with the statement head, as the plain comma split
// always read them.
TEST_F(ToolingSchema, FirstColumnReadsItsFlagsWithTheStatementHead) {
    struct Case {
        const char* sql;
        const char* table;
        bool autoIncrement;
        bool unique;
    };
    // In UNIQUE_K only the table name holds the word UNIQUE, and in AUTOINCREMENT_T only the table
    // name holds AUTOINCREMENT, yet both are read as flags of ID. Plain shows that neither flag
    // appears without such a word.
    const Case cases[] = {
        {"CREATE TABLE UNIQUE_T( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE, Name TEXT, n INT);", "UNIQUE_T",
         true, true},
        {"CREATE TABLE UNIQUE_K( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, Name TEXT);", "UNIQUE_K", true, true},
        {"CREATE TABLE AUTOINCREMENT_T (ID INTEGER PRIMARY KEY, Name TEXT);", "AUTOINCREMENT_T", true, false},
        {"CREATE TABLE Plain (ID INTEGER PRIMARY KEY, Name TEXT);", "Plain", false, false},
    };
    for (const auto& c : cases) {
        Sql(c.sql);
        const auto table = _schema.LoadTable(c.table);
        ASSERT_EQ(table.Columns.size(), c.table == std::string("UNIQUE_T") ? 3u : 2u) << c.table;
        EXPECT_TRUE(table.Columns[0].PrimaryKey) << c.table;
        EXPECT_EQ(table.Columns[0].AutoIncrement, c.autoIncrement) << c.table;
        EXPECT_EQ(table.Columns[0].Unique, c.unique) << c.table;
        // The second column is a piece of its own, so the words in the head do not reach it.
        EXPECT_FALSE(table.Columns[1].Unique || table.Columns[1].AutoIncrement) << c.table;
    }
}

TEST_F(ToolingSchema, TableFileChoosesTypesAndColumnsOfTheClass) {
    Sql("CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, Price NUMERIC, Note TEXT);");
    // The definition differs from the database on purpose: by declaration ID would read as long
    // and Price as decimal, and Note is left out.
    auto chosen = Definition("Items", {KeyColumn(), Column("Price", "double")});
    chosen.Columns[0].Type = "int";
    // Storing the file under the path from TableFile is what makes the next LoadTable pick it up.
    ConfigManager::SaveFile(_schema.TableFile("Items"), "Item", chosen, "Items");

    const auto table = _schema.LoadTable("Items");
    ASSERT_EQ(table.Columns.size(), 3u);
    EXPECT_EQ(table.Columns[0].Type, "int");
    EXPECT_TRUE(table.Columns[0].UseInClass);
    EXPECT_TRUE(table.Columns[0].AutoIncrement);
    EXPECT_EQ(table.Columns[1].Type, "double");
    EXPECT_EQ(table.Columns[1].TypeIndex, 7);
    // A column that the file does not mention still appears, with the type mapped from its
    // declaration, but is not used in the class.
    EXPECT_EQ(table.Columns[2].Type, "string");
    EXPECT_FALSE(table.Columns[2].UseInClass); // not in the file
}

TEST_F(ToolingSchema, TableNamesLeaveOutTheSequenceTable) {
    _schema.CreateNewTable("A", 0, "A");
    _schema.CreateNewTable("B", 0, "B");
    // SQLite creates sqlite_sequence for the first AUTOINCREMENT table. Checking that it is there
    // first makes sure the shorter list below comes from leaving it out.
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence';"), "1\n");
    EXPECT_EQ(_schema.GetTableNames(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ToolingSchema, WithoutADatabaseEveryRequestIsRefused) {
    // A manager may be built with a null database; the error comes with the first request, not
    // from the constructor.
    const SchemaManager none(nullptr, "Data.db", _folder.Path());
    EXPECT_EQ(MessageOf<ToolingError>([&] { none.GetTableNames(); }),
              "No database found! Go under the Settings Tab and choose or create a database");
    EXPECT_EQ(MessageOf([&] { none.LoadTable("A"); }),
              "No database found! Go under the Settings Tab and choose or create a database");
}

TEST_F(ToolingSchema, AMissingTableIsReported) {
    EXPECT_EQ(MessageOf([&] { _schema.LoadTable("Nope"); }), "No table Nope in database Data.db");
}

// Statements of a script end in three dollar signs and not in a semicolon, so a default value may
// contain a semicolon without being cut in two.
TEST(ToolingSchemaText, CreateStatementOfTheRebuild) {
    const auto table = Definition("T", {KeyColumn(), Column("code", "string")});
    // The types are mapped back here: long becomes INTEGER and string becomes TEXT. A column
    // without flags keeps the blank after its type, and the last one has no comma.
    EXPECT_EQ(SchemaManager::CreateNewTable(table, "T_new"),
              "CREATE TABLE T_new   (\n"
              "ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,\n"
              "code    TEXT \n"
              ")$$$\n");
}

TEST(ToolingSchemaText, CompositeKeyGetsATableClause) {
    auto a = Column("a", "int");
    auto b = Column("b", "string");
    // SQLite accepts PRIMARY KEY behind one column only, so two key columns are named in a clause
    // at the end. That is also why the last column, c, has a comma after it here.
    a.PrimaryKey = b.PrimaryKey = true;
    b.NotNull = true;
    auto c = Column("c", "bool");
    c.DefaultValue = "0";
    EXPECT_EQ(SchemaManager::CreateNewTable(Definition("T", {a, b, c}), "T"),
              "CREATE TABLE T   (\n"
              "a    INTEGER ,\n"
              "b    TEXT NOT NULL ,\n"
              "c    NUMERIC DEFAULT 0 ,\n"
              "PRIMARY KEY (a, b)\n"
              ")$$$\n");
}

TEST(ToolingSchemaText, CopyAndRenamePieces) {
    const auto table = Definition("T", {KeyColumn(), Column("a", "int"), Column("b", "int"), Column("c", "int")});
    // With no added columns the values are copied by position, which works because the new table
    // is created from the same definition in the same order.
    EXPECT_EQ(SchemaManager::UpdateNewTable(table, "T_new", {}), "INSERT INTO T_new SELECT ID, a, b, c FROM T$$$");
    // An added column does not exist in the old table, so it must be left out of the SELECT.
    // Naming the target columns then lets SQLite fill the added one with its default.
    EXPECT_EQ(SchemaManager::UpdateNewTable(table, "T_new", {"c"}),
              "INSERT INTO T_new (ID, a, b) SELECT ID, a, b FROM T$$$");
    // An added column that is not last: the copied names are still joined with ", ".
    EXPECT_EQ(SchemaManager::UpdateNewTable(table, "T_new", {"a"}),
              "INSERT INTO T_new (ID, b, c) SELECT ID, b, c FROM T$$$");
    // The target name is the temporary name without its _new ending. A name without that ending
    // needs no renaming and gives an empty text, so no statement is added to the script.
    EXPECT_EQ(SchemaManager::RenameNewTable("T_new"), "ALTER TABLE T_new RENAME TO T$$$");
    EXPECT_EQ(SchemaManager::RenameNewTable("T"), "");
}

TEST(ToolingSchemaText, RebuildScriptPiecesInOrder) {
    const auto table = Definition("T", {KeyColumn()});
    // When the old and new names are equal, the table is built as T_new, since T is still taken
    // until it is dropped. The rows are copied before the DROP, and the renaming can only come
    // after it.
    EXPECT_EQ(SchemaManager::ModifyScript(table, "T", "T", {}),
              "CREATE TABLE T_new   (\nID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE\n)$$$\n"
              "INSERT INTO T_new SELECT ID FROM T$$$"
              " PRAGMA defer_foreign_keys; PRAGMA defer_foreign_keys = \"1\"$$$ "
              "DROP TABLE T$$$ "
              "ALTER TABLE T_new RENAME TO T$$$"
              " PRAGMA defer_foreign_keys = \"0\"$$$ SELECT type,name,sql,tbl_name,'0' AS temp FROM sqlite_master "
              "UNION SELECT type,name,sql,tbl_name,'1' AS temp FROM sqlite_temp_master");
    // With a different name the new table can be built as U from the start, so the script has no
    // renaming step.
    EXPECT_EQ(SchemaManager::ModifyScript(table, "T", "U", {}),
              "CREATE TABLE U   (\nID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE\n)$$$\n"
              "INSERT INTO U SELECT ID FROM T$$$"
              " PRAGMA defer_foreign_keys; PRAGMA defer_foreign_keys = \"1\"$$$ "
              "DROP TABLE T$$$ "
              " PRAGMA defer_foreign_keys = \"0\"$$$ SELECT type,name,sql,tbl_name,'0' AS temp FROM sqlite_master "
              "UNION SELECT type,name,sql,tbl_name,'1' AS temp FROM sqlite_temp_master");
}

TEST_F(ToolingSchema, EditingInPlaceRebuildsUnderNewAndKeepsTheRows) {
    Sql("CREATE TABLE Keepcard (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, customer TEXT, code TEXT);"
        "INSERT INTO Keepcard (customer, code) VALUES ('ann', 'c1'), ('bob', 'c2');");
    auto table = _schema.LoadTable("Keepcard");
    // LoadTable delivers the present columns, so a caller adds a column by appending it and
    // passing its name in the list of added ones.
    table.Columns.push_back(Column("credits", "double"));
    table.Columns.back().DefaultValue = "5";
    // The old and new table names are the same, which selects the rebuild through a temporary
    // table. The list holds credits, so the copy skips it and the old rows get the default.
    _schema.ModifyDbTable(table, "Keepcard", "Keepcard", {"credits"}, "ignored", "Keepcard");

    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"), "Keepcard\nsqlite_sequence\n");
    // The default 5 is shown as 5.0 because double is declared as REAL, and SQLite stores a whole
    // number in such a column as a floating-point value.
    EXPECT_EQ(Query("SELECT ID, customer, code, credits FROM Keepcard;"), "1|ann|c1|5.0\n2|bob|c2|5.0\n");
    // The quotes around the name come from SQLite, which writes them when it renames a table.
    // UNIQUE is missing because the table was declared without it, so the rebuild adds no flag
    // that was not read.
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Keepcard';"),
              "CREATE TABLE \"Keepcard\"   (\n"
              "ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,\n"
              "customer    TEXT ,\n"
              "code    TEXT ,\n"
              "credits    REAL DEFAULT 5 \n"
              ")\n");
    const auto columns = ConfigManager::LoadFile(_schema.TableFile("Keepcard"));
    ASSERT_EQ(columns.size(), 4u);
    // The database alone would give float for a REAL column; the choice of double survives only in
    // the table file, which the rebuild has to store too.
    EXPECT_EQ(columns[3].Type, "double");
}

TEST_F(ToolingSchema, ADefaultWithASemicolonInQuotesIsOneExpression) {
    _schema.CreateNewTable("T", 0, "TClass");
    // One row must exist before the rebuild, so that the default of the added column is actually
    // applied to something.
    Sql("INSERT INTO T DEFAULT VALUES;");
    auto table = _schema.LoadTable("T");
    table.Columns.push_back(Column("Note", "string"));
    // The semicolon must not end the statement when the script runs, and the comma must not split
    // the definition when the table is read back.
    table.Columns.back().DefaultValue = "'a;b, c'";
    _schema.ModifyDbTable(table, "T", "T", {"Note"}, "", "TClass");
    EXPECT_EQ(Query("SELECT ID, Note FROM T;"), "1|a;b, c\n");
    const auto reread = _schema.LoadTable("T");
    ASSERT_EQ(reread.Columns.size(), 2u);
    EXPECT_EQ(reread.Columns[1].DefaultValue, "'a;b, c'");
    EXPECT_FALSE(reread.Columns[1].Unique);
    EXPECT_TRUE(reread.Columns[0].Unique && reread.Columns[0].AutoIncrement);
}

TEST_F(ToolingSchema, ACompositeKeyTableIsRebuiltWithItsKeyClause) {
    Sql("CREATE TABLE Pairs (a INTEGER, b TEXT, v REAL, PRIMARY KEY (a, b));"
        "INSERT INTO Pairs VALUES (1, 'x', 0.5), (1, 'y', 1.5);");
    const auto table = _schema.LoadTable("Pairs");
    EXPECT_TRUE(table.Columns[0].PrimaryKey && table.Columns[1].PrimaryKey);
    // Both columns are marked as keys, but PrimaryKey holds one name only, so code that works with
    // a composite key must look at the column flags.
    EXPECT_EQ(table.PrimaryKey, "b"); // the last key column
    _schema.ModifyDbTable(table, "Pairs", "Pairs", {}, "", "Pair");
    // Neither column has PRIMARY KEY behind its type; a rebuild that ignored the clause would lose
    // the key or fail.
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Pairs';"),
              "CREATE TABLE \"Pairs\"   (\na    INTEGER ,\nb    TEXT ,\nv    REAL ,\nPRIMARY KEY (a, b)\n)\n");
    EXPECT_EQ(Query("SELECT a, b, v FROM Pairs;"), "1|x|0.5\n1|y|1.5\n");
    // Both rows have 1 in column a, so one key value can't tell them apart, and the request is
    // refused.
    EXPECT_EQ(MessageOf([&] { _schema.GetRecord(_schema.LoadTable("Pairs"), "1"); }),
              "Table Pairs has a composite key; its rows can't be matched by one key");
}

TEST_F(ToolingSchema, RenamingBuildsTheNewTableAndMovesTheTableFile) {
    _schema.CreateNewTable("T", 0, "TClass");
    // Two rows make it visible that the keys are copied and not handed out anew.
    Sql("INSERT INTO T DEFAULT VALUES; INSERT INTO T DEFAULT VALUES;");
    const auto table = _schema.LoadTable("T");
    // The second name is the old table, the third the new one, and the last argument sets the
    // class name in the moved file.
    _schema.ModifyDbTable(table, "T", "U", {}, "", "UClass");

    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence';"), "U\n");
    EXPECT_EQ(Query("SELECT ID FROM U;"), "1\n2\n");
    // The old table file must go, or it would describe a table that no longer exists.
    EXPECT_FALSE(std::filesystem::exists(_schema.TableFile("T")));
    EXPECT_EQ(ConfigManager::GetClassName(_schema.TableFile("U")), "UClass");
}

TEST_F(ToolingSchema, AFailedRebuildLeavesTheOldTableRowsAndFileUntouched) {
    _schema.CreateNewTable("T", 0, "TClass");
    Sql("INSERT INTO T DEFAULT VALUES;");
    // The file, the stored statement and the rows are all recorded or known beforehand, because a
    // failed rebuild must leave every one of them as it was.
    const auto fileBefore = ReadFile(_schema.TableFile("T"));
    const auto sqlBefore = Query("SELECT sql FROM sqlite_master WHERE name = 'T';");
    auto table = _schema.LoadTable("T");
    table.Columns.push_back(Column("missing", "string")); // not in the old table, not marked added

    // The column is not in the list of added ones, so the copy selects it from the old table and
    // fails. By then T_new has already been created, so creating it has to be undone as well.
    EXPECT_EQ(MessageOf([&] { _schema.ModifyDbTable(table, "T", "T", {}, "", "TClass"); }),
              "Nothing was changed: the statement \"INSERT INTO T_new SELECT ID, missing FROM T\" failed: "
              "Error with sqlite3 step!Error with prepare query! error:no such column: missing");
    // T_new would be listed here if the first statement of the script had stayed in force.
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence';"), "T\n");
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'T';"), sqlBefore);
    EXPECT_EQ(Query("SELECT ID FROM T;"), "1\n");
    EXPECT_EQ(ReadFile(_schema.TableFile("T")), fileBefore);
}

TEST_F(ToolingSchema, AddRecordOnANewTableGetsFreshKeys) {
    _schema.CreateNewTable("T", 0, "TClass");
    const auto table = _schema.LoadTable("T");
    // NULL in an integer primary key makes SQLite assign the next number, so the statement can
    // name the key column without knowing a value.
    EXPECT_EQ(SchemaManager::AddRecordStatement(table), "INSERT INTO T (ID)  VALUES (NULL);");
    _schema.AddRecord(table);
    _schema.AddRecord(table);
    EXPECT_EQ(Query("SELECT ID FROM T;"), "1\n2\n");
}

TEST_F(ToolingSchema, AddRecordLetsSqliteAssignAnAutoincrementKeyWithoutUnique) {
    // This key is AUTOINCREMENT but not UNIQUE, so the NULL for the key must not depend on the
    // UNIQUE flag.
    Sql("CREATE TABLE Keepcard (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, customer TEXT);");
    const auto table = _schema.LoadTable("Keepcard");
    _schema.AddRecord(table);
    _schema.AddRecord(table);
    // Testing with IS NULL tells a real null from the text NULL, which the plain output would not
    // make clear.
    EXPECT_EQ(Query("SELECT ID, customer IS NULL FROM Keepcard;"), "1|1\n2|1\n");
}

TEST_F(ToolingSchema, AddRecordRefusesADefaultHoldingTheBatchSeparator) {
    // Run as a batch, the broken pieces of the statement were skipped and nothing was added.
    Sql("CREATE TABLE D (ID INTEGER PRIMARY KEY AUTOINCREMENT, b TEXT DEFAULT 'a$$$b');");
    const auto table = _schema.LoadTable("D");
    EXPECT_EQ(MessageOf([&] { _schema.AddRecord(table); }),
              "The default value of column b is not a single expression: 'a$$$b'");
    // The count shows that the refusal comes before anything is inserted.
    EXPECT_EQ(Query("SELECT count(*) FROM D;"), "0\n");
}

TEST_F(ToolingSchema, ATableEndingInNewKeepsItsNameWhenRebuiltInPlace) {
    // An in-place rebuild adds _new to the name for a while, and the renaming must take off just
    // that one ending. Removing both would leave a table called Old.
    _schema.CreateNewTable("Old_new", 0, "Old");
    Sql("INSERT INTO Old_new DEFAULT VALUES;");
    _schema.ModifyDbTable(_schema.LoadTable("Old_new"), "Old_new", "Old_new", {}, "", "Old");
    EXPECT_EQ(_schema.GetTableNames(), std::vector<std::string>{"Old_new"});
    EXPECT_EQ(Query("SELECT ID FROM Old_new;"), "1\n");
}

TEST_F(ToolingSchema, AddRecordValuesByColumn) {
    auto withDefault = Column("a", "int");
    withDefault.DefaultValue = "7";
    auto text = Column("b", "string");
    text.NotNull = true;
    auto number = Column("c", "int");
    number.NotNull = true;
    const auto table = Definition("T", {KeyColumn(), withDefault, text, number, Column("d", "string")});
    // The key is left to SQLite, and a default is copied as written. A NOT NULL column without a
    // default needs some value: text gets the word NULL as a quoted literal and a number gets 0.
    // Only nullable columns receive a real null.
    EXPECT_EQ(SchemaManager::AddRecordStatement(table), "INSERT INTO T (ID, a, b, c, d)  VALUES (NULL, 7, 'NULL', 0, NULL);");
}

TEST_F(ToolingSchema, UpdateWritesTextLiteralsAndKeepsApostrophes) {
    Sql("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Count INTEGER, Ratio REAL);"
        "INSERT INTO T (Name, Count, Ratio) VALUES ('a', 1, 0.5), ('b', 2, 1.5);");
    auto table = _schema.LoadTable("T");
    table.Columns[2].Type = "int";
    auto first = std::make_shared<Data::MDDataRow>();
    first->Set("ID", std::int64_t{1});
    first->Set("Name", "O'Brien");
    first->Set("Count", "12");
    first->Set("Ratio", 2.25);
    auto second = std::make_shared<Data::MDDataRow>();
    // The second row holds the awkward values: empty text for a text column and for a number
    // column, and text that is no number in a column of type int.
    second->Set("ID", std::int64_t{2});
    second->Set("Name", "");
    second->Set("Count", "3; DROP TABLE T");
    second->Set("Ratio", "");
    // The apostrophe is doubled, and the text 12 is written as a bare number because Count is
    // numeric. Text that is no number becomes a quoted literal, so its semicolon starts no new
    // statement. An empty value stays empty text in Name but turns into NULL in Ratio. The key
    // appears only in the WHERE part.
    EXPECT_EQ(SchemaManager::UpdateRecordScript({first, second}, "ID", table),
              "UPDATE T SET Name = 'O''Brien', Count = 12, Ratio = 2.25 WHERE ID = 1 $$$"
              "UPDATE T SET Name = '', Count = '3; DROP TABLE T', Ratio = NULL WHERE ID = 2 $$$");
    _schema.UpdateRecord({first, second}, "ID", table);
    // SQLite keeps text in an INTEGER column when it can't be converted, so the quoted value comes
    // back unchanged.
    EXPECT_EQ(Query("SELECT ID, Name, Count, Ratio FROM T;"), "1|O'Brien|12|2.25\n2||3; DROP TABLE T|\n");
}

TEST_F(ToolingSchema, UpdateKeepsNullsAndRefusesARowWithoutAColumn) {
    Sql("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Made TEXT, Count INTEGER);"
        "INSERT INTO T (Name, Made, Count) VALUES (NULL, NULL, 1);");
    auto table = _schema.LoadTable("T");
    // The database declares Made as TEXT; setting the type here runs the null through the handling
    // of dates as well.
    table.Columns[2].Type = "DateTime";
    auto row = _schema.GetRecord(table, "1");
    ASSERT_TRUE(row);
    row->Set("Count", "2");
    auto marked = std::make_shared<Data::MDDataRow>(*row);
    // The copy uses the explicit null marker, while the loaded row holds its nulls as GetRecord
    // delivered them. Both must give the same statement.
    marked->Set("Name", Data::DB_NULL);
    EXPECT_EQ(SchemaManager::UpdateRecordScript({row, marked}, "ID", table),
              "UPDATE T SET Name = NULL, Made = NULL, Count = 2 WHERE ID = 1 $$$"
              "UPDATE T SET Name = NULL, Made = NULL, Count = 2 WHERE ID = 1 $$$");
    _schema.UpdateRecord({row}, "ID", table);
    EXPECT_EQ(Query("SELECT ID, Name IS NULL, Made IS NULL, Count FROM T;"), "1|1|1|2\n");

    // A null is a value in the row, but a column that is absent altogether is refused, since the
    // script sets each column other than the key.
    row->Remove("Made");
    EXPECT_EQ(MessageOf([&] { _schema.UpdateRecord({row}, "ID", table); }),
              "A row to update has no value for column Made");
    EXPECT_EQ(Query("SELECT Count FROM T;"), "2\n");
}

TEST_F(ToolingSchema, RemoveThreeKeysInOneTransaction) {
    _schema.CreateNewTable("T", 0, "TClass");
    Sql("INSERT INTO T DEFAULT VALUES; INSERT INTO T DEFAULT VALUES; INSERT INTO T DEFAULT VALUES;"
        "INSERT INTO T DEFAULT VALUES;");
    // Keys arrive as text: those that are numbers are written bare, others as a quoted literal
    // with the apostrophe doubled.
    EXPECT_EQ(SchemaManager::RemoveRecordScript("ID", {"1", "3", "x'y"}, "T"),
              "DELETE FROM T WHERE ID = 1 $$$ DELETE FROM T WHERE ID = 3 $$$ DELETE FROM T WHERE ID = 'x''y' $$$ ");
    // Four rows exist and the keys 1, 3 and 4 are given, so only row 2 may remain.
    _schema.RemoveRecord("ID", {"1", "3", "4"}, "T");
    EXPECT_EQ(Query("SELECT ID FROM T;"), "2\n");
}

TEST_F(ToolingSchema, MissingKeyNameIsRefusedAndNothingRuns) {
    _schema.CreateNewTable("T", 0, "TClass");
    Sql("INSERT INTO T DEFAULT VALUES;");
    EXPECT_EQ(MessageOf<ToolingError>([&] { _schema.RemoveRecord("", {"1"}, "T"); }),
              "Can't Delete Rows because Primary Key Missing. Please set a Primary Key ");
    // The list of rows is empty and the call still fails, so the key name is checked whether or
    // not there is anything to update.
    EXPECT_EQ(MessageOf<ToolingError>([&] { _schema.UpdateRecord({}, "", _schema.LoadTable("T")); }),
              "Can't Update Rows because Primary Key Missing. Please set a Primary Key ");
    EXPECT_EQ(Query("SELECT count(*) FROM T;"), "1\n");
}

TEST_F(ToolingSchema, DropTableRemovesIt) {
    _schema.CreateNewTable("T", 0, "TClass");
    _schema.DropTable("T");
    EXPECT_TRUE(_schema.GetTableNames().empty());
    // The name is a plain identifier, so it passes that check and the failure comes from the
    // database, as DbError and not as ToolingError.
    EXPECT_THROW(_schema.DropTable("T"), Data::DbError);
}

TEST_F(ToolingSchema, NamesThatAreNotPlainIdentifiersAreRefused) {
    const std::string refusal = "\" is not a plain identifier (letters, digits and underscores, not starting with a digit)";
    // Names can't be bound as parameters in SQL, so they are put into the statement as text; this
    // is why each one has to be a plain identifier first.
    EXPECT_EQ(MessageOf([&] { _schema.CreateNewTable("T; DROP TABLE X", 0, "C"); }),
              "The table name \"T; DROP TABLE X" + refusal);
    // The class name is held to the same rule as the table name, so dots and slashes are refused
    // in it.
    EXPECT_EQ(MessageOf([&] { _schema.CreateNewTable("T", 0, "../C"); }), "The class name \"../C" + refusal);
    EXPECT_EQ(MessageOf([&] { _schema.DropTable("T--"); }), "The table name \"T--" + refusal);
    EXPECT_EQ(MessageOf([&] { _schema.GetTableInfo("x)"); }), "The table name \"x)" + refusal);
    // Put into the statement, this name would give WHERE ID=1 OR 1 = 1, which matches every row of
    // the table.
    EXPECT_EQ(MessageOf([&] { _schema.RemoveRecord("ID=1 OR 1", {"1"}, "T"); }), "The key column name \"ID=1 OR 1" + refusal);
    const auto table = Definition("T", {KeyColumn(), Column("bad name", "string")});
    EXPECT_EQ(MessageOf([&] { _schema.ModifyDbTable(table, "T", "T", {}, "", "C"); }),
              "The column name \"bad name" + refusal);
    EXPECT_EQ(MessageOf([&] { _schema.AddRecord(table); }), "The column name \"bad name" + refusal);
    auto injected = Column("Note", "string");
    // This default closes its own quote and then the parenthesis of the column list, so what
    // follows would stand outside the CREATE statement. It is therefore more than one expression.
    injected.DefaultValue = "'x'); DROP TABLE T; --";
    const auto withDefault = Definition("T", {KeyColumn(), injected});
    EXPECT_EQ(MessageOf([&] { _schema.ModifyDbTable(withDefault, "T", "T", {}, "", "C"); }),
              "The default value of column Note is not a single expression: 'x'); DROP TABLE T; --");
    // No table was ever created, which shows that each refusal came before its statement ran.
    EXPECT_TRUE(_schema.GetTableNames().empty());
}

} // namespace

TEST_F(ToolingSchema, ARebuildKeepsTheIndexesOfTheColumnsItKeeps) {
    // The two indexes are written differently, one with a plain table name and one with a quoted
    // name, no blank before the parenthesis and a DESC, so that recognising the table and columns
    // does not hang on one spelling.
    Sql("CREATE TABLE Keepcard (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, customer TEXT, code TEXT);"
        "CREATE INDEX IX_code ON Keepcard (code);"
        "CREATE UNIQUE INDEX IX_customer_code ON \"Keepcard\"(customer, code DESC);"
        "INSERT INTO Keepcard (customer, code) VALUES ('ann', 'c1');");
    const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name;";

    auto table = _schema.LoadTable("Keepcard");
    table.Columns.push_back(Column("credits", "double"));
    _schema.ModifyDbTable(table, "Keepcard", "Keepcard", {"credits"}, "", "Keepcard");
    // Dropping a table removes its indexes too, so the rebuild has to create them again. With the
    // name unchanged, their text must come out exactly as it was.
    EXPECT_EQ(Query(indexes), "IX_code|CREATE INDEX IX_code ON Keepcard (code)\n"
                              "IX_customer_code|CREATE UNIQUE INDEX IX_customer_code ON \"Keepcard\"(customer, code DESC)\n");

    // The capture starts after the first rebuild, so the warning can only come from the second.
    Engine::LogCapture log;
    table = _schema.LoadTable("Keepcard");
    // IX_customer_code covers customer and code. Taking customer out of the definition leaves it
    // without one of its columns, while IX_code can still be built.
    std::erase_if(table.Columns, [](const DbColumn& column) { return column.Name == "customer"; });
    _schema.ModifyDbTable(table, "Keepcard", "Cards", {}, "", "Cards");
    // The table was renamed as well, so the index that is kept must name Cards in place of
    // Keepcard.
    EXPECT_EQ(Query(indexes), "IX_code|CREATE INDEX IX_code ON Cards (code)\n");
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning,
                             "The index IX_customer_code of Keepcard is not kept: the new table has no column customer"));
    EXPECT_EQ(Query("SELECT ID, code FROM Cards;"), "1|c1\n");
}

namespace {

TEST_F(ToolingSchema, ADefaultHoldingTheBatchSeparatorIsRefused) {
    // The rebuild script is split at "$$$" before anything else: a default holding it would run
    // its middle as statements of their own.
    Sql("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE, Note TEXT);"
        "CREATE TABLE Other (ID INTEGER PRIMARY KEY)");
    // Split at the separator, the first value would end the CREATE statement after the 0, drop
    // Other and go on with a table Junk. The second is a proper text literal, but it is refused as
    // well because the split pays no attention to quotes.
    for (const std::string value : {"0)$$$DROP TABLE Other$$$CREATE TABLE Junk (b", "'a$$$b'"}) {
        SCOPED_TRACE(value);
        auto injected = Column("Note", "string");
        injected.DefaultValue = value;
        const auto table = Definition("T", {KeyColumn(), injected});
        EXPECT_EQ(MessageOf([&] { _schema.ModifyDbTable(table, "T", "T", {}, "", "C"); }),
                  "The default value of column Note is not a single expression: " + value);
        // Other is still there and Junk is not, so no part of the value has run.
        EXPECT_EQ(_schema.GetTableNames(), (std::vector<std::string>{"T", "Other"}));
    }
}

} // namespace
