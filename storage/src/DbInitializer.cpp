/*
 * Loads the configuration at startup and copies the configured database's name, date format,
 * passwords and encryption flag into the static ActiveDB fields. Main::Init runs last, once those
 * fields are filled, and is not reached when loading or the name lookup fails.
 */
#include "storage/DbInitializer.h"

#include <algorithm>

#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/DbManager.h"
#include "storage/Main.h"

namespace Corvane::Tabula {

using Data::ActiveDB;

void InitializeDatabase() {
    // Lets construction happen inside the try while the manager outlives it.
    std::optional<DbManager> manager;
    try {
        manager.emplace();
    } catch (const ConfigError& error) {
        Engine::Log::Error(error.what());
        return;
    }
    ActiveDB::DBName = manager->DbName();
    ActiveDB::DateTimeFormat = NormalizeDateFormat(manager->DateTimeFormat());
    const auto& dbs = manager->DbList();
    const auto found = std::find(dbs.begin(), dbs.end(), ActiveDB::DBName);
    if (found == dbs.end()) {
        Engine::Log::Error("No Database found with name: " + ActiveDB::DBName);
        return;
    }
    const auto at = static_cast<std::size_t>(found - dbs.begin());
    ActiveDB::dbPasswords = {manager->PasswordList()[at][0], manager->PasswordList()[at][1]};
    ActiveDB::encrypted = manager->EncryptedDbList()[at];
    Main::Init();
}

} // namespace Corvane::Tabula
