#include "app/StartUp.h"

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "app/PhotoTools.h"
#include "engine/CameraPermission.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Worker.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"

namespace TavoLark {

namespace {

std::shared_future<void> lastPurge;

} // namespace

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
    // The ledger's tables for working copies made before them, then the trash's expired items: a
    // scan of the whole gallery, on its own connection.
    try {
        Ledger::EnsureTables(db);
        auto purge = std::make_shared<std::promise<void>>();
        std::shared_future<void> purged = purge->get_future().share();
        Engine::StartOnWorker([purge, db = db->Twin(), media = Engine::Folders::Private() / "Images",
                               now = Corvane::Helpers::DateTime::Now()] {
            try {
                const int removed = Ledger::PurgeTrash(db, media, now);
                if (removed > 0) Engine::Log::Info("Removed " + std::to_string(removed) + " items deleted over 30 days ago");
            } catch (const std::exception& error) {
                Engine::Log::Error(std::string("Cannot keep the trash: ") + error.what());
            }
            purge->set_value();
        });
        _purge = lastPurge = std::move(purged);
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("Cannot keep the trash: ") + error.what());
    }
    // What Home shows first, counted and measured while the intro starts.
    Globals::CountAhead();
    PhotoTools::MeasureStorageAhead();
    _awaiting = true;
}

void DbInitializer::Update() {
    // Waited for in the first frame, before frames would follow real time for them.
    if (!std::exchange(_awaiting, false)) return;
    if (_purge.valid()) _purge.wait();
    Globals::AwaitCountAhead();
    PhotoTools::AwaitStorageAhead();
}

std::shared_future<void> TrashPurged() { return lastPurge; }

} // namespace TavoLark
