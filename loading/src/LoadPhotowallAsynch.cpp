/*
 * Reads the image list of a photowall, stores it through the service manager and downloads the
 * gallery photos that have no local file. Start and Retry launch Steps through OneRunAtATime, so a
 * second request during a run does not start another. Meanwhile Update counts down a timeout that
 * any progress sets back, and it shows the network error panel when the time runs out. Steps ends
 * by setting _downloadComplete, which makes Update either leave the screen or, with a
 * PanelPhotowall, keep it open until the visitor goes on.
 */
#include "loading/LoadingScreens.h"

#include <cstdio>
#include <stdexcept>

#include "LoadingSupport.h"
#include "engine/FrameLoop.h"
#include "engine/Strings.h"
#include "helpers/StringFunctions.h"
#include "helpers/Utf8.h"
#include "records/Gallery.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"

namespace TavoLark {

void LoadPhotowallAsynch::Configure(Engine::ComponentSettings& settings) {
    LoadingScreen::Configure(settings);
    TotImages = settings.Object("TotImages");
    PanelPhotowall = settings.Object("PanelPhotowall");
    PhotowallList = settings.ComponentOn<Engine::Label>("PhotowallList");
}

std::string LoadPhotowallAsynch::WallPhotosText(const std::vector<std::string>& codes) {
    if (codes.empty()) return Engine::Translate("This photowall has no photos yet. Try again later, or go on to the AR view.");
    std::string text = Engine::TranslateCount("Your photowall: {0} photos, now in My photos.", static_cast<long long>(codes.size()));
    // The heading counts all codes, but only the first LISTED_PHOTOS get a line. With a limit of
    // 5, 7 codes would give five lines and then "and 2 more". A code without a gallery row is
    // listed without attraction and park.
    for (std::size_t i = 0; i < codes.size() && i < LISTED_PHOTOS; ++i) {
        text += "\n" + codes[i];
        if (const std::unique_ptr<Gallery> row = Gallery::GetByCode(codes[i])) {
            text += " (" + row->Attraction() + ", " + row->Park() + ")";
        }
    }
    if (codes.size() > LISTED_PHOTOS) text += "\n" + Engine::Translate("and {0} more", {std::to_string(codes.size() - LISTED_PHOTOS)});
    return text;
}

void LoadPhotowallAsynch::DeclareOperations(Engine::OperationTable& table) {
    LoadingScreen::DeclareOperations(table);
    table.Add("Retry", &LoadPhotowallAsynch::Retry);
    table.Add("GoToAR", &LoadPhotowallAsynch::GoToAR);
}

void LoadPhotowallAsynch::Start() {
    LoadingScreen::Start();
    timeout = TIMEOUT;
    StartRoutine(LoadAsyncData());
}

void LoadPhotowallAsynch::Update() {
    // True only when the read count has changed since the last call, so a list that stalls lets
    // the countdown go on.
    if (ShowListProgress(TotImages.Get())) timeout = TIMEOUT;
    if (_downloadComplete) {
        // The wall's photos stay shown until the visitor goes on.
        if (!PanelPhotowall) Leave(LevelName);
        return;
    }
    timeout -= Engine::Time::DeltaTime();
    if (timeout <= 0) ShowNetworkError();
}

std::string LoadPhotowallAsynch::State() const {
    char countdown[32];
    std::snprintf(countdown, sizeof countdown, "%.1f", timeout > 0 ? timeout : 0.0);
    // Gives, for example, "countdown 12.5 s, loading". Loading is tested first because
    // _downloadComplete is already true while Steps waits for its last frame.
    return std::string("countdown ") + countdown + " s" +
           (RunningRoutines() > 0 ? ", loading" : _downloadComplete ? ", loaded" : "") + IncompleteListsState();
}

void LoadPhotowallAsynch::Retry() {
    PanelNetworkError->SetActive(false);
    StartRoutine(LoadAsyncData());
}

void LoadPhotowallAsynch::GoToAR() { Leave(LevelName); }

Engine::Routine LoadPhotowallAsynch::LoadAsyncData() { return OneRunAtATime(_isRequesting, Steps(), true); }

Engine::Routine LoadPhotowallAsynch::Steps() {
    const std::string parameter = Globals::QrParams.empty() ? std::string() : Globals::QrParams.front();
    DebugInfo(parameter);
    // A shorter parameter is sent whole.
    const std::string code =
        Corvane::Helpers::Utf8::Length(parameter) > CODE_LENGTH
            ? Corvane::Helpers::StringFunctions::Left(parameter, CODE_LENGTH)
            : parameter;
    TheServiceManager(); // a run needs one
    // ReadList drops the screen's own reference to the progress when it ends. This local one keeps
    // Codes readable on the line after it.
    const std::shared_ptr<ImageListProgress> progress = NewListProgress();
    co_await ReadList(TavolarkServiceManager::ReadImagesFromPhotowall(code, progress), code, TotImages);
    _wallCodes = progress->Codes;

    // Searches the whole gallery, not just this wall, so photos still missing from earlier runs
    // are fetched too.
    MissingPhotoList missing = co_await FindMissingPhotos(false);
    // A refused name shows the network error panel but does not stop the run: the accepted photos
    // are still downloaded.
    for (const std::string& name : missing.Refused) CheckFileName(name, "the image list");
    // Every reported outcome, failed ones included, restarts the countdown, so the timeout limits
    // the wait for the next photo and not the whole download.
    co_await DownloadPhotos(_fileManager, TotImages, std::move(missing.Photos), [this](const DownloadOutcome&) { timeout = TIMEOUT; });

    Globals::UpdateCounters();
    // OneRunAtATime clears this flag only when an exception leaves Steps, so a normal end has to
    // clear it here, or Retry could never start another run.
    _isRequesting = false;
    _downloadComplete = true;
    if (PanelPhotowall) {
        if (PhotowallList) PhotowallList->Text = WallPhotosText(_wallCodes);
        PanelPhotowall->SetActive(true);
    }
    co_await Engine::NextFrame();
}

} // namespace TavoLark
