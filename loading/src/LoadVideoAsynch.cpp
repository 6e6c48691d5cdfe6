/*
 * Loads one video, or its trailer if there is one, and then moves on to the screen LevelName.
 * LoadAsyncData checks the parameters in Globals::QrParams, downloads an information file, reads
 * the file names from it and downloads a single media file. The chosen names go to Globals and the
 * preferences before that download, while the gallery row is written only after it succeeds.
 * Failures show the network error panel, and Retry runs the whole sequence again.
 */
#include "loading/LoadingScreens.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "LoadingSupport.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "helpers/DateTime.h"
#include "helpers/IniParser.h"
#include "records/Gallery.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/VideoAddress.h"

namespace TavoLark {

namespace {

using Corvane::Helpers::IniParser;

// Today's local date as yyyy-MM-dd.
std::string Today() {
    const Corvane::Helpers::DateTime today = Corvane::Helpers::DateTime::Today();
    char text[16];
    // Pads to a fixed width, so 7 March 2024 becomes "2024-03-07", the same form that
    // LoadFotoAsynch passes to Creation.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", today.Year(), today.Month(), today.Day());
    return text;
}

} // namespace

void LoadVideoAsynch::DeclareOperations(Engine::OperationTable& table) {
    LoadingScreen::DeclareOperations(table);
    table.Add("Retry", &LoadVideoAsynch::Retry);
}

void LoadVideoAsynch::Start() {
    LoadingScreen::Start();
    StartRoutine(LoadAsyncData());
}

void LoadVideoAsynch::Retry() {
    PanelNetworkError->SetActive(false);
    StartRoutine(LoadAsyncData());
}

Engine::Routine LoadVideoAsynch::LoadAsyncData() {
    // Cleared before anything can fail, so a run that stops early leaves no names of a previous
    // video in Globals.
    Globals::VideoName = "";
    Globals::TrailerName = "";

    // A reference to the global list, not a copy. It is read again after the first download, so
    // QrParams must stay unchanged while this routine runs.
    const std::vector<std::string>& params = Globals::QrParams;
    // The same folder as the video view's: the host number must be a number, the folders are
    // path segments that cannot change the address.
    std::string folder;
    try {
        folder = VideoFolderAddress(params);
    } catch (const std::invalid_argument&) {
        Engine::Log::Error("Refused the video code: it needs a video server number and three folder names");
    }
    if (folder.empty()) {
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }
    // The last of the three folder names, put in front so that information files of different
    // videos do not overwrite each other locally.
    const std::string infoName = params[3] + "_" + INFO_FILE;
    if (!co_await _fileManager->DownloadFile(VideoFileAddress(params, INFO_FILE), infoName)) {
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }

    std::string videoNumber;
    std::string videoFile;
    std::string trailerFile;
    std::string clientName;
    for (const std::string& line : ReadLines(Globals::PersistentDataPath + infoName)) {
        // Pairs each key with the variable it fills. An empty result never replaces a value found
        // earlier, and a repeated key takes its last non-empty value.
        for (auto [key, value] : {std::pair{"videonumber=", &videoNumber}, std::pair{"videofile=", &videoFile},
                                  std::pair{"trailerfile=", &trailerFile}, std::pair{"clientName=", &clientName}}) {
            if (std::string found = IniParser::GetValueByParameter(line, key); !found.empty()) *value = std::move(found);
        }
    }
    if (videoFile.empty()) {
        // Without it the information file itself would be taken for the video.
        Engine::Log::Error("Refused " + infoName + ": it names no videofile");
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }
    // With number "12" and trailer "t.mp4" the local name is "12_t.mp4", while the server is still
    // asked for "t.mp4". That is why the check below covers both names, and skips both when there
    // is no trailer.
    const std::string trailerName = videoNumber + "_" + trailerFile;
    // Names from the file become local paths (here and in the video view) only as bare names.
    if (!CheckFileName(videoFile, infoName) ||
        (!trailerFile.empty() && (!CheckFileName(trailerFile, infoName) || !CheckFileName(trailerName, infoName)))) {
        co_await Engine::NextFrame();
        co_return;
    }

    Engine::Preferences& preferences = Engine::Preferences::Current();
    // The name on the server and the local name. They differ only for a trailer, which replaces
    // the video as the file downloaded here; VideoName still records the main video.
    std::string fetch = videoFile;
    std::string local = videoFile;
    Globals::VideoName = videoFile;
    preferences.SetString("VideoName", videoFile);
    Globals::TrailerName = "";
    // Removes a trailer name left by an earlier video, which would otherwise remain when this one
    // has no trailer.
    preferences.DeleteKey("TrailerName");
    if (!trailerFile.empty()) {
        fetch = trailerFile;
        local = trailerName;
        Globals::TrailerName = trailerName;
        preferences.SetString("TrailerName", trailerName);
    }

    if (!co_await _fileManager->DownloadFile(VideoFileAddress(params, fetch), local)) {
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }

    Gallery record(ActiveDB::Db);
    // The code is the whole local file name. MissingPhotos skips codes ending in ".mp4", so such a
    // row is not taken for a photo to download.
    record.Code(local);
    record.Park(clientName);
    record.Attraction(clientName);
    record.Creation(Today());
    Gallery::AddImage(record);
    Globals::UpdateCounters();
    // Leave would stop all routines, and this line runs inside one. The download has already
    // finished, so there is nothing to abort.
    Engine::FrameLoop::Current().LoadScreen(LevelName);
}

} // namespace TavoLark
