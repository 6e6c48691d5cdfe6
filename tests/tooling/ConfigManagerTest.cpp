/*
 * Checks how table definitions are written to and read from small XML files. Most tests write a
 * file into a temporary folder, either through ConfigManager::SaveFile or by hand, and then look
 * at it as raw text, through LoadFile or through GetClassName. The layout is pinned character by
 * character because reading goes by the position of the elements, so writer and reader must agree
 * on their order. The last tests cover input that is refused and the exact messages that come with
 * it.
 */
#include "tooling/ConfigManager.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Log.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;

namespace {

// One flag drives PrimaryKey, NotNull, AutoIncrement and Unique together, so a column built here
// is either a full key or has none of the four.
DbColumn Column(const std::string& name, const std::string& type, bool key = false) {
    DbColumn column;
    column.Name = name;
    column.Type = type;
    column.TypeIndex = 99; // recomputed on reading
    column.PrimaryKey = key;
    column.NotNull = key;
    column.AutoIncrement = key;
    column.Unique = key;
    column.UseInClass = true;
    return column;
}

// Several values differ on purpose from what ends up in the file: the name Old gives way to the
// table name passed to SaveFile, and the default with spaces around it is written as abc.
DbTable Table() {
    DbTable table;
    table.Name = "Old";
    table.PrimaryKey = "ID";
    table.Columns = {Column("ID", "long", true), Column("Name", "string")};
    table.Columns[1].DefaultValue = " abc ";
    table.Columns[1].UseInClass = false;
    return table;
}

// Field elements keep this order since LoadFile takes them by position. An empty default is
// written as an element with a space before the slash, and the text ends with a line break, both
// of which the exact comparison needs.
const char* const TABLE_FILE = R"(<?xml version="1.0" encoding="UTF-8"?>
<Tabula>
  <Configuration>
    <ClassName>Item</ClassName>
    <Table>Items</Table>
    <PrimaryKey>ID</PrimaryKey>
  </Configuration>
  <Field>
    <FieldName>ID</FieldName>
    <DataType>long</DataType>
    <PrimaryKey>True</PrimaryKey>
    <NotNull>True</NotNull>
    <AutoIncrement>True</AutoIncrement>
    <Unique>True</Unique>
    <DefaultValue />
    <UseInClass>True</UseInClass>
  </Field>
  <Field>
    <FieldName>Name</FieldName>
    <DataType>string</DataType>
    <PrimaryKey>False</PrimaryKey>
    <NotNull>False</NotNull>
    <AutoIncrement>False</AutoIncrement>
    <Unique>False</Unique>
    <DefaultValue>abc</DefaultValue>
    <UseInClass>False</UseInClass>
  </Field>
</Tabula>
)";

TEST(ToolingConfigManager, SavesTheFullFileInItsLayout) {
    TempFolder folder;
    // The test creates neither Config nor Data.db, so SaveFile has to make the parent folders
    // itself.
    const auto path = folder / "Config" / "Data.db" / "Items.xml";
    ConfigManager::SaveFile(path, "Item", Table(), "Items");
    EXPECT_EQ(ReadFile(path), TABLE_FILE);
}

TEST(ToolingConfigManager, SavingRemovesTheTemporaryOfAWriteKilledBefore) {
    TempFolder folder;
    const auto path = folder / "Items.xml";
    // Linux caps process ids at 4194304, and 4194999 lies above that, so no running process can
    // own this leftover and it may be deleted.
    WriteFile(folder / "Items.xml.tmp4194999-0", "<Tabula"); // a pid beyond any the system hands out
    ConfigManager::SaveFile(path, "Item", Table(), "Items");
    // Comparing the whole folder listing also shows that the save leaves no temporary of its own
    // behind.
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"Items.xml"});
}

TEST(ToolingConfigManager, RoundTripRecomputesTypeIndex) {
    TempFolder folder;
    const auto path = folder / "Items.xml";
    ConfigManager::SaveFile(path, "Item", Table(), "Items");
    const auto columns = ConfigManager::LoadFile(path);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].Name, "ID");
    EXPECT_EQ(columns[0].Type, "long");
    // The saved column carried 99, but the file has no element for the index, so it is worked out
    // from DataType: long stands at position 5 of DbColumn::Types.
    EXPECT_EQ(columns[0].TypeIndex, 5);
    EXPECT_TRUE(columns[0].PrimaryKey && columns[0].NotNull && columns[0].AutoIncrement && columns[0].Unique);
    EXPECT_TRUE(columns[0].UseInClass);
    EXPECT_EQ(columns[1].Name, "Name");
    EXPECT_EQ(columns[1].Type, "string");
    EXPECT_EQ(columns[1].TypeIndex, 1);
    EXPECT_FALSE(columns[1].PrimaryKey || columns[1].NotNull || columns[1].AutoIncrement || columns[1].Unique);
    EXPECT_EQ(columns[1].DefaultValue, "abc");
    EXPECT_FALSE(columns[1].UseInClass);
    EXPECT_EQ(ConfigManager::GetClassName(path), "Item");
}

TEST(ToolingConfigManager, DefaultFileHoldsTheIdColumn) {
    TempFolder folder;
    const auto path = folder / "New.xml";
    // This overload takes no table definition; it takes the class name and then the table name,
    // and writes a single ID key column by itself.
    ConfigManager::SaveFile(path, "NewClass", "New");
    const auto columns = ConfigManager::LoadFile(path);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].Name, "ID");
    EXPECT_EQ(columns[0].Type, "long");
    EXPECT_TRUE(columns[0].PrimaryKey && columns[0].NotNull && columns[0].AutoIncrement && columns[0].Unique &&
                columns[0].UseInClass);
    EXPECT_EQ(columns[0].DefaultValue, "");
    EXPECT_EQ(ConfigManager::GetClassName(path), "NewClass");
    EXPECT_NE(ReadFile(path).find("<Table>New</Table>\n    <PrimaryKey>ID</PrimaryKey>"), std::string::npos);
}

TEST(ToolingConfigManager, ReadsByPositionAndOnlyExactTrue) {
    TempFolder folder;
    const auto path = folder / "T.xml";
    // The first Field spells its flags true and TRUE, the second swaps its first two elements, and
    // the third has only two elements.
    WriteFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<Tabula>
  <Configuration><ClassName>C</ClassName><Table>T</Table><PrimaryKey>ID</PrimaryKey></Configuration>
  <Field><FieldName>a</FieldName><DataType>int</DataType><PrimaryKey>true</PrimaryKey><NotNull>TRUE</NotNull>
    <AutoIncrement>False</AutoIncrement><Unique>False</Unique><DefaultValue> </DefaultValue><UseInClass>True</UseInClass></Field>
  <Field><DataType>string</DataType><FieldName>b</FieldName><PrimaryKey>False</PrimaryKey><NotNull>False</NotNull>
    <AutoIncrement>False</AutoIncrement><Unique>False</Unique><DefaultValue/><UseInClass>True</UseInClass></Field>
  <Field><FieldName>short</FieldName><DataType>int</DataType></Field>
</Tabula>
)");
    const auto columns = ConfigManager::LoadFile(path);
    // Three Field elements give two columns, because the one with too few elements is skipped and
    // does not raise an error.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_FALSE(columns[0].PrimaryKey);
    EXPECT_FALSE(columns[0].NotNull);
    EXPECT_EQ(columns[0].DefaultValue, ""); // blank text is no value
    // DataType comes first in this Field, so its text lands in Name and the text of FieldName in
    // Type. No type is called b, hence the index -1.
    EXPECT_EQ(columns[1].Name, "string");
    EXPECT_EQ(columns[1].Type, "b");
    EXPECT_EQ(columns[1].TypeIndex, -1);
}

TEST(ToolingConfigManager, ASingleSpaceDefaultIsWrittenEmpty) {
    TempFolder folder;
    const auto path = folder / "T.xml";
    auto table = Table();
    table.Columns[1].DefaultValue = " ";
    ConfigManager::SaveFile(path, "C", table, "T");
    // The ID column has an empty default too, but its UseInClass is True; searching up to False
    // makes sure the match is the second column.
    EXPECT_NE(ReadFile(path).find("<DefaultValue />\n    <UseInClass>False"), std::string::npos);
    EXPECT_EQ(ConfigManager::LoadFile(path)[1].DefaultValue, "");
}

TEST(ToolingConfigManager, MissingFileLoadsNoColumns) {
    TempFolder folder;
    EXPECT_TRUE(ConfigManager::LoadFile(folder / "none.xml").empty());
}

TEST(ToolingConfigManager, RefusedAndBrokenFiles) {
    TempFolder folder;
    auto table = Table();
    // Without this flag no column of the table is a key, which SaveFile refuses before it creates
    // the file. The message names T, the argument, and not the table's own name Old.
    table.Columns[0].PrimaryKey = false;
    try {
        ConfigManager::SaveFile(folder / "T.xml", "C", table, "T");
        FAIL();
    } catch (const ToolingError& error) {
        EXPECT_STREQ(error.what(), "Table T has no primary key column");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "T.xml"));

    // A missing file is an error for GetClassName, while LoadFile answers it with an empty list.
    const auto missing = folder / "none.xml";
    try {
        ConfigManager::GetClassName(missing);
        // FAIL ends the test when no exception arrives; without it a call that returned normally
        // would pass unnoticed.
        FAIL();
    } catch (const ToolingError& error) {
        EXPECT_EQ(std::string(error.what()), "No table file at " + missing.string());
    }

    const auto broken = folder / "broken.xml";
    // The elements are never closed, so the XML parser's failure has to reach the caller as a
    // ToolingError.
    WriteFile(broken, "<Tabula><Field>");
    EXPECT_THROW(ConfigManager::LoadFile(broken), ToolingError);

    const auto bare = folder / "bare.xml";
    // This one is well-formed XML, so parsing succeeds and the refusal comes from the lookup of
    // Configuration.
    WriteFile(bare, "<Tabula/>");
    try {
        ConfigManager::GetClassName(bare);
        FAIL();
    } catch (const ToolingError& error) {
        EXPECT_EQ(std::string(error.what()), "Table file " + bare.string() + " has no Configuration");
    }
}

TEST(ToolingConfigManager, UnsavableFileIsLoggedTwiceAndRefused) {
    TempFolder folder;
    const auto path = folder / "blocker" / "T.xml";
    // A regular file takes the place of the parent folder, so creating the folder fails with the
    // system's text Not a directory, whatever rights the user has.
    WriteFile(folder / "blocker", "a file where the folder should be");
    Engine::LogCapture log;
    EXPECT_EQ(MessageOf<ToolingError>([&] { ConfigManager::SaveFile(path, "C", "T"); }),
              "Can't save table file " + path.string() + ": Not a directory");
    // The log gets two error entries, and the first lacks the system's reason, which only the
    // exception carries.
    EXPECT_EQ(log.Messages(Engine::LogLevel::Error),
              (std::vector<std::string>{"Can't save table file " + path.string(), "XML_Create"}));
}

} // namespace
