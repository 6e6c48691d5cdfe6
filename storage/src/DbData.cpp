/*
 * Converts the configuration between its in-memory form and JSON text. Writing emits the fields as
 * they stand, while reading checks presence, type, integer range and list lengths before it hands
 * back a result. Dbs, Passwords and DbEncryptedList are parallel: position n in each describes the
 * same database. Content that fails a check surfaces as ConfigError with a message naming the
 * problem.
 */
#include "storage/DbData.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace Corvane::Tabula {

// The name is copied into DbName and then moved into Dbs, so the list starts with that one
// database. No matching Passwords or DbEncryptedList entry is added here; the caller has to append
// one of each to keep the lists parallel.
DbData::DbData(std::string dbName, int paginationSize, std::string password, std::string classPath,
               bool crypted, std::string dateTimeFormat)
    : DbName(dbName),
      Password(std::move(password)),
      ClassPath(std::move(classPath)),
      PaginationSize(paginationSize),
      DateTimeFormat(std::move(dateTimeFormat)),
      Crypted(crypted),
      Dbs{std::move(dbName)} {}

std::string SerializeDbData(const DbData& data) {
    // The ordered variant keeps the fields in the order they are assigned; the plain json type
    // would sort them by key.
    nlohmann::ordered_json json;
    json["DbName"] = data.DbName;
    json["Password"] = data.Password;
    json["ClassPath"] = data.ClassPath;
    json["PaginationSize"] = data.PaginationSize;
    json["DateTimeFormat"] = data.DateTimeFormat;
    json["Crypted"] = data.Crypted;
    json["Dbs"] = data.Dbs;
    json["Passwords"] = data.Passwords;
    json["DbEncryptedList"] = data.DbEncryptedList;
    return json.dump(4) + "\n";
}

namespace {

// Turns the JSON library's own type exception into ConfigError, so callers have one exception type
// to catch for a missing or mistyped field.
template <typename T>
T Field(const nlohmann::json& json, const char* name) {
    auto member = json.find(name);
    if (member == json.end()) {
        throw ConfigError(std::string("missing field ") + name);
    }
    try {
        return member->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw ConfigError(std::string("field ") + name + " has the wrong type");
    }
}

// A whole number within int's range. The JSON reader alone would take true or 1.5 and quietly
// wrap 5000000000.
template <>
int Field<int>(const nlohmann::json& json, const char* name) {
    const auto member = json.find(name);
    if (member == json.end()) {
        throw ConfigError(std::string("missing field ") + name);
    }
    if (!member->is_number_integer()) {
        throw ConfigError(std::string("field ") + name + " has the wrong type");
    }
    // The comparison runs in 64 bits before narrowing. The parser stores non-negative numbers as
    // unsigned, so 2147483648 is compared as such and refused, while -5 takes the signed branch
    // and passes.
    const bool inRange =
        member->is_number_unsigned()
            ? member->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
            : member->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                  member->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!inRange) {
        throw ConfigError(std::string("field ") + name + " is out of range");
    }
    return member->get<int>();
}

} // namespace

DbData DeserializeDbData(std::string_view text) {
    // With exceptions turned off, a syntax error yields a discarded value, which is tested next.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        throw ConfigError("not a JSON document");
    }
    // Without this test an array would be reported as a missing DbName field, because find on a
    // non-object returns end.
    if (!json.is_object()) {
        throw ConfigError("not a JSON object");
    }
    DbData data;
    data.DbName = Field<std::string>(json, "DbName");
    data.Password = Field<std::string>(json, "Password");
    data.ClassPath = Field<std::string>(json, "ClassPath");
    data.PaginationSize = Field<int>(json, "PaginationSize");
    data.DateTimeFormat = Field<std::string>(json, "DateTimeFormat");
    data.Crypted = Field<bool>(json, "Crypted");
    data.Dbs = Field<std::vector<std::string>>(json, "Dbs");
    // A pair of another length is refused here rather than cut or padded.
    auto pairs = Field<std::vector<std::vector<std::string>>>(json, "Passwords");
    for (const auto& pair : pairs) {
        if (pair.size() != 2) {
            throw ConfigError("a Passwords entry does not hold exactly two texts");
        }
        data.Passwords.push_back({pair[0], pair[1]});
    }
    data.DbEncryptedList = Field<std::vector<bool>>(json, "DbEncryptedList");
    // Callers use one index for the three lists, so unequal lengths would pair a database with the
    // wrong password or read past an end. Two names with one password pair are refused here.
    if (data.Passwords.size() != data.Dbs.size() || data.DbEncryptedList.size() != data.Dbs.size()) {
        throw ConfigError("Dbs, Passwords and DbEncryptedList differ in length");
    }
    return data;
}

} // namespace Corvane::Tabula
