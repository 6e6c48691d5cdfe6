/*
 * Checks the small building blocks that describe a table: the mapping from declared SQL types to
 * property types, the copy of a column into a Field, the splitting of a CREATE TABLE statement
 * into column definitions and the test for plain identifiers. None of them needs a database or a
 * file, so each test passes values in and compares what comes out.
 */
#include <gtest/gtest.h>

#include "tooling/DbColumn.h"
#include "tooling/DbTable.h"
#include "tooling/Field.h"
#include "tooling/Identifier.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;

namespace {

struct TypeCase {
    const char* columnName;
    const char* declared;
    const char* property;
};

TEST(ToolingModel, DeclaredTypesMapToPropertyTypes) {
    // INTEGER becomes long for a column called ID, in capitals or small letters, and int for other
    // names. The declared type must match in exact capitals and in full, so INT, VARCHAR(20), an
    // empty type and integer all fall back to object.
    const TypeCase cases[] = {
        {"ID", "INTEGER", "long"},     {"id", "INTEGER", "long"},      {"Count", "INTEGER", "int"},
        {"Name", "TEXT", "string"},    {"Ratio", "REAL", "float"},     {"Price", "NUMERIC", "decimal"},
        {"Data", "BLOB", "byte[]"},    {"Old", "INT", "object"},       {"Title", "VARCHAR(20)", "object"},
        {"Any", "", "object"},         {"Lower", "integer", "object"}, {"Rest", "text", "object"},
    };
    for (const auto& c : cases) {
        DbColumn column;
        column.Name = c.columnName;
        EXPECT_EQ(column.ReturnType(c.declared), c.property) << c.columnName << " " << c.declared;
    }
}

TEST(ToolingModel, TypeIndexIsThePositionInTypes) {
    EXPECT_EQ(DbColumn::TypeIndexOf("bool"), 0);
    EXPECT_EQ(DbColumn::TypeIndexOf("long"), 5);
    EXPECT_EQ(DbColumn::TypeIndexOf("DateTime"), 15);
    // The lookup respects case, and an unknown name gives -1, not an error.
    EXPECT_EQ(DbColumn::TypeIndexOf("datetime"), -1);
    EXPECT_EQ(DbColumn::TypeIndexOf(""), -1);
    EXPECT_EQ(DbColumn::Types.size(), 16u);
}

TEST(ToolingModel, FieldCopiesTheColumnAndNamesItsPrivateField) {
    DbColumn column;
    column.Name = "RemoteId";
    column.Type = "int";
    column.NotNull = true;
    column.DefaultValue = "0";
    column.UseInClass = true;
    const Field field(column);
    EXPECT_EQ(field.PrivateFieldName, "_remoteId");
    EXPECT_EQ(field.Type, "int");
    EXPECT_TRUE(field.NotNull);
    EXPECT_EQ(field.DefaultValue, "0");
    EXPECT_TRUE(field.UseInClass);

    column.Name = "ID";
    // Only the first letter is lowered, so ID turns into _iD and not into _id.
    EXPECT_EQ(Field(column).PrivateFieldName, "_iD");
    column.Name = "x";
    EXPECT_EQ(Field(column).PrivateFieldName, "_x");
}

TEST(ToolingModel, FieldRefusesAColumnWithoutName) {
    // The private name is built from the first letter of the column name, so an empty name has
    // nothing to start from and is refused.
    EXPECT_THROW(Field(DbColumn{}), ToolingError);
}

TEST(ToolingModel, ColumnDefinitionsSplitOnlyOnSeparatingCommas) {
    // The first piece keeps the statement head, the closing parenthesis of the statement is
    // dropped, and blanks after a comma stay with the next piece.
    const std::vector<std::string> plain = {"CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT", " Name TEXT UNIQUE", " b"};
    EXPECT_EQ(DbTable::SplitColumnDefinitions("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT UNIQUE, b)"),
              plain);

    // A comma inside parentheses or either kind of quotes does not split. The parenthesis within
    // the quoted table name must not count as an opening one, or the nesting depth would be off by
    // one for the rest of the statement.
    const std::vector<std::string> nested = {"CREATE TABLE \"odd (name\" (a DECIMAL(10,2)", " b TEXT DEFAULT 'x, y'", " \"c,d\" TEXT UNIQUE",
                                             " PRIMARY KEY (a, b)"};
    EXPECT_EQ(DbTable::SplitColumnDefinitions(
                  "CREATE TABLE \"odd (name\" (a DECIMAL(10,2), b TEXT DEFAULT 'x, y', \"c,d\" TEXT UNIQUE, "
                  "PRIMARY KEY (a, b))"),
              nested);

    // The comma in the comment must not split either. The comment's text disappears, but the line
    // break that ends it stays, which gives the final break of the first piece.
    const std::vector<std::string> commented = {"CREATE TABLE T (\na INT \n", "\nb TEXT\n"};
    EXPECT_EQ(DbTable::SplitColumnDefinitions("CREATE TABLE T (\na INT -- first, a number\n,\nb TEXT\n)"),
              commented);
    // A doubled quote is an apostrophe within the text, so the comma after it is still inside the
    // literal.
    const std::vector<std::string> doubledQuote = {"CREATE TABLE T(a TEXT DEFAULT 'it''s, here'", "b"};
    EXPECT_EQ(DbTable::SplitColumnDefinitions("CREATE TABLE T(a TEXT DEFAULT 'it''s, here',b)"), doubledQuote);
}

TEST(ToolingModel, PlainIdentifiers) {
    for (const char* good : {"Keepcard", "_x", "T_new", "a1", "Z"}) {
        EXPECT_TRUE(IsPlainIdentifier(good)) << good;
    }
    // The last entry is a letter outside ASCII, which is refused like a space or a dot.
    for (const char* bad : {"", "1a", "a b", "a;DROP", "a-b", "\"a\"", "a.b", "é"}) {
        EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
    }
    try {
        RequirePlainIdentifier("x y", "table name");
        FAIL();
    } catch (const ToolingError& error) {
        EXPECT_STREQ(error.what(), "The table name \"x y\" is not a plain identifier (letters, digits and "
                                   "underscores, not starting with a digit)");
    }
}

} // namespace
