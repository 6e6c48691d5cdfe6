#include "app/StartUp.h"

#include <filesystem>

#include "engine/CameraPermission.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"

namespace TavoLark {

void InitGame::Start() {
    const std::string privateFolder = Engine::Folders::Private().string();
    const std::filesystem::path images = privateFolder + "/Images";
    // The media folder is private, as the photos in it are.
    if (!std::filesystem::exists(images) && std::filesystem::create_directories(images)) {
        std::filesystem::permissions(images, std::filesystem::perms::owner_all);
    }

    Globals::PersistentDataPath = privateFolder + "/Images/";
    Globals::StreamingDataPath = Engine::Folders::Installation().string();
    Engine::Log::Debug(Engine::LogLevel::Info, "PersistentDataPath: " + Globals::PersistentDataPath);
    Engine::Log::Debug(Engine::LogLevel::Info, "StreamingDataPath: " + Globals::StreamingDataPath);

    Engine::Device::SetAutorotateToLandscapeLeft(false);
    Engine::Device::SetAutorotateToLandscapeRight(false);

    _permissions = Engine::PhotoAlbum::Current().CheckPermission();
    Engine::Log::Debug(Engine::LogLevel::Info, "PERMISSIONS: " + std::string(Engine::AlbumPermissionName(_permissions)));

    // Only a platform with a camera permission is asked (a phone); a desktop has none.
    Engine::CameraPermission& camera = Engine::CameraPermission::Current();
    if (camera.Exists() && !camera.IsGranted()) {
        camera.Request();
        Engine::Log::Info(std::string("PERMISSIONS CAMERA: ") + (camera.IsGranted() ? "True" : "False"));
    }
}

void DbInitializer::Start() {
    Corvane::Tabula::InitializeDatabase();
    const auto db = Corvane::Tabula::Data::ActiveDB::Db;
    if (!Corvane::Tabula::Data::ActiveDB::DbAvailable || !db) return;
    // The ledger's tables for working copies made before them, then the trash's expired items.
    try {
        Ledger::EnsureTables(db);
        const int purged = Ledger::PurgeTrash(db, Engine::Folders::Private() / "Images", Corvane::Helpers::DateTime::Now());
        if (purged > 0) Engine::Log::Info("Removed " + std::to_string(purged) + " items deleted over 30 days ago");
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("Cannot keep the trash: ") + error.what());
    }
}

} // namespace TavoLark
