#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/DB.h"
#include "storage/DbData.h"

namespace Corvane::Tabula {

// The storage configuration: "dbConfing.config" in the installation folder
// (Engine::Folders::Installation()), read at every start and written only by the tooling.
// This is the configuration side; the schema operations sit beside it and work through Db() and
// Data(). Main thread only.
class DbManager {
public:
    static constexpr const char* CONFIG_FILE_NAME = "dbConfing.config";

    // Load(); then, when the installation folder holds the configured database as a regular
    // file, Db() is a DB on it with no key. Throws ConfigError for a file that is not a
    // configuration.
    DbManager();

    // The configuration file: installation folder + "/dbConfing.config".
    static std::filesystem::path ConfigPath();

    // Reads the configuration file. A missing or unreadable file logs "File not found " + the
    // reason, "File not exists in path " and "Create default config data" and takes the default
    // configuration. Throws ConfigError "Invalid configuration file " + path + ": " + what is wrong
    // when the file is there but is not a configuration (the file is left as it is).
    void Load();
    // Restores the configuration from serialized bytes. Throws ConfigError "Invalid
    // configuration: " + what is wrong.
    void ReadConfigFile(const std::vector<std::uint8_t>& bytes);
    // Restores the configuration from a file. Throws ConfigError when it cannot be read or is not
    // a configuration.
    void ReadConfigFile(const std::filesystem::path& path);
    // "Data.db", 100 per page, no key, the installation folder as class path, unencrypted, no date
    // format; one database with the pair "" and "".
    void CreateDefaultConfigData();

    const std::string& DbName() const { return _dbData.DbName; }
    const std::string& DateTimeFormat() const { return _dbData.DateTimeFormat; }
    const std::string& ClassPath() const { return _dbData.ClassPath; }
    int PaginationSize() const { return _dbData.PaginationSize; }
    const std::string& HexPassword() const { return _dbData.Password; }
    bool Encrypted() const { return _dbData.Crypted; }
    const std::vector<std::string>& DbList() const { return _dbData.Dbs; }
    const std::vector<std::array<std::string, 2>>& PasswordList() const { return _dbData.Passwords; }
    const std::vector<bool>& EncryptedDbList() const { return _dbData.DbEncryptedList; }
    const DbData& Data() const { return _dbData; }

    // The tooling's database: the installation folder's copy, opened without a key; null when
    // that file is missing.
    const std::shared_ptr<Data::DB>& Db() const { return _db; }
    void Db(std::shared_ptr<Data::DB> db) { _db = std::move(db); }

    // The plain key of database `index`. Throws IndexOutOfRangeError for an index Dbs lacks.
    std::string ActivePassword(int index) const;

    // Each character's code in lower-case hexadecimal, at least two digits, no separator:
    // "abc" -> "616263". Characters are UTF-16 code units of the UTF-8 text.
    static std::string ConvertStringToHex(std::string_view text);
    // Reverses ConvertStringToHex two digits at a time; "" gives "". Throws ArgumentError for an
    // odd number of digits or a character that is not a hex digit.
    static std::string ConvertHexToString(std::string_view hex);

    // Changes the configuration of database `index` and saves it. The date format "" stays "", a
    // "∕" (U+2215) in it becomes "/". Encrypted: password[0] is the new key, password[1] the key
    // the file has now (ignored when it never had one); without password[0] logs the error
    // "Encryption requires password." and saves nothing. Throws IndexOutOfRangeError for an index
    // Dbs lacks, ConfigError when the file cannot be written.
    void Update(int index, bool encrypted, const std::array<std::string, 2>& password,
                int paginationSize, const std::string& classPath, const std::string& dateTimeFormat);
    // Writes the configuration file atomically (a whole old or a whole new file, never a part),
    // readable and writable by the owner only. Throws ConfigError when it cannot be written.
    void Save() const;
    // Makes another configured database the active one (Main::Init, which copies its working copy
    // when missing). A name with none of ".db", ".sqlite", ".db3", ".sqlite3" gets ".db". A name
    // Dbs lacks logs the error "No Database found with name: " + name and changes nothing.
    void SwitchDatabase(std::string newDbName);
    // The number of user tables in Db(). Throws NullReferenceError when there is no Db().
    int TableNumber();

private:
    DbData _dbData;
    std::shared_ptr<Data::DB> _db;
};

// Every "∕" (U+2215, the division slash) of a date format replaced by "/".
std::string NormalizeDateFormat(std::string_view format);

} // namespace Corvane::Tabula
