/*
 * Builds the private folder's path with a closing slash and returns the shared database settings
 * to their empty, unavailable state.
 */
#include "storage/ActiveDB.h"

#include "engine/Folders.h"

namespace Corvane::Tabula::Data {

std::string ActiveDB::LocalFolder() {
    return Engine::Folders::Private().string() + "/";
}

void ActiveDB::Reset() {
    DbAvailable = false;
    SetupOk = false;
    Db.reset();
    DBName.clear();
    dbPath.clear();
    DateTimeFormat.clear();
    encrypted = false;
    dbPasswords = {};
}

} // namespace Corvane::Tabula::Data
