/*
 * Checks, on in-memory tables and temporary files, how two table definitions are compared, how one
 * is read back from a definition file and how a row's values are set from text. The helpers build
 * small tables that go straight to AddedColumns and SetValues, or out through
 * ConfigManager::SaveFile and back in through ReadDefinition. Failures are matched on the exact
 * text of the ToolingError, so rewording a message breaks these tests.
 */
#include "tooling/TableChanges.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "tooling/ConfigManager.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;

namespace {

DbColumn Column(const std::string& name, bool key = false) {
    DbColumn column;
    column.Name = name;
    column.Type = key ? "long" : "string";
    column.PrimaryKey = key;
    column.NotNull = key;
    return column;
}

// The ID key column is put in front of the given ones, so {"a"} makes a table of two columns.
DbTable Table(const std::string& name, const std::vector<std::string>& columns) {
    DbTable table;
    table.Name = name;
    table.PrimaryKey = "ID";
    table.Columns.push_back(Column("ID", true));
    for (const auto& column : columns) {
        table.Columns.push_back(Column(column));
    }
    return table;
}

TEST(ToolingTableChanges, AddedColumnsAreThoseTheTableLacksInDefinitionOrder) {
    // The existing table goes first and the new definition second. ID and a are in both, and b,
    // which only the existing table has, is not reported.
    EXPECT_EQ(AddedColumns(Table("T", {"a", "b"}), Table("T", {"c", "a", "d"})),
              (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(AddedColumns(Table("T", {"a", "b"}), Table("T", {"b"})).empty());
}

TEST(ToolingTableChanges, ADefinitionFileGivesTheTableItsClassAndItsNewName) {
    TempFolder folder;
    const auto file = folder / "T.xml";
    ConfigManager::SaveFile(file, "Thing", Table("T", {"a"}), "Things");
    const auto definition = ReadDefinition(file, "T");
    EXPECT_EQ(definition.Table.Name, "T");
    EXPECT_EQ(definition.Table.PrimaryKey, "ID");
    EXPECT_EQ(definition.Table.Columns.size(), 2u);
    EXPECT_EQ(definition.ClassName, "Thing");
    EXPECT_EQ(definition.NewName, "Things");

    EXPECT_EQ(MessageOf<ToolingError>([&] { ReadDefinition(folder / "none.xml", "T"); }),
              "No definition file " + (folder / "none.xml").string());
    // This file exists and names a class but has no Field, so it gets another message than a
    // missing file.
    WriteFile(folder / "empty.xml", "<Tabula><Configuration><ClassName>C</ClassName></Configuration></Tabula>");
    EXPECT_EQ(MessageOf<ToolingError>([&] { ReadDefinition(folder / "empty.xml", "T"); }),
              "The definition file " + (folder / "empty.xml").string() + " has no readable Field");
}

TEST(ToolingTableChanges, ValuesAreSetFromColumnEqualsValue) {
    const auto table = Table("T", {"a", "b"});
    Corvane::Tabula::Data::MDDataRow row;
    // The first = ends the column name, so a receives x=y, and b= sets an empty text instead of
    // being refused.
    SetValues(table, {"a=x=y", "b="}, row);
    EXPECT_EQ(row.Item("a").ToText(), "x=y");
    EXPECT_EQ(row.Item("b").ToText(), "");
    const struct {
        std::string assignment;
        std::string message;
    } refusals[] = {
        {"a", "Expected COLUMN=VALUE, got a"},
        {"c=1", "Table T has no column c"},
        {"ID=2", "The key column ID can't be changed"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(MessageOf<ToolingError>([&] { SetValues(table, {refusal.assignment}, row); }), refusal.message);
    }
}

} // namespace
