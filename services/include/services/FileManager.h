#pragma once

#include "engine/Component.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Http.h"
#include "engine/Routine.h"
#include "engine/Widgets.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace TavoLark {

// A file to fetch into the media folder: its address and its name there.
struct FileToFetch {
    std::string Url;
    std::string FileName;
};

// How one file of a run ended: in the media folder, or why not ("HTTP 404", "the transfer was
// cut", ...). A photo that landed carries its SHA-256 and size, which FileManager records in the
// ledger (services/PhotoLedger.h).
struct DownloadOutcome {
    std::string FileName;
    bool Landed = false;
    std::string Failure;
    std::string Sha256;
    std::int64_t Size = 0;
};

// A run of downloads on the downloader's worker (FileManager::StartDownloads), as the screen sees
// it. Any thread.
class DownloadRun {
public:
    explicit DownloadRun(std::size_t count) : _count(count) {}

    std::size_t Count() const { return _count; }
    // Files done so far, batch by batch: fetched, found in the media folder already, or failed.
    std::size_t Finished() const { return _finished.load(); }
    // Of them, those whole in the media folder.
    std::size_t Fetched() const { return _fetched.load(); }
    // True once the worker has let go of the run: every file done, or the run cancelled.
    bool Over() const { return _over.load(); }
    // The body bytes of the file under way and its announced length (0 while unknown).
    std::int64_t Downloaded() const { return _downloaded.load(); }
    std::int64_t Length() const { return _length.load(); }
    // Ends the run: the transfer under way is aborted (its partial file removed by the worker) and
    // no other file is started.
    void Cancel() { _cancel = true; }
    // The files done so far, in their order (Finished() of them at least).
    std::vector<DownloadOutcome> Outcomes() const { return OutcomesFrom(0); }
    // Those of them from the `first` on.
    std::vector<DownloadOutcome> OutcomesFrom(std::size_t first) const {
        const std::lock_guard lock(_outcomesLock);
        if (first >= _outcomes.size()) return {};
        return {_outcomes.begin() + static_cast<std::ptrdiff_t>(first), _outcomes.end()};
    }

private:
    friend class FileManager;
    const std::size_t _count;
    std::atomic<std::size_t> _finished{0};
    std::atomic<std::size_t> _fetched{0};
    std::atomic<bool> _over{false};
    std::atomic<std::int64_t> _downloaded{0};
    std::atomic<std::int64_t> _length{0};
    std::atomic<bool> _cancel{false};
    mutable std::mutex _outcomesLock;
    std::vector<DownloadOutcome> _outcomes;
};

// The downloader component of the loading screens and the video view: fetches one remote file at
// a time into the media folder (Globals::PersistentDataPath), streaming it to disk while the bar
// and the percentage show the progress, and makes the thumbnail of every photo it fetched. A photo
// or video already in the media folder is not fetched again; an INI file always is (it describes
// the code being loaded).
//
// A download is written under PartName(name) and moved to the name itself only once the whole
// body has arrived with a success status and passed the check of its kind (CheckDownload), synced
// to the device first; so a file under its own name is always whole and of its kind. Main thread
// only; one download at a time per component.
//
// Designer settings: "LoadingBarContainer", "LoadingBar" (an image, filled 0 to 1) and
// "LoadingProgressText" (a label), each an object reference, each optional.
class FileManager : public Engine::Component {
public:
    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{std::chrono::seconds(5)};
    static constexpr std::chrono::milliseconds TIMEOUT{std::chrono::seconds(600)};
    static constexpr std::string_view PART_SUFFIX = ".part";
    static constexpr std::string_view HTML_SIGNATURE = "<!DOCTYPE html>";
    // The most bytes a process id adds to PART_SUFFIX.
    static constexpr std::size_t PART_PID_BYTES = 10;

    FileManager() = default;
    // Ends a download still under way and removes its partial file.
    ~FileManager() override;

    Engine::Ref<Engine::ScreenObject> LoadingBarContainer;
    Engine::Ref<Engine::FillImage> LoadingBar;
    Engine::Ref<Engine::Label> LoadingProgressText;

    // The time-outs of the requests; tests shorten them.
    std::chrono::milliseconds ConnectTimeout = CONNECT_TIMEOUT;
    std::chrono::milliseconds Timeout = TIMEOUT;

    // Makes sure the file downloadFileName is in the media folder, fetching it from url when it is
    // missing (an INI file every time), then makes its thumbnail (photos; also a photo already
    // there whose thumbnail is missing). The task's result is true when the file is whole in the
    // media folder. A name with a MediaFileNameProblem is refused: nothing is fetched or written,
    // and the refusal is logged at error level with the reason. So is any download while the media
    // folder is not set. A download that fails its check is removed and logged at error level
    // ("Refused the download NAME: REASON"). The task belongs to this component: its awaiter gets
    // Engine::OwnerDestroyed when the component goes meanwhile.
    Engine::Task<bool> DownloadFile(std::string url, std::string downloadFileName);

    // Why the name cannot be a file of the media folder, or "": Engine::PlainFileNameProblem with
    // room for the thumbnail's prefix and the longest suffix of a file being written.
    static std::string MediaFileNameProblem(std::string_view name);

    // The partial file of a download of `name` by this process: name + PART_SUFFIX + its id.
    static std::string PartName(std::string_view name);

    // Why the downloaded file `file`, to be named `name`, must not be kept, or "". By the name's
    // extension (any case): ".ini" at most Globals::MaxIniFileBytes of text lines, no control
    // characters but tabs, one key=value line at least (the readers ignore the others); ".jpg",
    // ".jpeg", ".png" a JPEG or PNG of a size within the decode budget whose data is not cut short
    // (its end marker comes last) and that is at most 8 bytes a pixel; ".mp4" an ISO base media
    // file (its first box "ftyp") that passes the installed video check (SetVideoCheck); anything
    // else any non-empty file. Any thread.
    static std::string CheckDownload(const std::filesystem::path& file, std::string_view name);

    // What CheckDownload asks of a video: "" or why it must not be kept. A program linking
    // services_video_check (services/CMakeLists.txt) has the video player's installed before main
    // (Engine::ProbeVideo: demuxed and its first picture decoded), so only such a program links
    // the video decoders; in any other every video is refused with NO_VIDEO_CHECK.
    using VideoCheck = std::string (*)(const std::filesystem::path& file);
    static constexpr std::string_view NO_VIDEO_CHECK = "this program cannot check videos";
    // Installs the check (null removes it) and returns the one it replaces. Any thread.
    static VideoCheck SetVideoCheck(VideoCheck check);

    // The part of CheckDownload that reads an INI file's text: "" or why it is refused.
    static std::string IniTextProblem(std::string_view text);

    // Fetches the files one after the other on the downloader's worker over one HTTP client, each by
    // DownloadFile's rules (the name refused, a photo or video present kept and its missing
    // thumbnail made, stale partial files swept, the web-page and head tests, CheckDownload, the
    // sync and the move into place, the thumbnail), so each starts as soon as the one before it has
    // ended; a failed one is logged and the run goes on. The bodies that came whole are finished in
    // batches on a thread of the run beside the fetching one (whatever came since the last batch,
    // at most 50 ms after its first): checked, flushed to the device at once, moved into place with
    // one sync of the folder, their digests recorded in the ledger of the active database in one
    // transaction (with those of photos found there without one), then their thumbnails made a few
    // at a time. A batch's outcomes reach the run only then, in the order of the files: a file the
    // run or the ledger counts as landed is on the device under its name, and a process killed
    // meanwhile leaves only partial files and thumbnail temporaries, which the next run of those
    // files sweeps. A cancelled run finishes what came whole. The bar and the percentage show the
    // file under way. Runs of every downloader follow one another, so a cancelled one has removed
    // its partial file before the next starts. AbortDownload and the component's end cancel the run.
    std::shared_ptr<const DownloadRun> StartDownloads(std::vector<FileToFetch> files);

    // Aborts the download under way, if any; its partial file is deleted.
    void AbortDownload();

    // The request of the last download, while it runs and after a response with a non-success
    // status; null otherwise.
    const Engine::HttpRequest* Request() const { return _request.get(); }

    // Shows downloaded / length on the bar and as a whole percentage followed by "%". Leaves both
    // alone while the length is unknown (0).
    void OnDownloadProgress(const Engine::HttpRequest& request, std::int64_t downloaded, std::int64_t length);

    // Reads the first bytes of the body from the fragments received, in order (the HTTP client
    // writes the body into the partial file itself). When the file's first 15 bytes are
    // HTML_SIGNATURE the server sent a web page instead of the file: the request is aborted and
    // nothing more is written.
    void ProcessFragments(std::vector<Engine::HttpFragment> fragments);

    // Registers the component under the name "FileManager" for layouts.
    static void Register();

    // The downloader's name rule: MediaFileNameProblem(name) is "".
    static bool IsBareFileName(std::string_view name) { return MediaFileNameProblem(name).empty(); }

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void Update() override;

private:
    // The routine of DownloadFile.
    Engine::Task<bool> Download(std::string url, std::string downloadFileName);
    // The component's own HTTP client, made on first use and pumped once a frame.
    Engine::HttpClient& Client();
    void OnRequestEvent(Engine::HttpRequest& request);
    // Checks, syncs and renames the body into place and makes the thumbnail, on a worker.
    Engine::Task<bool> CompleteFile();
    // Makes the missing thumbnail of a photo already in the media folder, on a worker.
    Engine::Task<bool> MendThumbnail();
    // Removes the partial file of the current download; a missing file is no error.
    void DeleteFile();
    // Removes the partial files of the current name left by processes no longer running.
    void SweepStaleParts();
    std::filesystem::path FilePath() const;
    std::filesystem::path PartPath() const;
    std::filesystem::path ThumbnailPath() const;
    void ShowComplete();

    std::unique_ptr<Engine::HttpClient> _client;
    Engine::FramePump _pump;
    std::shared_ptr<Engine::HttpRequest> _request;
    std::string _downloadFileName;
    // The file's first bytes as they arrive, up to the length of HTML_SIGNATURE.
    std::string _head;
    // Set when the body must not reach the media folder (a web page, a failed write).
    bool _rejected = false;
    // Set when the whole body came with a success status, for CompleteFile.
    bool _bodyWhole = false;
    // Records the digest of a photo that landed (main thread).
    void RecordDigest(const std::string& fileName, const std::string& sha256, std::int64_t size);
    // The run of StartDownloads under way.
    std::shared_ptr<DownloadRun> _run;
};

} // namespace TavoLark
