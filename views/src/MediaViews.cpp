/*
 * Registers FileManager first and then adds the two media view controllers to the component
 * registry under the names of their classes.
 */
#include "views/MediaViews.h"

#include "engine/Component.h"
#include "services/FileManager.h"
#include "views/ARFotoController.h"
#include "views/VideoController.h"

namespace TavoLark {

void RegisterMediaViewComponents() {
    using Engine::ComponentRegistry;
    FileManager::Register(); // the video view downloads with it
    ComponentRegistry::Add<VideoController>("VideoController");
    ComponentRegistry::Add<ARFotoController>("ARFotoController");
}

} // namespace TavoLark
