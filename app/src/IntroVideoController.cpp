/*
 * Leads from the intro video to the next screen: Start hooks the end of the video, and VideoEnded
 * copies the saved preferences into Globals before it loads that screen. Separately, TestScript
 * leaves a routine waiting for the database, and RegisterAppComponents ties the shell's component
 * classes to the names the registry knows them by.
 */
#include "app/PhotoTools.h"
#include "app/IntroVideoController.h"

#include <stdexcept>

#include "app/HomeScreenController.h"
#include "app/KeepcardController.h"
#include "app/Panels.h"
#include "app/QRSetupBehaviour.h"
#include "app/StartUp.h"
#include "engine/FrameLoop.h"
#include "engine/Preferences.h"
#include "records/Gallery.h"
#include "records/TestScript.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"

namespace TavoLark {

void IntroVideoController::Start() {
    videoPlayer = GetComponent<Engine::VideoPlayer>();
    // Without a player no end event could come and the next screen would not be opened from here,
    // so the missing component is reported at once.
    if (!videoPlayer) throw std::logic_error("IntroVideoController of \"" + Object().Name() + "\" has no VideoPlayer");
    videoPlayer->AddEndHandler([this](Engine::VideoPlayer&) { VideoEnded(); });
}

void IntroVideoController::VideoEnded() {
    Engine::Preferences& prefs = Engine::Preferences::Current();
    const std::string fotoCode = prefs.GetString("FotoCode");
    // An empty code means no photo was remembered: the frame name and last photo in Globals stay
    // as they are, while the trailer and video names below are assigned even when empty.
    if (!fotoCode.empty()) {
        Globals::FrameName = prefs.GetString("FrameName");
        Globals::LastARFoto = Gallery::GetByCode(fotoCode);
    }
    Globals::TrailerName = prefs.GetString("TrailerName");
    Globals::VideoName = prefs.GetString("VideoName");
    // Loaded last, so the values are in Globals before the next screen is requested.
    Engine::FrameLoop::Current().LoadScreen(NEXT_SCREEN);
}

void TestScript::Start() {
    // The lambda is a temporary that is gone while its coroutine may still be suspended. It
    // captures nothing, and must stay so, because a captured variable would dangle after the wait.
    StartRoutine([]() -> Engine::Routine {
        co_await Engine::WaitUntil([] { return Corvane::Tabula::Data::ActiveDB::DbAvailable; });
        SaveTestRecord();
    }());
}

void RegisterAppComponents() {
    using Engine::ComponentRegistry;
    ComponentRegistry::Add<InitGame>("InitGame");
    ComponentRegistry::Add<DbInitializer>("DbInitializer");
    ComponentRegistry::Add<IntroVideoController>("IntroVideoController");
    ComponentRegistry::Add<TestScript>("TestScript");
    ComponentRegistry::Add<HomeScreenController>("HomeScreenController");
    ComponentRegistry::Add<MenuController>("MenuController");
    ComponentRegistry::Add<PanelController>("PanelController");
    ComponentRegistry::Add<QuitConfirmationRequester>("QuitConfirmationRequester");
    ComponentRegistry::Add<LoadingCircle>("LoadingCircle");
    ComponentRegistry::Add<QRSetupBehaviour>("QRSetupBehaviour");
    TavolarkServiceManager::Register();
    ComponentRegistry::Add<KeepcardController>("KeepcardController");
    ComponentRegistry::Add<KeepcardPanelController>("KeepcardPanelController");
    RegisterPhotoTools();
}

} // namespace TavoLark
