/*
 * Checks the C++ class text generated for a database table, by comparing exact fragments of it,
 * whitespace included. Column and GalleryTable build the input, ShowClass returns the text, and
 * Between cuts out the part under test. The tests on kept methods first put an old class file in a
 * temporary folder, then call WriteClass and read that file back, because the methods to keep are
 * taken from the file about to be replaced. No generator, table or folder is shared between tests,
 * so they can run in any order.
 */
#include "tooling/CodeGenerator.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Log.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;

namespace {

// Builds a column that is selected for the class. Key, null and increment flags keep DbColumn's
// own defaults, so a test that depends on them sets them afterwards.
DbColumn Column(const std::string& name, const std::string& type, const std::string& defaultValue = "") {
    DbColumn column;
    column.Name = name;
    column.Type = type;
    column.DefaultValue = defaultValue;
    column.UseInClass = true;
    return column;
}

// The order of the columns matters: tests change them by index (0 is ID, 2 is Code, 3 is Creation,
// 4 is Expired), and one test expects exactly nine fields. A new column also changes the expected
// Clear() text.
DbTable GalleryTable() {
    DbTable table;
    table.Name = "Gallery";
    table.PrimaryKey = "ID";
    auto id = Column("ID", "long");
    id.PrimaryKey = id.NotNull = id.AutoIncrement = true;
    table.Columns = {id,
                     Column("RemoteId", "int", "0"),
                     Column("Code", "string"),
                     Column("Creation", "string"),
                     Column("Expired", "int", "0"),
                     Column("Attraction", "string"),
                     Column("Park", "string"),
                     Column("ImagePath", "string"),
                     Column("Deleted", "bool")};
    return table;
}

// The lines of a text between the line `first` and the next line `last`, both included.
std::string Between(const std::string& text, const std::string& first, const std::string& last) {
    // A missing mark comes back as a text such as "<no ...>" that names it, so the failing
    // comparison shows which mark was absent, where substr with npos would throw.
    const auto start = text.find(first);
    if (start == std::string::npos) {
        return "<no " + first + ">";
    }
    // The search starts behind the first mark, so an end mark that also occurs inside the first
    // one is not taken.
    const auto end = text.find(last, start + first.size());
    // The length counts the end mark too: with start 10, end 50 and a mark of 6 characters, 50 + 6
    // - 10 gives 46 characters.
    return end == std::string::npos ? "<no " + last + ">" : text.substr(start, end + last.size() - start);
}

// The first method holds a nested block, so its end is found only by counting braces and not by
// stopping at the first closing one. The second opens and closes on a single line.
const std::string MARKED_METHODS = "    // [CustomMethod]\n"
                                   "    static int First() {\n"
                                   "        if (true) { return 1; }\n"
                                   "        return 0;\n"
                                   "    }\n"
                                   "\n"
                                   "    // [CustomMethod]\n"
                                   "    static int Second() { return 2; }\n";

// A default value wins over the missing value of the type: RemoteId is an int with default "0" and
// clears to 0, while ID has no default and clears to the minimum of its 64-bit type.
TEST(ToolingGenerator, GalleryClearsToTheMissingValuesAndDefaults) {
    CodeGenerator generator;
    const auto text = generator.ShowClass("Gallery", GalleryTable(), false, "/tmp");
    EXPECT_EQ(Between(text, "    void Clear() override\n", "    }\n"),
              "    void Clear() override\n"
              "    {\n"
              "        ID(std::numeric_limits<std::int64_t>::min());\n"
              "        RemoteId(0);\n"
              "        Code(std::string());\n"
              "        Creation(std::string());\n"
              "        Expired(0);\n"
              "        Attraction(std::string());\n"
              "        Park(std::string());\n"
              "        ImagePath(std::string());\n"
              "        Deleted(false);\n"
              "    }\n");
    EXPECT_NE(text.find("    bool isPkIdentity() const override { return true; }\n"), std::string::npos);
    EXPECT_NE(text.find("ActiveDB::Db->GetDataRow(\"SELECT COUNT (ID) AS Total FROM Gallery\");"), std::string::npos);
    EXPECT_EQ(generator.OutputPath(), std::filesystem::path("/tmp/Gallery.h"));
    EXPECT_EQ(generator.Fields().size(), 9u);
}

TEST(ToolingGenerator, RegionsComeInOrderAndTheTextEndsWithoutLineFeed) {
    CodeGenerator generator;
    const auto text = generator.ShowClass("Gallery", GalleryTable(), false, "/tmp");
    std::size_t at = 0;
    // Each search begins where the previous region was found, so a region that comes too early in
    // the text is not found and fails the test. The assertion must stop the loop there, since npos
    // is no usable start for the next search.
    for (const char* region : {"Property", "Static Fields", "Constructors", "BaseObject Property",
                               "BaseObject Override", "Utils", "Custom Methods", "Object Dispose"}) {
        const auto found = text.find(std::string("    // #region ") + region + "\n", at);
        ASSERT_NE(found, std::string::npos) << region;
        at = found;
    }
    EXPECT_EQ(Between(text, "    // #region Custom Methods", "// #endregion\n"),
              "    // #region Custom Methods\n    // Add your custom methods\n    // #endregion\n");
    // The expected ending has 20 characters: 17 for the indented region end, 1 for the line feed
    // and 2 for the closing "};". A line feed after it would shift the cut and fail.
    EXPECT_EQ(text.substr(text.size() - 20), "    // #endregion\n};");
}

TEST(ToolingGenerator, SelectedColumnsOnlyAndTheirDefaults) {
    auto table = GalleryTable();
    table.Columns[2].UseInClass = false;  // Code
    table.Columns[3].DefaultValue = "abc"; // Creation, a string
    table.Columns[4].DefaultValue = "5";   // Expired, an int
    CodeGenerator generator;
    const auto text = generator.ShowClass("Gallery", table, false, "/tmp");
    // Member names are the column name with a lower-case first letter behind an underscore, so
    // "_code" would appear if the unselected column were still used.
    EXPECT_EQ(text.find("_code"), std::string::npos);
    EXPECT_NE(text.find("        Creation(\"abc\");\n"), std::string::npos);
    EXPECT_NE(text.find("        Expired(5);\n"), std::string::npos);
}

TEST(ToolingGenerator, ClearValuesByType) {
    struct Case {
        const char* type;
        bool notNull;
        const char* value;
    };
    // Without a default, signed numbers clear to the lowest value of their type and unsigned ones
    // to 0. Floating types need lowest(), because min() is their smallest positive normal value.
    // For strings the NotNull flag decides between an empty literal and std::string().
    const Case cases[] = {
        {"string", true, "\"\""},
        {"string", false, "std::string()"},
        {"bool", false, "false"},
        {"byte", false, "0"},
        {"ushort", false, "0"},
        {"uint", false, "0"},
        {"ulong", false, "0"},
        {"short", false, "std::numeric_limits<std::int16_t>::min()"},
        {"int", false, "std::numeric_limits<std::int32_t>::min()"},
        {"long", false, "std::numeric_limits<std::int64_t>::min()"},
        {"float", false, "std::numeric_limits<float>::lowest()"},
        {"double", false, "std::numeric_limits<double>::lowest()"},
        {"char", false, "u'\\0'"},
        {"decimal", false, "Decimal::MinValue()"},
        {"byte[]", false, "Bytes()"},
        {"DateTime", false, "Corvane::Helpers::DateTime::MinValue()"},
        {"object", false, "DbValue()"},
        {"Unknown", false, "DbValue()"},
    };
    for (const auto& c : cases) {
        auto column = Column("X", c.type);
        column.NotNull = c.notNull;
        EXPECT_EQ(CodeGenerator::ClearString(Field(column)), c.value) << c.type;
    }
    // Defaults become C++ literals of the column's type: a char gets the u prefix and single
    // quotes, and quotes inside a string are escaped so the generated code still parses.
    EXPECT_EQ(CodeGenerator::ClearString(Field(Column("X", "char", "y"))), "u'y'");
    EXPECT_EQ(CodeGenerator::ClearString(Field(Column("X", "string", "say \"hi\""))), "\"say \\\"hi\\\"\"");
}

// Only the C++ type name is capitalised. The object name texts and the output file name keep the
// spelling that was passed in.
TEST(ToolingGenerator, LowerCaseClassNameGetsACapitalisedTypeAndKeepsItsTexts) {
    CodeGenerator generator;
    const auto text = generator.ShowClass("gallery", GalleryTable(), false, "/tmp");
    EXPECT_NE(text.find("\nclass Gallery : public BaseObject\n{\n"), std::string::npos);
    // Constructors and the type's other uses must carry the type's name to compile.
    EXPECT_NE(text.find("    explicit Gallery(std::shared_ptr<DB> db) : BaseObject(db)\n"), std::string::npos);
    EXPECT_NE(text.find("    Gallery(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)\n"), std::string::npos);
    EXPECT_NE(text.find("Property(\"ID\", &Gallery::_iD),"), std::string::npos);
    EXPECT_NE(text.find("    static std::string GetObjectName() { return \"gallery\"; }"), std::string::npos);
    EXPECT_NE(text.find("    std::string ObjectName() const override { return \"gallery\"; }"), std::string::npos);
    // The search is case-sensitive, so it finds a constructor or call left in lower case but
    // passes over "Gallery(".
    EXPECT_EQ(text.find("gallery("), std::string::npos);
    EXPECT_EQ(generator.OutputPath(), std::filesystem::path("/tmp/gallery.h"));
}

TEST(ToolingGenerator, KeyNotNamedIdStillFiltersOnId) {
    DbTable table;
    table.Name = "Items";
    table.PrimaryKey = "Number";
    auto key = Column("Number", "int");
    key.PrimaryKey = true;
    table.Columns = {key, Column("Name", "string")};
    CodeGenerator generator;
    const auto text = generator.ShowClass("Item", table, false, "/tmp");
    // The constructor parameter takes the key column's type, here int as std::int32_t, which
    // std::to_string can turn into text.
    EXPECT_NE(text.find("    Item(std::int32_t id, std::shared_ptr<DB> db) : BaseObject(db)\n"
                        "    {\n"
                        "        Clear();\n"
                        "        Load(\"ID=\" + std::to_string(id));\n"),
              std::string::npos);
    EXPECT_NE(text.find("GetObjectKey() { return \"Number\"; }"), std::string::npos);
    EXPECT_NE(text.find("isPkIdentity() const override { return false; }"), std::string::npos);
    // The count query uses the table name Items and the key column Number, not the class name
    // Item.
    EXPECT_NE(text.find("\"SELECT COUNT (Number) AS Total FROM Items\""), std::string::npos);
}

// std::to_string has no overload for strings, so a string key must reach the filter through
// DbValue instead.
TEST(ToolingGenerator, TextKeyIdIsWrittenThroughItsTextForm) {
    DbTable table;
    table.Name = "Codes";
    table.PrimaryKey = "Code";
    auto key = Column("Code", "string");
    key.PrimaryKey = true;
    table.Columns = {key};
    CodeGenerator generator;
    EXPECT_NE(generator.ShowClass("Code", table, false, "/tmp").find("        Load(\"ID=\" + DbValue(id).ToText());\n"),
              std::string::npos);
}

TEST(ToolingGenerator, KeepsMarkedMethodsInTheirOrder) {
    TempFolder folder;
    WriteFile(folder / "Gallery.h", "old text\n" + MARKED_METHODS + "    // #endregion\n};");
    CodeGenerator generator;
    generator.WriteClass("Gallery", GalleryTable(), true, folder.Path());
    const auto text = ReadFile(folder / "Gallery.h");
    // Each kept method ends at its balancing brace and is followed by three line feeds, whatever
    // spacing the old file had. This fixed spacing is what keeps blank lines from piling up when
    // the class is generated again.
    EXPECT_EQ(Between(text, "    // #region Custom Methods", "// #endregion\n"),
              "    // #region Custom Methods\n"
              "    // Add your custom methods\n"
              "    // [CustomMethod]\n"
              "    static int First() {\n"
              "        if (true) { return 1; }\n"
              "        return 0;\n"
              "    }\n"
              "\n\n"
              "    // [CustomMethod]\n"
              "    static int Second() { return 2; }\n"
              "\n\n"
              "    // #endregion\n");
    // Regenerating the result keeps it as it is.
    generator.WriteClass("Gallery", GalleryTable(), true, folder.Path());
    EXPECT_EQ(ReadFile(folder / "Gallery.h"), text);
    EXPECT_FALSE(std::filesystem::exists(folder / "Gallery.h.tmp"));
}

// The old file does hold marked methods here, so their absence afterwards comes from the false
// flag and not from a lack of methods.
TEST(ToolingGenerator, WithoutKeepingTheMarkedMethodsAreDropped) {
    TempFolder folder;
    WriteFile(folder / "Gallery.h", MARKED_METHODS);
    CodeGenerator generator;
    generator.WriteClass("Gallery", GalleryTable(), false, folder.Path());
    EXPECT_EQ(ReadFile(folder / "Gallery.h").find("[CustomMethod]"), std::string::npos);
}

TEST(ToolingGenerator, UnbalancedBracesAreReportedAndTheOldFileStays) {
    const std::string files[] = {
        "    // [CustomMethod]\n    static int Broken() {\n        return 0;\n",
        "    // [CustomMethod]\n    static int Last() { return 0; }", // balancing brace is the last character
    };
    for (const auto& old : files) {
        TempFolder folder;
        const auto path = folder / "Gallery.h";
        WriteFile(path, "// line one\n" + old);
        CodeGenerator generator;
        try {
            generator.WriteClass("Gallery", GalleryTable(), true, folder.Path());
            // Reached only when WriteClass does not throw. FAIL also returns from the test, so the
            // remaining old files are then not tried.
            FAIL() << "no error";
        } catch (const ToolingError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The custom method at line 2 of " + path.string() + " has unbalanced braces; nothing was written");
        }
        // The old content must be unchanged byte for byte, so the braces have to be checked before
        // the file is replaced.
        EXPECT_EQ(ReadFile(path), "// line one\n" + old);
    }
}

TEST(ToolingGenerator, MissingOldFileOrMarkIsLogged) {
    TempFolder folder;
    Engine::LogCapture log;
    CodeGenerator generator;
    generator.ShowClass("Gallery", GalleryTable(), true, folder.Path());
    // With no old file there is nothing to keep, which is logged as information and does not stop
    // the generation.
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "No class to overwrite in " + (folder / "Gallery.h").string() +
                                                         ". Check the class path in settings"));
    WriteFile(folder / "Gallery.h", "class Gallery {};\n");
    generator.ShowClass("Gallery", GalleryTable(), true, folder.Path());
    // The whole list of errors is compared, so the first call must have logged none and the
    // second, which finds a file without marks, exactly one.
    EXPECT_EQ(log.Messages(Engine::LogLevel::Error), std::vector<std::string>{"Custom methods to keep not found"});
}

TEST(ToolingGenerator, GenerationChecks) {
    auto table = GalleryTable();
    // The two checks answer in opposite senses: CheckSelectedField is true when no column is
    // selected, CheckPrimaryKey is true when the key column is selected.
    EXPECT_FALSE(CodeGenerator::CheckSelectedField(table));
    EXPECT_TRUE(CodeGenerator::CheckPrimaryKey(table));
    table.Columns[0].UseInClass = false;
    EXPECT_FALSE(CodeGenerator::CheckPrimaryKey(table));
    CodeGenerator generator;
    EXPECT_THROW(generator.ShowClass("Gallery", table, false, "/tmp"), ToolingError);
    for (auto& column : table.Columns) {
        column.UseInClass = false;
    }
    EXPECT_TRUE(CodeGenerator::CheckSelectedField(table));
    // A fresh table with its columns selected is passed, so the space in the class name is the
    // only reason left for the error.
    EXPECT_THROW(generator.ShowClass("Bad Name", GalleryTable(), false, "/tmp"), ToolingError);
}

} // namespace
