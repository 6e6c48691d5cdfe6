/*
 * Exercises the conversion of DbData to and from JSON text, and the way DbManager loads, changes
 * and saves it. A test that builds a manager first creates AppFolders, then places its files in
 * the installation folder, and constructs DbManager last, because the constructor reads the
 * configuration at once. LogCapture comes before the constructor when the loading messages matter,
 * and after it when only a later call is of interest. Saved results are checked by parsing the
 * file again or by building a second manager. ActiveDB is reached through static members, so a
 * switch made by one manager shows in state that outlives it.
 */
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/DbData.h"
#include "storage/DbManager.h"
#include "storage/Errors.h"

namespace {

using Corvane::Tabula::ConfigError;
using Corvane::Tabula::DbData;
using Corvane::Tabula::DbManager;
using Corvane::Tabula::DeserializeDbData;
using Corvane::Tabula::SerializeDbData;
using Corvane::Tabula::Data::ActiveDB;
using Corvane::Tabula::Data::ArgumentError;
using Corvane::Tabula::Data::IndexOutOfRangeError;
using Engine::LogLevel;
using StorageTest::AppFolders;
using StorageTest::MessageOf;
using StorageTest::ReadFile;
using StorageTest::WriteFile;
namespace fs = std::filesystem;

// The constructor lists only Data.db, so the second name and both parallel lists are filled by
// hand. Dbs, Passwords and DbEncryptedList must keep the same length, since index i in each
// describes the same database: 0 is plain, 1 is encrypted.
DbData TwoDatabases() {
    DbData data("Data.db", 50, "", "/classes", false, "dd/MM/yyyy");
    data.Dbs.push_back("Other.db");
    // Passwords are kept as hex text: 6b6579 is "key" (k = 6b, e = 65, y = 79). The first text of
    // a pair is the one ActivePassword decodes.
    data.Passwords = {{"", ""}, {"6b6579", "6b6579"}};
    data.DbEncryptedList = {false, true};
    return data;
}

// Call this before constructing the DbManager under test; the constructor looks for exactly this
// file name in the installation folder.
void WriteConfig(const AppFolders& folders, const DbData& data) {
    WriteFile(folders.Installation() / "dbConfing.config", SerializeDbData(data));
}

// Both directions are checked with one pair, so the hex must be written in lower case, as the
// encoder produces it.
struct HexCase {
    std::string text;
    std::string hex;
};

// The conversion works on characters, not on UTF-8 bytes: the two bytes C3 A9 are one character
// and give "e9", and "e9" decodes to the same two bytes.
TEST(StorageConfigHex, ConvertsEachCharacterCodeAndBack) {
    const HexCase cases[] = {
        {"", ""},
        {"abc", "616263"},
        {"A b", "412062"},
        {"\xC3\xA9", "e9"},            // é, U+00E9: two digits
        {"\x0A", "0a"},                // at least two digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DbManager::ConvertStringToHex(c.text), c.hex) << c.text;
        EXPECT_EQ(DbManager::ConvertHexToString(c.hex), c.text) << c.hex;
    }
    // Above 255 a character takes three or four digits; it does not come back two at a time.
    EXPECT_EQ(DbManager::ConvertStringToHex("\xE2\x82\xAC"), "20ac"); // €
    // Three digits cannot be split into pairs, so a text like this is refused on the way back,
    // just as "616" is below.
    EXPECT_EQ(DbManager::ConvertStringToHex("\xC4\x80"), "100");       // U+0100
    EXPECT_EQ(DbManager::ConvertHexToString("616263"), "abc");
    EXPECT_EQ(DbManager::ConvertHexToString("414243"), "ABC");
    // Decoding accepts upper and lower case digits, even mixed within one text: 4A is J, 4b is K.
    EXPECT_EQ(DbManager::ConvertHexToString("4A4b"), "JK");
}

TEST(StorageConfigHex, MalformedHexIsAnArgumentError) {
    EXPECT_EQ(MessageOf<ArgumentError>([] { DbManager::ConvertHexToString("616"); }),
              "The hex text has an odd number of digits");
    // The digit count is even here, so only the g can cause the error.
    EXPECT_EQ(MessageOf<ArgumentError>([] { DbManager::ConvertHexToString("6g"); }),
              "The hex text holds a character that is not a hex digit");
}

TEST(StorageConfig, SerializedFormNamesEveryFieldAndRestoresIt) {
    const DbData data = TwoDatabases();
    const std::string text = SerializeDbData(data);
    // The quotes are part of the searched text. Without the closing one, a search for Password
    // would also succeed on Passwords.
    for (const char* field : {"\"DbName\"", "\"Password\"", "\"ClassPath\"", "\"PaginationSize\"",
                              "\"DateTimeFormat\"", "\"Crypted\"", "\"Dbs\"", "\"Passwords\"",
                              "\"DbEncryptedList\""}) {
        EXPECT_NE(text.find(field), std::string::npos) << field;
    }
    EXPECT_EQ(DeserializeDbData(text), data);
}

// A freshly constructed DbData has one name but empty Passwords and DbEncryptedList. Code that
// serializes one for reading back has to fill both first, because lists of different length are
// refused.
TEST(StorageConfig, ConstructorFillsSingleFieldsAndListsOnlyTheName) {
    const DbData data("My.db", 10, "pw", "/cp", true, "yyyy");
    EXPECT_EQ(data.DbName, "My.db");
    EXPECT_EQ(data.PaginationSize, 10);
    EXPECT_EQ(data.Password, "pw");
    EXPECT_EQ(data.ClassPath, "/cp");
    EXPECT_TRUE(data.Crypted);
    EXPECT_EQ(data.DateTimeFormat, "yyyy");
    EXPECT_EQ(data.Dbs, std::vector<std::string>{"My.db"});
    EXPECT_TRUE(data.Passwords.empty());
    EXPECT_TRUE(data.DbEncryptedList.empty());
}

TEST(StorageConfig, MissingFileGivesTheDefaultConfiguration) {
    AppFolders folders;
    // The capture has to exist before the manager, as the messages are logged inside the
    // constructor.
    Engine::LogCapture log;
    DbManager manager;
    const std::string path = (folders.Installation() / "dbConfing.config").string();
    // The whole list is compared, so an extra Info message or another order fails the test.
    EXPECT_EQ(log.Messages(LogLevel::Info),
              (std::vector<std::string>{
                  "File not found cannot open " + path + ": No such file or directory",
                  "File not exists in path ", "Create default config data"}));
    EXPECT_EQ(manager.DbName(), "Data.db");
    EXPECT_EQ(manager.PaginationSize(), 100);
    EXPECT_EQ(manager.HexPassword(), "");
    EXPECT_EQ(manager.ClassPath(), folders.Installation().string());
    EXPECT_FALSE(manager.Encrypted());
    EXPECT_EQ(manager.DateTimeFormat(), "");
    // The default configuration also keeps the three lists in step, with one entry in each.
    EXPECT_EQ(manager.DbList(), std::vector<std::string>{"Data.db"});
    EXPECT_EQ(manager.PasswordList(), (std::vector<std::array<std::string, 2>>{{"", ""}}));
    EXPECT_EQ(manager.EncryptedDbList(), std::vector<bool>{false});
    // No Data.db was placed in the installation folder, so there is nothing to open and the
    // pointer stays null.
    EXPECT_EQ(manager.Db(), nullptr);
    EXPECT_FALSE(fs::exists(path)); // the default is not written
}

TEST(StorageConfig, UnreadableFileGivesTheDefaultConfiguration) {
    AppFolders folders;
    // The path exists but cannot be read as a file. That leads to the defaults, unlike a readable
    // file with bad content, which throws ConfigError.
    fs::create_directory(folders.Installation() / "dbConfing.config"); // a folder, not a file
    Engine::LogCapture log;
    DbManager manager;
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Create default config data"));
    EXPECT_EQ(manager.DbName(), "Data.db");
}

TEST(StorageConfig, ReadsTheFileAndOpensTheInstalledCopyWithoutKey) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    // An empty file is enough: SQLite treats it as an empty database, and the test only looks at
    // the path of the resulting object.
    WriteFile(folders.Installation() / "Data.db", "");
    Engine::LogCapture log;
    DbManager manager;
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(manager.Data(), TwoDatabases());
    ASSERT_NE(manager.Db(), nullptr);
    EXPECT_EQ(manager.Db()->Path(), (folders.Installation() / "Data.db").string());
    EXPECT_EQ(manager.ActivePassword(1), "key");
    EXPECT_EQ(manager.ActivePassword(0), "");
    // Two databases make 0 and 1 the valid indexes, so 2 is the first one past the end.
    EXPECT_EQ(MessageOf<IndexOutOfRangeError>([&] { manager.ActivePassword(2); }),
              "No database at index 2");
}

// Holds only the end of the expected message; the test puts the fixed opening and the file's path
// in front of it.
struct InvalidConfigCase {
    std::string content;
    std::string problem;
};

// A configuration of one plain database whose PaginationSize member is `value` as written.
std::string WithPaginationSize(const std::string& value) {
    // The value is inserted without quotes, so "true" reaches the parser as a JSON boolean and
    // "1.5" as a number, not as texts.
    return R"({"DbName": "Data.db", "Password": "", "ClassPath": "", "PaginationSize": )" + value +
           R"(, "DateTimeFormat": "", "Crypted": false, "Dbs": ["Data.db"],
             "Passwords": [["", ""]], "DbEncryptedList": [false]})";
}

// Bad content must neither fall back to the defaults nor be overwritten, so that the user's file
// can still be repaired by hand.
TEST(StorageConfig, ContentThatIsNotAConfigurationIsAClearErrorAndStaysAsItIs) {
    const std::string valid = SerializeDbData(TwoDatabases());
    // Fields are checked one at a time, starting with DbName: a DbName of 5 is reported as a wrong
    // type although the other fields are absent. The two range cases lie outside a 32-bit int,
    // -2147483649 by exactly one. The binary case passes its length explicitly, because a literal
    // starting with a zero byte would otherwise become an empty string.
    const InvalidConfigCase cases[] = {
        {"", "not a JSON document"},
        {"{\"DbName\": ", "not a JSON document"},
        {std::string("\0\x01\x02", 3), "not a JSON document"},
        {"[1, 2]", "not a JSON object"},
        {"{}", "missing field DbName"},
        {R"({"DbName": 5})", "field DbName has the wrong type"},
        {R"({"DbName": "Data.db", "Password": "", "ClassPath": "", "PaginationSize": "100",
             "DateTimeFormat": "", "Crypted": false, "Dbs": [], "Passwords": [],
             "DbEncryptedList": []})",
         "field PaginationSize has the wrong type"},
        // Numbers that are not a whole int are refused, never turned into another number.
        {WithPaginationSize("true"), "field PaginationSize has the wrong type"},
        {WithPaginationSize("1.5"), "field PaginationSize has the wrong type"},
        {WithPaginationSize("5000000000"), "field PaginationSize is out of range"},
        {WithPaginationSize("-2147483649"), "field PaginationSize is out of range"},
        {R"({"DbName": "Data.db", "Password": "", "ClassPath": "", "PaginationSize": 100,
             "DateTimeFormat": "", "Crypted": false, "Dbs": ["Data.db"], "Passwords": [[""]],
             "DbEncryptedList": [false]})",
         "a Passwords entry does not hold exactly two texts"},
        {R"({"DbName": "Data.db", "Password": "", "ClassPath": "", "PaginationSize": 100,
             "DateTimeFormat": "", "Crypted": false, "Dbs": ["Data.db", "B.db"],
             "Passwords": [["", ""]], "DbEncryptedList": [false]})",
         "Dbs, Passwords and DbEncryptedList differ in length"},
    };
    for (const auto& c : cases) {
        // Fresh folders for each case keep one case's file from being read by the next.
        AppFolders folders;
        const fs::path path = folders.Installation() / "dbConfing.config";
        WriteFile(path, c.content);
        EXPECT_EQ(MessageOf<ConfigError>([] { DbManager manager; }),
                  "Invalid configuration file " + path.string() + ": " + c.problem)
            << c.content;
        EXPECT_EQ(ReadFile(path), c.content);
    }
}

// Zero and negative sizes are accepted on reading; the only limit is the range of int.
TEST(StorageConfig, PaginationSizeTakesEveryWholeIntValue) {
    for (int value : {std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max()}) {
        EXPECT_EQ(DeserializeDbData(WithPaginationSize(std::to_string(value))).PaginationSize, value);
    }
}

TEST(StorageConfig, ReadConfigFileFromBytesAndFromAPath) {
    AppFolders folders;
    // No configuration file exists yet, so the manager starts from the defaults, which the reads
    // below replace completely.
    DbManager manager;
    const std::string text = SerializeDbData(TwoDatabases());
    manager.ReadConfigFile(std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(manager.Data(), TwoDatabases());

    const fs::path other = folders.Root() / "other.config";
    DbData single("Single.db", 7, "", "", false, "");
    single.Passwords = {{"", ""}};
    single.DbEncryptedList = {false};
    WriteFile(other, SerializeDbData(single));
    manager.ReadConfigFile(other);
    EXPECT_EQ(manager.Data(), single);

    // Bytes have no path, so this message names no file, unlike the one for a bad file on disk.
    EXPECT_EQ(MessageOf<ConfigError>([&] { manager.ReadConfigFile(std::vector<std::uint8_t>{'x'}); }),
              "Invalid configuration: not a JSON document");
    EXPECT_EQ(manager.Data(), single); // a failed read changes nothing
}

// Update saves by itself, so no separate Save call is needed here.
TEST(StorageConfig, SaveWritesAWholeFileReadableByTheOwnerOnly) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    DbManager manager;
    manager.Update(0, false, {"", ""}, 25, "/new", "yyyy-MM-dd");
    const fs::path path = folders.Installation() / "dbConfing.config";
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Updating a plain database without encryption changes just these three fields; names, key
    // pairs and flags stay as they were.
    DbData expected = TwoDatabases();
    expected.PaginationSize = 25;
    expected.ClassPath = "/new";
    expected.DateTimeFormat = "yyyy-MM-dd";
    EXPECT_EQ(DeserializeDbData(ReadFile(path)), expected);
    // Nothing but the configuration is left in the folder.
    std::vector<std::string> names;
    // Any helper file left behind by the saving would appear here as a second name.
    for (const auto& entry : fs::directory_iterator(folders.Installation())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"dbConfing.config"});
}

TEST(StorageConfig, SaveIntoAMissingFolderIsAnErrorAndLeavesNothing) {
    AppFolders folders;
    DbManager manager;
    // The folder changes after construction, and the expected message holds the new path: Save
    // works out its target when called, not when the manager is built.
    Engine::Folders::SetInstallation(folders.Root() / "missing");
    EXPECT_EQ(MessageOf<ConfigError>([&] { manager.Save(); }),
              "Can't save configuration file " + (folders.Root() / "missing/dbConfing.config").string() +
                  ": No such file or directory");
    // Save does not create the folder on the way to failing.
    EXPECT_FALSE(fs::exists(folders.Root() / "missing"));
}

TEST(StorageConfig, UpdateOfANeverEncryptedDatabaseStoresTheNewKeyInBothEntries) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    DbManager manager;
    // The pair holds the new password and the current one. Database 0 has no current key, so
    // "ignored" is dropped and "abc" is stored twice as 616263. The division slashes U+2215 in the
    // date format are saved as ordinary slashes.
    manager.Update(0, true, {"abc", "ignored"}, 100, "", "dd\u2215MM\u2215yyyy");
    // A second manager loads from disk, which proves that the values were saved and not just held
    // in memory.
    DbManager reread;
    EXPECT_EQ(reread.PasswordList()[0], (std::array<std::string, 2>{"616263", "616263"}));
    EXPECT_EQ(reread.EncryptedDbList()[0], true);
    EXPECT_EQ(reread.DateTimeFormat(), "dd/MM/yyyy");
    EXPECT_EQ(reread.DbName(), "Data.db");
}

TEST(StorageConfig, UpdateOfAnEncryptedDatabaseKeepsTheKeyTheFileHasNow) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    DbManager manager;
    manager.Update(1, true, {"new", "key"}, 100, "", "");
    DbManager reread;
    // The new key comes first ("new" is 6e 65 77) and the key the database file is still encrypted
    // with comes second, so the two may differ.
    EXPECT_EQ(reread.PasswordList()[1], (std::array<std::string, 2>{"6e6577", "6b6579"}));
    // Updating an entry also makes it the current database; before the call the name was Data.db.
    EXPECT_EQ(reread.DbName(), "Other.db");
    EXPECT_EQ(reread.ActivePassword(1), "new");
}

TEST(StorageConfig, UpdateToUnencryptedClearsThePair) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    DbManager manager;
    // Passwords passed along with encryption turned off are discarded.
    manager.Update(1, false, {"x", "y"}, 100, "", "");
    DbManager reread;
    EXPECT_EQ(reread.PasswordList()[1], (std::array<std::string, 2>{"", ""}));
    EXPECT_EQ(reread.EncryptedDbList()[1], false);
}

TEST(StorageConfig, UpdateWithEncryptionAndNoPasswordLogsAndSavesNothing) {
    AppFolders folders;
    WriteConfig(folders, TwoDatabases());
    const std::string before = ReadFile(folders.Installation() / "dbConfing.config");
    DbManager manager;
    Engine::LogCapture log;
    // The first text, the new password, is empty. A filled second text does not make up for it,
    // and the refusal is logged, not thrown.
    manager.Update(1, true, {"", "key"}, 9, "/x", "yyyy");
    EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{"Encryption requires password."});
    EXPECT_EQ(ReadFile(folders.Installation() / "dbConfing.config"), before);
    // The single fields changed before the check stay changed in memory.
    EXPECT_EQ(manager.DbName(), "Other.db");
    EXPECT_EQ(manager.PaginationSize(), 9);
    // The check comes before the key pair is touched, so the old pair survives.
    EXPECT_EQ(manager.PasswordList()[1], (std::array<std::string, 2>{"6b6579", "6b6579"}));
    EXPECT_EQ(MessageOf<IndexOutOfRangeError>([&] { manager.Update(2, false, {"", ""}, 1, "", ""); }),
              "No database at index 2");
}

// The name looked up is observed through the error message, which quotes it after any ending was
// added.
struct SwitchCase {
    std::string asked;
    std::string lookedUp;
};

// There is no configuration file, so the manager knows only Data.db. Looking up Other must fail,
// and the message then shows the name that was tried.
TEST(StorageConfig, SwitchDatabaseAppendsDbOnlyWithoutAKnownEnding) {
    const SwitchCase cases[] = {
        {"Other", "Other.db"},
        {"Other.sqlite", "Other.sqlite"},
        {"Other.db3", "Other.db3"},
        {"Other.sqlite3", "Other.sqlite3"},
    };
    for (const auto& c : cases) {
        AppFolders folders;
        DbManager manager;
        Engine::LogCapture log;
        manager.SwitchDatabase(c.asked);
        EXPECT_EQ(log.Messages(LogLevel::Error),
                  std::vector<std::string>{"No Database found with name: " + c.lookedUp})
            << c.asked;
        EXPECT_EQ(ActiveDB::DBName, "");
        EXPECT_FALSE(ActiveDB::DbAvailable);
    }
}

TEST(StorageConfig, SwitchDatabaseActivatesTheOtherAndCopiesItsMissingWorkingCopy) {
    AppFolders folders;
    DbData data = TwoDatabases();
    // Other.db is created below as a plain database, so its key pair and its flag are both cleared
    // to match.
    data.Passwords[1] = {"", ""};
    data.DbEncryptedList[1] = false;
    WriteConfig(folders, data);
    // The two files hold differently named tables, so the query at the end can tell which one is
    // open.
    ASSERT_EQ(StorageTest::Sqlite3(folders.Installation() / "Data.db", "CREATE TABLE A (x)").exitCode, 0);
    ASSERT_EQ(StorageTest::Sqlite3(folders.Installation() / "Other.db", "CREATE TABLE B (y)").exitCode, 0);
    DbManager manager;
    // Starting from an active Data.db makes the next call a real change from one database to
    // another.
    manager.SwitchDatabase("Data");
    ASSERT_TRUE(ActiveDB::DbAvailable);
    manager.SwitchDatabase("Other");
    EXPECT_EQ(ActiveDB::DBName, "Other.db");
    ASSERT_TRUE(ActiveDB::DbAvailable);
    // The file was created only in the installation folder, so its presence here shows that the
    // switch copied it.
    ASSERT_TRUE(fs::exists(folders.Private() / "Other.db"));
    ActiveDB::Db->Open();
    // Other.db holds a single table, so sqlite_master has one row and the query needs no ordering.
    EXPECT_EQ(ActiveDB::Db->GetDataRow("SELECT name FROM sqlite_master")->Item("name").ToText(), "B");
    ActiveDB::Db->Close();
}

// AUTOINCREMENT makes SQLite add its own table sqlite_sequence. The file therefore holds three
// tables, A, B and that one, and the expected count is 2.
TEST(StorageConfig, TableNumberCountsUserTablesWithoutTheSequenceTable) {
    AppFolders folders;
    ASSERT_EQ(StorageTest::Sqlite3(folders.Installation() / "Data.db",
                                   "CREATE TABLE A (ID INTEGER PRIMARY KEY AUTOINCREMENT); CREATE TABLE B (x); "
                                   "INSERT INTO A DEFAULT VALUES")
                  .exitCode,
              0);
    DbManager manager;
    EXPECT_EQ(manager.TableNumber(), 2);
    // TableNumber must not leave the connection open behind it.
    EXPECT_FALSE(manager.Db()->IsConnectionOpen());
}

// Without an installed Data.db the manager has no database object, and counting then throws
// instead of reporting zero tables.
TEST(StorageConfig, TableNumberWithoutTheInstalledDatabaseIsAnError) {
    AppFolders folders;
    DbManager manager;
    EXPECT_EQ(MessageOf<Corvane::Tabula::Data::NullReferenceError>([&] { manager.TableNumber(); }),
              "Database not available");
}

} // namespace
