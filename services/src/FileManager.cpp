#include "services/FileManager.h"

#include "engine/Ascii.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Worker.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "services/Thumbnail.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace TavoLark {
namespace {

namespace fs = std::filesystem;

// Installed at start-up by a program that links services_video_check, before any download.
constinit std::atomic<FileManager::VideoCheck> videoCheck{nullptr};

enum class DownloadKind { Ini, Photo, Video, Other };

DownloadKind KindOf(std::string_view name) {
    const std::string lower = Engine::Ascii::ToLower(name);
    const auto endsWith = [&lower](std::string_view tail) { return lower.ends_with(tail); };
    if (endsWith(".ini")) return DownloadKind::Ini;
    if (endsWith(".mp4")) return DownloadKind::Video;
    if (endsWith(".jpg") || endsWith(".jpeg") || endsWith(".png")) return DownloadKind::Photo;
    return DownloadKind::Other;
}

// At most `limit` bytes of the file from `offset` on.
std::string ReadPart(const fs::path& file, std::uintmax_t offset, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(limit, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(in ? limit : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::string IniProblem(const fs::path& file, std::uintmax_t size) {
    if (size > Globals::MaxIniFileBytes) {
        return "it is larger than " + std::to_string(Globals::MaxIniFileBytes) + " bytes";
    }
    return FileManager::IniTextProblem(ReadPart(file, 0, static_cast<std::size_t>(size)));
}

} // namespace

std::string FileManager::IniTextProblem(std::string_view text) {
    bool anyValue = false;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size(); ++lineNumber) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::any_of(line.begin(), line.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return (byte < 0x20 && c != '\t') || byte == 0x7F;
            })) {
            return "line " + std::to_string(lineNumber + 1) + " holds a control character";
        }
        anyValue = anyValue || line.find('=') != std::string_view::npos;
    }
    return anyValue ? "" : "it holds no key=value line";
}

namespace {

std::string PhotoProblem(const fs::path& file, std::uintmax_t size) {
    // Enough for the markers before a JPEG's frame header, EXIF included.
    constexpr std::size_t HEAD_BYTES = 1024 * 1024;
    constexpr std::size_t TAIL_BYTES = 32;
    const std::string head = ReadPart(file, 0, static_cast<std::size_t>(std::min<std::uintmax_t>(size, HEAD_BYTES)));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    Engine::ImageSize claimed;
    try {
        claimed = Engine::ReadImageSize({bytes, head.size()});
        Engine::CheckDecodeBudget(claimed);
    } catch (const Engine::ImageError& error) {
        return error.what();
    }
    if (size > static_cast<std::uintmax_t>(claimed.width) * static_cast<std::uintmax_t>(claimed.height) * 8 + HEAD_BYTES) {
        return "it is larger than a picture of " + std::to_string(claimed.width) + " x " +
               std::to_string(claimed.height) + " can be";
    }
    // A body cut short (a Content-Length shorter than the file) lacks the format's end marker.
    const std::uintmax_t tailStart = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
    const std::string tail = ReadPart(file, tailStart, static_cast<std::size_t>(size - tailStart));
    const bool isJpeg = head.size() > 1 && bytes[0] == 0xFF;
    const std::string_view marker = isJpeg ? std::string_view("\xFF\xD9", 2) : std::string_view("IEND");
    if (tail.find(marker) == std::string::npos) return "its data is cut short";
    return "";
}

// What the first bytes of a body already tell: "" or why it is no file of its kind. An ISO base
// media file begins with its "ftyp" box, a photo with the JPEG or PNG signature.
std::string HeadProblem(DownloadKind kind, std::string_view head) {
    if (kind == DownloadKind::Video && (head.size() < 8 || head.substr(4, 4) != "ftyp")) return "it is not an MP4 file";
    if (kind == DownloadKind::Photo && !head.starts_with("\xFF\xD8\xFF") && !head.starts_with("\x89PNG\r\n\x1A\n")) {
        return "Unknown image format";
    }
    return "";
}

// An MP4 file that passes the installed video check.
std::string VideoProblem(const fs::path& file) {
    if (std::string problem = HeadProblem(DownloadKind::Video, ReadPart(file, 0, 8)); !problem.empty()) return problem;
    const FileManager::VideoCheck check = videoCheck.load();
    return check ? check(file) : std::string(FileManager::NO_VIDEO_CHECK);
}

// What the worker did with a whole body.
struct Completion {
    std::string refusal;   // the check's reason: the file is removed
    std::string failure;   // a write that failed: the file is removed
    std::string thumbnail; // "" or why no thumbnail was made
    bool thumbnailWanted = false;
    std::optional<Ledger::FileDigest> digest; // of a photo that landed, for the check of the photos
};

// The thumbnail of a photo: "" or why it could not be made.
std::string MakeThumbnail(const fs::path& photo, const fs::path& thumbnail) {
    try {
        Thumbnail::Write(photo, thumbnail);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Runs job(i) for every i below count, on half the processors at once (thumbnails are the slowest step
// of a batch, so they bound a run), eight at most.
void ForEachAtOnce(std::size_t count, const std::function<void(std::size_t)>& job) {
    constexpr unsigned MOST_THREADS = 8;
    const std::size_t threads =
        std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency() / 2, 1u, MOST_THREADS));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < count;) job(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t helper = 1; helper < threads; ++helper) helpers.emplace_back(work);
    work();
}

// Moves the whole bodies of `names`, each in its partial file in `media`, into place at once: each
// is checked (CheckDownload), those that pass are flushed to the device together and renamed (one
// sync of the folder), and each photo's digest is taken. So a file is under its name only with its
// data on the device; a body that fails is removed.
std::vector<Completion> MoveIntoPlace(const fs::path& media, const std::vector<std::string>& names) {
    std::vector<Completion> done(names.size());
    const auto discard = [](const fs::path& part) {
        std::error_code ignored;
        fs::remove(part, ignored);
    };
    std::vector<std::size_t> checked;
    std::vector<fs::path> parts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path part = media / FileManager::PartName(names[i]);
        std::error_code error;
        // The client makes the file with the body's first bytes: no file, no body.
        if (!fs::exists(part, error)) {
            done[i].refusal = "the body is empty";
            continue;
        }
        done[i].refusal = FileManager::CheckDownload(part, names[i]);
        if (!done[i].refusal.empty()) {
            discard(part);
            continue;
        }
        checked.push_back(i);
        parts.push_back(part);
    }
    const std::vector<int> synced = Engine::SyncFiles(parts);
    std::vector<std::size_t> photos;
    bool anyMoved = false;
    for (std::size_t k = 0; k < checked.size(); ++k) {
        Completion& completion = done[checked[k]];
        const fs::path file = media / names[checked[k]];
        if (synced[k] != 0) {
            completion.failure = "Cannot write " + parts[k].string() + ": " + std::generic_category().message(synced[k]);
            discard(parts[k]);
            continue;
        }
        std::error_code error;
        fs::rename(parts[k], file, error);
        if (error) {
            completion.failure = "Cannot move the download into place at " + file.string() + ": " + error.message();
            discard(parts[k]);
            continue;
        }
        anyMoved = true;
        if (KindOf(names[checked[k]]) == DownloadKind::Photo) photos.push_back(checked[k]);
    }
    if (anyMoved) Engine::SyncFolder(media);
    ForEachAtOnce(photos.size(), [&](std::size_t k) { done[photos[k]].digest = Ledger::DigestOfFile(media / names[photos[k]]); });
    return done;
}

// Makes the thumbnails of the photos MoveIntoPlace moved, several at a time, and writes them at
// once the same way (WriteFilesAtomically).
void MakeThumbnails(const fs::path& media, const std::vector<std::string>& names, std::vector<Completion>& done) {
    std::vector<std::size_t> photos;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (done[i].refusal.empty() && done[i].failure.empty() && KindOf(names[i]) == DownloadKind::Photo) photos.push_back(i);
    }
    std::vector<std::optional<Engine::FileContent>> thumbnails(photos.size());
    ForEachAtOnce(photos.size(), [&](std::size_t k) {
        Completion& completion = done[photos[k]];
        const fs::path file = media / names[photos[k]];
        completion.thumbnailWanted = true;
        try {
            const std::vector<std::uint8_t> bytes = Thumbnail::Make(file);
            thumbnails[k] = Engine::FileContent{media / (std::string(Thumbnail::PREFIX) + names[photos[k]]),
                                                std::string(bytes.begin(), bytes.end())};
        } catch (const std::exception& error) {
            completion.thumbnail = error.what();
        }
    });
    std::vector<Engine::FileContent> made;
    std::vector<std::size_t> madeFor;
    for (std::size_t k = 0; k < photos.size(); ++k) {
        if (!thumbnails[k]) continue;
        made.push_back(std::move(*thumbnails[k]));
        madeFor.push_back(photos[k]);
    }
    const std::vector<std::error_code> written =
        Engine::WriteFilesAtomically(made, fs::perms::owner_read | fs::perms::owner_write);
    for (std::size_t k = 0; k < made.size(); ++k) {
        if (written[k]) done[madeFor[k]].thumbnail = "Cannot write " + made[k].Path.string() + ": " + written[k].message();
    }
}

// MoveIntoPlace, then MakeThumbnails.
std::vector<Completion> FinishDownloads(const fs::path& media, const std::vector<std::string>& names) {
    std::vector<Completion> done = MoveIntoPlace(media, names);
    MakeThumbnails(media, names, done);
    return done;
}

// The lines of a request that ended without a body to keep.
void LogRequestFailure(const Engine::HttpRequest& current, const std::string& name) {
    using State = Engine::HttpRequestState;
    switch (current.State()) {
    case State::Error:
        if (current.WriteFailed()) {
            Engine::Log::Error(current.ErrorMessage());
        } else if (current.ErrorMessage() == Engine::HttpRequest::BodyTooLargeMessage(current.Options().MaxStreamFileBytes)) {
            Engine::Log::Error(current.ErrorMessage() + " (" + Engine::PrintableFileName(name) + ")");
        }
        // The message and a line feed; a C++ error carries no stack trace to follow it.
        Engine::Log::Debug(Engine::LogLevel::Error, "Request Finished with Error! " +
                   (current.ErrorMessage().empty() ? std::string("No Exception") : current.ErrorMessage() + "\n"));
        break;
    case State::Aborted: Engine::Log::Debug(Engine::LogLevel::Warning, "Request Aborted!"); break;
    case State::ConnectionTimedOut: Engine::Log::Debug(Engine::LogLevel::Error, "Connection Timed Out!"); break;
    case State::TimedOut: Engine::Log::Debug(Engine::LogLevel::Error, "Processing the request Timed Out!"); break;
    default: break;
    }
}

// Why a request brought no body to keep, for the sync status.
std::string FailureOf(const Engine::HttpRequest& current, bool rejected) {
    using State = Engine::HttpRequestState;
    if (rejected) return "a web page or a file of another kind";
    switch (current.State()) {
    case State::Finished:
        return current.Response().IsSuccess() ? "the transfer was cut"
                                              : "HTTP " + std::to_string(current.Response().StatusCode);
    case State::Error: return current.ErrorMessage().empty() ? "the transfer failed" : current.ErrorMessage();
    case State::Aborted: return "aborted";
    case State::ConnectionTimedOut: return "the connection timed out";
    case State::TimedOut: return "the transfer timed out";
    default: return "the transfer failed";
    }
}

// The lines of a completion; true when the file is in place.
bool Report(const Completion& done, const std::string& name, const fs::path& thumbnail) {
    if (!done.refusal.empty()) {
        Engine::Log::Error("Refused the download \"" + Engine::PrintableFileName(name) + "\": " + done.refusal);
        return false;
    }
    if (!done.failure.empty()) {
        Engine::Log::Error(done.failure);
        return false;
    }
    if (done.thumbnailWanted) {
        Engine::Log::Debug(Engine::LogLevel::Info, "Generating thumbnail");
        if (done.thumbnail.empty()) {
            Engine::Log::Debug(Engine::LogLevel::Info, "Save thumbnail to " + thumbnail.string());
        } else {
            Engine::Log::Error("ERROR saving thumbnail to " + thumbnail.string() + ": " + done.thumbnail);
        }
    }
    return true;
}

// The process id a partial file's name ends with (0: none), or nullopt when it has no such form.
std::optional<long> PartWriter(std::string_view name) {
    const std::size_t at = name.rfind(FileManager::PART_SUFFIX);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view pid = name.substr(at + FileManager::PART_SUFFIX.size());
    if (pid.find_first_not_of("0123456789") != std::string_view::npos || pid.size() > FileManager::PART_PID_BYTES) {
        return std::nullopt;
    }
    return pid.empty() ? 0 : std::stol(std::string(pid));
}

// Removes the files of the `names` in `media` that no live download writes, in one look at the
// folder: partial files of this process (an earlier attempt), of a process no longer running, or
// without an id; and thumbnails' temporaries ("tn_" + name + ".tmp<pid>-<n>") of a process no
// longer running.
void SweepPartsOf(const fs::path& media, const std::unordered_set<std::string>& names) {
    const long ours = ::getpid();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(media, error)) {
        const std::string found = entry.path().filename().string();
        bool stale = false;
        if (const auto pid = PartWriter(found)) {
            stale = names.contains(found.substr(0, found.rfind(FileManager::PART_SUFFIX))) &&
                    (*pid == 0 || *pid == ours || !Engine::ProcessMayRun(*pid));
        } else if (const auto temporary = Engine::ParseTemporaryName(found);
                   temporary && temporary->Target.starts_with(Thumbnail::PREFIX)) {
            stale = names.contains(temporary->Target.substr(Thumbnail::PREFIX.size())) && temporary->Writer != 0 &&
                    !Engine::ProcessMayRun(temporary->Writer);
        }
        if (stale) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// A file of a run as the fetching thread leaves it: done, or its whole body waiting in its partial
// file to be finished; `present` for a photo found in the media folder already.
struct Arrival {
    DownloadOutcome outcome;
    bool bodyWaits = false;
    bool present = false;
};

// One file of a run, on the fetching thread; its partial files were swept at the run's start.
Arrival FetchOne(Engine::HttpClient& client, std::atomic<std::int64_t>& downloaded, std::atomic<std::int64_t>& length,
              const std::atomic<bool>& cancel, const fs::path& media, const FileToFetch& fetch,
              std::chrono::milliseconds connectTimeout, std::chrono::milliseconds timeout) {
    const std::string& name = fetch.FileName;
    DownloadOutcome outcome{.FileName = name, .Landed = false, .Failure = "", .Sha256 = "", .Size = 0};
    Engine::Log::Debug(Engine::LogLevel::Info, "Filename: " + Engine::PrintableFileName(name));
    if (const std::string problem = FileManager::MediaFileNameProblem(name); !problem.empty()) {
        Engine::Log::Error("Refused download file name \"" + Engine::PrintableFileName(name) + "\": " + problem);
        outcome.Failure = "refused: " + problem;
        return {outcome};
    }
    const fs::path file = media / name;
    const fs::path part = media / FileManager::PartName(name);
    const fs::path thumbnail = media / (std::string(Thumbnail::PREFIX) + name);
    const DownloadKind kind = KindOf(name);
    std::error_code error;
    if (kind != DownloadKind::Ini && fs::is_regular_file(file, error)) {
        Engine::Log::Debug(Engine::LogLevel::Info, "File already downloaded!");
        if (kind == DownloadKind::Photo && !fs::exists(thumbnail, error)) {
            if (const std::string problem = MakeThumbnail(file, thumbnail); !problem.empty()) {
                Engine::Log::Error("ERROR saving thumbnail to " + thumbnail.string() + ": " + problem);
            } else {
                Engine::Log::Info("Made the missing thumbnail " + thumbnail.string());
            }
        }
        outcome.Landed = true;
        return {outcome, false, kind == DownloadKind::Photo};
    }
    Engine::Log::Debug(Engine::LogLevel::Info, "url: " + fetch.Url);
    downloaded = 0;
    length = 0;

    Engine::HttpRequestOptions options;
    options.Url = fetch.Url;
    options.ConnectTimeout = connectTimeout;
    options.Timeout = timeout;
    options.DisableCache = true;
    options.UseStreaming = true;
    options.StreamFile = part;
    options.StreamFragmentSize = FileManager::HTML_SIGNATURE.size();
    if (kind == DownloadKind::Ini) options.MaxStreamFileBytes = Globals::MaxIniFileBytes;
    std::string head;
    bool rejected = false;
    // Both handlers run inside client.Perform below, on this thread.
    const auto takeHead = [&](Engine::HttpRequest& current) {
        for (const Engine::HttpFragment& fragment : current.TakeFragments()) {
            if (rejected || head.size() >= FileManager::HTML_SIGNATURE.size()) break;
            const std::size_t take = std::min(FileManager::HTML_SIGNATURE.size() - head.size(), fragment.size());
            head.append(fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(take));
            if (head.size() < FileManager::HTML_SIGNATURE.size()) continue;
            if (head == FileManager::HTML_SIGNATURE) {
                Engine::Log::Debug(Engine::LogLevel::Error, "HTML FOUND!");
                rejected = true;
            } else if (const std::string problem = HeadProblem(kind, head); !problem.empty()) {
                Engine::Log::Error("Refused the download \"" + Engine::PrintableFileName(name) + "\": " + problem);
                rejected = true;
            }
            if (rejected) current.Abort();
        }
    };
    std::shared_ptr<Engine::HttpRequest> request;
    try {
        // On this thread, one transfer after another over the same connection.
        request = client.Perform(
            std::move(options),
            [&](Engine::HttpRequest& current) {
                if (current.State() == Engine::HttpRequestState::Processing ||
                    (current.State() == Engine::HttpRequestState::Finished && current.Response().IsSuccess())) {
                    takeHead(current);
                }
            },
            [&downloaded, &length](Engine::HttpRequest&, std::int64_t got, std::int64_t total) {
                downloaded = got;
                length = total;
            },
            &cancel);
    } catch (const std::exception& sendError) {
        Engine::Log::Debug(Engine::LogLevel::Error, std::string("Request Finished with Error! ") + sendError.what() + "\n");
        outcome.Failure = sendError.what();
        return {outcome};
    }
    bool whole = false;
    if (request->State() == Engine::HttpRequestState::Finished) {
        Engine::Log::Debug(Engine::LogLevel::Info, "Request Finished Successfully!\n");
        // The client streams from the first body byte on, so an empty body is not a stream.
        whole = request->Response().IsSuccess() && (request->Response().IsStreamFinished || head.empty()) && !rejected;
    } else {
        LogRequestFailure(*request, name);
    }
    if (!whole) {
        fs::remove(part, error);
        outcome.Failure = FailureOf(*request, rejected);
        return {outcome};
    }
    return {outcome, true};
}

// Finishes the whole bodies of a run in batches, on a thread of its own beside the one that fetches:
// what has come since the last batch is finished at once (FinishDownloads), the digests of its
// photos recorded in one transaction, and only then are its outcomes handed to the run, in the
// order of the files. So a file the run or the ledger counts as landed is on the device under its
// name; a process killed meanwhile leaves partial files only, which the next run sweeps and fetches
// again. A batch waits for more files up to BATCH_WAIT after its first; while one is finished, the
// next gathers.
class Committer {
public:
    static constexpr std::chrono::milliseconds BATCH_WAIT{50};
    static constexpr std::size_t BATCH_FILES = 500;

    // Hands a batch's outcomes to the run.
    using Publisher = std::function<void(std::vector<DownloadOutcome>)>;

    // Records into `db` (a connection of this thread's own; none records nothing).
    Committer(Publisher publish, fs::path media, std::shared_ptr<Corvane::Tabula::Data::DB> db)
        : _publish(std::move(publish)), _media(std::move(media)), _db(std::move(db)), _thread([this] { Run(); }) {}
    ~Committer() { Finish(); }
    // Finishes every file that came, then ends the thread.
    void Finish() {
        {
            const std::lock_guard lock(_lock);
            _closing = true;
        }
        _changed.notify_one();
        if (_thread.joinable()) _thread.join();
    }
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    void Add(Arrival arrival) {
        const std::lock_guard lock(_lock);
        _pending.push_back(std::move(arrival));
        _changed.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::vector<Arrival> batch;
            {
                std::unique_lock lock(_lock);
                _changed.wait(lock, [this] { return _closing || !_pending.empty(); });
                _changed.wait_for(lock, BATCH_WAIT, [this] { return _closing || _pending.size() >= BATCH_FILES; });
                batch.swap(_pending);
            }
            if (batch.empty()) return; // closing, with nothing left
            try {
                Commit(batch);
            } catch (const std::exception& error) {
                Engine::Log::Error(std::string("Cannot finish the downloads: ") + error.what());
                for (Arrival& arrival : batch) {
                    if (arrival.bodyWaits && !arrival.outcome.Landed && arrival.outcome.Failure.empty()) {
                        arrival.outcome.Failure = error.what();
                    }
                }
            }
            std::vector<DownloadOutcome> outcomes;
            outcomes.reserve(batch.size());
            for (Arrival& arrival : batch) outcomes.push_back(std::move(arrival.outcome));
            _publish(std::move(outcomes));
        }
    }

    // The batch's bodies moved into place and their digests recorded before their thumbnails are
    // made, so a photo under its name goes without its digest only between the two steps.
    void Commit(std::vector<Arrival>& batch) {
        std::vector<std::string> names;
        std::vector<std::string> present;
        for (const Arrival& arrival : batch) {
            if (arrival.bodyWaits) names.push_back(arrival.outcome.FileName);
            if (arrival.present) present.push_back(arrival.outcome.FileName);
        }
        std::vector<Completion> completions = MoveIntoPlace(_media, names);
        std::vector<std::pair<std::string, Ledger::FileDigest>> landed;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (completions[i].digest) landed.emplace_back(names[i], *completions[i].digest);
        }
        Record(landed, present);
        MakeThumbnails(_media, names, completions);
        std::size_t next = 0;
        for (Arrival& arrival : batch) {
            if (!arrival.bodyWaits) continue;
            const Completion& done = completions[next++];
            DownloadOutcome& outcome = arrival.outcome;
            outcome.Landed = Report(done, outcome.FileName, _media / (std::string(Thumbnail::PREFIX) + outcome.FileName));
            if (!outcome.Landed) outcome.Failure = done.refusal.empty() ? done.failure : "refused: " + done.refusal;
            if (outcome.Landed && done.digest) {
                outcome.Sha256 = done.digest->Sha256;
                outcome.Size = done.digest->Size;
            }
        }
    }

    // The digests of the photos that landed, in one transaction, with those of photos found there
    // without one (a process ended between their move and their record).
    void Record(const std::vector<std::pair<std::string, Ledger::FileDigest>>& landed, const std::vector<std::string>& present) {
        if (!_db || (landed.empty() && present.empty())) return;
        try {
            Corvane::Tabula::Data::ConnectionScope connection(_db);
            _db->ExecuteNonQuery("BEGIN");
            try {
                for (const auto& [name, digest] : landed) Ledger::RecordLanded(_db, name, digest);
                for (const std::string& name : present) {
                    const std::optional<Ledger::PhotoRecord> record = Ledger::Find(_db, name);
                    if (record && !record->Sha256.empty()) continue;
                    if (const auto digest = Ledger::DigestOfFile(_media / name)) Ledger::RecordLanded(_db, name, *digest);
                }
                _db->ExecuteNonQuery("COMMIT");
            } catch (...) {
                _db->ExecuteNonQuery("ROLLBACK");
                throw;
            }
            connection.Close();
        } catch (const std::exception& error) {
            for (const auto& [name, digest] : landed) {
                Engine::Log::Error("Cannot record the digest of " + Engine::PrintableFileName(name) + ": " + error.what());
            }
        }
    }

    const Publisher _publish;
    const fs::path _media;
    const std::shared_ptr<Corvane::Tabula::Data::DB> _db;
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Arrival> _pending;
    bool _closing = false;
    std::thread _thread; // last: it runs over the members above
};

// Runs of every downloader follow one another: a cancelled one removes its partial file before the
// next may write one of the same name.
std::mutex& RunsMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

FileManager::~FileManager() {
    // The run's worker finishes what it fetched and records it.
    if (_run) _run->Cancel();
    const bool underWay = _request && !_request->IsDone();
    // Ends the transfer; the client calls nothing back any more.
    _pump.Reset();
    _client.reset();
    if (underWay) {
        try {
            DeleteFile();
        } catch (...) {
            // Nothing escapes a destructor; the next attempt starts the partial file afresh.
        }
    }
}

std::string FileManager::MediaFileNameProblem(std::string_view name) {
    // The longest name written for it: the thumbnail's temporary, "tn_" + name + ".tmp<pid>-<n>",
    // or the partial file, name + ".part<pid>".
    return Engine::PlainFileNameProblem(
        name, Thumbnail::PREFIX.size() + std::max(PART_SUFFIX.size() + PART_PID_BYTES, Engine::TEMPORARY_SUFFIX_BYTES));
}

std::string FileManager::PartName(std::string_view name) {
    return std::string(name) + std::string(PART_SUFFIX) + std::to_string(::getpid());
}

std::string FileManager::CheckDownload(const fs::path& file, std::string_view name) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return "it cannot be read: " + error.message();
    if (size == 0) return "the body is empty";
    switch (KindOf(name)) {
    case DownloadKind::Ini: return IniProblem(file, size);
    case DownloadKind::Photo: return PhotoProblem(file, size);
    case DownloadKind::Video: return VideoProblem(file);
    case DownloadKind::Other: return "";
    }
    return "";
}

FileManager::VideoCheck FileManager::SetVideoCheck(VideoCheck check) {
    return videoCheck.exchange(check);
}

void FileManager::Register() {
    Engine::ComponentRegistry::Add<FileManager>("FileManager");
}

void FileManager::Configure(Engine::ComponentSettings& settings) {
    LoadingBarContainer = settings.Object("LoadingBarContainer");
    LoadingBar = settings.ComponentOn<Engine::FillImage>("LoadingBar");
    LoadingProgressText = settings.ComponentOn<Engine::Label>("LoadingProgressText");
}

Engine::HttpClient& FileManager::Client() {
    if (!_client) {
        _client = std::make_unique<Engine::HttpClient>();
        _pump = Engine::FrameLoop::Current().AddFramePump([client = _client.get()] { client->Pump(); });
    }
    return *_client;
}

fs::path FileManager::FilePath() const {
    return fs::path(Globals::PersistentDataPath) / _downloadFileName;
}

fs::path FileManager::PartPath() const {
    return fs::path(Globals::PersistentDataPath) / PartName(_downloadFileName);
}

fs::path FileManager::ThumbnailPath() const {
    return fs::path(Globals::PersistentDataPath + std::string(Thumbnail::PREFIX) + _downloadFileName);
}

void FileManager::ShowComplete() {
    if (LoadingBar) {
        LoadingBar->SetFillAmount(1.0);
    }
    if (LoadingProgressText) {
        LoadingProgressText->Text = "100%";
    }
}

Engine::Task<bool> FileManager::DownloadFile(std::string url, std::string downloadFileName) {
    return Own(Download(std::move(url), std::move(downloadFileName)));
}

Engine::Task<bool> FileManager::Download(std::string url, std::string downloadFileName) {
    // A transfer whose routine was ended must not write into the file of this one.
    AbortDownload();
    _downloadFileName = std::move(downloadFileName);
    Engine::Log::Debug(Engine::LogLevel::Info, "Filename: " + Engine::PrintableFileName(_downloadFileName));

    if (const std::string problem = MediaFileNameProblem(_downloadFileName); !problem.empty()) {
        Engine::Log::Error("Refused download file name \"" + Engine::PrintableFileName(_downloadFileName) +
                           "\": " + problem);
        co_return false;
    }
    if (Globals::PersistentDataPath.empty()) {
        // Before start-up has set the media folder: a relative path would land in the working folder.
        Engine::Log::Error("No media folder to download \"" + _downloadFileName + "\" into");
        co_return false;
    }

    std::error_code error;
    const DownloadKind kind = KindOf(_downloadFileName);
    if (kind != DownloadKind::Ini && fs::is_regular_file(FilePath(), error)) {
        Engine::Log::Debug(Engine::LogLevel::Info, "File already downloaded!");
        ShowComplete();
        if (kind == DownloadKind::Photo && !fs::exists(ThumbnailPath(), error)) {
            co_await MendThumbnail();
        }
        co_return true;
    }

    Engine::Log::Debug(Engine::LogLevel::Info, "url: " + url);
    if (LoadingBarContainer) {
        LoadingBarContainer->SetActive(true);
    }
    _head.clear();
    _rejected = false;
    _bodyWhole = false;
    SweepStaleParts();

    Engine::HttpRequestOptions options;
    options.Url = url;
    options.ConnectTimeout = ConnectTimeout;
    options.Timeout = Timeout;
    options.DisableCache = true;
    options.UseStreaming = true;
    // The client writes the body into the partial file as it comes, so no part of it waits in
    // memory; only its first bytes come here, for the web-page test.
    options.StreamFile = PartPath();
    options.StreamFragmentSize = HTML_SIGNATURE.size();
    if (kind == DownloadKind::Ini) {
        // Read whole afterwards: a bigger one ends the transfer.
        options.MaxStreamFileBytes = Globals::MaxIniFileBytes;
    }
    Engine::Signal over;
    try {
        _request = Client().Send(
            std::move(options),
            [this, over](Engine::HttpRequest& current) mutable {
                OnRequestEvent(current);
                if (current.State() != Engine::HttpRequestState::Processing) {
                    over.Set();
                }
            },
            [this](Engine::HttpRequest& current, std::int64_t downloaded, std::int64_t length) {
                OnDownloadProgress(current, downloaded, length);
            });
    } catch (const std::exception& sendError) {
        // An address the client cannot fetch (not http or https).
        Engine::Log::Debug(Engine::LogLevel::Error, std::string("Request Finished with Error! ") + sendError.what() + "\n");
        over.Set();
    }
    co_await over;

    bool result = false;
    if (_bodyWhole) {
        result = co_await CompleteFile();
    }
    if (LoadingBarContainer) {
        LoadingBarContainer->SetActive(false);
    }
    co_return result;
}

void FileManager::OnRequestEvent(Engine::HttpRequest& current) {
    using State = Engine::HttpRequestState;
    switch (current.State()) {
    case State::Queued:
        break;
    case State::Processing:
        ProcessFragments(current.TakeFragments());
        break;
    case State::Finished:
        Engine::Log::Debug(Engine::LogLevel::Info, "Request Finished Successfully!\n");
        if (current.Response().IsSuccess()) {
            ProcessFragments(current.TakeFragments());
            // The client streams from the first body byte on, so an empty body is not a stream.
            const bool whole = current.Response().IsStreamFinished || _head.empty();
            if (whole && !_rejected) {
                _bodyWhole = true;
                _request.reset();
                return;
            }
            if (_rejected) {
                // A web page that came whole with the final state: there was nothing left to abort.
                DeleteFile();
                _request.reset();
                return;
            }
        }
        // An error page never takes the file's name.
        DeleteFile();
        break;
    case State::Error:
    case State::Aborted:
    case State::ConnectionTimedOut:
    case State::TimedOut:
        LogRequestFailure(current, _downloadFileName);
        DeleteFile();
        _request.reset();
        break;
    }
}

Engine::Task<bool> FileManager::CompleteFile() {
    // Checking, syncing and decoding take long for big files: off the frame loop. The job owns
    // copies only; a component destroyed meanwhile lets it end on its own.
    // Named: a temporary in the co_await expression would not outlive the suspension.
    std::function<Completion()> work = [media = fs::path(Globals::PersistentDataPath), name = _downloadFileName] {
        return FinishDownloads(media, {name}).front();
    };
    const Completion done = co_await Engine::RunOnWorker<Completion>(std::move(work));
    const bool landed = Report(done, _downloadFileName, ThumbnailPath());
    if (landed && done.digest) RecordDigest(_downloadFileName, done.digest->Sha256, done.digest->Size);
    co_return landed;
}

Engine::Task<bool> FileManager::MendThumbnail() {
    std::function<std::string()> work = [file = FilePath(), thumbnail = ThumbnailPath()] {
        return MakeThumbnail(file, thumbnail);
    };
    const std::string problem = co_await Engine::RunOnWorker<std::string>(std::move(work));
    if (!problem.empty()) {
        Engine::Log::Error("ERROR saving thumbnail to " + ThumbnailPath().string() + ": " + problem);
        co_return false;
    }
    Engine::Log::Info("Made the missing thumbnail " + ThumbnailPath().string());
    co_return true;
}

void FileManager::DeleteFile() {
    std::error_code ignored;
    fs::remove(PartPath(), ignored);
}

void FileManager::SweepStaleParts() { SweepPartsOf(Globals::PersistentDataPath, {_downloadFileName}); }

std::shared_ptr<const DownloadRun> FileManager::StartDownloads(std::vector<FileToFetch> files) {
    if (_run) _run->Cancel();
    _run = std::make_shared<DownloadRun>(files.size());
    if (LoadingBarContainer && !files.empty()) LoadingBarContainer->SetActive(true);
    std::shared_ptr<Corvane::Tabula::Data::DB> db = Corvane::Tabula::Data::ActiveDB::Db ? Corvane::Tabula::Data::ActiveDB::Db->Twin() : nullptr;
    Engine::StartOnWorker([run = _run, files = std::move(files), media = Globals::PersistentDataPath, db = std::move(db),
                           connectTimeout = ConnectTimeout, timeout = Timeout] {
        const std::lock_guard oneRun(RunsMutex());
        Engine::HttpClient client;
        if (!media.empty()) {
            std::unordered_set<std::string> names;
            for (const FileToFetch& file : files) names.insert(file.FileName);
            SweepPartsOf(media, names);
        }
        const auto publish = [&run](std::vector<DownloadOutcome> outcomes) {
            std::size_t fetched = 0;
            {
                const std::lock_guard lock(run->_outcomesLock);
                for (DownloadOutcome& outcome : outcomes) {
                    fetched += outcome.Landed ? 1 : 0;
                    run->_outcomes.push_back(std::move(outcome));
                }
            }
            run->_fetched += fetched;
            run->_finished += outcomes.size();
        };
        Committer committer(publish, media, db);
        for (const FileToFetch& file : files) {
            if (run->_cancel) break;
            // Before start-up has set the media folder: a relative path would land in the working folder.
            if (media.empty()) {
                Engine::Log::Error("No media folder to download \"" + Engine::PrintableFileName(file.FileName) + "\" into");
            }
            Arrival arrival{{.FileName = file.FileName, .Landed = false, .Failure = "no media folder", .Sha256 = "", .Size = 0}};
            if (!media.empty()) {
                arrival = FetchOne(client, run->_downloaded, run->_length, run->_cancel, media, file, connectTimeout, timeout);
            }
            committer.Add(std::move(arrival));
        }
        committer.Finish();
        run->_over = true;
    });
    return _run;
}

void FileManager::RecordDigest(const std::string& fileName, const std::string& sha256, std::int64_t size) {
    if (!Corvane::Tabula::Data::ActiveDB::Db) return;
    try {
        Ledger::RecordLanded(Corvane::Tabula::Data::ActiveDB::Db, fileName, Ledger::FileDigest{sha256, size});
    } catch (const std::exception& error) {
        Engine::Log::Error("Cannot record the digest of " + Engine::PrintableFileName(fileName) + ": " + error.what());
    }
}

void FileManager::Update() {
    if (!_run) return;
    if (_run->Over()) {
        if (LoadingBarContainer) LoadingBarContainer->SetActive(false);
        _run.reset();
        return;
    }
    const std::int64_t length = _run->Length();
    if (length <= 0) return;
    const std::int64_t downloaded = _run->Downloaded();
    if (LoadingBar) LoadingBar->SetFillAmount(static_cast<float>(downloaded) / static_cast<float>(length));
    if (LoadingProgressText) {
        const double percent = static_cast<double>(downloaded) / static_cast<double>(length) * 100.0;
        LoadingProgressText->Text = std::to_string(std::llround(percent)) + "%";
    }
}

void FileManager::AbortDownload() {
    if (_run) _run->Cancel();
    if (_request) {
        _request->Abort();
    }
}

void FileManager::OnDownloadProgress(const Engine::HttpRequest&, std::int64_t downloaded, std::int64_t length) {
    if (length <= 0) {
        return;
    }
    if (LoadingBar) {
        LoadingBar->SetFillAmount(static_cast<float>(downloaded) / static_cast<float>(length));
    }
    if (LoadingProgressText) {
        const double percent = static_cast<double>(downloaded) / static_cast<double>(length) * 100.0;
        LoadingProgressText->Text = std::to_string(std::llround(percent)) + "%";
    }
}

void FileManager::ProcessFragments(std::vector<Engine::HttpFragment> fragments) {
    if (fragments.empty() || _rejected) {
        return;
    }
    // The web-page test needs the file's first bytes, which may come in several short fragments.
    for (const Engine::HttpFragment& fragment : fragments) {
        if (_head.size() >= HTML_SIGNATURE.size()) {
            break;
        }
        const std::size_t take = std::min(HTML_SIGNATURE.size() - _head.size(), fragment.size());
        _head.append(fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (_head == HTML_SIGNATURE) {
        Engine::Log::Debug(Engine::LogLevel::Error, "HTML FOUND!");
        _rejected = true;
        AbortDownload();
        return;
    }
    // A body that does not begin as its kind does is refused before the rest of it is fetched.
    if (_head.size() == HTML_SIGNATURE.size()) {
        if (const std::string problem = HeadProblem(KindOf(_downloadFileName), _head); !problem.empty()) {
            Engine::Log::Error("Refused the download \"" + Engine::PrintableFileName(_downloadFileName) + "\": " + problem);
            _rejected = true;
            AbortDownload();
        }
    }
}

} // namespace TavoLark
