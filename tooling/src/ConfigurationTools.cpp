/*
 * Changes the database configuration held by a DbManager: removes a listed database, switches the
 * configured one, or updates encryption and display settings. DetachDatabase and
 * SetConfiguredDatabase edit a copy of the record and put it back through Replace, while
 * UpdateConfiguration calls the manager's own Update. Input is checked before the manager is
 * changed, and a refusal is a ToolingError.
 */
#include "tooling/ConfigurationTools.h"

#include <algorithm>
#include <array>

#include "storage/DbData.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

// DbManager keeps its record private; a changed copy goes back in through its serialized form.
void Replace(DbManager& manager, const DbData& data) {
    const auto text = SerializeDbData(data);
    manager.ReadConfigFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

void RequireDatabaseIndex(const DbManager& manager, int index) {
    const auto count = manager.DbList().size();
    // Valid indexes run from 0 to count - 1, so an empty list refuses any index.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        throw ToolingError("No database at index " + std::to_string(index) + " (the configuration lists " +
                           std::to_string(count) + ")");
    }
}

void DetachDatabase(DbManager& manager, int dbIndex) {
    RequireDatabaseIndex(manager, dbIndex);
    DbData data = manager.Data();
    const auto at = static_cast<std::size_t>(dbIndex);
    if (data.Dbs[at] == data.DbName) {
        throw ToolingError("Can't detach " + data.DbName +
                           ": it is the configured database; switch to another one first");
    }
    data.Dbs.erase(data.Dbs.begin() + dbIndex);
    // Passwords and flags belong to a database by position. Detaching index 1 of three moves entry
    // 2 to 1 in each list, so all must shrink together; a shorter list may have no entry to
    // remove.
    if (at < data.Passwords.size()) {
        data.Passwords.erase(data.Passwords.begin() + dbIndex);
    }
    if (at < data.DbEncryptedList.size()) {
        data.DbEncryptedList.erase(data.DbEncryptedList.begin() + dbIndex);
    }
    Replace(manager, data);
}

std::string SetConfiguredDatabase(DbManager& manager, std::string name) {
    bool hasEnding = false;
    for (const char* ending : {".db", ".sqlite", ".db3", ".sqlite3"}) {
        // An ending counts anywhere in the name: "shop" becomes "shop.db", while "shop.db3" stays
        // as it is.
        hasEnding = hasEnding || name.find(ending) != std::string::npos;
    }
    if (!hasEnding) {
        name += ".db";
    }
    DbData data = manager.Data();
    if (std::find(data.Dbs.begin(), data.Dbs.end(), name) == data.Dbs.end()) {
        throw ToolingError("No Database found with name: " + name);
    }
    data.DbName = name;
    Replace(manager, data);
    return name;
}

void UpdateConfiguration(DbManager& manager, int index, const ConfigurationChange& change) {
    RequireDatabaseIndex(manager, index);
    const auto at = static_cast<std::size_t>(index);
    const bool wasEncrypted = at < manager.EncryptedDbList().size() && manager.EncryptedDbList()[at];
    // Encrypt wins over Plain; with neither set, the database keeps its present state.
    const bool encrypted = change.Encrypt || (!change.Plain && wasEncrypted);
    // The first entry is the key to use from now on, the second the key the file has now.
    std::array<std::string, 2> password{"", ""};
    if (change.Encrypt) {
        password[0] = change.NewKey;
        // The key the file has now: given, or the configured one.
        password[1] = change.OldKey ? *change.OldKey : wasEncrypted ? manager.ActivePassword(index) : "";
    } else if (encrypted) {
        // Encryption stays on without a new key, so the stored pair is passed on, decoded from
        // hex.
        const auto& pair = manager.PasswordList().at(at);
        password = {DbManager::ConvertHexToString(pair[0]), DbManager::ConvertHexToString(pair[1])};
    }
    if (encrypted && password[0].empty()) {
        throw ToolingError("Encryption requires password.");
    }
    // Settings missing from the change keep the manager's current value.
    manager.Update(index, encrypted, password, change.PageSize.value_or(manager.PaginationSize()),
                   change.ClassPath.value_or(manager.ClassPath()), change.DateFormat.value_or(manager.DateTimeFormat()));
}

} // namespace Corvane::Tabula
