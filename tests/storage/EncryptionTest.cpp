/*
 * Exercises the encryption of a SQLite database file through DB, checking the bytes on disk, the
 * rows read back and the exact error texts. The fixture gives each test its own temporary folder,
 * where most tests make a plain database of two rows and then encrypt it with EncryptDatabase or
 * through the constructor that takes a new and an old password. Several results are read both by
 * DB and by the SQLCipher command-line tool, so a file that only DB could open would not pass.
 * Where nothing may change, the whole file is read before and after and compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "storage/DB.h"

using namespace Corvane::Tabula::Data;
using StorageTest::MessageOf;
using StorageTest::ReadFile;
using StorageTest::Sqlcipher;

namespace {

bool HasPlainHeader(const std::string& path) {
    // The length 16 keeps the NUL that ends SQLite's header string, and rfind from position 0
    // tests the start alone. A file shorter than 16 bytes gives false.
    return ReadFile(path).rfind(std::string("SQLite format 3\0", 16), 0) == 0;
}

const std::string NOT_A_DATABASE = "Error with prepare query! error: file is encrypted or is not a database";

class StorageEncryption : public ::testing::Test {
protected:
    // Must stay above path, whose initializer calls folder.File: members are initialized in the
    // order they are declared.
    StorageTest::TempFolder folder;
    std::string path = folder.File("data.db");

    // Stores the codes abc'1 (its apostrophe doubled in the SQL) and xyz2. The user_version of 7
    // lives in the database header and not in a table, so it shows whether encryption carries over
    // more than the rows.
    void MakePlainDatabase(const std::string& file) {
        DB plain(file, std::nullopt);
        plain.Open();
        plain.ExecuteNonQuery("CREATE TABLE Keepcard (ID INTEGER PRIMARY KEY, code TEXT)");
        plain.ExecuteNonQuery("INSERT INTO Keepcard (code) VALUES ('abc''1')");
        plain.ExecuteNonQuery("INSERT INTO Keepcard (code) VALUES ('xyz2')");
        plain.ExecuteNonQuery("PRAGMA user_version = 7");
        plain.Close();
    }

    // Ends every code with a semicolon, giving "abc'1;xyz2;" for the usual two rows and an empty
    // text for an empty table. A key that does not fit raises DbError from ExecuteQuery instead of
    // returning.
    std::string CodesWith(const std::string& file, const std::optional<std::string>& key) {
        DB db(file, key);
        db.Open();
        const MDDataTable table = db.ExecuteQuery("SELECT code FROM Keepcard ORDER BY ID");
        db.Close();
        std::string codes;
        for (const MDDataRowPtr& row : table.Rows()) {
            codes += row->Item("code").Get<std::string>() + ";";
        }
        return codes;
    }

    std::string CliCodes(const std::string& file, const std::string& key) {
        return Sqlcipher(file, "PRAGMA key='" + key + "';\nSELECT code FROM Keepcard ORDER BY ID;\n");
    }
};

TEST_F(StorageEncryption, PlainFileIsRewrittenEncryptedAndOpensInTheCli) {
    MakePlainDatabase(path);
    DB db(path, "s3cret key");
    db.EncryptDatabase();
    EXPECT_FALSE(HasPlainHeader(path));
    // The working file beside the database must be gone once the encrypted one is in place.
    EXPECT_FALSE(std::filesystem::exists(path + ".encrypting"));
    EXPECT_EQ(CliCodes(path, "s3cret key"), "abc'1\nxyz2\n");
    EXPECT_EQ(CodesWith(path, "s3cret key"), "abc'1;xyz2;");
    db.Open();
    EXPECT_EQ(db.GetDataRow("PRAGMA user_version")->Item("user_version"), DbValue(std::int64_t{7}));
    db.Close();
}

TEST_F(StorageEncryption, EncryptingTwiceChangesNothing) {
    MakePlainDatabase(path);
    DB db(path, "k");
    db.EncryptDatabase();
    const std::string once = ReadFile(path);
    db.EncryptDatabase();
    // A new DB object knows nothing of the earlier calls, so it has to tell from the file that
    // there is nothing to do. Encrypting anew would draw a new random salt and change the bytes.
    DB(path, "k").EncryptDatabase();
    EXPECT_EQ(ReadFile(path), once);
}

TEST_F(StorageEncryption, EncryptedFileWithAnotherKeyIsLeftAsItIs) {
    MakePlainDatabase(path);
    DB(path, "right").EncryptDatabase();
    const std::string encrypted = ReadFile(path);
    // A key that does not fit raises nothing here; the file simply stays under its first key.
    DB(path, "wrong").EncryptDatabase();
    EXPECT_EQ(ReadFile(path), encrypted);
    EXPECT_EQ(CodesWith(path, "right"), "abc'1;xyz2;");
}

TEST_F(StorageEncryption, NoKeyOrMissingFileChangesNothing) {
    MakePlainDatabase(path);
    const std::string plain = ReadFile(path);
    DB(path, std::nullopt).EncryptDatabase();
    DB(path, "").EncryptDatabase();
    EXPECT_EQ(ReadFile(path), plain);
    const std::string missing = folder.File("missing.db");
    DB(missing, "k").EncryptDatabase();
    // SQLite creates a missing file when it opens one for writing, so this shows that the call
    // left no new file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(StorageEncryption, WrongOrNoKeyFailsAtTheFirstStatement) {
    MakePlainDatabase(path);
    DB(path, "right").EncryptDatabase();
    const std::string encrypted = ReadFile(path);
    for (const std::optional<std::string>& key : {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
        DB db(path, key);
        // Opening succeeds even with a wrong key, because SQLCipher checks the key only when the
        // first page is read.
        db.Open();
        EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT code FROM Keepcard"); }), NOT_A_DATABASE);
        // This path puts its own prefix in front and has no space after "error:", so
        // NOT_A_DATABASE cannot be reused.
        EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("INSERT INTO Keepcard (code) VALUES ('x')"); }),
                  "Error with sqlite3 step!Error with prepare query! error:file is encrypted or is not a database");
        db.Close();
    }
    EXPECT_EQ(ReadFile(path), encrypted);
}

TEST_F(StorageEncryption, KeyOnAPlainFileFailsAtTheFirstStatement) {
    MakePlainDatabase(path);
    const std::string plain = ReadFile(path);
    DB db(path, "k");
    db.Open();
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT code FROM Keepcard"); }), NOT_A_DATABASE);
    db.Close();
    EXPECT_EQ(ReadFile(path), plain);
}

TEST_F(StorageEncryption, NewFileCreatedWithAKeyOpensInTheCliWithThatKey) {
    DB db(path, "fresh");
    for (int round = 0; round < 3; ++round) { // repeated opens reuse the derived key
        db.Open();
        // Only the first round makes the table. The later rounds must open the same file with the
        // same key for r0, r1 and r2 to end up together.
        if (round == 0) {
            db.ExecuteNonQuery("CREATE TABLE Keepcard (ID INTEGER PRIMARY KEY, code TEXT)");
        }
        db.ExecuteNonQuery("INSERT INTO Keepcard (code) VALUES ('r" + std::to_string(round) + "')");
        db.Close();
    }
    EXPECT_FALSE(HasPlainHeader(path));
    EXPECT_EQ(CliCodes(path, "fresh"), "r0\nr1\nr2\n");
    EXPECT_EQ(CliCodes(path, "other"), "Error: near line 2: file is encrypted or is not a database\n");
}

TEST_F(StorageEncryption, OpeningAnEmptyFileWithAKeyTwiceKeepsOneSalt) {
    DB db(path, "k");
    db.Open();
    db.ExecuteQuery("SELECT 1"); // nothing written yet
    db.Close();
    db.Open();
    db.ExecuteNonQuery("CREATE TABLE Keepcard (ID INTEGER PRIMARY KEY, code TEXT)");
    db.Close();
    // An empty text from both readers means success with no rows: DB would have thrown, and the
    // tool would have printed its error.
    EXPECT_EQ(CodesWith(path, "k"), "");
    EXPECT_EQ(CliCodes(path, "k"), "");
}

TEST_F(StorageEncryption, KeyChangeReKeysAFileEncryptedUnderTheOldKey) {
    MakePlainDatabase(path);
    DB(path, "old").EncryptDatabase();
    const std::array<std::optional<std::string>, 2> passwords = {"new", "old"};
    {
        // The constructor changes the key before Open is called. The order is new first, then old,
        // and the connection then works with the new key.
        DB changed(path, passwords);
        changed.Open();
        EXPECT_EQ(changed.GetDataRow("SELECT count(*) AS n FROM Keepcard")->Item("n"), DbValue(std::int64_t{2}));
        changed.Close();
    }
    EXPECT_EQ(CliCodes(path, "new"), "abc'1\nxyz2\n");
    EXPECT_EQ(CliCodes(path, "old"), "Error: near line 2: file is encrypted or is not a database\n");
    // The pair stays pending in the configuration: the next start runs the same change again.
    DB again(path, passwords);
    // On the second run the file is already under "new" and "old" no longer fits it, yet that is
    // no error and the rows stay readable.
    EXPECT_EQ(CodesWith(path, "new"), "abc'1;xyz2;");
}

TEST_F(StorageEncryption, KeyChangeOnAPlainFileEncryptsUnderTheNewKey) {
    MakePlainDatabase(path);
    const std::vector<std::optional<std::string>> passwords = {"new", "old"};
    DB changed(path, passwords);
    // No Open comes before this check: constructing the object is enough to encrypt the file.
    EXPECT_FALSE(HasPlainHeader(path));
    EXPECT_EQ(CliCodes(path, "new"), "abc'1\nxyz2\n");
}

TEST_F(StorageEncryption, KeyChangeWithAWrongOldKeyLeavesTheFile) {
    MakePlainDatabase(path);
    DB(path, "actual").EncryptDatabase();
    const std::string encrypted = ReadFile(path);
    const std::vector<std::optional<std::string>> passwords = {"new", "guess"};
    DB changed(path, passwords);
    EXPECT_EQ(ReadFile(path), encrypted);
    EXPECT_EQ(CodesWith(path, "actual"), "abc'1;xyz2;");
}

TEST_F(StorageEncryption, KeyChangeNeedsTwoPasswords) {
    const std::vector<std::optional<std::string>> one = {"new"};
    EXPECT_EQ(MessageOf<ArgumentError>([&] { DB db(path, one); }),
              "The key-changing DB constructor needs two passwords, the new and the old.");
}

TEST_F(StorageEncryption, TruncatedPlainFileIsNotEncryptedNorOverwritten) {
    MakePlainDatabase(path);
    {
        DB db(path, std::nullopt);
        db.Open();
        // A hundred texts of 200 characters make over 20,000 bytes of rows, so that cutting the
        // file in half really takes pages away.
        for (int i = 0; i < 100; ++i) {
            db.ExecuteNonQuery("INSERT INTO Keepcard (code) VALUES ('" + std::string(200, 'c') + "')");
        }
        db.Close();
    }
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const std::string damaged = ReadFile(path);
    const std::string message = MessageOf<DbError>([&] { DB(path, "k").EncryptDatabase(); });
    // Only the start of the message is fixed, since what follows is the error met while reading
    // the damaged file.
    EXPECT_EQ(message.rfind("Error with encrypting database " + path + " ! error: ", 0), 0u) << message;
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(path + ".encrypting"));
}

TEST_F(StorageEncryption, EncryptingWhileOpenIsRefusedAndChangesNothing) {
    MakePlainDatabase(path);
    const std::string plain = ReadFile(path);
    DB db(path, std::nullopt);
    db.Open();
    DB keyed(path, "k");
    // The key does not suit this plain file, but no statement runs, so Open passes and the refusal
    // is about the open connection.
    keyed.Open();
    EXPECT_EQ(MessageOf<DbError>([&] { keyed.EncryptDatabase(); }),
              "Error with encrypting database " + path + " ! error: the database is open");
    keyed.Close();
    db.Close();
    EXPECT_EQ(ReadFile(path), plain);
}

TEST_F(StorageEncryption, PathWithAnApostropheIsEncrypted) {
    // In SQL text an apostrophe ends a quoted path unless it is doubled.
    const std::string odd = folder.File("it's.db");
    MakePlainDatabase(odd);
    DB(odd, "k").EncryptDatabase();
    EXPECT_FALSE(HasPlainHeader(odd));
    EXPECT_EQ(CodesWith(odd, "k"), "abc'1;xyz2;");
}

TEST_F(StorageEncryption, EncryptedFileKeepsThePermissionsOfThePlainOne) {
    namespace fs = std::filesystem;
    // One umask gives new files one mode, so a rewritten file that did not take over the old
    // permissions would fail for at least one of these two.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read}) {
        MakePlainDatabase(path);
        fs::permissions(path, mode);
        DB(path, "k").EncryptDatabase();
        EXPECT_FALSE(HasPlainHeader(path));
        EXPECT_EQ(fs::status(path).permissions(), mode);
        // The next round creates its table again and needs the path to be free.
        fs::remove(path);
    }
}

} // namespace
