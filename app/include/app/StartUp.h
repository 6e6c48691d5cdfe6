#pragma once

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
// logged by the engine.
class DbInitializer : public Engine::Component {
protected:
    void Start() override;
};

} // namespace TavoLark
