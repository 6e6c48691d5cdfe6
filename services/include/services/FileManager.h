#pragma once

#include "engine/Component.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Http.h"
#include "engine/Routine.h"
#include "engine/Widgets.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TavoLark {

// The downloader component of the loading screens and the video view: fetches one remote file at
// a time into the media folder (Globals::PersistentDataPath), streaming it to disk while the bar
// and the percentage show the progress, and makes the thumbnail of every photo it fetched. A file
// already in the media folder is never fetched again.
//
// A download is written under PART_SUFFIX appended to its name and moved to the name itself only
// once the whole body has arrived with a success status; so a file under its own name is always
// whole. Main thread only; one download at a time per component.
//
// Designer settings: "LoadingBarContainer", "LoadingBar" (an image, filled 0 to 1) and
// "LoadingProgressText" (a label), each an object reference, each optional.
class FileManager : public Engine::Component {
public:
    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{std::chrono::seconds(5)};
    static constexpr std::chrono::milliseconds TIMEOUT{std::chrono::seconds(600)};
    static constexpr std::string_view PART_SUFFIX = ".part";
    static constexpr std::string_view HTML_SIGNATURE = "<!DOCTYPE html>";

    FileManager() = default;
    // Ends a download still under way and removes its partial file.
    ~FileManager() override;

    // Outcome of the last DownloadFile: true when the file is whole in the media folder (already
    // there, or fully downloaded with a success status). False while a download runs.
    bool result = false;

    Engine::Ref<Engine::ScreenObject> LoadingBarContainer;
    Engine::Ref<Engine::FillImage> LoadingBar;
    Engine::Ref<Engine::Label> LoadingProgressText;

    // The download under way, if any; callers may abort it (AbortDownload). Cleared when a download
    // ends, except after a response with a non-success status.
    std::shared_ptr<Engine::HttpRequest> request;

    // The time-outs of the requests; tests shorten them.
    std::chrono::milliseconds ConnectTimeout = CONNECT_TIMEOUT;
    std::chrono::milliseconds Timeout = TIMEOUT;

    // Makes sure the file downloadFileName is in the media folder, fetching it from url when it is
    // missing, then makes its thumbnail (photos fetched by this call only). The caller awaits the
    // task, whose result is `result`. A name with a MediaFileNameProblem is refused: nothing is
    // fetched or written, `result` stays false and the refusal is logged at error level with the
    // reason. So is any download while the media folder is not set. The task belongs to this
    // component: its awaiter gets Engine::OwnerDestroyed when the component goes meanwhile.
    Engine::Task<bool> DownloadFile(std::string url, std::string downloadFileName);

    // Why the name cannot be a file of the media folder, or "": Engine::PlainFileNameProblem with
    // room for the thumbnail's prefix and the longest suffix of a file being written.
    static std::string MediaFileNameProblem(std::string_view name);

    // Aborts `request` if there is one; its partial file is deleted.
    void AbortDownload();

    // Shows downloaded / length on the bar and as a whole percentage followed by "%". Leaves both
    // alone while the length is unknown (0).
    void OnDownloadProgress(Engine::HttpRequest& request, std::int64_t downloaded, std::int64_t length);

    // Reads the first bytes of the body from the fragments received, in order (the HTTP client
    // writes the body into the partial file itself). When the file's first 15 bytes are
    // HTML_SIGNATURE the server sent a web page instead of the file: the request is aborted and
    // nothing more is written.
    void ProcessFragments(std::vector<Engine::HttpFragment> fragments);

    // Makes the thumbnail of the file just downloaded, "tn_" + its name, unless the last download
    // failed or the name ends in "mp4" or "ini". A file that cannot be decoded or a thumbnail
    // that cannot be written is logged and skipped; the download stays good.
    Engine::Routine GenerateThumbnails();

    // Registers the component under the name "FileManager" for layouts.
    static void Register();

    // The downloader's name rule: MediaFileNameProblem(name) is "".
    static bool IsBareFileName(std::string_view name) { return MediaFileNameProblem(name).empty(); }

protected:
    void Configure(Engine::ComponentSettings& settings) override;

private:
    // The routine of DownloadFile.
    Engine::Task<bool> Download(std::string url, std::string downloadFileName);
    // The component's own HTTP client, made on first use and pumped once a frame.
    Engine::HttpClient& Client();
    void OnRequestEvent(Engine::HttpRequest& request);
    void CompleteFile();
    // Removes the partial file of the current download; a missing file is no error.
    void DeleteFile();
    std::filesystem::path FilePath() const;
    std::filesystem::path PartPath() const;

    std::unique_ptr<Engine::HttpClient> _client;
    Engine::FramePump _pump;
    std::string _downloadFileName;
    // The file's first bytes as they arrive, up to the length of HTML_SIGNATURE.
    std::string _head;
    // Set when the body must not reach the media folder (a web page, a failed write).
    bool _rejected = false;
};

} // namespace TavoLark
