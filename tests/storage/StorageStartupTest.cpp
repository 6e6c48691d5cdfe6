/*
 * Runs the storage start-up against real files and checks what it leaves behind: the working copy
 * in the private folder, the static state in ActiveDB and the log messages. Tests first fill the
 * installation folder, with a database, a configuration or both, then call InitializeDatabase, or
 * Main::Init in the last test. Order matters: files and static flags must be in place before the
 * call, and a LogCapture must exist before the start whose messages it checks. Because ActiveDB is
 * static, a second start within one test resets it first.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/DbData.h"
#include "storage/DbInitializer.h"
#include "storage/DbManager.h"
#include "storage/Errors.h"
#include "storage/Main.h"

namespace {

using Corvane::Tabula::DbData;
using Corvane::Tabula::DbManager;
using Corvane::Tabula::InitializeDatabase;
using Corvane::Tabula::Main;
using Corvane::Tabula::SerializeDbData;
using Corvane::Tabula::Data::ActiveDB;
using Corvane::Tabula::Data::DbError;
using Engine::LogLevel;
using StorageTest::AppFolders;
using StorageTest::BuiltAssets;
using StorageTest::MessageOf;
using StorageTest::ReadFile;
using StorageTest::Sqlcipher;
using StorageTest::WriteFile;
namespace fs = std::filesystem;

const std::string KEY_HEX = DbManager::ConvertStringToHex("s3cret'key");

// gtest builds a new fixture object for each test, so each has its own AppFolders, while ActiveDB
// is static and not part of the fixture.
class StorageStartup : public ::testing::Test {
protected:
    // The shipped database in the installation folder, with the given configuration.
    void Install(const DbData& config) {
        // copy_file without options fails if the target exists, so a test that installs twice must
        // remove the installed Data.db in between.
        fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db");
        WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(config));
    }

    // key0 is the key the working copy should end up with and key1 the one it has so far. Equal
    // keys mean no change is pending; (newKey, oldKey) asks for a change from oldKey to newKey.
    static DbData Config(bool encrypted, std::string key0, std::string key1,
                         std::string format = "dd/MM/yyyy") {
        DbData data("Data.db", 100, "", "", false, std::move(format));
        data.Passwords = {{std::move(key0), std::move(key1)}};
        data.DbEncryptedList = {encrypted};
        return data;
    }

    fs::path WorkingCopy() const { return folders.Private() / "Data.db"; }

    // Counts the rows of Gallery through the active database.
    static long long GalleryRows() {
        // Needs a start that succeeded, since Db is null after a failed one. The row is read after
        // Close, so it must hold its values independently of the connection.
        ActiveDB::Db->Open();
        auto row = ActiveDB::Db->GetDataRow("SELECT COUNT(*) AS n FROM Gallery");
        ActiveDB::Db->Close();
        return row->Item("n").Get<std::int64_t>();
    }

    // A second start of the application in the same folders.
    void Restart() {
        // Only the static state is dropped; the files stay, so the new start has to rebuild
        // everything from what the previous one left on disk.
        ActiveDB::Reset();
        InitializeDatabase();
    }

    AppFolders folders;
};

TEST_F(StorageStartup, WithoutConfigurationActivatesDataDbUnencryptedWithoutDateFormat) {
    fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db");
    InitializeDatabase();
    EXPECT_TRUE(ActiveDB::DbAvailable);
    EXPECT_TRUE(ActiveDB::SetupOk);
    EXPECT_EQ(ActiveDB::DBName, "Data.db");
    EXPECT_FALSE(ActiveDB::encrypted);
    EXPECT_EQ(ActiveDB::DateTimeFormat, "");
    // dbPath names the copy made by this start. It stays empty when a working copy was already
    // there, as AWorkingCopyInPlaceIsNeverOverwritten checks.
    EXPECT_EQ(ActiveDB::dbPath, WorkingCopy().string());
    ASSERT_NE(ActiveDB::Db, nullptr);
    EXPECT_EQ(ActiveDB::Db->Path(), WorkingCopy().string());
    // The start hands over a closed connection; callers such as GalleryRows open and close it
    // around their own queries.
    EXPECT_FALSE(ActiveDB::Db->IsConnectionOpen());
    EXPECT_EQ(ReadFile(WorkingCopy()), ReadFile(BuiltAssets() / "Data.db"));
    EXPECT_EQ(GalleryRows(), 0);
}

TEST_F(StorageStartup, TheShippedConfigurationActivatesThePlainDatabaseWithTheDayFirstFormat) {
    fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db");
    fs::copy_file(BuiltAssets() / "dbConfing.config", folders.Installation() / "dbConfing.config");
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(ActiveDB::DBName, "Data.db");
    EXPECT_FALSE(ActiveDB::encrypted);
    EXPECT_EQ(ActiveDB::DateTimeFormat, "dd/MM/yyyy");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((ActiveDB::PasswordPair{"", ""}), ActiveDB::dbPasswords);
    ActiveDB::Db->Open();
    auto tables = ActiveDB::Db->ExecuteQuery(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY name");
    ActiveDB::Db->Close();
    std::vector<std::string> names;
    for (const auto& row : tables.Rows()) {
        names.push_back(row->Item("name").ToText());
    }
    // SQLite's default text order compares bytes, so upper-case names come before lower-case ones
    // and sqlite_sequence is last. SQLite creates that table itself for AUTOINCREMENT columns.
    EXPECT_EQ(names, (std::vector<std::string>{"Gallery", "IX_Gallery_Code", "IX_Keepcard_customer_code",
                                               "IX_PhotoFile_FileName", "IX_SyncStatus_code", "Keepcard",
                                               "PhotoFile", "SyncStatus", "Test", "sqlite_sequence"}));
}

TEST_F(StorageStartup, AWorkingCopyThatIsNoDatabaseIsKeptAsideAndCopiedAgain) {
    // Two kinds of unusable file: an empty one, which SQLite by itself would accept as a new empty
    // database, and 5000 bytes without a SQLite header.
    for (const std::string& content : {std::string(), std::string(5000, 'x')}) {
        // Undoes the previous pass: the static state, the file kept aside, and the installed
        // Data.db that copy_file would refuse to replace. On the first pass the files are absent,
        // which fs::remove accepts without an error.
        ActiveDB::Reset();
        fs::remove(folders.Private() / "Data.db.damaged");
        fs::remove(folders.Installation() / "Data.db");
        Install(Config(false, "", ""));
        WriteFile(WorkingCopy(), content);
        Engine::LogCapture log;
        InitializeDatabase();
        ASSERT_TRUE(ActiveDB::DbAvailable) << content.size();
        EXPECT_EQ(ReadFile(WorkingCopy()), ReadFile(BuiltAssets() / "Data.db"));
        EXPECT_EQ(ReadFile(folders.Private() / "Data.db.damaged"), content);
        EXPECT_EQ(log.Messages(LogLevel::Warning),
                  std::vector<std::string>{"The working copy " + WorkingCopy().string() +
                                           " is not a database; it was kept as " + WorkingCopy().string() +
                                           ".damaged and is copied again from the installation"});
        EXPECT_EQ(GalleryRows(), 0);
    }
}

TEST_F(StorageStartup, AnEncryptedWorkingCopyThatDoesNotOpenIsLeftInPlace) {
    // Under a wrong key an encrypted file reads like no database at all: it must not be replaced.
    Install(Config(true, KEY_HEX, KEY_HEX));
    // Like the 5000 x's in the test above, this is no readable database, but with the encrypted
    // flag set the start raises DbError instead of setting the file aside.
    const std::string foreign(8192, 'z');
    WriteFile(WorkingCopy(), foreign);
    Engine::LogCapture log;
    EXPECT_THROW(InitializeDatabase(), DbError);
    EXPECT_EQ(ReadFile(WorkingCopy()), foreign);
    EXPECT_FALSE(fs::exists(folders.Private() / "Data.db.damaged"));
}

TEST_F(StorageStartup, TemporariesOfAKilledCopyAreSweptAtStartUp) {
    Install(Config(false, "", ""));
    // What a copy killed before its rename leaves: a temporary of a process that is gone.
    WriteFile(folders.Private() / "Data.db.tmp4194999-0", std::string(100, 'p'));
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folders.Private())) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, but a one-element list needs no sorting. It also shows that
    // the start leaves no other file beside the working copy.
    EXPECT_EQ(names, std::vector<std::string>{"Data.db"});
}

TEST_F(StorageStartup, AWorkingCopyInPlaceIsNeverOverwritten) {
    Install(Config(false, "", ""));
    WriteFile(WorkingCopy(), ReadFile(BuiltAssets() / "Data.db"));
    // The extra row makes the working copy differ from the shipped database, so an overwrite would
    // show as 0 rows instead of 1.
    const auto inserted = StorageTest::Sqlite3(WorkingCopy(), "INSERT INTO Gallery (Code) VALUES ('A')");
    ASSERT_EQ(inserted.exitCode, 0) << inserted.output;
    const std::string before = ReadFile(WorkingCopy());
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(ActiveDB::dbPath, ""); // nothing was copied
    EXPECT_EQ(ReadFile(WorkingCopy()), before);
    EXPECT_EQ(GalleryRows(), 1);
}

TEST_F(StorageStartup, ADivisionSlashInTheDateFormatBecomesASlash) {
    // U+2215 looks like a slash but is a different character, three bytes long in UTF-8. Both
    // occurrences must become the one-byte '/', while the rest of the format stays as it is.
    Install(Config(false, "", "", "dd\u2215MM\u2215yyyy HH:mm"));
    InitializeDatabase();
    EXPECT_EQ(ActiveDB::DateTimeFormat, "dd/MM/yyyy HH:mm");
}

TEST_F(StorageStartup, DebugActivationLogsInitializeDatabase) {
    Install(Config(false, "", ""));
    // Must be set before the start, because the message is logged during it. The flag is static,
    // so it is cleared again at the end; EXPECT_EQ, unlike ASSERT_EQ, lets the test run on to that
    // line after a mismatch.
    ActiveDB::isDebug = true;
    Engine::LogCapture log;
    InitializeDatabase();
    EXPECT_EQ(log.Messages(LogLevel::Info), std::vector<std::string>{"Initialize database"});
    ActiveDB::isDebug = false;
}

TEST_F(StorageStartup, ADbNameThatDbsDoesNotListIsLoggedAndLeavesTheDatabaseUnavailable) {
    DbData config = Config(false, "", "");
    // Only DbName changes. Data.db is installed, yet the start does not fall back to it when the
    // configured name is not in the list.
    config.DbName = "Missing.db";
    Install(config);
    Engine::LogCapture log;
    InitializeDatabase();
    EXPECT_EQ(log.Messages(LogLevel::Error),
              std::vector<std::string>{"No Database found with name: Missing.db"});
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_EQ(ActiveDB::Db, nullptr);
    EXPECT_FALSE(fs::exists(folders.Private() / "Missing.db"));
}

TEST_F(StorageStartup, ADatabaseMissingFromTheInstallationFolderIsLoggedAndUnavailable) {
    // Writes the configuration alone instead of calling Install, so the name is listed but there
    // is no file to copy.
    WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(Config(false, "", "")));
    Engine::LogCapture log;
    InitializeDatabase();
    const std::string source = (folders.Installation() / "Data.db").string();
    // Two entries in this order: the general message first, then the cause with the full source
    // path and the system's error text.
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"No Database found with name: Data.db",
                                        "cannot open " + source + ": No such file or directory"}));
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_FALSE(ActiveDB::SetupOk);
    EXPECT_EQ(ActiveDB::Db, nullptr);
    EXPECT_FALSE(fs::exists(WorkingCopy()));
}

TEST_F(StorageStartup, AFailedCopyLeavesNoWorkingCopyAndTheDatabaseUnavailable) {
    Install(Config(false, "", ""));
    // The private folder cannot be made: a file stands where it would be.
    const fs::path blocked = folders.Root() / "blocked";
    WriteFile(blocked, "x");
    // A directory cannot be created below a regular file, whatever the user's permissions, so the
    // copy fails reliably.
    Engine::Folders::SetPrivate(blocked / "private");
    Engine::LogCapture log;
    InitializeDatabase();
    const auto errors = log.Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches only at the start of the string, making this a prefix test.
    // The reason after the last colon is left open.
    EXPECT_EQ(errors[0].rfind("Can't copy the database Data.db to " + (blocked / "private/Data.db").string() + ": ", 0), 0u)
        << errors[0];
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_EQ(ActiveDB::Db, nullptr);
    EXPECT_EQ(ReadFile(blocked), "x");
}

TEST_F(StorageStartup, ADbNameWithAPathIsRefused) {
    DbData config = Config(false, "", "");
    config.DbName = "../Data.db";
    // The path is listed in Dbs as well, so the lookup in the list cannot be what rejects it; the
    // name itself is refused.
    config.Dbs = {"../Data.db"};
    Install(config);
    Engine::LogCapture log;
    InitializeDatabase();
    EXPECT_EQ(log.Messages(LogLevel::Error),
              std::vector<std::string>{"No Database found with name: ../Data.db"});
    EXPECT_FALSE(ActiveDB::DbAvailable);
}

TEST_F(StorageStartup, AConfigurationThatIsNotOneIsLoggedAndLeftAsItIs) {
    fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db");
    const fs::path config = folders.Installation() / "dbConfing.config";
    // An unreadable configuration is not treated like a missing one: without a file the start
    // activates Data.db with defaults, here it copies nothing.
    WriteFile(config, "{ broken");
    Engine::LogCapture log;
    InitializeDatabase();
    EXPECT_EQ(log.Messages(LogLevel::Error),
              std::vector<std::string>{"Invalid configuration file " + config.string() +
                                       ": not a JSON document"});
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_FALSE(fs::exists(WorkingCopy()));
    EXPECT_EQ(ReadFile(config), "{ broken");
}

TEST_F(StorageStartup, EncryptedFirstStartEncryptsTheCopyAndTheNextStartOpensIt) {
    Install(Config(true, KEY_HEX, KEY_HEX));
    // Created before the first start and kept through the restart, so the key check at the end
    // covers the messages of both.
    Engine::LogCapture log;
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_TRUE(ActiveDB::encrypted);
    // The installed copy stays plain; the working copy is encrypted under the hex key text.
    EXPECT_EQ(ReadFile(folders.Installation() / "Data.db"), ReadFile(BuiltAssets() / "Data.db"));
    // A plain SQLite file begins with these 15 characters and a zero byte; encryption covers the
    // header too.
    EXPECT_NE(ReadFile(WorkingCopy()).substr(0, 15), "SQLite format 3");
    EXPECT_EQ(Sqlcipher(WorkingCopy(), "SELECT count(*) FROM Gallery;"),
              "Error: near line 1: file is encrypted or is not a database\n");
    EXPECT_EQ(Sqlcipher(WorkingCopy(), "PRAGMA key='" + KEY_HEX + "';\nSELECT name FROM sqlite_master "
                                       "WHERE type='table' ORDER BY name;"),
              "Gallery\nKeepcard\nPhotoFile\nSyncStatus\nTest\nsqlite_sequence\n");

    ActiveDB::Db->Open();
    // This row tells the two outcomes of the restart apart: 1 means the encrypted copy was opened
    // again, 0 would mean a fresh copy from the installation.
    ActiveDB::Db->ExecuteNonQuery("INSERT INTO Gallery (Code) VALUES ('A1')");
    ActiveDB::Db->Close();

    Restart();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(GalleryRows(), 1);
    for (const auto& entry : log.Entries()) {
        // Looks for the converted key and for a readable part of the original, so neither form may
        // appear at any log level.
        EXPECT_EQ(entry.message.find(KEY_HEX), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("s3cret"), std::string::npos) << entry.message;
    }
}

TEST_F(StorageStartup, APendingKeyChangeRekeysTheWorkingCopy) {
    const std::string oldKey = DbManager::ConvertStringToHex("old");
    const std::string newKey = DbManager::ConvertStringToHex("new");
    // With equal keys the first start simply encrypts the copy under oldKey, which gives the next
    // start something to change.
    Install(Config(true, oldKey, oldKey));
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);

    WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(Config(true, newKey, oldKey)));
    Restart();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    // The active pair is updated in memory after the change, although the configuration file still
    // holds oldKey in second place.
    EXPECT_EQ(ActiveDB::dbPasswords[1], newKey);
    EXPECT_EQ(Sqlcipher(WorkingCopy(), "PRAGMA key='" + newKey + "';\nSELECT count(*) FROM Test;"), "0\n");
    EXPECT_EQ(GalleryRows(), 0);

    // The configuration is never rewritten: later starts find the change already made.
    Restart();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(GalleryRows(), 0);
    EXPECT_EQ(Sqlcipher(WorkingCopy(), "PRAGMA key='" + newKey + "';\nSELECT count(*) FROM Test;"), "0\n");
}

TEST_F(StorageStartup, AWrongKeyIsRaisedAndLeavesTheWorkingCopyIntact) {
    Install(Config(true, KEY_HEX, KEY_HEX));
    InitializeDatabase();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    const std::string before = ReadFile(WorkingCopy());

    const std::string other = DbManager::ConvertStringToHex("other");
    // Both entries hold the other key, so neither of them opens the copy.
    WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(Config(true, other, other)));
    // Restart is not used here because InitializeDatabase is expected to throw and has to run
    // inside MessageOf, with the log capture already in place.
    ActiveDB::Reset();
    Engine::LogCapture log;
    const std::string message = MessageOf<DbError>([] { InitializeDatabase(); });
    EXPECT_NE(message.find("file is encrypted or is not a database"), std::string::npos) << message;
    // The failure is both logged and raised: a fixed line first, then the same text that the
    // exception carries.
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"Can't acces to database", message}));
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_EQ(ActiveDB::Db, nullptr);
    EXPECT_EQ(ReadFile(WorkingCopy()), before);
}

TEST_F(StorageStartup, ATruncatedWorkingCopyIsRaisedAndNotOverwritten) {
    Install(Config(false, "", ""));
    // The first 1000 bytes keep the SQLite header, so the file still counts as a database. It is
    // therefore not set aside as .damaged like a file of x's; the error is raised and the data
    // stays for recovery.
    const std::string truncated = ReadFile(BuiltAssets() / "Data.db").substr(0, 1000);
    WriteFile(WorkingCopy(), truncated);
    Engine::LogCapture log;
    const std::string message = MessageOf<DbError>([] { InitializeDatabase(); });
    EXPECT_NE(message.find("malformed"), std::string::npos) << message;
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"Can't acces to database", message}));
    EXPECT_FALSE(ActiveDB::DbAvailable);
    EXPECT_EQ(ReadFile(WorkingCopy()), truncated);
}

TEST_F(StorageStartup, MainInitUsesTheActiveDbFieldsAsTheyAre) {
    fs::copy_file(BuiltAssets() / "Data.db", folders.Installation() / "Data.db");
    // The fields are set by hand and Main::Init is called directly, without the InitializeDatabase
    // step the other tests go through.
    ActiveDB::DBName = "Data.db";
    ActiveDB::encrypted = false;
    Main::Init();
    EXPECT_TRUE(ActiveDB::DbAvailable);
    EXPECT_EQ(GalleryRows(), 0);
}

} // namespace
