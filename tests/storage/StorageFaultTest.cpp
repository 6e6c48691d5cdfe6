// Every write path of the storage engine under a failing disk: the N-th write or sync fails, for
// each N until the work needs fewer. Afterwards the files hold their old or their new state, pass
// SQLite's integrity check, no temporary file is left, and the error says what failed.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"
#include "storage/DbData.h"
#include "storage/DbInitializer.h"
#include "storage/DbManager.h"
#include "storage/Errors.h"
#include "support/FileFaults.h"

namespace {

using Corvane::Tabula::DbData;
using Corvane::Tabula::DbManager;
using Corvane::Tabula::InitializeDatabase;
using Corvane::Tabula::SerializeDbData;
using Corvane::Tabula::Data::ActiveDB;
using Corvane::Tabula::Data::ConnectionScope;
using Corvane::Tabula::Data::DB;
using Corvane::Tabula::Data::DbError;
using Engine::LogLevel;
using StorageTest::AppFolders;
using StorageTest::BuiltAssets;
using StorageTest::MessageOf;
using StorageTest::ReadFile;
using StorageTest::Sqlcipher;
using StorageTest::Sqlite3;
using StorageTest::WriteFile;
using TestSupport::FileFault;
using TestSupport::ForEachFault;
namespace fs = std::filesystem;

// Runs start-up, encryption, SQL statements and a configuration save through ForEachFault, which
// takes one lambda that does the work and checks the error text and one that receives the failing
// call number and checks the disk. The state left by one attempt is the starting point of the
// next, so a test either shows that nothing changed or puts the old rows back. The closing checks
// of a test look at the attempt that finished without a fault. ActiveDB is static state shared by
// these attempts, so the start-up tests reset it first.
const std::string KEY_HEX = DbManager::ConvertStringToHex("fault-key");

// Sorted because directory_iterator promises no order. Tests compare the full list, so a leftover
// file shows up whatever its name is.
std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StorageFaults : public ::testing::Test {
protected:
    void Install(bool encrypted) {
        fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db",
                      fs::copy_options::overwrite_existing);
        DbData data("Data.db", 100, "", "", false, "dd/MM/yyyy");
        // Both halves of the pair get the same key, so start-up sees no key change pending and the
        // faults hit the first encryption, not a rekey.
        data.Passwords = {{encrypted ? KEY_HEX : "", encrypted ? KEY_HEX : ""}};
        data.DbEncryptedList = {encrypted};
        WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(data));
    }
    fs::path WorkingCopy() const { return folders.Private() / "Data.db"; }

    AppFolders folders;
};

TEST_F(StorageFaults, WorkingCopyCopyLeavesNoFileAndTheNextStartCopiesIt) {
    Install(false);
    const int calls = ForEachFault(
        {},
        [&] {
            // The static fields outlive an attempt; a DbAvailable left from an earlier one would
            // choose the wrong branch below.
            ActiveDB::Reset();
            Engine::LogCapture log;
            InitializeDatabase();
            // A failed copy is logged and shown by this flag, not thrown, so the attempt returns
            // normally. The failed encryption in the next test throws DbError instead.
            if (!ActiveDB::DbAvailable) {
                const auto errors = log.Messages(LogLevel::Error);
                ASSERT_EQ(errors.size(), 1u);
                // The prefix ends at "cannot ", which leaves open the operation named next; the
                // reason is checked separately below.
                EXPECT_TRUE(errors[0].starts_with("Can't copy the database Data.db to " + WorkingCopy().string() +
                                                  ": filesystem error: cannot "))
                    << errors[0];
                EXPECT_NE(errors[0].find(": No space left on device ["), std::string::npos) << errors[0];
            }
        },
        [&](int failAt, const std::string&) {
            EXPECT_FALSE(ActiveDB::DbAvailable) << failAt;
            EXPECT_EQ(FileNames(folders.Private()), std::vector<std::string>{}) << failAt;
        });
    EXPECT_EQ(calls, 2); // the write and the sync of the temporary copy
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(ReadFile(WorkingCopy()), ReadFile(BuiltAssets() / "Data.db"));
}

TEST_F(StorageFaults, EncryptionLeavesThePlainCopyWholeAndTheNextStartEncryptsIt) {
    Install(true);
    // With a working copy already in place start-up does not copy, so the failing calls belong to
    // the encryption. The row KEPT tells this file from a fresh copy of the installed one, whose
    // Gallery is empty.
    fs::copy_file(BuiltAssets() / "Data.db", WorkingCopy());
    ASSERT_EQ(Sqlite3(WorkingCopy(), "INSERT INTO Gallery (Code) VALUES ('KEPT')").exitCode, 0);
    // Each attempt derives a key, slow under the sanitizers: every seventh call of the export fails.
    const int calls = ForEachFault(
        {.step = 7},
        [&] {
            ActiveDB::Reset();
            Engine::LogCapture log;
            // An empty message means that no DbError was thrown, which is the case once the
            // encryption gets through.
            const std::string message = MessageOf<DbError>([] { InitializeDatabase(); });
            if (!message.empty()) {
                EXPECT_TRUE(message.starts_with("Error with encrypting database " + WorkingCopy().string() +
                                                " ! error: "))
                    << message;
            }
        },
        [&](int failAt, const std::string&) {
            EXPECT_FALSE(ActiveDB::DbAvailable) << failAt;
            // The plain sqlite3 tool can read the file only while it is unencrypted, so this
            // output shows in one go that the copy is still plain, sound and has its row.
            EXPECT_EQ(Sqlite3(WorkingCopy(), "PRAGMA integrity_check; SELECT Code FROM Gallery").output, "ok\nKEPT\n")
                << failAt;
            EXPECT_EQ(FileNames(folders.Private()), std::vector<std::string>{"Data.db"}) << failAt;
        });
    EXPECT_GT(calls, 3);
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(Sqlcipher(WorkingCopy(), "PRAGMA key='" + KEY_HEX + "';\nSELECT Code FROM Gallery;\n"), "KEPT\n");
}

TEST_F(StorageFaults, StatementsLeaveTheOldOrTheNewRowsAndASoundFile) {
    // A plain and an encrypted file: the page encryption sits above the checked writes.
    for (const bool encrypted : {false, true}) {
        // The second round finds the plain file of the first, and copy_file without options throws
        // when the target exists.
        fs::remove(WorkingCopy());
        fs::copy_file(BuiltAssets() / "Data.db", WorkingCopy());
        auto db = std::make_shared<DB>(WorkingCopy().string(), encrypted ? std::optional<std::string>("k") : std::nullopt);
        db->EncryptDatabase();
        {
            // The block closes this scope before the first attempt, so the seeding insert is not
            // among the calls that are made to fail.
            ConnectionScope connection(db);
            db->ExecuteNonQuery("INSERT INTO Gallery (Code, Park) VALUES ('A', 'old')");
        }
        const std::vector<std::string> statements = {
            "INSERT INTO Gallery (Code, Park) VALUES ('B', 'new')",
            "UPDATE Gallery SET Park='new' WHERE Code='A'",
            "DELETE FROM Gallery WHERE Code='A'",
        };
        // The three lists run in parallel: statement i turns before[i] into after[i]. For i = 0
        // that is "A old" into "A old|B new"; for the DELETE it is "A old" into an empty text.
        const std::vector<std::string> before = {"A old", "A old", "A old"};
        const std::vector<std::string> after = {"A old|B new", "A new", ""};
        for (std::size_t i = 0; i < statements.size(); ++i) {
            // Joins the rows as "Code Park" with a bar between them, after an integrity check, so
            // a damaged file is reported as such and not as odd rows.
            auto rows = [&] {
                ConnectionScope connection(db);
                EXPECT_EQ(db->GetDataRow("PRAGMA integrity_check")->Item("integrity_check").ToText(), "ok");
                std::string joined;
                const auto table = db->ExecuteQuery("SELECT Code, Park FROM Gallery ORDER BY Code");
                for (const auto& row : table.Rows()) {
                    joined += (joined.empty() ? "" : "|") + row->Item("Code").ToText() + " " + row->Item("Park").ToText();
                }
                return joined;
            };
            const int calls = ForEachFault(
                {},
                [&] {
                    const std::string message = MessageOf<DbError>([&] {
                        // The scope lives inside the call, so unwinding after a failure ends it
                        // before rows() opens the file again.
                        ConnectionScope connection(db);
                        db->ExecuteNonQuery(statements[i]);
                    });
                    if (!message.empty()) {
                        EXPECT_TRUE(message.starts_with("Error with sqlite3 step!SQLite step fail! error: ")) << message;
                    }
                },
                [&](int failAt, const std::string&) {
                    // Opening the file again lets SQLite roll back a journal the failed attempt
                    // left behind, which is why Data.db is expected to stand alone below.
                    const std::string now = rows();
                    EXPECT_TRUE(now == before[i] || now == after[i]) << statements[i] << " at " << failAt << ": " << now;
                    if (now == after[i]) {
                        // A fault after the commit point: undo, so the next attempt starts from the old rows.
                        ConnectionScope connection(db);
                        // Without this a repeated INSERT would meet the B already stored, and a
                        // repeated DELETE would find no row and test nothing.
                        db->ExecuteNonQuery("DELETE FROM Gallery");
                        db->ExecuteNonQuery("INSERT INTO Gallery (Code, Park) VALUES ('A', 'old')");
                    }
                    EXPECT_EQ(FileNames(folders.Private()), std::vector<std::string>{"Data.db"}) << failAt;
                });
            EXPECT_GT(calls, 2) << statements[i]; // journal, database file, their syncs
            EXPECT_EQ(rows(), after[i]) << statements[i];
            ConnectionScope connection(db);
            // Restores the single row "A old", which the next statement expects as its starting
            // state.
            db->ExecuteNonQuery("DELETE FROM Gallery");
            db->ExecuteNonQuery("INSERT INTO Gallery (Code, Park) VALUES ('A', 'old')");
        }
    }
}

TEST_F(StorageFaults, ConfigurationSaveKeepsTheOldFileAndSaysWhy) {
    Install(false);
    // Built before the faults begin, so loading the configuration is not counted. The same object
    // serves each attempt and has to stay usable after a failed Update.
    DbManager manager;
    const fs::path config = folders.Installation() / "dbConfing.config";
    const std::string before = ReadFile(config);
    const int calls = ForEachFault(
        {},
        [&] {
            // The page size goes from the installed 100 to 50, so a completed save must change the
            // file's text.
            const std::string message = MessageOf<Corvane::Tabula::ConfigError>(
                [&] { manager.Update(0, false, {"", ""}, 50, "", "dd/MM/yyyy"); });
            if (!message.empty()) {
                EXPECT_EQ(message, "Can't save configuration file " + config.string() + ": No space left on device");
            }
        },
        [&](int failAt, const std::string&) {
            EXPECT_EQ(ReadFile(config), before) << failAt;
            EXPECT_EQ(FileNames(folders.Installation()), (std::vector<std::string>{"Data.db", "dbConfing.config"}))
                << failAt;
        });
    EXPECT_EQ(calls, 2);
    EXPECT_NE(ReadFile(config), before);
    // A new manager reads the file again, so the 50 comes from disk and not from the memory of the
    // one that saved it.
    EXPECT_EQ(DbManager().PaginationSize(), 50);
}

} // namespace
