/*
 * Runs the built tabula program through the shell, as a user would, and compares its exit code and
 * printed text with what is expected, then often looks at the resulting files with the sqlite3
 * tool or by reading them back. The fixture gives each of its tests a private copy of the
 * installation and table files, so those tests may change the database and configuration freely.
 * The generator tests work on the shipped installation itself and so must keep to commands that
 * leave it as it is. Standard error is merged into the output unless a test asks otherwise, so an
 * exact comparison also fails on an unexpected warning.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestSupport.h"

using namespace ToolingTest;

namespace {

// These join by literal concatenation, so both TAVOLARK macros must expand to string literals, not
// to bare paths.
const std::string TABULA = TAVOLARK_BINARY_DIR "/programs/tabula/tabula";
const std::filesystem::path SHIPPED = TAVOLARK_BINARY_DIR "/assets";
const std::filesystem::path TABLE_FILES = TAVOLARK_SOURCE_DIR "/tooling/Resources";

TEST(ToolingCommand, BlankDbWritesADatabaseThatSqlite3Uses) {
    TempFolder folder;
    const auto path = folder / "new.db";
    const auto result = RunCommand(TABULA + " blank-db " + Quoted(path.string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "Blank database written to " + path.string() + "\n");
    // The listing has no filter, so the single name A also shows that the blank database came with
    // no tables or indexes of its own.
    EXPECT_EQ(Sqlite3(path, "CREATE TABLE A (x); SELECT name FROM sqlite_master;").output, "A\n");
}

TEST(ToolingCommand, BlankDbIntoAMissingFolderFails) {
    TempFolder folder;
    // The folder "no" is deliberately not created: the command has to report it, not make it.
    const auto path = folder / "no" / "new.db";
    const auto result = RunCommand(TABULA + " blank-db " + Quoted(path.string()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "tabula: Can't create database file " + path.string() + ": No such file or directory\n");
}

// A copy of the shipped installation folder and of the project's table files.
class ToolingCommandOnShipped : public ::testing::Test {
protected:
    // The default member initializers have run by now, so the temporary folder exists and both
    // paths are set. The recursive option matters because the table files lie in subfolders such
    // as Config/Data.db; a plain copy would take only the files directly inside.
    ToolingCommandOnShipped() {
        std::filesystem::create_directories(_install);
        std::filesystem::create_directories(_data);
        std::filesystem::copy_file(SHIPPED / "Data.db", _install / "Data.db");
        std::filesystem::copy_file(SHIPPED / "dbConfing.config", _install / "dbConfing.config");
        std::filesystem::copy(TABLE_FILES, _data / "Resources", std::filesystem::copy_options::recursive);
    }

    // The arguments go to the shell as they stand, so several can be passed in one string, and a
    // caller must quote a value holding spaces or apostrophes itself. Both folder options come
    // before the subcommand.
    CommandResult Tabula(const std::string& arguments) {
        return RunCommand(TABULA + " --install " + Quoted(_install.string()) + " --data-folder " +
                          Quoted(_data.string()) + " " + arguments);
    }
    // Drops sqlite3's exit code; an SQL error still shows, because its message is merged into the
    // returned text and breaks the comparison.
    std::string Query(const std::string& sql) { return Sqlite3(_install / "Data.db", sql).output; }

    // Must stay declared before the two paths below, which are built from it; members are
    // initialized in declaration order.
    TempFolder _folder;
    std::filesystem::path _install = _folder / "install";
    std::filesystem::path _data = _folder / "project";
};

TEST_F(ToolingCommandOnShipped, ChangesTheDatabaseThatSqlite3ThenReads) {
    EXPECT_EQ(Tabula("tables").output, "Keepcard\nGallery\nTest\nSyncStatus\nPhotoFile\n");
    // The two rows get the keys 1 and 2, which the update step and the final query rely on.
    Sqlite3(_install / "Data.db", "INSERT INTO Gallery (Code, Park) VALUES ('A1', 'North'), ('B2', 'South');");

    // The steps build on each other, so their order counts. Things must exist before rows go in;
    // the two added rows get IDs 1 and 2, so removing 1 and 99 takes away one row and leaves ID 2.
    // The message repeats every key asked for, including the one that matched nothing.
    const struct {
        std::string arguments;
        std::string output;
    } steps[] = {
        {"create Things --class Thing", "Table Things created in Data.db\n"},
        {"add-record Things", "Row added to Things\n"},
        {"add-record Things", "Row added to Things\n"},
        {"remove-record Things 1 99", "1 row of Things with ID in (1, 99) removed\n"},
        {"update-record Gallery --key 2 --set " + Quoted("Park=O'Neill") + " --set Expired=1", "Row ID = 2 of Gallery updated\n"},
        {"drop Test", "Table Test dropped from Data.db\n"},
    };
    for (const auto& step : steps) {
        const auto result = Tabula(step.arguments);
        EXPECT_EQ(result.exitCode, 0) << step.arguments << "\n" << result.output;
        EXPECT_EQ(result.output, step.output) << step.arguments;
    }

    // Rebuild Gallery from its own table file with one more column.
    auto definition = ReadFile(_data / "Resources/Config/Data.db/Gallery.xml");
    const std::string extra = "  <Field>\n    <FieldName>Rating</FieldName>\n    <DataType>int</DataType>\n"
                              "    <PrimaryKey>False</PrimaryKey>\n    <NotNull>False</NotNull>\n"
                              "    <AutoIncrement>False</AutoIncrement>\n    <Unique>False</Unique>\n"
                              "    <DefaultValue>3</DefaultValue>\n    <UseInClass>True</UseInClass>\n  </Field>\n";
    // Puts the new field after the existing ones. If the closing tag were missing, find would give
    // npos and insert would throw, failing the test instead of passing on an unchanged definition.
    definition.insert(definition.find("</Tabula>"), extra);
    // Written outside the project copy, so the rebuild takes its definition from --definition
    // while the project's own Gallery.xml keeps the old columns.
    WriteFile(_folder / "Gallery.xml", definition);
    const auto modified = Tabula("modify Gallery --definition " + Quoted((_folder / "Gallery.xml").string()));
    EXPECT_EQ(modified.exitCode, 0) << modified.output;
    EXPECT_EQ(modified.output, "Table Gallery rebuilt, columns added: Rating\n");

    const auto check = Sqlite3(_install / "Data.db",
                               "PRAGMA integrity_check;"
                               "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"
                               "SELECT ID FROM Things;"
                               "SELECT ID, Code, Park, Expired, Rating FROM Gallery;");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Test is gone and Things is there; sqlite_sequence is SQLite's own table for AUTOINCREMENT
    // keys, sorted last because lowercase follows uppercase. Things keeps only ID 2. Both Gallery
    // rows came through the rebuild with the new column's default, 3, and the apostrophe in
    // O'Neill survived the shell and the SQL.
    EXPECT_EQ(check.output, "ok\nGallery\nKeepcard\nPhotoFile\nSyncStatus\nThings\nsqlite_sequence\n2\n1|A1|North|0|3\n2|B2|O'Neill|1|3\n");
    EXPECT_NE(Tabula("info Gallery").output.find("  Rating      int     in class      DEFAULT 3\n"), std::string::npos);
}

// A second writer on the database waits for the first (a busy time-out) instead of failing at once.
TEST_F(ToolingCommandOnShipped, WaitsForADatabaseBusyWithAnotherWriter) {
    // Marker files touched from inside the sqlite3 session, the only sign this test has of how far
    // the background process has got. The session runs its lines in order, so "locked" appears
    // after BEGIN IMMEDIATE has taken the write lock, and "released" after COMMIT.
    const std::filesystem::path locked = _folder / "locked";
    const std::filesystem::path released = _folder / "released";
    // sqlite3 holds the write lock for a second, saying when it has it.
    const std::string holder = "printf '%s\\n' 'BEGIN IMMEDIATE;' " + Quoted(".shell touch " + locked.string()) +
                               " '.shell sleep 1' 'COMMIT;' " + Quoted(".shell touch " + released.string()) +
                               " | sqlite3 " + Quoted((_install / "Data.db").string()) + " &";
    // With the trailing "&" the shell returns at once, so 0 means only that the pipeline was
    // launched, not that the lock is held; the loop below waits for that.
    ASSERT_EQ(std::system(holder.c_str()), 0);
    // Waits up to 3000 x 10 ms, about 30 seconds, for a slow machine to start sqlite3.
    for (int i = 0; i < 3000 && !std::filesystem::exists(locked); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stops here if the lock was not reported: adding a row to an idle database would prove
    // nothing about waiting.
    ASSERT_TRUE(std::filesystem::exists(locked));
    const auto added = Tabula("add-record Gallery");
    EXPECT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(added.output, "Row added to Gallery\n");
    // The marker follows the first writer's COMMIT, so finding it now shows that the add finished
    // after the lock was let go and did not slip in before it.
    EXPECT_TRUE(std::filesystem::exists(released));
}

TEST_F(ToolingCommandOnShipped, RefusedRequestsExitWithAClearError) {
    // Gives Gallery a row with ID 1, so the refusals for key 1 are about the column, while key 99
    // is refused for the missing row.
    Sqlite3(_install / "Data.db", "INSERT INTO Gallery (Code) VALUES ('A1');");
    const struct {
        std::string arguments;
        std::string output;
    } refusals[] = {
        {"info Nope", "tabula: No table Nope in database Data.db\n"},
        {"drop Nope", "tabula: No table Nope in database Data.db\n"},
        {"create 'Bad name' --class X",
         "tabula: The table name \"Bad name\" is not a plain identifier (letters, digits and underscores, not "
         "starting with a digit)\n"},
        {"create Keepcard --class Keepcard", "tabula: Table Keepcard already exists\n"},
        {"update-record Gallery --key 99 --set Park=x", "tabula: No row of Gallery has ID = 99\n"},
        {"update-record Gallery --key 1 --set Nope=x", "tabula: Table Gallery has no column Nope\n"},
        {"update-record Gallery --key 1 --set ID=5", "tabula: The key column ID can't be changed\n"},
        {"generate Gallery --class Gallery", "tabula: No class folder: pass --out or set one with config update "
                                             "--class-path\n"},
        {"config detach 0", "tabula: Can't detach Data.db: it is the configured database; switch to another one first\n"},
        {"config switch Other", "tabula: No Database found with name: Other.db\n"},
        {"config update 3", "tabula: No database at index 3 (the configuration lists 1)\n"},
    };
    // Each of these is a well-formed command line that cannot be carried out, hence exit code 1; a
    // command line that cannot be parsed gives 2.
    for (const auto& refusal : refusals) {
        const auto result = Tabula(refusal.arguments);
        EXPECT_EQ(result.exitCode, 1) << refusal.arguments;
        EXPECT_EQ(result.output, refusal.output) << refusal.arguments;
    }
    // Goes round Tabula(), which would pass the existing installation folder.
    const auto missing = RunCommand(TABULA + " --install " + Quoted((_folder / "none").string()) + " tables");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "tabula: No installation folder " + (_folder / "none").string() + "\n");
    EXPECT_EQ(Tabula("config update 0 --encrypted").exitCode, 2); // a key is required
    // Six is the five shipped tables plus sqlite_sequence: no refused create left a table behind,
    // and no refused drop removed one.
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE type = 'table';"), "6\n");
}

// What a newcomer types, from a folder of their own: what tabula says, and how it exits (2 for a
// command line it cannot take).
TEST_F(ToolingCommandOnShipped, CommandLinesANewcomerTypes) {
    TempFolder elsewhere;
    // Not a database, just recognisable bytes that must survive until a command passes --force.
    WriteFile(elsewhere / "existing.db", "keep me");
    // The cd happens in the child shell, so the test program's own working folder stays put, and
    // "&&" keeps tabula from running elsewhere if cd fails. Relative names such as fresh.db
    // therefore land in this folder.
    const auto here = [&](const std::string& arguments) {
        return RunCommand("cd " + Quoted(elsewhere.Path().string()) + " && " + TABULA + " " + arguments);
    };
    // Removing keys that match nothing counts as success with 0 rows, unlike update-record, where
    // a missing key is an error with exit code 1.
    const struct {
        std::string arguments;
        bool inInstallation; // with --install and --data-folder of the copy
        std::string output;
        int exitCode;
    } cases[] = {
        {"tables", false,
         "tabula: No configuration file " + (elsewhere / "dbConfing.config").string() +
             ": run tabula in an installation folder or pass --install DIR\n",
         1},
        {"bogus", false, "tabula: unknown subcommand bogus (run with --help for more information)\n", 2},
        {"info", true, "tabula: TABLE is required (run with --help for more information)\n", 2},
        {"config update 0 --plain --encrypted --password x", true,
         "tabula: --encrypted excludes --plain (run with --help for more information)\n", 2},
        {"create Keepcard --class Keepcard", true, "tabula: Table Keepcard already exists\n", 1},
        {"remove-record Gallery 98 99", true, "0 rows of Gallery with ID in (98, 99) removed\n", 0},
        {"blank-db existing.db", false,
         "tabula: The file existing.db exists: pass --force to replace it\n", 1},
        {"blank-db fresh.db", false, "Blank database written to fresh.db\n", 0},
        {"config update 0 --encrypted --password secret", true,
         "Configuration of Data.db saved; the database file is encrypted when the application next opens it\n", 0},
    };
    for (const auto& c : cases) {
        const auto result = c.inInstallation ? Tabula(c.arguments) : here(c.arguments);
        EXPECT_EQ(result.output, c.output) << c.arguments;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
    }
    EXPECT_EQ(ReadFile(elsewhere / "existing.db"), "keep me");
    EXPECT_EQ(here("blank-db --force existing.db").exitCode, 0);
    // Replaced only now: the refused attempt above left the bytes alone, and --force overwrote
    // them.
    EXPECT_NE(ReadFile(elsewhere / "existing.db"), "keep me");
    // Nothing but the files asked for appeared where tabula ran.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere.Path())) written.push_back(entry.path().filename());
    // The directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"existing.db", "fresh.db"}));
}

TEST_F(ToolingCommandOnShipped, ARebuildKeepsTheTablesTriggers) {
    // A trigger body holds statements of its own, each ending in ";".
    Sqlite3(_install / "Data.db",
            "CREATE TABLE Seen (code TEXT);"
            "CREATE TRIGGER KeepcardSeen AFTER INSERT ON Keepcard BEGIN "
            "INSERT INTO Seen VALUES (NEW.code); INSERT INTO Seen VALUES (NEW.code || '!'); END;");
    // This is the table's own unchanged definition, so the first rebuild alters no columns and
    // tests the trigger alone.
    const auto definition = (_data / "Resources/Config/Data.db/Keepcard.xml").string();
    const auto inPlace = Tabula("modify Keepcard --definition " + Quoted(definition));
    // ASSERT, because the later checks make no sense on a table that was not rebuilt.
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.output;
    EXPECT_EQ(inPlace.output, "Table Keepcard rebuilt\n");
    EXPECT_EQ(Query("SELECT tbl_name FROM sqlite_master WHERE name = 'KeepcardSeen';"), "Keepcard\n");

    auto renamed = ReadFile(definition);
    // 23 is the length of "<Table>Keepcard</Table>" (7 + 8 + 8). It must change along with the
    // searched text, or the replacement would leave or swallow characters of the XML.
    renamed.replace(renamed.find("<Table>Keepcard</Table>"), 23, "<Table>Cards</Table>");
    WriteFile(_folder / "Cards.xml", renamed);
    const auto moved = Tabula("modify Keepcard --definition " + Quoted((_folder / "Cards.xml").string()));
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    EXPECT_EQ(moved.output, "Table Keepcard rebuilt as Cards\n");
    // The insert fires the trigger under the table's new name. Getting both k1 and k1! shows that
    // the whole body was carried over, not just the part up to its first semicolon.
    EXPECT_EQ(Query("INSERT INTO Cards (code) VALUES ('k1');"
                    "SELECT tbl_name FROM sqlite_master WHERE name = 'KeepcardSeen';"
                    "SELECT code FROM Seen;"),
              "Cards\nk1\nk1!\n");
}

TEST_F(ToolingCommandOnShipped, ConfigurationIsShownAndUpdatedWithoutShowingKeys) {
    // Calls RunCommand directly because the key is piped in: "--password -" takes it from standard
    // input. The redirections RunCommand appends apply to the last command of the pipeline, which
    // is tabula.
    const auto updated = RunCommand("echo 's3cret' | " + TABULA + " --install " + Quoted(_install.string()) +
                                    " config update 0 --encrypted --password - --date-format dd/MM/yyyy"
                                    " --class-path /classes --page-size 50");
    EXPECT_EQ(updated.exitCode, 0) << updated.output;
    EXPECT_EQ(updated.output,
              "Configuration of Data.db saved; the database file is encrypted when the application next opens it\n");
    const auto shown = Tabula("config show");
    // Compared in full, so the state "encrypted" is shown and any trace of the key in the output
    // would fail the test.
    EXPECT_EQ(shown.output, "Configuration: " + (_install / "dbConfing.config").string() +
                                "\nDbName: Data.db\nDateTimeFormat: dd/MM/yyyy\nClassPath: /classes\n"
                                "PaginationSize: 50\nDatabases:\n  0  Data.db  encrypted  (configured)\n");
    const auto config = ReadFile(_install / "dbConfing.config");
    EXPECT_EQ(config.find("s3cret"), std::string::npos);
    // Two hex digits for each character of the key: 's' is 73, '3' is 33, and so on.
    EXPECT_NE(config.find("733363726574"), std::string::npos); // the stored hex form

    // Without --encrypted or --plain the database stays encrypted under the same key pair.
    const auto paged = Tabula("config update 0 --page-size 20");
    EXPECT_EQ(paged.exitCode, 0) << paged.output;
    // The page size changed but the stored key did not, so leaving out both options means "keep as
    // it is", not "not encrypted".
    EXPECT_NE(ReadFile(_install / "dbConfing.config").find("733363726574"), std::string::npos);
    EXPECT_NE(Tabula("config show").output.find("PaginationSize: 20\nDatabases:\n  0  Data.db  encrypted  (configured)\n"),
              std::string::npos);

    const auto plain = Tabula("config update 0 --plain");
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    // Switching to plain also removes the stored key from the file, not only the encrypted state.
    EXPECT_EQ(ReadFile(_install / "dbConfing.config").find("733363726574"), std::string::npos);
    EXPECT_NE(Tabula("config show").output.find("  0  Data.db  not encrypted  (configured)\n"), std::string::npos);
}

} // namespace

namespace {

// The record classes of records/ are exactly what the generator writes for the shipped tables,
// keeping their custom methods.
TEST(ToolingCommand, GeneratedClassesAreTheRecordsOfTheProject) {
    // A new temporary folder for every name, so no generated class can be mistaken for that of an
    // earlier pass.
    for (const std::string name : {"Keepcard", "Gallery", "Test", "SyncStatus", "PhotoFile"}) {
        TempFolder out;
        const auto record = std::filesystem::path(TAVOLARK_SOURCE_DIR "/records/include/records") / (name + ".h");
        // The generator takes the custom methods from the class already in the --out folder, so
        // the record has to be there first. Working on a copy keeps the source tree untouched.
        std::filesystem::copy_file(record, out / (name + ".h"));
        const auto result = RunCommand(TABULA + " --install " + Quoted(SHIPPED.string()) + " --data-folder " +
                                       Quoted(TAVOLARK_SOURCE_DIR "/tooling") + " generate " + name + " --class " +
                                       name + " --keep-custom-methods --out " + Quoted(out.Path().string()));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // Compares byte for byte: a record edited outside its custom methods, or a table file
        // changed without regenerating its class, fails here.
        EXPECT_EQ(ReadFile(out / (name + ".h")), ReadFile(record)) << name;
        // The preview prints the class alone on standard output.
        const auto preview = RunCommand("(" + TABULA + " --install " + Quoted(SHIPPED.string()) + " --data-folder " +
                                        Quoted(TAVOLARK_SOURCE_DIR "/tooling") + " generate " + name +
                                        " --class " + name + " --keep-custom-methods --preview --out " +
                                        Quoted(record.parent_path().string()) + " 2>/dev/null)");
        EXPECT_EQ(preview.output, ReadFile(record)) << name;
    }
}

// With no class to keep methods from, the preview's log line goes to standard error, so standard
// output is still the class alone.
TEST(ToolingCommand, PreviewLogsOnStandardErrorOnly) {
    // Left empty on purpose, so there is no Gallery.h to take custom methods from and the log line
    // must appear.
    TempFolder out;
    const auto result = RunCommand(TABULA + " --install " + Quoted(SHIPPED.string()) + " --data-folder " +
                                       Quoted(TAVOLARK_SOURCE_DIR "/tooling") +
                                       " generate Gallery --class Gallery --keep-custom-methods --preview --out " +
                                       Quoted(out.Path().string()),
                                   {.errors = TestSupport::StandardError::Separate});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(result.output.starts_with("#pragma once")) << result.output;
    EXPECT_EQ(result.output.find("No class to overwrite"), std::string::npos);
    EXPECT_NE(result.errors.find("No class to overwrite in " + (out / "Gallery.h").string()), std::string::npos)
        << result.errors;
    // A preview must not create the file, even when the folder has none yet.
    EXPECT_FALSE(std::filesystem::exists(out / "Gallery.h"));
}

} // namespace
