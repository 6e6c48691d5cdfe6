#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Routine.h"
#include "engine/Screen.h"

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

class FileManager;
struct DownloadOutcome;

// A photo of the Gallery table to fetch: its path below Globals::RemotePhotowallUrl and its file
// name in the media folder.
struct PhotoToFetch {
    std::string ImagePath;
    std::string FileName;
};

// The photos of every Gallery row of `db` (rows marked deleted included, but not those removed
// from the trash for good), in row order, whose file (Code + ".jpg") is missing from the media
// folder; rows of videos (a Code ending in ".mp4") are skipped, and so is a row whose file name
// `accept` refuses. With `logPaths`, `firstLine` (when the table has rows) and each local path
// ("add url to list: ") are logged when Globals::IsDebug.
// Database errors reach the caller.
// The file names of photos that are there without their thumbnail go into `withoutThumbnail`
// when it is given.
std::vector<PhotoToFetch> MissingPhotos(const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                                        const std::function<bool(const std::string&)>& accept, bool logPaths,
                                        const char* firstLine = nullptr,
                                        std::vector<std::string>* withoutThumbnail = nullptr);

// What FindMissingPhotos found: the photos to fetch, and the names of rows that are not bare file
// names (not fetched; the screen reports them).
struct MissingPhotoList {
    std::vector<PhotoToFetch> Photos;
    std::vector<std::string> Refused;
};

// FindMissingPhotos also makes the thumbnails of photos that are there without one (a kill or a
// full disk between a photo and its thumbnail), on the worker, logging each.

// MissingPhotos on the engine's worker over a connection of its own to the active database, each
// name checked with Engine::PlainFileNameProblem; the frame loop goes on meanwhile.
Engine::Task<MissingPhotoList> FindMissingPhotos(bool logPaths, const char* firstLine = nullptr);

// Fetches the photos one after the other on the downloader's worker (FileManager::StartDownloads;
// a failed one stays missing, a refused image path is logged and skipped): each frame `remaining`
// shows "Downloading photo N of M" for the one under way; after each, `afterEach` runs (in the
// frame that sees it done, with how it ended). Ends when the run has.
Engine::Routine DownloadPhotos(Engine::Ref<FileManager> fileManager, Engine::Ref<Engine::ScreenObject> remaining,
                               std::vector<PhotoToFetch> photos, std::function<void(const DownloadOutcome&)> afterEach);

// The lines of a text file, without their line ends ("\n", "\r\n"). Throws std::runtime_error
// naming the file when it cannot be opened or read; the file is closed either way.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

// Runs `steps` as the one run under way, `requesting` set meanwhile (the steps clear it at their
// end). A run that fails clears it too, so the visitor's Retry can start the next one; the error
// goes on to the runner. Asked for while a run is under way, it does nothing, after waiting a
// frame when `waitWhenBusy`.
Engine::Routine OneRunAtATime(bool& requesting, Engine::Routine steps, bool waitWhenBusy);

// An info line only when Globals::IsDebug.
void DebugInfo(const std::string& message);

} // namespace TavoLark
