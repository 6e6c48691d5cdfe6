#include "storage/Main.h"

#include <filesystem>
#include <memory>
#include <span>

#include "FileIo.h"
#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/BaseObject.h"

namespace Corvane::Tabula {

namespace fs = std::filesystem;
using Data::ActiveDB;

namespace {

// Puts the working copy in place from the installation folder. False when that failed (logged).
bool CopyWorkingCopy(const fs::path& path) {
    const fs::path source = Engine::Folders::Installation() / ActiveDB::DBName;
    std::string error;
    const std::optional<std::string> content = ReadWholeFile(source, error);
    if (!content) {
        Engine::Log::Error("No Database found with name: " + ActiveDB::DBName);
        Engine::Log::Error(error);
        return false;
    }
    try {
        fs::create_directories(path.parent_path());
        Engine::WriteFileAtomically(path, *content, fs::perms::owner_read | fs::perms::owner_write);
    } catch (const std::exception& failure) {
        Engine::Log::Error("Can't copy the database " + ActiveDB::DBName + " to " + path.string() +
                           ": " + failure.what());
        return false;
    }
    ActiveDB::dbPath = (Engine::Folders::Private() / ActiveDB::DBName).string();
    ActiveDB::Db = nullptr;
    return true;
}

// An empty working copy, or an unencrypted one whose first read says it "is not a database". An
// encrypted one is never judged so: a wrong key reads the same way.
bool IsNotADatabase(const fs::path& path) {
    std::error_code error;
    if (fs::file_size(path, error) == 0 && !error) {
        return true;
    }
    if (ActiveDB::encrypted) {
        return false;
    }
    try {
        auto db = std::make_shared<Data::DB>(path.string(), std::nullopt);
        Data::ConnectionScope connection(db);
        db->ExecuteQuery("SELECT count(*) FROM sqlite_master");
        connection.Close();
    } catch (const Data::DbError& failure) {
        return std::string_view(failure.what()).find("is not a database") != std::string_view::npos;
    }
    return false;
}

// Moves a working copy that is no database aside (kept for a look), so a fresh copy replaces it.
bool KeepAside(const fs::path& path) {
    fs::path aside = path;
    aside += ".damaged";
    std::error_code error;
    fs::rename(path, aside, error);
    if (error) {
        Engine::Log::Error("The working copy " + path.string() + " is not a database and could not be kept as " +
                           aside.string() + ": " + error.message());
        return false;
    }
    Engine::Log::Warning("The working copy " + path.string() + " is not a database; it was kept as " +
                         aside.string() + " and is copied again from the installation");
    return true;
}

std::shared_ptr<Data::DB> MakeDatabase(const std::string& path) {
    if (!ActiveDB::encrypted) {
        return std::make_shared<Data::DB>(path, std::nullopt);
    }
    auto& passwords = ActiveDB::dbPasswords;
    std::shared_ptr<Data::DB> db;
    if (passwords[0] == passwords[1]) {
        db = std::make_shared<Data::DB>(path, passwords[0]);
        db->EncryptDatabase();
    } else {
        db = std::make_shared<Data::DB>(path, std::span<const std::optional<std::string>>(passwords));
        db->EncryptDatabase();
        passwords[1] = passwords[0];
    }
    return db;
}

} // namespace

void Main::Init() {
    if (!Engine::IsPlainFileName(ActiveDB::DBName)) {
        Engine::Log::Error("No Database found with name: " + ActiveDB::DBName);
        return;
    }
    const fs::path path = ActiveDB::LocalFolder() + ActiveDB::DBName;
    Engine::RemoveStaleTemporaries(path);
    std::error_code error;
    // Checked for every activation, so a database switched to later gets its copy too.
    const bool replace = fs::exists(path, error) && IsNotADatabase(path);
    if (replace && !KeepAside(path)) {
        return;
    }
    if (!replace && fs::exists(path, error)) {
        ActiveDB::SetupOk = true;
    } else {
        if (!CopyWorkingCopy(path)) {
            return;
        }
        ActiveDB::SetupOk = true;
    }
    Engine::Log::Debug(Engine::LogLevel::Info, "Initialize database");
    try {
        std::shared_ptr<Data::DB> db = MakeDatabase(path.string());
        // A wrong key or a damaged file shows here, not at the first screen that reads.
        Data::ConnectionScope connection(db);
        db->ExecuteQuery("SELECT count(*) FROM sqlite_master");
        connection.Close();
        ActiveDB::Db = std::move(db);
        ActiveDB::DbAvailable = true;
    } catch (const std::exception& failure) {
        Engine::Log::Error("Can't acces to database");
        Engine::Log::Error(failure.what());
        throw;
    }
}

} // namespace Corvane::Tabula
