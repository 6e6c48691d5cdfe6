#pragma once

#include <future>

#include "engine/Component.h"
#include "engine/PhotoAlbum.h"

namespace TavoLark {

// Start-up component of the first screen: prepares the media folder, the screen's rotation and the
// permissions when its screen starts.
class InitGame : public Engine::Component {
public:
    Engine::AlbumPermission Permissions() const { return _permissions; }

protected:
    void Start() override;

private:
    Engine::AlbumPermission _permissions = Engine::AlbumPermission::Denied;
};

// Start-up component of the first screen: loads the storage configuration and activates the
// database when its screen starts, blocking until done. Activation errors end its start and are
// logged by the engine. Then it purges the trash (Ledger::PurgeTrash), counts Home's counters
// (Globals::CountAhead) and measures the storage (PhotoTools::MeasureStorageAhead) on workers, beside
// the rest of the first frame, and waits for them in its first update.
class DbInitializer : public Engine::Component {
protected:
    void Start() override;
    void Update() override;

private:
    std::shared_future<void> _purge;
    bool _awaiting = false; // the work begun at Start, until the first update
};

// The start-up purge of the trash under way or last ended (not valid when none was started): whatever
// measures what is stored waits for it first.
std::shared_future<void> TrashPurged();

} // namespace TavoLark
