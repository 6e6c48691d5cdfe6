/*
 * Runs the start-up steps in order: settings into Globals, the locale, the debug helper's switch
 * and sink, then the component types.
 */
#include "app/Application.h"

#include <string>

#include "app/IntroVideoController.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "helpers/Culture.h"
#include "helpers/Debug.h"
#include "loading/LoadingScreens.h"
#include "services/Globals.h"
#include "views/GalleryController.h"
#include "views/MediaViews.h"

namespace TavoLark {

void SetUpApplication() {
    Globals::ApplySettings();
    // An empty setting leaves the current culture as it is.
    if (const std::string locale = Engine::Settings::Text("DeviceLocale"); !locale.empty()) {
        Corvane::Helpers::Culture::SetCurrent(locale);
    }
    // The switch reads Globals::IsDebug whenever it is called, so a later change of the flag
    // counts.
    Corvane::Helpers::Debug::SetSwitch([] { return Globals::IsDebug; });
    Corvane::Helpers::Debug::SetSink([](std::string_view line) { Engine::Log::Info(line); });
    RegisterAppComponents();
    RegisterLoadingComponents();
    RegisterGalleryComponents();
    RegisterMediaViewComponents();
}

} // namespace TavoLark
