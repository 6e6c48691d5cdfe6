#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "storage/Errors.h"

namespace Corvane::Tabula {

// The configuration file's content could not be read as a configuration ("dbConfing.config" that
// is not JSON, lacks a field, or whose database lists are not parallel).
class ConfigError : public Data::StorageError {
public:
    using Data::StorageError::StorageError;
};

// The storage configuration record. The lists are parallel: entry i of each describes Dbs[i].
// A password pair holds the key the file is to have (entry 0) and the key it had before the last
// change (entry 1), both in the hex form of DbManager::ConvertStringToHex, or "" when unencrypted.
struct DbData {
    std::string DbName;
    std::string Password;
    std::string ClassPath;
    int PaginationSize = 0;
    std::string DateTimeFormat;
    bool Crypted = false;
    std::vector<std::string> Dbs;
    std::vector<std::array<std::string, 2>> Passwords;
    std::vector<bool> DbEncryptedList;

    DbData() = default;
    // The six single fields; Dbs holds just dbName, Passwords and DbEncryptedList are empty.
    DbData(std::string dbName, int paginationSize, std::string password, std::string classPath,
           bool crypted, std::string dateTimeFormat);

    bool operator==(const DbData&) const = default;
};

// The serialized form: a JSON object with one member per field, named like the field.
std::string SerializeDbData(const DbData& data);
// Restores a record from its serialized form. Throws ConfigError naming what is wrong when the
// text is not JSON, a field is missing or of another type (PaginationSize: a whole number within
// int's range), the lists differ in length, or a password pair does not hold exactly two texts.
DbData DeserializeDbData(std::string_view text);

} // namespace Corvane::Tabula
