/*
 * Drives a screen that loops a trailer and lets the user download, play, save or share the full
 * video. Start picks the first state from the media names in Globals and from whether the full
 * file is already on disk. The download routine later moves the screen from the download button to
 * the full-screen button. _fullVideoIsPresent carries that state: it gates full-screen playback
 * and decides whether saving and sharing use the full video or the trailer.
 */
#include "views/VideoController.h"

#include <cstdio>
#include <filesystem>

#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/ShareSheet.h"
#include "engine/Strings.h"
#include "records/Gallery.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"
#include "services/VideoAddress.h"

namespace TavoLark {

namespace {

// Null references are skipped, so callers can toggle a screen object without checking it first.
void Show(const Engine::Ref<Engine::ScreenObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

} // namespace

// Zero-padding keeps the text at a fixed width for four-digit years, so 5 March 2024 becomes
// "2024-03-05" and such texts sort by date.
std::string VideoController::CreationText(const Corvane::Helpers::DateTime& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.Year(), day.Month(), day.Day());
    return text;
}

void VideoController::Configure(Engine::ComponentSettings& settings) {
    BtnDownloadFullVideo = settings.RequiredObject("BtnDownloadFullVideo");
    BtnFullScreen = settings.RequiredObject("BtnFullScreen");
    PanelNetworkError = settings.RequiredObject("PanelNetworkError");
    PanelSave = settings.RequiredObject("PanelSave");
    FondoRighe = settings.RequiredObject("FondoRighe");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
}

// The strings are the keys under which the operations are registered, so renaming a method here
// does not change its key.
void VideoController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Back", &VideoController::Back);
    table.Add("DownloadFullVideo", &VideoController::DownloadFullVideo);
    table.Add("PlayFullScreen", &VideoController::PlayFullScreen);
    table.Add("SaveToGallery", &VideoController::SaveToGallery);
    table.Add("ShareVideo", &VideoController::ShareVideo);
}

// Plain concatenation with no separator added: "/data/" and "a.mp4" give "/data/a.mp4", so the
// base path has to bring its own trailing slash.
std::string VideoController::MediaPath(const std::string& name) const { return Globals::PersistentDataPath + name; }

void VideoController::Start() {
    _fileManager = GetComponent<FileManager>();
    // Starting state: background shown, both video buttons hidden. The branches below only switch
    // on what the available media allow.
    Show(FondoRighe, true);
    Show(BtnDownloadFullVideo, false);
    Show(BtnFullScreen, false);
    if (!Globals::TrailerName.empty()) {
        Show(FondoRighe, false);
        _audioSourceTrailer = Object().AddComponent<Engine::AudioSource>();
        _audioSourceFull = Object().AddComponent<Engine::AudioSource>();
        for (Engine::AudioSource* output : {_audioSourceTrailer.Get(), _audioSourceFull.Get()}) {
            // Nothing may sound before the trailer is ready; Prepared starts the trailer's audio
            // and picture together.
            output->PlayOnAwake = false;
            output->Pause();
        }
        vPlayerTrailer = Object().AddComponent<Engine::VideoPlayer>();
        vPlayerTrailer->PlayOnAwake = false;
        vPlayerTrailer->SetUrl(MediaPath(Globals::TrailerName));
        vPlayerTrailer->IsLooping = true;
        vPlayerTrailer->SetAudioOutput(_audioSourceTrailer);
        // Registered before Prepare is called, so the handler is in place whenever preparation
        // finishes.
        vPlayerTrailer->AddPreparedHandler([this](Engine::VideoPlayer& player) { Prepared(player); });
        vPlayerTrailer->Prepare(); // a missing or broken trailer is logged; the screen stays usable
    }
    // Without a full video name there is nothing to fetch or play, so both buttons stay hidden.
    if (Globals::VideoName.empty()) return;
    std::error_code error;
    // The error_code overload does not throw on a file system error; it returns false, which leads
    // to the download button just as a missing file does.
    if (!std::filesystem::exists(MediaPath(Globals::VideoName), error)) {
        Show(BtnDownloadFullVideo, true);
    } else {
        _fullVideoIsPresent = true;
        Show(BtnFullScreen, true);
    }
}

void VideoController::Prepared(Engine::VideoPlayer& vPlayer) {
    if (Globals::IsDebug) Engine::Log::Info("End reached!");
    if (_audioSourceTrailer) _audioSourceTrailer->Play();
    vPlayer.Play();
}

// A second request is ignored while a download is running, because _downloading stays set until
// the routine has handled the result.
void VideoController::DownloadFullVideo() {
    if (!_downloading) StartRoutine(DownloadFullVideoAsync());
}

// Every failure, whether no FileManager, a rejected address or an unsuccessful transfer, leaves
// downloaded false and ends in the same branch, which shows the error panel and brings the button
// back for another try.
Engine::Routine VideoController::DownloadFullVideoAsync() {
    _downloading = true;
    Show(BtnDownloadFullVideo, false);
    bool downloaded = false;
    if (!_fileManager) {
        Engine::Log::Error("VideoController of \"" + Object().Name() + "\" has no FileManager to download with");
    } else {
        std::string address;
        try {
            address = VideoFileAddress(Globals::QrParams, Globals::VideoName);
        } catch (const std::invalid_argument& error) {
            // The address stays empty after this exception, which is what skips the transfer
            // below.
            Engine::Log::Error(error.what());
        }
        if (!address.empty()) {
            downloaded = co_await _fileManager->DownloadFile(address, Globals::VideoName);
        }
    }
    if (downloaded) {
        // The gallery record is written only after a successful download; the video name fills
        // three of its fields, and today's date becomes the creation text.
        Gallery video(ActiveDB::Db);
        video.Attraction(Globals::VideoName);
        video.Code(Globals::VideoName);
        video.Park(Globals::VideoName);
        video.Creation(CreationText(Today()));
        Gallery::AddImage(video);
        Show(BtnFullScreen, true);
        _fullVideoIsPresent = true;
    } else {
        Show(PanelNetworkError, true);
        Show(BtnDownloadFullVideo, true);
    }
    _downloading = false;
    co_await Engine::NextFrame();
}

// Does nothing until the full file is present, either found by Start or just downloaded.
void VideoController::PlayFullScreen() {
    if (_fullVideoIsPresent) StartRoutine(PlayFullScreenAndWait());
}

Engine::Routine VideoController::PlayFullScreenAndWait() {
    co_await Engine::EndOfFrame();
    co_await Engine::EndOfFrame();
    Engine::PlayFullScreenMovie("file://" + MediaPath(Globals::VideoName),
                                {"black", Engine::FullScreenControls::Full, Engine::FullScreenScaling::AspectFit});
    co_await Engine::EndOfFrame();
    co_await Engine::EndOfFrame();
}

void VideoController::SaveToGallery() {
    // Falls back to the trailer while the full video is not on disk, so the name and the path
    // built from it refer to the same file.
    const std::string& name = _fullVideoIsPresent ? Globals::VideoName : Globals::TrailerName;
    try {
        Engine::PhotoAlbum::Current().SaveVideo(MediaPath(name), ALBUM, name);
        // Reached only if SaveVideo did not throw; otherwise the error is logged and shown in the
        // feedback bar, if there is one.
        Show(PanelSave, true);
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("The video was not saved: {0}", {error.what()}));
    }
}

void VideoController::ShareVideo() {
    try {
        Engine::Log::Info("path: " + MediaPath(Globals::VideoName));
        Engine::Log::Info("videoname: " + Globals::VideoName);
        Engine::Log::Info(std::string("_fullVideoIsPresent: ") + (_fullVideoIsPresent ? "True" : "False"));
        const std::string& name = _fullVideoIsPresent ? Globals::VideoName : Globals::TrailerName;
        Engine::ShareSheet::Current().Share({{MediaPath(name)}, name, ""});
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("Sharing did not work: {0}", {error.what()}));
    }
}

void VideoController::Back() {
    // A download still in progress is told to stop before this screen is replaced.
    if (_fileManager) _fileManager->AbortDownload();
    Engine::FrameLoop::Current().LoadScreen(NEXT_SCREEN);
}

} // namespace TavoLark
