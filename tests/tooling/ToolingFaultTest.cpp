// The tooling's write paths under a failing disk, and a table file that a kill or a full disk
// left damaged: the database and the table file hold their old or their new state, the error says
// what failed, and a damaged table file is rebuilt from the database.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Log.h"
#include "storage/DB.h"
#include "support/FileFaults.h"
#include "tooling/ConfigManager.h"
#include "tooling/DbFileWriter.h"
#include "tooling/SchemaManager.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;
using Corvane::Tabula::Data::DB;
using TestSupport::FileFault;
using TestSupport::ForEachFault;

namespace {

namespace fs = std::filesystem;

// Works on one table, T, that starts with the two rows 1 and 2. Changes go through _schema, while
// the checks read the database with the sqlite3 command and the folder from disk, so they see what
// was really stored.
class ToolingFaults : public ::testing::Test {
protected:
    // The checks here are EXPECT because googletest's ASSERT macros return from the function,
    // which a constructor does not allow.
    ToolingFaults()
        : _path(_folder / "Data.db"), _db(std::make_shared<DB>(_path.string(), std::nullopt)),
          _schema(_db, "Data.db", _folder.Path()) {
        DbFileWriter(_path.string()).CreateFile();
        _schema.CreateNewTable("T", 0, "TClass");
        const auto inserted = Sqlite3(_path, "INSERT INTO T DEFAULT VALUES; INSERT INTO T DEFAULT VALUES;");
        EXPECT_EQ(inserted.exitCode, 0) << inserted.output;
    }

    // The exit code is dropped, so a failed query shows up as output that differs from the
    // expected rows. Columns come separated by a bar, as in 1|x.
    std::string Query(const std::string& sql) { return Sqlite3(_path, sql).output; }
    // Lists whatever lies beside T.xml, so a temporary file left by an interrupted save would show
    // up as a second name.
    std::vector<std::string> TableFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(_schema.TableFile("T").parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // The rebuild that adds the column Note.
    DbTable WithNote() {
        // Changes a loaded copy; nothing reaches the disk until the copy is passed to
        // ModifyDbTable. The default carries its own SQL quotes, so 'x' in the column becomes a
        // plain x in the rows.
        auto table = _schema.LoadTable("T");
        DbColumn note;
        note.Name = "Note";
        note.Type = "string";
        note.TypeIndex = DbColumn::TypeIndexOf(note.Type);
        note.UseInClass = true;
        note.DefaultValue = "'x'";
        table.Columns.push_back(note);
        return table;
    }

    // The order of these members matters: each is built from the ones above it, and on destruction
    // the folder goes last, after the objects that use files in it.
    TempFolder _folder;
    fs::path _path;
    std::shared_ptr<DB> _db;
    SchemaManager _schema;
};

TEST_F(ToolingFaults, ARebuildUnderEveryFaultLeavesTheOldOrTheNewTableAndAWholeTableFile) {
    const fs::path file = _schema.TableFile("T");
    // Both files are kept as bytes, so that each run can start from the same old state whatever
    // the previous one left behind.
    const std::string oldDatabase = ReadFile(_path);
    const std::string oldFile = ReadFile(file);
    const DbTable table = WithNote();
    const std::string oldRows = "1\n2\n";
    const std::string newRows = "1|x\n2|x\n";
    const int calls = ForEachFault(
        {},
        [&] {
            WriteFile(_path, oldDatabase);
            // SQLite would roll a leftover journal back into the freshly restored database, so it
            // has to go before the database is used again.
            fs::remove(_path.string() + "-journal");
            WriteFile(file, oldFile);
            const std::string message =
                MessageOf([&] { _schema.ModifyDbTable(table, "T", "T", {"Note"}, "", "TClass"); });
            // Faults that hit other writes may carry other messages; the wording is checked just
            // for the table file.
            if (!message.empty() && message.starts_with("Can't save table file")) {
                EXPECT_TRUE(message.starts_with("Can't save table file " + file.string() + ": ")) << message;
                EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
            }
        },
        [&](int failAt, const std::string& failedPath) {
            SCOPED_TRACE("fault " + std::to_string(failAt) + " on " + failedPath);
            EXPECT_EQ(Query("PRAGMA integrity_check;"), "ok\n");
            const std::string rows = Query("SELECT * FROM T;");
            EXPECT_TRUE(rows == oldRows || rows == newRows) << rows;
            const auto columns = ConfigManager::LoadFile(file); // whole: it reads
            // The table file and the table agree: the old columns with the old table, the new with the new.
            EXPECT_EQ(columns.size(), rows == newRows ? 2u : 1u) << rows;
            EXPECT_EQ(TableFolder(), std::vector<std::string>{"T.xml"});
            // A remaining journal is tolerated as long as the database can still be queried; the
            // check fails when both go wrong together.
            EXPECT_FALSE(fs::exists(_path.string() + "-journal") && Query("SELECT 1;") != "1\n");
        });
    // Guards against a loop that met hardly a write to fail and so proved nothing.
    EXPECT_GT(calls, 2);
    // The files still hold what the last run left, which must be the completed rebuild.
    EXPECT_EQ(Query("SELECT * FROM T;"), newRows);
    EXPECT_EQ(ConfigManager::LoadFile(file).size(), 2u);
}

TEST_F(ToolingFaults, ADamagedTableFileIsRebuiltFromTheDatabase) {
    const fs::path file = _schema.TableFile("T");
    // An empty file, then one cut off inside an open Field element.
    for (const std::string& damage : {std::string(), std::string("<?xml version=\"1.0\"?><Tabula><Field>")}) {
        WriteFile(file, damage);
        Engine::LogCapture log;
        const DbTable table = _schema.LoadTable("T");
        ASSERT_EQ(table.Columns.size(), 1u);
        EXPECT_EQ(table.Columns[0].Name, "ID");
        ASSERT_EQ(log.Messages(Engine::LogLevel::Warning).size(), 1u);
        EXPECT_TRUE(log.Messages(Engine::LogLevel::Warning)[0].starts_with("Table file " + file.string() +
                                                                           " is damaged"))
            << log.Messages(Engine::LogLevel::Warning)[0];
        _schema.ModifyDbTable(WithNote(), "T", "T", {"Note"}, "", "TClass");
        EXPECT_EQ(ConfigManager::GetClassName(file), "TClass");
        EXPECT_EQ(ConfigManager::LoadFile(file).size(), 2u);
        _schema.ModifyDbTable(_schema.LoadTable("T"), "T", "T", {}, "", "TClass");
        // Puts T back to the single column ID behind the tool's back. With Note still in the
        // database, the next pass would rebuild two columns and fail its check for one.
        Sqlite3(_path, "CREATE TABLE T2 (ID INTEGER PRIMARY KEY); INSERT INTO T2 SELECT ID FROM T; DROP TABLE T; "
                       "ALTER TABLE T2 RENAME TO T;");
    }
}

} // namespace
